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

// Terminals leave Ctrl+V to the shell; xterm and rxvt bind no key to the clipboard at all.
TEST(LinuxAppIdentity, EachWindowPastesWithItsOwnKey) {
    struct Case {
        const char* instance;
        const char* wmClass;
        PasteKey key;
    };
    const Case cases[] = {
        {"gnome-terminal-server", "Gnome-terminal", PasteKey::controlShiftV},
        {"konsole", "konsole", PasteKey::controlShiftV},
        {"xfce4-terminal", "Xfce4-terminal", PasteKey::controlShiftV},
        {"st-256color", "st-256color", PasteKey::controlShiftV},
        {"xterm", "XTerm", PasteKey::none},
        {"uxterm", "UXTerm", PasteKey::none},
        {"urxvt", "URxvt", PasteKey::none},
        {"gedit", "Gedit", PasteKey::controlV},
        {"quillon-test-fields", "quillon-test-fields", PasteKey::controlV},
    };
    for (const auto& c : cases) EXPECT_EQ(pasteKeyOf(c.instance, c.wmClass), c.key) << c.instance;
    EXPECT_STREQ(pasteKeyName(PasteKey::controlShiftV), "Ctrl+Shift+V");
    EXPECT_EQ(pasteKeyName(PasteKey::none), nullptr);
}

}  // namespace
}  // namespace quillon::platform::linux_impl
