#include "platform/sim/SimWorkspace.h"

namespace quillon::platform::sim {

std::vector<RunningApplication> SimWorkspace::runningApplications() const {
    std::lock_guard lock(mutex_);
    return apps_;
}

void SimWorkspace::setRunningApplications(std::vector<RunningApplication> apps) {
    std::lock_guard lock(mutex_);
    apps_ = std::move(apps);
}

}  // namespace quillon::platform::sim
