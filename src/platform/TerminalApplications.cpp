#include "platform/TerminalApplications.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/Text.h"

namespace quillon::platform {

namespace {

// Window class instances and desktop ids, in lower case, of the emulators whose names do not
// say "terminal" (GNOME Terminal, xfce4-terminal, QTerminal and the like are found by that).
constexpr std::array<std::string_view, 17> kTerminals{
    "xterm",
    "uxterm",
    "urxvt",
    "rxvt",
    "konsole",
    "org.kde.konsole",
    "org.gnome.console",
    "kgx",
    "tilix",
    "com.gexperts.tilix",
    "terminator",
    "alacritty",
    "kitty",
    "wezterm",
    "org.wezfurlong.wezterm",
    "foot",
    "st-256color",
};

// Those of them whose keys paste only the primary selection (Shift+Insert, the middle button):
// the clipboard is reached through a menu there.
constexpr std::array<std::string_view, 2> kPrimaryOnly{"xterm", "uxterm"};
// rxvt-unicode, started as urxvt or rxvt, which pastes the clipboard with Ctrl+Meta+V.
constexpr std::array<std::string_view, 2> kRxvt{"urxvt", "rxvt"};

// Window class instances and desktop ids of those that ask a new clipboard owner for its types
// before they take a paste key; the others ask only when they paste.
constexpr std::array<std::string_view, 3> kAskingNewOwner{"gnome-terminal-server", "gnome-terminal",
                                                          "org.gnome.terminal"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text::lowercased(text)) != list.end();
}

bool names(std::string_view text) {
    return listed(kTerminals, text) || text::lowercased(text).find("terminal") != std::string::npos;
}

}  // namespace

bool isTerminalApplication(std::string_view identifier, std::string_view name) {
    return names(identifier) || names(name);
}

PasteKey pasteKeyOf(std::string_view identifier, std::string_view name) {
    if (!isTerminalApplication(identifier, name)) return PasteKey::controlV;
    if (listed(kPrimaryOnly, identifier) || listed(kPrimaryOnly, name)) return PasteKey::shiftInsertPrimary;
    if (listed(kRxvt, identifier) || listed(kRxvt, name)) return PasteKey::controlAltV;
    return PasteKey::controlShiftV;
}

bool pastesClipboard(PasteKey key) {
    return key != PasteKey::shiftInsertPrimary;
}

bool asksNewClipboardOwner(std::string_view identifier, std::string_view name) {
    return listed(kAskingNewOwner, identifier) || listed(kAskingNewOwner, name);
}

const char* pasteKeyName(PasteKey key) {
    switch (key) {
        case PasteKey::controlV: return "Ctrl+V";
        case PasteKey::controlShiftV: return "Ctrl+Shift+V";
        case PasteKey::controlAltV: return "Ctrl+Alt+V";
        case PasteKey::shiftInsertPrimary: return "Shift+Insert";
    }
    return "Ctrl+V";
}

}  // namespace quillon::platform
