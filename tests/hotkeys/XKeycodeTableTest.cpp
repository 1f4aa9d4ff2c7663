/*
 * Checks the table from X keycodes to macOS key codes twice over: chosen keys against exact
 * expected codes, then the whole keycode range for codes that collide or that the shortcut
 * descriptor judges differently from the table.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "hotkeys/ShortcutDescriptor.h"
#include "platform/linux/XKeycodeTable.h"

namespace quillon::platform::linux_impl {
namespace {

TEST(XKeycodeTable, KeysOfTheShortcutsAndTheirNeighbours) {
    struct Case {
        const char* name;
        std::uint8_t x;
        // Empty means the key yields no code at all; 0 cannot stand for that, since it is the code
        // of A.
        std::optional<std::uint16_t> mac;
    };
    const Case cases[] = {
        {"right Alt is Right Alt", 108, 61},
        {"left Alt is Left Alt", 64, 58},
        {"right Ctrl", 105, 62},
        {"left Ctrl", 37, 59},
        {"left Shift", 50, 56},
        {"right Shift", 62, 60},
        {"left Super is Left Super", 133, 55},
        {"right Super is Right Super", 134, 54},
        {"Esc", 9, 53},
        {"Space", 65, 49},
        {"A", 38, 0},
        {"Q", 24, 12},
        {"Tab", 23, 48},
        {"BackSpace", 22, 51},
        {"Delete", 119, 117},
        {"F4", 70, 118},
        {"F5", 71, 96},
        {"F13", 191, 105},
        {"Caps Lock is dropped", 66, std::nullopt},
        {"Num Lock is dropped", 77, std::nullopt},
        {"Scroll Lock is dropped", 78, std::nullopt},
        {"Menu has no counterpart", 135, kUnmappedKeyBase + 135},
    };
    for (const auto& c : cases) EXPECT_EQ(macKeyCodeForXKeycode(c.x), c.mac) << c.name;
}

TEST(XKeycodeTable, DistinctAndSupportedCodes) {
    // Two X keys with one macOS code would make one binding fire from either key.
    std::map<std::uint16_t, int> seen;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int x = 0; x < 256; ++x) {
        const auto mac = macKeyCodeForXKeycode(static_cast<std::uint8_t>(x));
        if (!mac) continue;
        // A failed emplace keeps the earlier entry, so the message can name both X keycodes.
        EXPECT_TRUE(seen.emplace(*mac, x).second) << "X keycodes " << seen[*mac] << " and " << x << " share " << *mac;
        const bool unmapped = *mac >= kUnmappedKeyBase;
        // Support must flip exactly at the base: Menu, at kUnmappedKeyBase + 135, has to be
        // refused as a shortcut key.
        EXPECT_EQ(ShortcutDescriptor::isSupportedKeyCode(*mac), !unmapped) << x;
    }
    // No Fn key on X: nothing may produce the Fn code.
    EXPECT_FALSE(seen.contains(63));
}

}  // namespace
}  // namespace quillon::platform::linux_impl
