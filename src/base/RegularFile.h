#pragma once
// Reading a file the user picked, which may be anything a path can name: only a regular file
// is read, and never more than the caller can hold, whatever its size claims.
#include <cstddef>
#include <optional>
#include <string>

#include "base/Result.h"
#include "base/UniqueHandle.h"

namespace quillon::files {

enum class OpenRegularError { missing, unreadable, notRegular };

// Opens `path` (or what a link there points to) for reading when it is a regular file. The
// opening never waits: a pipe without a writer or a device is opened, seen and refused
// (notRegular), as is a folder.
Result<UniqueFd, OpenRegularError> openRegularFile(const std::string& path);

// Reads from `fd` until the end or until more than `maxBytes` bytes have come (then exactly
// maxBytes + 1 are returned, which tells the caller the file is larger than it may be).
// Nothing on a read error.
std::optional<std::string> readAtMost(int fd, std::size_t maxBytes);

}  // namespace quillon::files
