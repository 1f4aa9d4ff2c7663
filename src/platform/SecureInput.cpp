#include "platform/SecureInput.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<SecureInput>& slot() {
    static PortSlot<SecureInput> s("SecureInput");
    return s;
}
}  // namespace

SecureInput& secureInput() {
    return slot().get();
}
void setSecureInput(std::shared_ptr<SecureInput> instance) {
    slot().set(std::move(instance));
}
bool hasSecureInput() {
    return slot().has();
}

}  // namespace quillon::platform
