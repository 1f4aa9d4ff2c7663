#pragma once
// Terminal emulators, known by their window class. What reaches a terminal is keyboard input
// to a shell, and many do not bind the usual paste key, so several delivery rules differ there.
#include <string_view>

namespace quillon::platform {

// True when an application's identifier (the desktop id / WM_CLASS instance) or its name
// (the WM_CLASS class) names a terminal emulator; case does not matter.
bool isTerminalApplication(std::string_view identifier, std::string_view name);

}  // namespace quillon::platform
