#include "platform/TerminalApplications.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "base/Text.h"

namespace quillon::platform {

namespace {

// Window class instances, classes and desktop ids, in lower case, of the terminals whose
// Ctrl+Shift+V pastes the clipboard, beside every name holding "terminal" (GNOME Terminal,
// xfce4-terminal, mate-terminal, lxterminal, QTerminal...). sakura, tilda, guake, yakuake,
// terminology and cool-retro-term bind it by default as VTE and Konsole terminals do, and zutty
// and pangoterm bind it too. Those whose names do not say "term" are terminals by this list too:
// sakura, tilda, guake and yakuake are listed for a window whose screen is not read, since their
// screens say so only by their role.
constexpr std::array<std::string_view, 22> kControlShiftV{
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
    "wezterm-gui",
    "foot",
    "st-256color",
    "sakura",
    "tilda",
    "guake",
    "yakuake",
    "terminology",
    "cool-retro-term",
    "zutty",
    "pangoterm",
};

// Those whose keys paste only the primary selection (Shift+Insert, the middle button): the
// clipboard is reached through a menu there, or not at all (Eterm).
constexpr std::array<std::string_view, 3> kPrimaryOnly{"xterm", "uxterm", "eterm"};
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

template <std::size_t N>
bool eitherListed(const std::array<std::string_view, N>& list, std::string_view identifier, std::string_view name) {
    return listed(list, identifier) || listed(list, name);
}

bool holds(std::string_view text, std::string_view part) {
    return text::lowercased(text).find(part) != std::string::npos;
}

// Whether a word of the name (the name cut at every character that is no letter or digit) begins
// or ends with "term", or the name holds "terminal": xterm, Eterm, terminology, cool-retro-term,
// wezterm-gui, lxterminal. "term" in the middle of a word (Mattermost) names no terminal.
bool saysTerm(std::string_view text) {
    const std::string name = text::lowercased(text);
    if (name.find("terminal") != std::string::npos) return true;
    constexpr std::string_view term = "term";
    std::size_t begin = 0;
    while (begin < name.size()) {
        std::size_t end = begin;
        while (end < name.size() && std::isalnum(static_cast<unsigned char>(name[end]))) ++end;
        const std::string_view word(name.data() + begin, end - begin);
        if (word.starts_with(term) || word.ends_with(term)) return true;
        begin = end + 1;
    }
    return false;
}

bool names(std::string_view text) {
    return listed(kControlShiftV, text) || listed(kRxvt, text) || saysTerm(text);
}

// A field the user types into: the focus is there, not on a terminal's screen, whatever the
// window is called.
bool isEditableText(std::string_view role) {
    return role == "AXTextField" || role == "AXTextArea";
}

}  // namespace

bool isTerminalWindow(std::string_view identifier, std::string_view name, std::optional<std::string_view> focusedRole,
                      bool holdsPseudoTerminal) {
    if (focusedRole == kTerminalRole) return true;
    if (focusedRole && isEditableText(*focusedRole)) return false;
    return holdsPseudoTerminal || names(identifier) || names(name);
}

PasteKey pasteKeyOf(std::string_view identifier, std::string_view name, std::optional<std::string_view> focusedRole,
                    bool holdsPseudoTerminal) {
    if (!isTerminalWindow(identifier, name, focusedRole, holdsPseudoTerminal)) return PasteKey::controlV;
    if (eitherListed(kPrimaryOnly, identifier, name)) return PasteKey::shiftInsertPrimary;
    if (eitherListed(kRxvt, identifier, name)) return PasteKey::controlAltV;
    if (eitherListed(kControlShiftV, identifier, name) || holds(identifier, "terminal") || holds(name, "terminal"))
        return PasteKey::controlShiftV;
    return PasteKey::noKnownKey;
}

bool pastesClipboard(PasteKey key) {
    return key != PasteKey::shiftInsertPrimary && key != PasteKey::noKnownKey;
}

bool asksNewClipboardOwner(std::string_view identifier, std::string_view name) {
    return eitherListed(kAskingNewOwner, identifier, name);
}

const char* pasteKeyName(PasteKey key) {
    switch (key) {
        case PasteKey::controlV: return "Ctrl+V";
        case PasteKey::controlShiftV: return "Ctrl+Shift+V";
        case PasteKey::controlAltV: return "Ctrl+Alt+V";
        case PasteKey::shiftInsertPrimary: return "Shift+Insert";
        case PasteKey::noKnownKey: return nullptr;
    }
    return nullptr;
}

}  // namespace quillon::platform
