#pragma once
// A program started by a test with an argv (never through a shell), its standard output
// readable line by line; killed and reaped when the owner goes.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/UniqueHandle.h"

namespace quillon::test {

class ChildProcess {
public:
    // Starts `argv[0]` with `argv` and the current environment plus `environment`
    // ("NAME=value" entries override). Aborts the test when it cannot start.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    // The next line of standard output (without its line feed), or nothing at end of
    // output or when `timeout` passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Sends `signal` to the process.
    void signal(int signal);
    // Waits for the process to end; its wait status, or nothing after `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    int pid_ = -1;
    bool reaped_ = false;
    UniqueFd stdout_;
    std::string buffered_;
};

}  // namespace quillon::test
