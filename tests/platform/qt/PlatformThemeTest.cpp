#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/qt/QtApplication.h"

namespace quillon::platform::qt_impl {
namespace {

// GTK in our process would be run by the accessibility thread: wherever Qt would load its GTK
// theme, the generic GNOME one is asked for instead, and every other choice is left alone.
TEST(PlatformThemeTest, QtIsNeverLeftToLoadItsGtkTheme) {
    struct Case {
        const char* requested;
        std::vector<std::string> desktops;
        std::optional<std::string> asked;
    };
    const Case cases[] = {
        {"", {"GNOME"}, "gnome"},         {"", {"ubuntu", "GNOME"}, "gnome"},
        {"", {"XFCE"}, "gnome"},          {"", {"X-Cinnamon", "X-CINNAMON"}, "gnome"},
        {"gtk3", {"KDE"}, "gnome"},       {"", {"KDE"}, std::nullopt},
        {"", {}, std::nullopt},           {"", {"GNOME-Flashback"}, std::nullopt},
        {"kde", {"GNOME"}, std::nullopt}, {"qt6ct", {"XFCE"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platformThemeWithoutGtk(c.requested, c.desktops), c.asked)
            << "QT_QPA_PLATFORMTHEME=" << c.requested << " desktops=" << testing::PrintToString(c.desktops);
}

}  // namespace
}  // namespace quillon::platform::qt_impl
