#include "platform/Workspace.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<Workspace>& slot() {
    static PortSlot<Workspace> s("Workspace");
    return s;
}
}  // namespace

Workspace& workspace() {
    return slot().get();
}
void setWorkspace(std::shared_ptr<Workspace> instance) {
    slot().set(std::move(instance));
}
bool hasWorkspace() {
    return slot().has();
}

}  // namespace quillon::platform
