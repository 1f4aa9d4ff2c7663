// Where the main window opens and how small it may be made, on screens of logical pixels.
#include <gtest/gtest.h>

#include "ui/MainWindowPlacement.h"

namespace quillon {
namespace {

TEST(MainWindowPlacementTest, UsualSizeWhereItFitsElseTheScreensWithTheFrameInside) {
    struct Case {
        const char* name;
        ScreenRect area;
        FrameMargins frame;
        // The window without its frame, then the smallest width and height it may be given.
        MainWindowPlacement expected;
    };
    const FrameMargins none;
    // Left, top, right, bottom: the title bar takes 22 pixels and the lower edge 5.
    const FrameMargins openbox{1, 22, 1, 5};
    // The window is centred in what the frame leaves free. For 1366x768, (1366 - 2 - 940) / 2 + 1
    // = 213 and (768 - 27 - 680) / 2 = 30 below the title bar. At 960x540 the height is cut to 540
    // - 27 = 513 and the minimum follows it down. Below 320x240 the size stops shrinking and the
    // window starts at the corner.
    const Case cases[] = {
        {"1366x768 at 96 dpi", {0, 0, 1366, 768}, openbox, {{213, 22 + 30, 940, 680}, 900, 640}},
        {"1366x768 before the frame is known", {0, 0, 1366, 768}, none, {{213, 44, 940, 680}, 900, 640}},
        {"1600x1000 at 144 dpi", {0, 0, 1066, 666}, openbox, {{63, 22, 940, 639}, 900, 639}},
        {"1920x1080 at 192 dpi", {0, 0, 960, 540}, openbox, {{10, 22, 940, 513}, 900, 513}},
        {"1920x1080 at 192 dpi under a top bar", {0, 32, 960, 508}, none, {{10, 32, 940, 508}, 900, 508}},
        {"1366x768 at 192 dpi", {0, 0, 683, 384}, openbox, {{1, 22, 681, 357}, 681, 357}},
        {"second screen on the right", {1920, 0, 1366, 768}, none, {{1920 + 213, 44, 940, 680}, 900, 640}},
        {"a screen smaller than anything usable", {0, 0, 200, 100}, none, {{0, 0, 320, 240}, 320, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MainWindowPlacement p = placeMainWindow(c.area, c.frame);
        EXPECT_EQ(p, c.expected);
        const ScreenRect framed{p.window.x - c.frame.left, p.window.y - c.frame.top,
                                p.window.width + c.frame.left + c.frame.right,
                                p.window.height + c.frame.top + c.frame.bottom};
        // Smaller areas are left out because the 320x240 floor makes the window larger than the
        // screen there.
        if (c.area.width >= 320 && c.area.height >= 240) {
            EXPECT_TRUE(c.area.contains(framed));
        }
    }
}

// A window the window manager has since framed, or one on a screen that became smaller, is
// brought inside it; one that fits stays where the user put it.
TEST(MainWindowPlacementTest, KeptOnScreenMovesAndShrinksOnlyWhatSticksOut) {
    struct Case {
        const char* name;
        ScreenRect window;
        ScreenRect expected;
    };
    const ScreenRect area{0, 0, 960, 540};
    const FrameMargins frame{1, 22, 1, 5};
    // Third row: 960 - 1 - 600 = 359 and 540 - 5 - 400 = 135, so the size is kept and the window
    // moves. In the last the size is cut to 958x513 first, which leaves one possible position, 1,
    // 22.
    const Case cases[] = {
        {"fits", {100, 100, 600, 400}, {100, 100, 600, 400}},
        {"as tall as the screen: the title bar above the top", {10, 0, 940, 540}, {10, 22, 940, 513}},
        {"past the right and the bottom", {500, 300, 600, 400}, {359, 135, 600, 400}},
        {"larger than the screen, left of it", {-300, -50, 1200, 900}, {1, 22, 958, 513}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keptOnScreen(c.window, area, frame), c.expected);
    }
}

}  // namespace
}  // namespace quillon
