#pragma once
// File helpers shared by every store: whole-file reads that tell "missing" from
// "unreadable", atomic 0600 writes, 0700 directories and keep-aside renames.
#include <optional>
#include <string>
#include <string_view>

#include "base/Clock.h"

namespace quillon::files {

enum class ReadStatus { ok, missing, unreadable };

struct ReadResult {
    ReadStatus status = ReadStatus::missing;
    std::string bytes;  // the content when ok
    int error = 0;      // errno when unreadable
    bool ok() const { return status == ReadStatus::ok; }
};

// Reads the whole file.
ReadResult readFile(const std::string& path);

// Writes `bytes` to a temporary file in the same folder, fsyncs it and renames it over
// `path`. The file gets mode 0600 whatever the umask. On failure nothing at `path` changes
// and `error` (when given) receives a description.
[[nodiscard]] bool writeFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Removes the temporary files ("<path>.tmp-XXXXXXXX") an interrupted writeFileAtomic of
// `path` left behind. Returns how many were removed.
std::size_t removeStaleTemporaries(const std::string& path);

// Waits for the writeFileAtomic calls under way to end and holds every later one back for good,
// so that a process about to end on the spot leaves no temporary file and no file half-written.
void holdWritesForExit();

// Creates the directory and missing parents with mode 0700; an existing directory is fine.
bool ensureDirectory(const std::string& path);

// Renames `path` to "<path>.unreadable-<UTC yyyyMMdd-HHmmss>" (a numbered suffix is added
// when that name is taken, so an earlier copy is never overwritten). Returns the new path.
[[nodiscard]] std::optional<std::string> keepAside(const std::string& path, WallTime now);

// Writes all of `bytes` to an open descriptor, retrying after interruptions and short writes.
bool writeAll(int fd, std::string_view bytes);

bool exists(const std::string& path);
// The target of a symbolic link such as /proc/<pid>/exe; nothing when it cannot be read.
std::optional<std::string> linkTarget(const std::string& path);
// "<dir>/<name>" without doubling the slash.
std::string join(std::string_view dir, std::string_view name);
// The folder of a path ("." when it has none).
std::string parentDirectory(std::string_view path);

}  // namespace quillon::files
