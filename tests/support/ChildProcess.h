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
    // ("NAME=value" entries override), in `workingDirectory` when one is given. Aborts the
    // test when it cannot start.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                 const std::string& workingDirectory = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    // The next line of standard output (without its line feed), or nothing at end of
    // output or when `timeout` passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Sends `signal` to the process.
    void signal(int signal);
    // Waits for the process to end; its wait status, or nothing after `timeout`. Once the
    // process has ended, every later call gives the same status at once.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    int pid_ = -1;
    std::optional<int> status_;
    UniqueFd stdout_;
    std::string buffered_;
};

}  // namespace quillon::test
