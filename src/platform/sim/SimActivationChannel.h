#pragma once
// A session bus with a scripted holder of the program's name.
#include <functional>
#include <optional>
#include <string>

#include "platform/ActivationChannel.h"

namespace quillon::platform::sim {

class SimActivationChannel final : public ActivationChannel {
public:
    Claim claim(std::function<void()> onActivate) override {
        ++claims_;
        if (claim_ == Claim::owned) onActivate_ = std::move(onActivate);
        return claim_;
    }
    std::optional<std::string> holderExecutable() override { return holderExecutable_; }
    std::string ownExecutable() override { return ownExecutable_; }
    bool activateHolder() override {
        ++activationsSent_;
        return holderAnswers_;
    }

    // Control interface (tests only).
    void setClaim(Claim claim) { claim_ = claim; }
    void setHolderExecutable(std::optional<std::string> path) { holderExecutable_ = std::move(path); }
    void setOwnExecutable(std::string path) { ownExecutable_ = std::move(path); }
    void setHolderAnswers(bool answers) { holderAnswers_ = answers; }
    // Another launch asks this process, the holder, to show itself; false when nothing listens.
    bool receiveActivation() {
        if (!onActivate_) return false;
        onActivate_();
        return true;
    }
    int claims() const { return claims_; }
    int activationsSent() const { return activationsSent_; }

private:
    Claim claim_ = Claim::owned;
    std::optional<std::string> holderExecutable_;
    std::string ownExecutable_ = "/usr/bin/quillon";
    bool holderAnswers_ = true;
    std::function<void()> onActivate_;
    int claims_ = 0;
    int activationsSent_ = 0;
};

}  // namespace quillon::platform::sim
