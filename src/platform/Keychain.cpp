/*
 * Stores the process-wide Keychain in a single slot created on first use; callers borrow it by
 * reference and never receive the shared_ptr.
 */
#include "platform/Keychain.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<Keychain>& slot() {
    static PortSlot<Keychain> s("Keychain");
    return s;
}
}  // namespace

Keychain& keychain() {
    return slot().get();
}
void setKeychain(std::shared_ptr<Keychain> instance) {
    slot().set(std::move(instance));
}
bool hasKeychain() {
    return slot().has();
}

}  // namespace quillon::platform
