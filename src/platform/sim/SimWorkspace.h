#pragma once
#include <map>
#include <mutex>
#include <vector>

#include "platform/Workspace.h"

namespace quillon::platform::sim {

// Scripted running applications and front application.
class SimWorkspace final : public Workspace {
public:
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    Subscription observeActivations(ActivationHandler handler) override;

    // Control: the applications the next calls report.
    void setRunningApplications(std::vector<RunningApplication> apps);
    // Control: brings `app` to the front (nothing: no front application). Observers hear a
    // change of process synchronously, on the calling (main) thread.
    void setFrontmostApplication(std::optional<RunningApplication> app);

private:
    mutable std::mutex mutex_;
    std::vector<RunningApplication> apps_;
    std::optional<RunningApplication> front_;
    std::uint64_t nextObserver_ = 1;
    std::map<std::uint64_t, std::shared_ptr<ActivationHandler>> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillon::platform::sim
