#pragma once
// Terminal emulators, known by the accessible role of their focused element or, where that says
// nothing, by the pseudo-terminal their process holds or their window class. What reaches a
// terminal is keyboard input to a shell, and many do not bind the usual paste key, so several
// delivery rules differ there.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon::platform {

// The role Accessibility::role answers for a terminal's screen, whatever toolkit draws it (VTE,
// Konsole's part).
inline constexpr std::string_view kTerminalRole = "terminal";

// True when a window is a terminal emulator. Its focused element's role (`focusedRole`; nothing
// when it could not be read) decides first: kTerminalRole is a terminal's screen, and an editable
// text ("AXTextField", "AXTextArea") is no terminal whatever the window is named (the name field
// of terminatorX, an audio program). Otherwise it is one when its process holds a pseudo-terminal
// master (`holdsPseudoTerminal`), as every terminal emulator does, or when its application's
// identifier (the desktop id / WM_CLASS instance) or name (the WM_CLASS class) names one: a word
// of it that begins or ends with "term", or "terminal" anywhere (xterm, Eterm, xfce4-terminal,
// cool-retro-term, terminology; not Mattermost), or one of a list (urxvt, konsole, kitty...).
// Case does not matter. The one answer every terminal rule asks.
bool isTerminalWindow(std::string_view identifier, std::string_view name,
                      std::optional<std::string_view> focusedRole = std::nullopt, bool holdsPseudoTerminal = false);

// The key a window pastes with, and what it pastes.
enum class PasteKey : std::uint8_t {
    controlV,            // ordinary applications: the clipboard
    controlShiftV,       // terminals, which leave Ctrl+V to the shell (a quoted insert in bash): the clipboard
    controlAltV,         // rxvt-unicode (Ctrl+Meta+V, Meta being Alt): the clipboard
    shiftInsertPrimary,  // xterm and Eterm, which bind no key to the clipboard: the primary selection
    // A terminal whose paste key is not known: no key is pressed there (any could reach the shell
    // as a control character) and none is named; the user pastes as that terminal does.
    noKnownKey,
};

// The paste key of a window, told as isTerminalWindow tells a terminal.
PasteKey pasteKeyOf(std::string_view identifier, std::string_view name,
                    std::optional<std::string_view> focusedRole = std::nullopt, bool holdsPseudoTerminal = false);
// Whether the application asks a new clipboard owner for its types as soon as the owner changes and
// drops a paste key that comes before the answer (GNOME Terminal).
bool asksNewClipboardOwner(std::string_view identifier, std::string_view name);
// Whether the key pastes the clipboard (and not the primary selection); false for noKnownKey.
bool pastesClipboard(PasteKey key);
// "Ctrl+V", "Ctrl+Shift+V", "Ctrl+Alt+V" or "Shift+Insert"; nothing for noKnownKey.
const char* pasteKeyName(PasteKey key);

}  // namespace quillon::platform
