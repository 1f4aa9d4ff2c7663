#pragma once
// Terminal emulators, known by their window class. What reaches a terminal is keyboard input
// to a shell, and many do not bind the usual paste key, so several delivery rules differ there.
#include <cstdint>
#include <string_view>

namespace quillon::platform {

// True when an application's identifier (the desktop id / WM_CLASS instance) or its name
// (the WM_CLASS class) names a terminal emulator; case does not matter.
bool isTerminalApplication(std::string_view identifier, std::string_view name);

// The key a window pastes with, and what it pastes.
enum class PasteKey : std::uint8_t {
    controlV,            // ordinary applications: the clipboard
    controlShiftV,       // terminals, which leave Ctrl+V to the shell (a quoted insert in bash): the clipboard
    controlAltV,         // rxvt-unicode (Ctrl+Meta+V, Meta being Alt): the clipboard
    shiftInsertPrimary,  // xterm, which binds no key to the clipboard: the primary selection
};

// The paste key of the application with that identifier and name (as isTerminalApplication).
PasteKey pasteKeyOf(std::string_view identifier, std::string_view name);
// Whether the application asks a new clipboard owner for its types as soon as the owner changes and
// drops a paste key that comes before the answer (GNOME Terminal).
bool asksNewClipboardOwner(std::string_view identifier, std::string_view name);
// Whether the key pastes the clipboard (and not the primary selection).
bool pastesClipboard(PasteKey key);
// "Ctrl+V", "Ctrl+Shift+V", "Ctrl+Alt+V" or "Shift+Insert".
const char* pasteKeyName(PasteKey key);

}  // namespace quillon::platform
