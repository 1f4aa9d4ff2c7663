#pragma once
// Secure input on Linux: on while the desktop's focused element is a password field, as the
// AT-SPI focus tracking of AtspiAccessibility sees it; unknown when no focused element can be read.
#include <memory>

#include "platform/SecureInput.h"
#include "platform/linux/AtspiAccessibility.h"

namespace quillon::platform::linux_impl {

class AtspiSecureInput final : public SecureInput {
public:
    explicit AtspiSecureInput(std::shared_ptr<AtspiAccessibility> accessibility)
        : accessibility_(std::move(accessibility)) {}

    State state() override {
        // A failed role read leaves the question open rather than calling the field ordinary.
        const auto secure = accessibility_->focusedFieldIsSecure();
        if (!secure) return State::unknown;
        return *secure ? State::on : State::off;
    }

private:
    std::shared_ptr<AtspiAccessibility> accessibility_;
};

}  // namespace quillon::platform::linux_impl
