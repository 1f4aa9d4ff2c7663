#pragma once
// A power supply the test switches between mains and battery.
#include <atomic>

#include "platform/PowerSource.h"

namespace quillon::platform::sim {

class SimPowerSource final : public PowerSource {
public:
    bool isOnACPower() override { return onAC_.load(); }
    void setOnACPower(bool onAC) { onAC_.store(onAC); }

private:
    std::atomic<bool> onAC_{true};
};

}  // namespace quillon::platform::sim
