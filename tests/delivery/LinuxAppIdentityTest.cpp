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

// Terminals leave Ctrl+V to the shell; rxvt-unicode pastes the clipboard with Ctrl+Meta+V, and
// xterm's keys paste only the primary selection.
TEST(LinuxAppIdentity, EachWindowPastesWithItsOwnKey) {
    struct Case {
        const char* instance;
        const char* wmClass;
        PasteKey key;
        const char* name;
    };
    const Case cases[] = {
        {"gnome-terminal-server", "Gnome-terminal", PasteKey::controlShiftV, "Ctrl+Shift+V"},
        {"konsole", "konsole", PasteKey::controlShiftV, "Ctrl+Shift+V"},
        {"xfce4-terminal", "Xfce4-terminal", PasteKey::controlShiftV, "Ctrl+Shift+V"},
        {"st-256color", "st-256color", PasteKey::controlShiftV, "Ctrl+Shift+V"},
        {"xterm", "XTerm", PasteKey::shiftInsertPrimary, "Shift+Insert"},
        {"uxterm", "UXTerm", PasteKey::shiftInsertPrimary, "Shift+Insert"},
        {"urxvt", "URxvt", PasteKey::controlAltV, "Ctrl+Alt+V"},
        {"rxvt", "URxvt", PasteKey::controlAltV, "Ctrl+Alt+V"},
        {"gedit", "Gedit", PasteKey::controlV, "Ctrl+V"},
        {"quillon-test-fields", "quillon-test-fields", PasteKey::controlV, "Ctrl+V"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instance);
        EXPECT_EQ(pasteKeyOf(c.instance, c.wmClass), c.key);
        EXPECT_STREQ(pasteKeyName(c.key), c.name);
    }
}

}  // namespace
}  // namespace quillon::platform::linux_impl
