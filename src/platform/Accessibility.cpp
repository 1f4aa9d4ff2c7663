/*
 * Keeps the installed accessibility port in one slot shared by the free functions, and builds the
 * default focused-field look from the port's own virtual reads.
 */
#include "platform/Accessibility.h"

#include "base/Dispatch.h"
#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<Accessibility>& slot() {
    static PortSlot<Accessibility> s("Accessibility");
    return s;
}
}  // namespace

void Accessibility::lookAtFocusedField(std::int32_t pid, const AccessibleElement& field,
                                       std::function<void(FieldLook)> done) {
    FieldLook look{focusedElementOfApplication(pid), std::nullopt};
    // The text is read only when bus and path match; with another element focused, value stays
    // empty and the focus result is still posted.
    if (look.focus.status == AccessibilityStatus::success && look.focus.element == field) look.value = value(field);
    MainQueue::postIfInstalled([done = std::move(done), look = std::move(look)] { done(look); });
}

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
