// How Linux windows are named for the delivery rules.
#include <gtest/gtest.h>

#include "platform/TerminalApplications.h"
#include "platform/linux/LinuxAppIdentity.h"

namespace quillon::platform::linux_impl {
namespace {

TEST(LinuxAppIdentity, NamedApplicationsMapOntoTheirRuleIdentifiers) {
    struct Case {
        const char* instance;
        const char* wmClass;
        const char* bundle;
    };
    const Case cases[] = {
        {"epiphany", "Epiphany", "com.apple.Safari"},
        {"org.gnome.Epiphany", "org.gnome.Epiphany", "com.apple.Safari"},
        {"wechat", "wechat", "com.tencent.xinWeChat"},
        {"codex", "Codex", "com.openai.codex"},
        {"google-chrome", "Google-chrome", "com.google.Chrome"},
        {"gedit", "Gedit", "gedit"},
        {"", "Foo", "Foo"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinuxAppIdentity::bundleIdentifier(c.instance, c.wmClass), c.bundle) << c.instance;
    const auto app = LinuxAppIdentity::application(42, "gnome-terminal-server", "Gnome-terminal");
    EXPECT_EQ(app.pid, 42);
    EXPECT_EQ(app.name, "Gnome-terminal");
    EXPECT_EQ(app.bundleIdentifier, "gnome-terminal-server");
}

// A window is a terminal when its screen has the accessible role "terminal" (VTE and Konsole
// terminals whose class names none: sakura, tilda, guake, yakuake), and none when its focused
// element is a text field, whatever it is called (terminatorX, an audio program; GNOME
// Terminal's search field; an editor with a terminal pane, which holds a pseudo-terminal).
// Otherwise it is one when its process holds a pseudo-terminal master (zutty, on no accessibility
// bus, with a class that names no terminal) or when its class or instance names one: a word
// beginning or ending with "term" (Eterm, terminology, cool-retro-term), not "term" in the middle
// of one (Mattermost, a chat program).
TEST(LinuxAppIdentity, TerminalsAreToldByTheirScreensRoleTheirPseudoTerminalOrTheirClass) {
    struct Case {
        const char* instance;
        const char* wmClass;
        std::optional<std::string_view> role;
        bool terminal;
        bool pty = false;  // the process holds a pseudo-terminal master
    };
    const Case cases[] = {
        {"sakura", "Sakura", "terminal", true},
        {"tilda", "Tilda", "terminal", true},
        {"guake", "Guake", "terminal", true},
        {"yakuake", "yakuake", "terminal", true},
        {"dropdown", "Dropdown", "terminal", true},  // a terminal no list names
        {"sakura", "Sakura", std::nullopt, true},    // its screen unread
        {"Eterm", "Eterm", std::nullopt, true},
        {"terminology", "terminology", std::nullopt, true},
        {"cool-retro-term", "cool-retro-term", std::nullopt, true},
        {"xterm", "XTerm", std::nullopt, true},
        {"gnome-terminal-server", "Gnome-terminal", "terminal", true},
        {"urxvt", "URxvt", std::nullopt, true},
        {"dropdown", "Dropdown", std::nullopt, false},
        {"mattermost", "Mattermost", std::nullopt, false},  // "term" inside a word
        {"lxterminal", "Lxterminal", std::nullopt, true},
        {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", std::nullopt, true},
        {"gedit", "Gedit", "AXTextArea", false},
        {"firefox-esr", "firefox-esr", "AXWebArea", false},
        {"quillon-test-fields", "quillon-test-fields", std::nullopt, false},
        {"terminatorX", "TerminatorX", "AXTextField", false},
        {"terminatorX", "TerminatorX", std::nullopt, true},  // nothing read: its name
        {"gnome-terminal-server", "Gnome-terminal", "AXTextField", false, true},
        {"xterm", "XTerm", "AXTextArea", false, true},
        {"kate", "kate", "AXTextArea", false, true},
        {"zutty", "Zutty", std::nullopt, true, true},
        {"dropdown", "Dropdown", std::nullopt, true, true},
        {"dropdown", "Dropdown", "AXGroup", true, true},  // an element that tells neither
        {"dropdown", "Dropdown", "terminal", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.wmClass) + " " + std::string(c.role.value_or("(unread)")) + (c.pty ? " pty" : ""));
        EXPECT_EQ(isTerminalWindow(c.instance, c.wmClass, c.role, c.pty), c.terminal);
    }
}

// Terminals leave Ctrl+V to the shell; rxvt-unicode pastes the clipboard with Ctrl+Meta+V, and
// the keys of xterm and Eterm paste only the primary selection. A terminal whose key is not known,
// such as one known only by its pseudo-terminal, gets none and names none. A text field pastes
// with Ctrl+V whatever its window is called.
TEST(LinuxAppIdentity, EachWindowPastesWithItsOwnKey) {
    struct Case {
        const char* instance;
        const char* wmClass;
        std::optional<std::string_view> role;
        PasteKey key;
        const char* name;
        bool pty = false;  // the process holds a pseudo-terminal master
    };
    const Case cases[] = {
        {"gnome-terminal-server", "Gnome-terminal", "terminal", PasteKey::controlShiftV, "Ctrl+Shift+V"},
        {"konsole", "konsole", std::nullopt, PasteKey::controlShiftV, "Ctrl+Shift+V"},
        {"xfce4-terminal", "Xfce4-terminal", std::nullopt, PasteKey::controlShiftV, "Ctrl+Shift+V"},
        {"st-256color", "st-256color", std::nullopt, PasteKey::controlShiftV, "Ctrl+Shift+V"},
        {"sakura", "Sakura", "terminal", PasteKey::controlShiftV, "Ctrl+Shift+V"},
        {"tilda", "Tilda", "terminal", PasteKey::controlShiftV, "Ctrl+Shift+V"},
        {"guake", "Guake", "terminal", PasteKey::controlShiftV, "Ctrl+Shift+V"},
        {"yakuake", "yakuake", "terminal", PasteKey::controlShiftV, "Ctrl+Shift+V"},
        {"terminology", "terminology", std::nullopt, PasteKey::controlShiftV, "Ctrl+Shift+V"},
        {"cool-retro-term", "cool-retro-term", std::nullopt, PasteKey::controlShiftV, "Ctrl+Shift+V"},
        {"xterm", "XTerm", std::nullopt, PasteKey::shiftInsertPrimary, "Shift+Insert"},
        {"uxterm", "UXTerm", std::nullopt, PasteKey::shiftInsertPrimary, "Shift+Insert"},
        {"Eterm", "Eterm", std::nullopt, PasteKey::shiftInsertPrimary, "Shift+Insert"},
        {"urxvt", "URxvt", std::nullopt, PasteKey::controlAltV, "Ctrl+Alt+V"},
        {"rxvt", "URxvt", std::nullopt, PasteKey::controlAltV, "Ctrl+Alt+V"},
        {"dropdown", "Dropdown", "terminal", PasteKey::noKnownKey, nullptr},
        {"mlterm", "mlterm", std::nullopt, PasteKey::noKnownKey, nullptr},
        {"dropdown", "Dropdown", std::nullopt, PasteKey::controlV, "Ctrl+V"},
        {"gedit", "Gedit", "AXTextArea", PasteKey::controlV, "Ctrl+V"},
        {"quillon-test-fields", "quillon-test-fields", std::nullopt, PasteKey::controlV, "Ctrl+V"},
        {"zutty", "Zutty", std::nullopt, PasteKey::controlShiftV, "Ctrl+Shift+V", true},
        {"pangoterm", "Pangoterm", std::nullopt, PasteKey::controlShiftV, "Ctrl+Shift+V", true},
        {"dropdown", "Dropdown", std::nullopt, PasteKey::noKnownKey, nullptr, true},
        {"terminatorX", "TerminatorX", "AXTextField", PasteKey::controlV, "Ctrl+V"},
        {"xfce4-terminal", "Xfce4-terminal", "AXTextField", PasteKey::controlV, "Ctrl+V", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.wmClass) + " " + std::string(c.role.value_or("(unread)")) + (c.pty ? " pty" : ""));
        EXPECT_EQ(pasteKeyOf(c.instance, c.wmClass, c.role, c.pty), c.key);
        EXPECT_STREQ(pasteKeyName(c.key), c.name);
        EXPECT_EQ(pastesClipboard(c.key), c.key != PasteKey::shiftInsertPrimary && c.key != PasteKey::noKnownKey);
    }
}

}  // namespace
}  // namespace quillon::platform::linux_impl
