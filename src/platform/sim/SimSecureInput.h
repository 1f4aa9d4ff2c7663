#pragma once
// Secure input as a test sets it.
#include <atomic>
#include <cstdint>

#include "platform/SecureInput.h"

namespace quillon::platform::sim {

class SimSecureInput final : public SecureInput {
public:
    State state() override { return state_.load(); }
    State stateOfApplication(std::int32_t pid) override {
        const State state = state_.load();
        const std::int32_t owner = owner_.load();
        return state == State::unknown || owner == 0 || owner == pid ? state : State::off;
    }

    // Control interface (tests only).
    void setState(State state) { state_.store(state); }
    // The process whose field has the focus; 0 (the default): whichever is asked about.
    void setFieldOwner(std::int32_t pid) { owner_.store(pid); }

private:
    std::atomic<State> state_{State::off};
    std::atomic<std::int32_t> owner_{0};
};

}  // namespace quillon::platform::sim
