// How Linux windows are named for the delivery rules.
#include <gtest/gtest.h>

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

TEST(LinuxAppIdentity, TerminalsPasteWithShift) {
    EXPECT_TRUE(LinuxAppIdentity::isTerminal("gnome-terminal-server", "Gnome-terminal"));
    EXPECT_TRUE(LinuxAppIdentity::isTerminal("konsole", "konsole"));
    EXPECT_TRUE(LinuxAppIdentity::isTerminal("xterm", "XTerm"));
    EXPECT_FALSE(LinuxAppIdentity::isTerminal("gedit", "Gedit"));
    EXPECT_FALSE(LinuxAppIdentity::isTerminal("quillon-test-fields", "quillon-test-fields"));
}

}  // namespace
}  // namespace quillon::platform::linux_impl
