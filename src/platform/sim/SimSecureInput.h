#pragma once
// Secure input as a test sets it.
#include <atomic>

#include "platform/SecureInput.h"

namespace quillon::platform::sim {

class SimSecureInput final : public SecureInput {
public:
    State state() override { return state_.load(); }

    // Control interface (tests only).
    void setState(State state) { state_.store(state); }

private:
    std::atomic<State> state_{State::off};
};

}  // namespace quillon::platform::sim
