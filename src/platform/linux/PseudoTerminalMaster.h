#pragma once
// Whether a process holds the master side of a pseudo-terminal. Every terminal emulator opens one
// to run its shell on, and reads the shell's output from it; a window whose process holds one is a
// terminal even where neither its accessibility nor its window class says so (zutty).
#include <cstdint>

namespace quillon::platform::linux_impl {

enum class PseudoTerminalMaster : std::uint8_t {
    held,     // /dev/ptmx (or /dev/pts/ptmx) is among the targets of /proc/PID/fd
    none,     // every descriptor was read and none is a master
    unknown,  // the descriptors cannot be read: another user's process, one that is gone, no /proc
};

// What /proc tells of the descriptors of `pid`; unknown for a pid that names no process.
PseudoTerminalMaster pseudoTerminalMasterOf(std::int32_t pid);

}  // namespace quillon::platform::linux_impl
