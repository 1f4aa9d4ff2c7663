#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/qt/QtApplication.h"

namespace quillon::platform::qt_impl {
namespace {

// GTK in our process would be run by the accessibility thread: the program always names one of
// Qt's built-in themes, the one Qt itself would end up with when no theme plugin is there, and
// follows a request only when it names a built-in theme.
TEST(PlatformThemeTest, QtIsAlwaysGivenABuiltInTheme) {
    struct Case {
        const char* requested;
        std::vector<std::string> desktops;
        const char* taken;
    };
    // Debian's GTK theme plugin and the portal ones are installed.
    const std::vector<std::string> plugins{"gtk3", "xdgdesktopportal", "flatpak", "snap"};
    const Case cases[] = {
        {"", {"GNOME"}, "gnome"},
        {"", {"ubuntu", "GNOME"}, "gnome"},
        {"", {"Budgie", "GNOME"}, "gnome"},
        {"", {"XFCE"}, "gnome"},
        {"", {"X-Cinnamon"}, "gnome"},
        {"", {"MATE"}, "gnome"},
        {"", {"Unity"}, "gnome"},
        {"", {"LXDE"}, "gnome"},
        {"", {"KDE"}, "kde"},
        {"", {}, "generic"},
        {"", {"openbox"}, "generic"},
        {"", {"GNOME-Flashback"}, "generic"},
        {"gtk3", {"GNOME"}, "gnome"},
        {"gtk3", {}, "generic"},
        {"qt6ct", {"XFCE"}, "gnome"},
        {"xdgdesktopportal", {"KDE"}, "kde"},
        {"kde", {"GNOME"}, "kde"},
        {"generic", {"GNOME"}, "generic"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(builtInPlatformTheme(c.requested, c.desktops, plugins), c.taken)
            << "QT_QPA_PLATFORMTHEME=" << c.requested << " desktops=" << testing::PrintToString(c.desktops);
}

// Qt looks for a plugin under the theme's name before it builds its own theme: a built-in
// theme's name that a plugin claims (QGnomePlatform's "gnome", Plasma's "kde") gives way.
TEST(PlatformThemeTest, ANameAPluginClaimsGivesWayToTheGenericTheme) {
    EXPECT_EQ(builtInPlatformTheme("", {"GNOME"}, {"gtk3", "gnome"}), "generic");
    EXPECT_EQ(builtInPlatformTheme("", {"KDE"}, {"kde"}), "generic");
    EXPECT_EQ(builtInPlatformTheme("kde", {"GNOME"}, {"kde"}), "generic");
}

// The keys are read from the plugins Qt would find: here Debian's GTK theme, installed with Qt.
TEST(PlatformThemeTest, TheInstalledGtkThemePluginIsSeen) {
    const auto keys = installedThemePluginKeys();
    EXPECT_NE(std::find(keys.begin(), keys.end(), "gtk3"), keys.end()) << testing::PrintToString(keys);
}

}  // namespace
}  // namespace quillon::platform::qt_impl
