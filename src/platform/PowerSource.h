#pragma once
// Whether the machine runs on mains power (a recogniser spends fewer reconnects on battery).
#include <memory>

namespace quillon::platform {

class PowerSource {
public:
    virtual ~PowerSource() = default;
    // True on mains power, and whenever the machine does not say (no battery, no information).
    virtual bool isOnACPower() = 0;
};

// The process-wide PowerSource; aborts when none was installed.
PowerSource& powerSource();
void setPowerSource(std::shared_ptr<PowerSource> instance);
bool hasPowerSource();

}  // namespace quillon::platform
