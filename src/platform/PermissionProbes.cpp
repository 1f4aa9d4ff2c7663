#include "platform/PermissionProbes.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<PermissionProbes>& slot() {
    static PortSlot<PermissionProbes> s("PermissionProbes");
    return s;
}
}  // namespace

PermissionProbes& permissionProbes() {
    return slot().get();
}
void setPermissionProbes(std::shared_ptr<PermissionProbes> instance) {
    slot().set(std::move(instance));
}
bool hasPermissionProbes() {
    return slot().has();
}

}  // namespace quillon::platform
