#include "platform/Accessibility.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<Accessibility>& slot() {
    static PortSlot<Accessibility> s("Accessibility");
    return s;
}
}  // namespace

Accessibility& accessibility() {
    return slot().get();
}
void setAccessibility(std::shared_ptr<Accessibility> instance) {
    slot().set(std::move(instance));
}
bool hasAccessibility() {
    return slot().has();
}

}  // namespace quillon::platform
