#include "base/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quillon::files {

Result<UniqueFd, OpenRegularError> openRegularFile(const std::string& path) {
    // Without O_NONBLOCK, opening a pipe would wait for a writer that may never come.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return errno == ENOENT || errno == ENOTDIR ? OpenRegularError::missing : OpenRegularError::unreadable;
    // The descriptor, not the path: what was opened is what gets read.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return OpenRegularError::unreadable;
    if (!S_ISREG(st.st_mode)) return OpenRegularError::notRegular;
    return fd;
}

std::optional<std::string> readAtMost(int fd, std::size_t maxBytes) {
    std::string bytes;
    char buf[65536];
    while (bytes.size() <= maxBytes) {
        const std::size_t want = std::min(sizeof buf, maxBytes + 1 - bytes.size());
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace quillon::files
