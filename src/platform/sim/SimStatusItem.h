#pragma once
// Records the status item's menu and look; tests choose entries and click the icon.
#include <functional>
#include <string>
#include <vector>

#include "platform/StatusItem.h"

namespace quillon::platform::sim {

class SimStatusItem final : public StatusItem {
public:
    bool install(std::vector<StatusMenuEntry> menu) override {
        menu_ = std::move(menu);
        ++installs_;
        return available_;
    }
    void setImageActive(bool active) override { imageActive_ = active; }
    void setActivationHandler(std::function<void()> handler) override { activation_ = std::move(handler); }

    // Control interface (tests only).
    const std::vector<StatusMenuEntry>& menu() const { return menu_; }
    int installs() const { return installs_; }
    bool imageActive() const { return imageActive_; }
    void setAvailable(bool available) { available_ = available; }
    // Runs the action of the entry titled `title`; false when there is none or it is disabled.
    bool choose(const std::string& title) {
        for (const auto& entry : menu_)
            if (entry.title == title && entry.enabled && entry.action) {
                entry.action();
                return true;
            }
        return false;
    }
    // A click on the icon; false without a handler.
    bool click() {
        if (!activation_) return false;
        activation_();
        return true;
    }

private:
    std::vector<StatusMenuEntry> menu_;
    std::function<void()> activation_;
    bool imageActive_ = false;
    bool available_ = true;
    int installs_ = 0;
};

}  // namespace quillon::platform::sim
