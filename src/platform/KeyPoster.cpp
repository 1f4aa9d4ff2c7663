/*
 * Holds the KeyPoster that the whole process shares; the setter has to run before keyPoster() is
 * called, and hasKeyPoster() tells whether it did.
 */
#include "platform/KeyPoster.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<KeyPoster>& slot() {
    static PortSlot<KeyPoster> s("KeyPoster");
    return s;
}
}  // namespace

KeyPoster& keyPoster() {
    return slot().get();
}
void setKeyPoster(std::shared_ptr<KeyPoster> instance) {
    slot().set(std::move(instance));
}
bool hasKeyPoster() {
    return slot().has();
}

}  // namespace quillon::platform
