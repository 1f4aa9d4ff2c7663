#pragma once
// Terminal emulators, known by their window class. What reaches a terminal is keyboard input
// to a shell, and many do not bind the usual paste key, so several delivery rules differ there.
#include <cstdint>
#include <string_view>

namespace quillon::platform {

// True when an application's identifier (the desktop id / WM_CLASS instance) or its name
// (the WM_CLASS class) names a terminal emulator; case does not matter.
bool isTerminalApplication(std::string_view identifier, std::string_view name);

// The key a window pastes the clipboard with.
enum class PasteKey : std::uint8_t {
    controlV,       // ordinary applications
    controlShiftV,  // terminals, which leave Ctrl+V to the shell (a quoted insert in bash)
    none,           // a terminal that binds no key to the clipboard: xterm and rxvt paste the selection
};

// The paste key of the application with that identifier and name (as isTerminalApplication).
PasteKey pasteKeyOf(std::string_view identifier, std::string_view name);
// Whether the application asks a new clipboard owner for its types as soon as the owner changes and
// drops a paste key that comes before the answer (GNOME Terminal).
bool asksNewClipboardOwner(std::string_view identifier, std::string_view name);
// "Ctrl+V" or "Ctrl+Shift+V"; nothing for PasteKey::none.
const char* pasteKeyName(PasteKey key);

}  // namespace quillon::platform
