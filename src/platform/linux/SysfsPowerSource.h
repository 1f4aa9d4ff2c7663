#pragma once
// Mains or battery from the kernel's power-supply class (/sys/class/power_supply).
#include <string>

#include "platform/PowerSource.h"

namespace quillon::platform::linux_impl {

class SysfsPowerSource final : public PowerSource {
public:
    explicit SysfsPowerSource(std::string root = "/sys/class/power_supply");
    // The first supply, in name order, that reports a state decides: a mains supply that is
    // online, or a battery that is not discharging, means mains. None: mains.
    bool isOnACPower() override;

private:
    std::string root_;
};

}  // namespace quillon::platform::linux_impl
