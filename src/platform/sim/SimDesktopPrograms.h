/*
 * Answers from what a test has set and launches nothing: start() only adds the request to a log.
 * The scripted answers are independent, so start() does not ask whether the program is installed.
 * One mutex guards the fields and lists are returned as copies, so a test can read the log while
 * another thread adds to it.
 */
#pragma once
// A desktop with scripted names and installed programs; records what was started.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DesktopPrograms.h"

namespace quillon::platform::sim {

class SimDesktopPrograms final : public DesktopPrograms {
public:
    struct Started {
        std::string program;
        std::vector<std::string> arguments;
        // Compares the program and its arguments in order.
        bool operator==(const Started&) const = default;
    };

    std::vector<std::string> currentDesktops() override {
        std::lock_guard lock(mutex_);
        return desktops_;
    }
    bool isInstalled(const std::string& program) override {
        std::lock_guard lock(mutex_);
        // Matches the exact text, so a bare name does not match a full path.
        return std::find(installed_.begin(), installed_.end(), program) != installed_.end();
    }
    bool start(const std::string& program, const std::vector<std::string>& arguments) override {
        std::lock_guard lock(mutex_);
        // Logged whatever the result, so refused starts appear in started() too.
        started_.push_back({program, arguments});
        return starts_;
    }

    // Control interface (tests only).
    void setDesktops(std::vector<std::string> names) {
        std::lock_guard lock(mutex_);
        desktops_ = std::move(names);
    }
    void setInstalled(std::vector<std::string> programs) {
        std::lock_guard lock(mutex_);
        installed_ = std::move(programs);
    }
    void setStarts(bool starts) {
        std::lock_guard lock(mutex_);
        // One answer for every program until it is changed.
        starts_ = starts;
    }
    std::vector<Started> started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> desktops_;
    std::vector<std::string> installed_;
    std::vector<Started> started_;
    bool starts_ = true;
};

}  // namespace quillon::platform::sim
