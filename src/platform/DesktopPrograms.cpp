/*
 * Gives the process one shared DesktopPrograms: the setter takes a shared_ptr, the getter lends a
 * plain reference, and both use the same lazily built slot.
 */
#include "platform/DesktopPrograms.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<DesktopPrograms>& slot() {
    static PortSlot<DesktopPrograms> s("DesktopPrograms");
    return s;
}
}  // namespace

DesktopPrograms& desktopPrograms() {
    return slot().get();
}
void setDesktopPrograms(std::shared_ptr<DesktopPrograms> instance) {
    slot().set(std::move(instance));
}
bool hasDesktopPrograms() {
    return slot().has();
}

}  // namespace quillon::platform
