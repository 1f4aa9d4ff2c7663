/*
 * Pins down the toast's arithmetic and its lifetime without real windows. The layout test checks
 * the geometry functions alone; the ToastTest cases drive a Toast against a fake view that keeps
 * the cards it was given and counts dismissals. Timeouts run on home.loop(), which the tests
 * advance by hand, so they can check the exact millisecond. Whether a notice ends by replacement,
 * timeout, button or destruction, it is dismissed once.
 */
#include <gtest/gtest.h>

#include <memory>

#include "feedback/FakeFeedbackViews.h"
#include "feedback/Toast.h"
#include "support/TempHome.h"

namespace quillon::feedback {
namespace {

TEST(ToastLayoutTest, Geometry) {
    struct Case {
        double titleWidth, message;
        double button, messageWidth, height;
    };
    // The button is the title plus 12, at least 56: 60.2 gives 72.2. The message gets 440 - 40 - 8
    // - 14 less the button, so 322 or 305.8. Height is the message rounded up, at least 18, plus
    // 28: 35.1 gives 36 + 28 = 64.
    const Case cases[] = {
        {39.5, 16.4, 56, 322, 46},      // a one-line message: 18 + 28; a short title still gets 56
        {60.2, 35.1, 72.2, 305.8, 64},  // two lines grow the window
        {10, 5000, 56, 322, 1028},      // capped at 1000
    };
    for (const auto& c : cases) {
        const auto l = ToastGeometry::layout(c.titleWidth, c.message);
        EXPECT_DOUBLE_EQ(l.buttonWidth, c.button);
        EXPECT_DOUBLE_EQ(l.messageWidth, c.messageWidth);
        EXPECT_DOUBLE_EQ(l.height, c.height);
        EXPECT_EQ(l.logo, (RectF{14, c.height - 32, 18, 18}));
        EXPECT_EQ(l.message, (RectF{40, 14, c.messageWidth, c.height - 28}));
        EXPECT_EQ(l.button, (RectF{440 - c.button - 14, c.height - 36, c.button, 22}));
    }
    // Centred across: (1280 - 440) / 2 = 420. The bottom edge sits 90 above the screen's; on the
    // low screen below, 540 - 90 - 600 = -150 is raised to 0.
    EXPECT_EQ(ToastGeometry::windowOrigin({0, 0, 1280, 800}, 46), (PointF{420, 800 - 90 - 46}));
    // A long message on a low screen (1920x1080 at 192 dpi): its top stays on the screen.
    EXPECT_EQ(ToastGeometry::windowOrigin({0, 0, 960, 540}, 600), (PointF{260, 0}));
}

class ToastTest : public test::TempHomeTest {
protected:
    std::shared_ptr<fakes::FakeToastView> view = std::make_shared<fakes::FakeToastView>();
    Toast toast{view};
};

TEST_F(ToastTest, ANewNoticeReplacesTheOldOneAndItsTimer) {
    toast.show(
        "第一条", "知道了", [] {}, 5);
    home.loop().advance(Millis{3000});
    toast.show(
        "第二条", "知道了", [] {}, 2);
    EXPECT_EQ(view->dismissals, 1);
    home.loop().advance(Millis{1999});
    EXPECT_TRUE(toast.isShowing());
    // The first notice's 5 s would have ended here; only the second's timer counts.
    home.loop().advance(Millis{1});
    EXPECT_FALSE(toast.isShowing());
    EXPECT_EQ(view->dismissals, 2);
    home.loop().advance(Millis{10000});
    EXPECT_EQ(view->dismissals, 2);
    ASSERT_EQ(view->cards.size(), 2u);
    EXPECT_EQ(view->cards[1].message, "第二条");
    EXPECT_EQ(view->cards[1].layout.height, 46);
    EXPECT_EQ(view->cards[1].origin, (PointF{420, 800 - 90 - 46}));
}

TEST_F(ToastTest, TheButtonRunsTheActionOnceAndCloses) {
    int runs = 0;
    toast.show(
        "忙", "知道了", [&] { ++runs; }, 2);
    // The fake keeps the card after it closes, so the second call stands for a late click on a
    // closed toast.
    view->cards.back().onButton();
    view->cards.back().onButton();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(toast.isShowing());
    home.loop().advance(Millis{5000});
    EXPECT_EQ(view->dismissals, 1);
    toast.dismiss();  // nothing shown: no effect
    EXPECT_EQ(view->dismissals, 1);
}

TEST_F(ToastTest, ADroppedToastLeavesNoTimerBehind) {
    auto other = std::make_shared<fakes::FakeToastView>();
    auto doomed = std::make_unique<Toast>(other);
    doomed->show(
        "失败", "知道了", [] {}, 5);
    doomed.reset();
    EXPECT_EQ(other->dismissals, 1);
    // The fixture's own toast has shown nothing, so zero means the doomed one cancelled its timer.
    EXPECT_EQ(home.loop().pendingCount(), 0u);
    home.loop().advance(Millis{6000});
    EXPECT_EQ(other->dismissals, 1);
}

}  // namespace
}  // namespace quillon::feedback
