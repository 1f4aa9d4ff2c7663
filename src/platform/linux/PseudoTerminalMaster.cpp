#include "platform/linux/PseudoTerminalMaster.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "base/UniqueHandle.h"

namespace quillon::platform::linux_impl {

namespace {

// The clone device a master is opened through: /dev/ptmx, or the one inside devpts, which a
// process in a container of its own opens.
bool isMasterDevice(std::string_view path) {
    return path == "/dev/ptmx" || path == "/dev/pts/ptmx";
}

}  // namespace

PseudoTerminalMaster pseudoTerminalMasterOf(std::int32_t pid) {
    if (pid <= 0) return PseudoTerminalMaster::unknown;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    UniqueCPtr<DIR, ::closedir> dir(::opendir(folder.c_str()));
    if (!dir) return PseudoTerminalMaster::unknown;
    // Longer than either device's path: a link that fills it names something else.
    char target[32];
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) break;
        if (entry->d_name[0] == '.') continue;
        const ssize_t length = ::readlinkat(::dirfd(dir.get()), entry->d_name, target, sizeof target);
        // A descriptor closed since the listing reads as nothing, as it is.
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) continue;
        if (isMasterDevice(std::string_view(target, static_cast<std::size_t>(length))))
            return PseudoTerminalMaster::held;
    }
    // The listing broke off (the process ended meanwhile): what was not read may have held one.
    return errno == 0 ? PseudoTerminalMaster::none : PseudoTerminalMaster::unknown;
}

}  // namespace quillon::platform::linux_impl
