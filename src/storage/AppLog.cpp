#include "storage/AppLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "base/Clock.h"
#include "base/Files.h"
#include "base/Json.h"
#include "base/Text.h"
#include "storage/DataDirectory.h"

namespace quillon::AppLog {

namespace {

struct RedactionRow {
    text::Regex pattern;
    std::size_t keepLeading;
    std::size_t keepTrailing;
};

// Compiled once; Regex is safe to share between threads.
const std::array<RedactionRow, 3>& redactionRows() {
    static const std::array<RedactionRow, 3> rows{{
        {text::Regex("(?<![0-9])1[3-9][0-9]{9}(?![0-9])"), 3, 4},
        {text::Regex("(?<![0-9Xx])[0-9]{17}[0-9Xx](?![0-9Xx])"), 3, 4},
        {text::Regex("(?<![0-9])[0-9]{16,19}(?![0-9])"), 4, 4},
    }};
    return rows;
}

struct LogFile {
    std::mutex mutex;
    int fd = -1;
    std::string openedPath;
    std::string overridePath;
};

LogFile& logFile() {
    static LogFile* f = new LogFile();  // used until the very end of the process
    return *f;
}

std::atomic<bool> fileOutputEnabled{true};

// False when the open log was deleted or replaced meanwhile: lines written to it would be
// lost with it, so the file is made again.
bool stillAtPath(int fd, const std::string& path) {
    struct stat opened {
    }, current{};
    if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &current) != 0) return false;
    return opened.st_dev == current.st_dev && opened.st_ino == current.st_ino;
}

bool hasDigitRun(std::string_view s, std::size_t length) {
    std::size_t run = 0;
    for (char c : s) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run >= length) return true;
    }
    return false;
}

// "[time] message\n", appended into one buffer: prepending "[" to a temporary made GCC 12
// warn of an overlapping copy (-Wrestrict) that cannot happen.
std::string logLine(std::string_view time, std::string_view message) {
    std::string line;
    line.reserve(time.size() + message.size() + 4);
    line.append("[").append(time).append("] ").append(message).append("\n");
    return line;
}

}  // namespace

const std::string& logFilePath() {
    static const std::string path = dataFilePath("quillon.log");
    return path;
}

std::string redact(std::string_view message) {
    // Every pattern needs eleven digits in a row, which most lines never have.
    if (!hasDigitRun(message, 11) && text::isValidUtf8(message)) return std::string(message);
    std::u16string s = text::toUtf16(message);
    for (const auto& row : redactionRows()) {
        if (!row.pattern.isValid()) continue;
        const auto matches = row.pattern.matches(text::toUtf8(s));
        // Masking keeps every length, so earlier ranges stay valid while we go backwards.
        for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
            const std::size_t c = it->length;  // the matched text is ASCII: one unit per character
            std::u16string replacement;
            if (row.keepLeading + row.keepTrailing < c) {
                replacement = s.substr(it->location, row.keepLeading);
                replacement.append(c - row.keepLeading - row.keepTrailing, u'*');
                replacement += s.substr(it->location + c - row.keepTrailing, row.keepTrailing);
            } else {
                replacement.assign(c, u'*');
            }
            s.replace(it->location, c, replacement);
        }
    }
    return text::toUtf8(s);
}

void write(std::string_view message) {
    const std::string line = logLine(iso8601(Clock::shared().wallNow()), redact(message));
    if (fileOutputEnabled.load()) {
        auto& f = logFile();
        std::lock_guard lock(f.mutex);
        const std::string& path = f.overridePath.empty() ? logFilePath() : f.overridePath;
        if (f.fd >= 0 && (f.openedPath != path || !stillAtPath(f.fd, path))) {
            ::close(f.fd);
            f.fd = -1;
        }
        if (f.fd < 0) {
            // O_APPEND: every line lands at the end, whoever else has the file open.
            f.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
            f.openedPath = path;
        }
        if (f.fd >= 0) files::writeAll(f.fd, line);
    }
    files::writeAll(STDERR_FILENO, line);
}

void setFileOutputEnabled(bool enabled) {
    fileOutputEnabled.store(enabled);
}

void setLogFilePathForTesting(const std::string& path) {
    auto& f = logFile();
    std::lock_guard lock(f.mutex);
    f.overridePath = path;
    if (f.fd >= 0) {
        ::close(f.fd);
        f.fd = -1;
    }
}

}  // namespace quillon::AppLog
