#include "platform/Preferences.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<Preferences>& slot() {
    static PortSlot<Preferences> s("Preferences");
    return s;
}
}  // namespace

Preferences& preferences() {
    return slot().get();
}
void setPreferences(std::shared_ptr<Preferences> instance) {
    slot().set(std::move(instance));
}
bool hasPreferences() {
    return slot().has();
}

}  // namespace quillon::platform
