#pragma once
#include <mutex>
#include <vector>

#include "platform/Workspace.h"

namespace quillon::platform::sim {

// Scripted list of running applications.
class SimWorkspace final : public Workspace {
public:
    std::vector<RunningApplication> runningApplications() const override;
    // Control: the applications the next calls report.
    void setRunningApplications(std::vector<RunningApplication> apps);

private:
    mutable std::mutex mutex_;
    std::vector<RunningApplication> apps_;
};

}  // namespace quillon::platform::sim
