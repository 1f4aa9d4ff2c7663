#pragma once
// Secure input on Linux: on while the desktop's focused field is a password field, as the
// AT-SPI focus tracking of AtspiAccessibility sees it; unknown when no focused field can be read.
#include <memory>

#include "platform/SecureInput.h"
#include "platform/linux/AtspiAccessibility.h"

namespace quillon::platform::linux_impl {

class AtspiSecureInput final : public SecureInput {
public:
    explicit AtspiSecureInput(std::shared_ptr<AtspiAccessibility> accessibility)
        : accessibility_(std::move(accessibility)) {}

    State state() override { return stateOf(accessibility_->focusedField()); }
    State stateOfApplication(std::int32_t pid) override {
        const auto field = accessibility_->focusedField();
        if (field && field->pid != pid) return State::off;
        return stateOf(field);
    }

private:
    static State stateOf(const std::optional<AtspiAccessibility::FocusedField>& field) {
        // A failed role read leaves the question open rather than calling the field ordinary.
        if (!field || !field->secure) return State::unknown;
        return *field->secure ? State::on : State::off;
    }

    std::shared_ptr<AtspiAccessibility> accessibility_;
};

}  // namespace quillon::platform::linux_impl
