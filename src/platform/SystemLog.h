#pragma once
// The operating system's log, for the few messages that must not go to "quillon.log".
#include <memory>
#include <string>

namespace quillon::platform {

class SystemLog {
public:
    virtual ~SystemLog() = default;
    // Writes `message` verbatim (never used as a format string); a missing log drops it.
    virtual void write(const std::string& message) = 0;
};

// The process-wide SystemLog: installed once at start-up (the real one in the program, a
// simulated one in tests). Aborts when none was installed.
SystemLog& systemLog();
void setSystemLog(std::shared_ptr<SystemLog> instance);
bool hasSystemLog();

}  // namespace quillon::platform
