#include "platform/StatusItem.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<StatusItem>& slot() {
    static PortSlot<StatusItem> s("StatusItem");
    return s;
}
}  // namespace

StatusItem& statusItem() {
    return slot().get();
}
void setStatusItem(std::shared_ptr<StatusItem> instance) {
    slot().set(std::move(instance));
}
bool hasStatusItem() {
    return slot().has();
}

}  // namespace quillon::platform
