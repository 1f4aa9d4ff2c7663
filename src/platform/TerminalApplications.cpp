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

bool names(std::string_view text) {
    const std::string lower = text::lowercased(text);
    if (std::find(kTerminals.begin(), kTerminals.end(), lower) != kTerminals.end()) return true;
    return lower.find("terminal") != std::string::npos;
}

}  // namespace

bool isTerminalApplication(std::string_view identifier, std::string_view name) {
    return names(identifier) || names(name);
}

}  // namespace quillon::platform
