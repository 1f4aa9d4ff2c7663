#pragma once
// A third-party program (a terminal, a GTK editor) started on the test's X display with an
// argv (no shell) and stopped by its process id when the test ends.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/HangLimit.h"

namespace quillon::test {

class DesktopProgram {
public:
    // Starts `argv` with the test's environment plus `extraEnvironment` ("NAME=value").
    // pid() is 0 when it could not be started.
    explicit DesktopProgram(const std::vector<std::string>& argv,
                            const std::vector<std::string>& extraEnvironment = {});
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Waits until a window of this program is the front application of the desktop.
    bool waitUntilInFront(std::chrono::milliseconds timeout = kHangLimit) const;

private:
    pid_t pid_ = 0;
};

}  // namespace quillon::test
