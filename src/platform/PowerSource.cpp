#include "platform/PowerSource.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<PowerSource>& slot() {
    static PortSlot<PowerSource> s("PowerSource");
    return s;
}
}  // namespace

PowerSource& powerSource() {
    return slot().get();
}

void setPowerSource(std::shared_ptr<PowerSource> instance) {
    slot().set(std::move(instance));
}

bool hasPowerSource() {
    return slot().has();
}

}  // namespace quillon::platform
