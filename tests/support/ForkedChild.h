#pragma once
// A copy of the test process made with fork(), for what only a real process can show: work
// cut off by SIGKILL (a crash, `kill -9`, a power cut as the disk sees it) at a chosen moment.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quillon::test {

// Runs `body` in a forked copy of this process and waits for the copy to end; it ends with
// status 0 when `body` returns and 1 when it throws. Returns the copy's wait status.
int runForked(const std::function<void()>& body);

// Runs `body` in a forked copy of this process and ends the copy with SIGKILL `killAfter`
// after it called `busy` for the first time (at once when it ends without calling it).
// Returns the copy's wait status.
int killForkedWhenBusy(const std::function<void(const std::function<void()>& busy)>& body,
                       std::chrono::microseconds killAfter);

// True when a wait status says the process was ended by SIGKILL.
bool killedBySigkill(int status);

// The temporary files ("<name>.tmp-XXXXXXXX") an interrupted atomic write of `path` left.
std::vector<std::string> temporariesOf(const std::string& path);

}  // namespace quillon::test
