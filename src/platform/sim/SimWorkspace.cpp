/*
 * Holds a scripted list of applications and a front application, and tells observers when another
 * process comes to the front. One mutex guards the state, but handlers run after it is released,
 * so they may query the workspace or change subscriptions.
 */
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

std::optional<RunningApplication> SimWorkspace::frontmostApplication() const {
    std::lock_guard lock(mutex_);
    return front_;
}

Subscription SimWorkspace::observeActivations(ActivationHandler handler) {
    std::lock_guard lock(mutex_);
    const auto id = nextObserver_++;
    observers_.emplace(id, std::make_shared<ActivationHandler>(std::move(handler)));
    // The weak pointer expires with the workspace, so a subscription that outlives it does not
    // touch the destroyed object.
    std::weak_ptr<bool> alive = alive_;
    return Subscription([this, alive, id] {
        if (!alive.lock()) return;
        std::lock_guard lock(mutex_);
        observers_.erase(id);
    });
}

void SimWorkspace::setFrontmostApplication(std::optional<RunningApplication> app) {
    std::vector<std::shared_ptr<ActivationHandler>> toCall;
    const auto activated = app;
    {
        std::lock_guard lock(mutex_);
        // Processes are compared by pid. Going from pid 7 to pid 7 is silent; 7 to none is silent
        // too, but none to 7 calls the observers.
        const bool changed = app && (!front_ || front_->pid != app->pid);
        front_ = std::move(app);
        if (changed)
            for (const auto& [id, h] : observers_) toCall.push_back(h);
    }
    for (const auto& h : toCall) (*h)(*activated);
}

}  // namespace quillon::platform::sim
