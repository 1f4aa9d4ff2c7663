#pragma once
// A third-party application started for one scenario on the test desktop (argv, no shell),
// whose window a scenario brings to the front as a user does by clicking it. Ended when its
// owner goes.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HangLimit.h"

namespace quillon::test {

class DesktopApp {
public:
    explicit DesktopApp(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
    ~DesktopApp();
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    pid_t pid() const { return process_.pid(); }
    // Its standard output and its end.
    ChildProcess& process() { return process_; }
    // Waits for the application's visible window and makes it the active one.
    bool bringToFront(std::chrono::milliseconds timeout = kHangLimit);
    // Puts the pointer over the middle of its visible window, where the wheel scrolls it.
    bool putPointerOver();

private:
    std::optional<std::string> visibleWindow() const;

    ChildProcess process_;
};

}  // namespace quillon::test
