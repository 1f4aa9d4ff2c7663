#pragma once
// The diagnostic log: one time-stamped, redacted line per call, appended to
// "quillon.log" in the data directory and copied to standard error.
#include <string>
#include <string_view>

namespace quillon::AppLog {

// Appends "[<UTC time>] <redacted message>\n". Any thread; never fails towards the caller.
void write(std::string_view message);
// Masks mobile, identity and card numbers.
std::string redact(std::string_view message);
// dataDirectoryPath() + "/quillon.log".
const std::string& logFilePath();

// Self-tests keep the user's data directory untouched: lines then go to standard error only.
void setFileOutputEnabled(bool enabled);
// Test hook: write the log file at `path` instead (empty restores the default).
void setLogFilePathForTesting(const std::string& path);

}  // namespace quillon::AppLog
