/*
 * Shares one KeyEventSource across the process through a lazily built slot; installing a source
 * here does not start it, which is left to callers.
 */
#include "platform/KeyEventSource.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<KeyEventSource>& slot() {
    static PortSlot<KeyEventSource> s("KeyEventSource");
    return s;
}
}  // namespace

KeyEventSource& keyEventSource() {
    return slot().get();
}
void setKeyEventSource(std::shared_ptr<KeyEventSource> instance) {
    slot().set(std::move(instance));
}
bool hasKeyEventSource() {
    return slot().has();
}

}  // namespace quillon::platform
