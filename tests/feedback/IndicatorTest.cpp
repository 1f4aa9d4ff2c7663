/*
 * Checks the recording indicator, first as pure geometry and then as a running object. The
 * geometry tests follow a sound level from levelTarget through smoothLevel into the shapes built
 * by wave, frame and look. The IndicatorTest fixture drives an Indicator against a fake view, and
 * time moves only when a test advances the home loop. That makes timer results exact: a test shows
 * a state, sets latestLevel, advances the loop and then reads the recorded frames.
 */
#include <gtest/gtest.h>

#include <memory>

#include "feedback/FakeFeedbackViews.h"
#include "feedback/Indicator.h"
#include "support/TempHome.h"

namespace quillon::feedback {
namespace {

namespace G = IndicatorGeometry;

// A rise covers 0.68 of the remaining gap per frame: 0.68 + 0.68 * 0.32 = 0.8976. A fall keeps
// 0.82 of the level instead, so the display reacts quickly to sound and fades gently.
TEST(IndicatorGeometryTest, SmoothingRisesFastAndFallsSlowly) {
    // A rise to a full target: 0.68 after one frame, 0.90 after two.
    double d = G::smoothLevel(0, 1);
    EXPECT_DOUBLE_EQ(d, 0.68);
    d = G::smoothLevel(d, 1);
    EXPECT_NEAR(d, 0.8976, 1e-12);
    // Falling to silence: 0.82 after one frame, then a snap to 0 once below 0.01.
    d = G::smoothLevel(1, 0);
    EXPECT_DOUBLE_EQ(d, 0.82);
    int frames = 1;
    // Starting from 1, the 23rd fall leaves about 0.0104 and the 24th about 0.0085, which snaps to
    // 0. The limit of 100 keeps the test from hanging if the snap is ever lost, since multiplying
    // alone would take very long to reach 0.
    while (d > 0 && frames < 100) {
        const double before = d;
        d = G::smoothLevel(d, 0);
        ++frames;
        if (d == 0) {
            EXPECT_LT(before * 0.82, 0.01);
        }
    }
    EXPECT_EQ(d, 0);
    EXPECT_LT(frames, 30);
}

TEST(IndicatorGeometryTest, LevelTargets) {
    EXPECT_EQ(G::levelTarget(0.02), 0);
    EXPECT_EQ(G::levelTarget(0.025), 0);
    EXPECT_EQ(G::levelTarget(0.66), 1);
    // Levels up to 0.025 count as silence; above that the target is (level - 0.025) / 0.975 *
    // 1.55, limited to 1. So 0.5 gives about 0.755, while 0.66 would give about 1.009 and is cut
    // to 1.
    EXPECT_NEAR(G::levelTarget(0.5), 0.475 / 0.975 * 1.55, 1e-12);
    // A steady 0.02 never lights the display; a steady 0.66 fills it.
    double quiet = 0, loud = 0;
    // Twenty frames are ample: the gap shrinks to 0.32 of itself each time, which leaves about
    // 1e-10.
    for (int i = 0; i < 20; ++i) {
        quiet = G::smoothLevel(quiet, G::levelTarget(0.02));
        loud = G::smoothLevel(loud, G::levelTarget(0.66));
    }
    EXPECT_EQ(quiet, 0);
    EXPECT_NEAR(loud, 1, 1e-6);
}

TEST(IndicatorGeometryTest, WaveShapes) {
    struct Case {
        int i;
        double level;
        bool reduced;
        double x, h, bulge, lineWidth, opacity, alpha;
    };
    // The expected sums show the formulas. Line width is 1.45 + 0.45 * level, less 0.08 for a
    // middle wave and 0.16 for an outer one; stroke alpha is 0.52 + 0.22 * level. At level 0.18
    // that makes 0.081 and 0.0396 on top of the bases. The 1.4 row has the alpha of level 1, 0.74,
    // so higher levels are clamped.
    const Case cases[] = {
        // Left inner wave at the resting level 0.18.
        {0, 0.18, false, 80 - 19.54, 18.36, 4.54, 1.45 + 0.081, 0.38 + 0.0648, 0.52 + 0.0396},
        // A level below 0.18 draws as 0.18.
        {0, 0.05, false, 80 - 19.54, 18.36, 4.54, 1.45 + 0.081, 0.38 + 0.0648, 0.52 + 0.0396},
        // Right outer wave at full level; its opacity stays under the cap.
        {5, 1.0, false, 80 + 58, 41, 17, 1.45 + 0.45 - 0.16, 0.36, 0.74},
        // The middle wave's opacity is capped at 0.82 only past full level: 0.26 + 0.28 = 0.54.
        {4, 1.4, false, 80 + 41, 31, 12, 1.45 + 0.45 - 0.08, 0.54, 0.74},
        // Reduced motion: fixed shape of level 0.22 and a fixed line width.
        {1, 0.9, true, 80 - (32 + 1.98), 27.1, 8.1, 1.35, 0.26 + 0.0616, 0.52 + 0.0484},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.i);
        const auto w = G::wave(c.i, c.level, c.reduced);
        // Indexes 0 to 2 lie left of the centre at x = 80 and bulge left; 3 to 5 mirror them on
        // the right.
        const double s = c.i < 3 ? -1 : 1;
        EXPECT_NEAR(w.start.x, c.x, 1e-9);
        EXPECT_NEAR(w.end.x, c.x, 1e-9);
        EXPECT_NEAR(w.end.y - w.start.y, c.h, 1e-9);
        // Waves are centred on y = 32. With h = 41 the stroke starts at 11.5 and its control
        // points sit at 20.52 and 43.48, evenly about the centre.
        EXPECT_NEAR(w.start.y, 32 - c.h / 2, 1e-9);
        EXPECT_NEAR(w.control1.x, c.x + s * c.bulge, 1e-9);
        EXPECT_NEAR(w.control1.y, 32 - 0.28 * c.h, 1e-9);
        EXPECT_NEAR(w.control2.y, 32 + 0.28 * c.h, 1e-9);
        EXPECT_NEAR(w.lineWidth, c.lineWidth, 1e-9);
        EXPECT_NEAR(w.opacity, c.opacity, 1e-9);
        EXPECT_NEAR(w.strokeAlpha, c.alpha, 1e-9);
    }
}

// The first argument selects the quick look and the last one reduced motion. Reduced motion holds
// the pea scale at 1, the mist at 64 by 28 and each wave's line width at 1.35, even though the
// level is 0.5.
TEST(IndicatorGeometryTest, FramesHonourReducedMotionAndQuickLook) {
    const auto full = G::frame(false, 0.5, true, false);
    EXPECT_DOUBLE_EQ(full.peaScale, 1.26);
    EXPECT_DOUBLE_EQ(full.mistWidth, 97);
    EXPECT_DOUBLE_EQ(full.mistHeight, 32);
    EXPECT_DOUBLE_EQ(full.transitionSeconds, 0.09);
    const auto reduced = G::frame(false, 0.5, false, true);
    EXPECT_EQ(reduced.peaScale, 1);
    EXPECT_EQ(reduced.mistWidth, 64);
    EXPECT_EQ(reduced.mistHeight, 28);
    EXPECT_DOUBLE_EQ(reduced.peaOpacity, 0.92);
    EXPECT_DOUBLE_EQ(reduced.transitionSeconds, 0.24);
    for (const auto& w : reduced.waves) EXPECT_EQ(w.lineWidth, 1.35);

    // Quick: bars grow, the mist scales but never widens into a pill.
    const auto quick = G::frame(true, 0.5, true, false);
    EXPECT_EQ(quick.mistWidth, 32);
    EXPECT_DOUBLE_EQ(quick.mistScale, 0.82 + 0.31);
    EXPECT_DOUBLE_EQ(quick.mistOpacity, 0.21);
    EXPECT_DOUBLE_EQ(quick.bars[1].frame.height, 14 + 9);
    EXPECT_DOUBLE_EQ(quick.bars[0].frame.height, 9 + 6);
    // The bar's centre is 26 right of the middle, and 1.3 is subtracted because x is its left
    // edge.
    EXPECT_DOUBLE_EQ(quick.bars[3].frame.x, 80 + 26 - 1.3);
    // Even at level 0 a bar stays faintly visible, at an opacity of about 0.359.
    EXPECT_DOUBLE_EQ(G::frame(true, 0, false, false).bars[2].opacity, 0.28 + 0.66 * 0.12);
    EXPECT_EQ(G::frame(true, 0.5, true, true).mistScale, 1);
}

TEST(IndicatorGeometryTest, LooksAndTheirAnimations) {
    // Reduces a look to its animation keys in order, so both a missing animation and a changed
    // order fail the comparison.
    auto keys = [](const G::IndicatorLook& l) {
        std::vector<std::string> k;
        for (const auto& a : l.animations) k.push_back(a.key);
        return k;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(keys(G::look(VisualState::starting, false)), (V{"starting-arrive", "starting-pulse"}));
    EXPECT_EQ(keys(G::look(VisualState::starting, true)), V{});
    EXPECT_EQ(keys(G::look(VisualState::processing, false)), (V{"processing-pea-breathe", "processing-arc-rotate"}));
    EXPECT_EQ(keys(G::look(VisualState::processing, true)), V{"processing-opacity"});
    // This one runs even with reduced motion, unlike the starting animations, which disappear.
    EXPECT_EQ(keys(G::look(VisualState::complete, true)), V{"complete-settle"});

    // Asked for with reduced motion on, yet the width checked below is 1.45 + 0.45 * 0.18 = 1.531,
    // the resting level, and not the fixed 1.35.
    const auto recording = G::look(VisualState::recording, true);
    EXPECT_TRUE(recording.waves);
    EXPECT_FALSE(recording.bars);
    EXPECT_EQ(recording.mistOpacity, 0);
    // The first drawing of the waves ignores reduced motion.
    EXPECT_NEAR(recording.waveShapes[0].lineWidth, 1.531, 1e-9);
    const auto quick = G::look(VisualState::quickRecording, false);
    EXPECT_TRUE(quick.bars);
    EXPECT_FALSE(quick.waves);
    EXPECT_EQ(quick.barShapes[1].frame.height, 16);
    EXPECT_EQ(quick.barShapes[2].frame.height, 10);
    EXPECT_EQ(G::look(VisualState::complete, false).peaOpacity, 0);
    EXPECT_EQ(G::look(VisualState::starting, false).mistOpacity, 0.1);
}

TEST(IndicatorGeometryTest, PlacementAtTheBottomCentre) {
    // The window is 160 wide, so x = (1280 - 160) / 2 = 560, and its top lies 184 above the bottom
    // edge: 800 - 184 = 616. In the second case the frame's own offset counts too: 100 + 420 = 520
    // and 30 + 700 - 184 = 546.
    EXPECT_EQ(G::windowOrigin({0, 0, 1280, 800}), (PointF{560, 616}));
    // A visible frame that starts below a top panel and beside a side dock.
    EXPECT_EQ(G::windowOrigin({100, 30, 1000, 700}), (PointF{520, 546}));
}

class IndicatorTest : public test::TempHomeTest {
protected:
    std::shared_ptr<fakes::FakeIndicatorView> view = std::make_shared<fakes::FakeIndicatorView>();
    // Must stay below view: members are initialised in declaration order, and this one is built
    // from it.
    Indicator indicator{"#5a9e2f", "dots", view};
};

TEST_F(IndicatorTest, RecordingSmoothsTheLevelOnTheFrameTimer) {
    indicator.showRecording(false);
    ASSERT_TRUE(indicator.frameTimerRunning());
    // Set after showRecording because starting a recording resets the level to 0. The new value
    // has no effect until the next frame tick reads it.
    indicator.latestLevel = 1;
    home.loop().advance(Indicator::frameInterval);
    EXPECT_DOUBLE_EQ(indicator.displayedLevel(), 0.68);
    home.loop().advance(Indicator::frameInterval);
    EXPECT_NEAR(indicator.displayedLevel(), 0.8976, 1e-12);
    ASSERT_EQ(view->frames.size(), 2u);
    EXPECT_FALSE(view->frames.back().quick);

    // Leaving the recording state stops the frame timer, so the 200 ms that follow add no frames
    // to the two already recorded.
    indicator.showProcessing();
    EXPECT_FALSE(indicator.frameTimerRunning());
    home.loop().advance(Millis{200});
    EXPECT_EQ(view->frames.size(), 2u);
    // A new recording starts from a dark display.
    indicator.showRecording(true);
    EXPECT_EQ(indicator.displayedLevel(), 0);
    EXPECT_EQ(indicator.latestLevel, 0);
    EXPECT_EQ(indicator.visualState(), VisualState::quickRecording);
}

TEST_F(IndicatorTest, CompleteHidesItselfAfterOneSecond) {
    indicator.showComplete();
    // One millisecond short of the limit, so the two advances pin the delay at exactly 1000 ms.
    home.loop().advance(Millis{999});
    EXPECT_EQ(view->orderOuts, 0);
    home.loop().advance(Millis{1});
    EXPECT_EQ(view->orderOuts, 1);
    EXPECT_EQ(indicator.visualState(), VisualState::idle);
}

TEST_F(IndicatorTest, TheNextSessionIsNotHiddenByTheLastCompletion) {
    indicator.showComplete();
    home.loop().advance(Millis{600});
    indicator.showStarting();
    // The completion's hide was due at 1000 ms, which is 400 ms into this advance. Had
    // showStarting not cancelled it, the new session would vanish here.
    home.loop().advance(Millis{2000});
    EXPECT_EQ(view->orderOuts, 0);
    EXPECT_EQ(indicator.visualState(), VisualState::starting);
}

TEST_F(IndicatorTest, PlacesOnEveryShowAndLogsThePlacementOnce) {
    indicator.showStarting();
    indicator.showProcessing();
    // Takes the screen away between two shows, which proves that the position is worked out anew
    // and not remembered.
    view->screen.reset();
    indicator.showComplete();
    ASSERT_EQ(view->origins.size(), 3u);
    EXPECT_EQ(view->origins[0], (PointF{560, 616}));
    EXPECT_EQ(view->origins[1], (PointF{560, 616}));
    EXPECT_FALSE(view->origins[2].has_value());  // no screen: the window stays put
    const std::string log = quillon::test::readText(home.root() + "/quillon.log");
    const auto first = log.find("[indicator] 定位方式=固定底部");
    // The first find must succeed before the second one means anything: from npos, first + 1 would
    // wrap to 0 and search the whole log.
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("[indicator]", first + 1), std::string::npos);
}

TEST_F(IndicatorTest, ReducedMotionIsReadOnEveryFrame) {
    indicator.showRecording(false);
    indicator.latestLevel = 0.8;
    home.loop().advance(Indicator::frameInterval);
    // Flipped between two ticks with no new show call, so only a fresh read of the setting can
    // change the second frame.
    view->reduced = true;
    home.loop().advance(Indicator::frameInterval);
    ASSERT_EQ(view->frames.size(), 2u);
    EXPECT_GT(view->frames[0].peaScale, 1);
    EXPECT_EQ(view->frames[1].peaScale, 1);
}

// Timers held by a dropped indicator never reach it or its window.
TEST_F(IndicatorTest, ADroppedIndicatorLeavesNoTimersBehind) {
    // A view of its own, held by the test, so it can still be inspected once the indicator is
    // gone.
    auto other = std::make_shared<fakes::FakeIndicatorView>();
    auto doomed = std::make_unique<Indicator>("", "", other);
    // Passes through recording, completion and recording again, so both the frame timer and the
    // delayed hide have been in use before the drop.
    doomed->showRecording(false);
    doomed->showComplete();
    doomed->showRecording(true);
    doomed.reset();
    EXPECT_EQ(home.loop().pendingCount(), 0u);
    home.loop().advance(Millis{3000});
    EXPECT_TRUE(other->frames.empty());
    EXPECT_EQ(other->orderOuts, 0);
}

}  // namespace
}  // namespace quillon::feedback
