#include "platform/Pasteboard.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<Pasteboard>& slot() {
    static PortSlot<Pasteboard> s("Pasteboard");
    return s;
}
}  // namespace

Pasteboard& pasteboard() {
    return slot().get();
}
void setPasteboard(std::shared_ptr<Pasteboard> instance) {
    slot().set(std::move(instance));
}
bool hasPasteboard() {
    return slot().has();
}

}  // namespace quillon::platform
