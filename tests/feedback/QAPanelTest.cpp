/*
 * Checks the question and answer card, from its layout arithmetic to its behaviour on screen. The
 * layout tests turn measured text heights and a screen height into boxes, buttons and a window
 * position. The QAPanelTest fixture shows cards on a fake view, taps buttons through the recorded
 * card's onTap and advances the home loop to reach the delayed title restore. Layout boxes measure
 * y upwards from the card's bottom, while window positions measure it downwards from the screen's
 * top.
 */
#include <gtest/gtest.h>

#include <memory>

#include "feedback/FakeFeedbackViews.h"
#include "feedback/QAPanel.h"
#include "support/TempHome.h"

namespace quillon::feedback {
namespace {

namespace G = QAPanelGeometry;

TEST(QAPanelLayoutTest, HeightsByState) {
    struct Case {
        QAPanelState state;
        double question, answer;
        std::optional<double> screen;
        double qh, a, w, height;
        bool scroller;
    };
    // Measured heights are rounded up, so 20.2 becomes 21. The answer area is held between 28 and
    // 480 and the question is capped at 54. The fixed 134 is 56 + 38 + 16 + 24 of spacing, and a
    // button row adds 54. The first row therefore gives 21 + 101 + 134 + 54 = 310.
    const Case cases[] = {
        {QAPanelState::answer, 20.2, 100.4, 800, 21, 101, 101, 21 + 101 + 134 + 54, false},
        {QAPanelState::thinking, 20, 10, 800, 20, 28, 28, 20 + 28 + 134, false},     // no buttons: 54 lower
        {QAPanelState::notice, 90, 28, 800, 54, 28, 28, 54 + 28 + 134 + 54, false},  // question capped at 54
        {QAPanelState::answer, 20, 2000, 800, 20, 480, 2000, 20 + 480 + 134 + 54, true},
        {QAPanelState::failed, 20, 600, std::nullopt, 20, 480, 600, 20 + 480 + 134 + 54, true},
        {QAPanelState::answer, 20, 480, std::nullopt, 20, 480, 480, 20 + 480 + 134 + 54, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const auto l = G::layout(c.state, c.question, c.answer, c.screen, false, "复制答案", 56);
        EXPECT_EQ(l.questionHeight, c.qh);
        EXPECT_EQ(l.answerHeight, c.a);
        EXPECT_EQ(l.textHeight, c.w);
        EXPECT_EQ(l.height, c.height);
        // Scrolling starts only when the text is taller than its area: 480 in 480 needs no
        // scroller, 600 does.
        EXPECT_EQ(l.verticalScroller, c.scroller);
        // The scroller takes 16 off the 692 of text width.
        EXPECT_EQ(l.textWidth, c.scroller ? 676 : 692);
        // With a height of 310, t is 254: the title sits at y = 257, the question box at 195 and
        // the answer area at 78, which leaves 18 above buttons that end at 60.
        const double t = l.height - 56;
        EXPECT_EQ(l.title, (RectF{28, t + 3, 180, 24}));
        EXPECT_EQ(l.questionBox, (RectF{28, t - 38 - c.qh, 692, c.qh + 22}));
        EXPECT_EQ(l.answerArea, (RectF{28, t - 38 - c.qh - 16 - c.a, 692, c.a}));
    }
}

TEST(QAPanelLayoutTest, ButtonsFromTheRight) {
    auto titles = [](const QAPanelLayout& l) {
        std::vector<std::pair<std::string, RectF>> out;
        for (const auto& b : l.buttons) out.emplace_back(b.title, b.frame);
        return out;
    };
    using B = std::vector<std::pair<std::string, RectF>>;
    // Buttons are placed from the right edge at 720 with gaps of 10, and the list keeps that
    // order, so index 0 is the close button. The copy button is its title plus 28 wide but at
    // least 96: a title of 60 gives 96, one of 80 gives 108.
    EXPECT_EQ(titles(G::layout(QAPanelState::answer, 20, 100, 800, true, "复制周报", 60)),
              (B{{"关闭", {646, 24, 74, 36}},
                 {"重试", {564, 24, 72, 36}},
                 {"复制问题", {466, 24, 88, 36}},
                 {"复制周报", {466 - 10 - 96, 24, 96, 36}}}));
    EXPECT_EQ(
        titles(G::layout(QAPanelState::answer, 20, 100, 800, false, "复制答案", 80)),
        (B{{"关闭", {646, 24, 74, 36}}, {"复制问题", {548, 24, 88, 36}}, {"复制答案", {548 - 10 - 108, 24, 108, 36}}}));
    EXPECT_EQ(titles(G::layout(QAPanelState::failed, 20, 100, 800, true, "复制答案", 56)),
              (B{{"关闭", {646, 24, 74, 36}}, {"重试", {564, 24, 72, 36}}}));
    // A retry is offered here too, but a notice still shows nothing except the close button.
    EXPECT_EQ(titles(G::layout(QAPanelState::notice, 20, 100, 800, true, "复制答案", 56)),
              (B{{"关闭", {646, 24, 74, 36}}}));
    EXPECT_TRUE(G::layout(QAPanelState::thinking, 20, 100, 800, true, "复制答案", 56).buttons.empty());

    const auto l = G::layout(QAPanelState::answer, 20, 100, 800, true, "复制周报", 60);
    EXPECT_EQ(l.buttons[3].base, G::green());
    EXPECT_EQ(l.buttons[3].titleColor, grey(1));
    EXPECT_EQ(l.buttons[1].titleColor, G::green());
    EXPECT_EQ(l.buttons[0].titleColor, G::secondaryText());
    // The pressed colour is the base darkened to 0.84 of its value.
    EXPECT_NEAR(l.buttons[3].pressed.green, 158 / 255.0 * 0.84, 1e-12);
}

TEST(QAPanelLayoutTest, PlacedAboveTheScreenCentre) {
    // The card is 748 wide, so x = (1280 - 748) / 2 = 266. Its middle lies 70 above the screen's,
    // so y = 400 - 150 - 70 = 180.
    EXPECT_EQ(G::windowOrigin({0, 0, 1280, 800}, 300), (PointF{266, 400 - 150 - 70}));
}

// A long answer on low screens, in logical pixels (a larger text size makes a screen lower):
// the whole card stays inside the screen, 12 points from its edges, and the answer scrolls.
TEST(QAPanelLayoutTest, ALongAnswerKeepsTheCardInsideLowScreens) {
    struct Case {
        const char* name;
        RectF screen;
    };
    const Case cases[] = {
        {"1366x768 at 96 dpi", {0, 0, 1366, 768}},   {"1366x768 under a 28-point top bar", {0, 28, 1366, 740}},
        {"1600x1000 at 144 dpi", {0, 0, 1066, 666}}, {"1920x1080 at 192 dpi", {0, 0, 960, 540}},
        {"1366x768 at 144 dpi", {0, 0, 910, 512}},
    };
    for (const Case& c : cases) {
        // The second value is above the question cap of 54, so the card is also tried at its
        // greatest question height.
        for (const double question : {20.0, 90.0}) {
            SCOPED_TRACE(std::string(c.name) + ", question " + std::to_string(question));
            const auto l = G::layout(QAPanelState::answer, question, 5000, c.screen.height, true, "复制答案", 56);
            EXPECT_TRUE(l.verticalScroller);
            EXPECT_LE(l.height, c.screen.height - 2 * G::screenMargin);
            const PointF origin = G::windowOrigin(c.screen, l.height);
            // The centring rule alone would break this: a card 700 high on a 768 screen would
            // start at 384 - 350 - 70 = -36, so it has to be pushed down to the margin.
            EXPECT_GE(origin.y, c.screen.y + G::screenMargin);
            EXPECT_LE(origin.y + l.height, c.screen.maxY() - G::screenMargin);
            EXPECT_GE(origin.x, c.screen.x);
            EXPECT_LE(origin.x + G::cardWidth, c.screen.maxX());
        }
    }
}

// A screen too low for even the least answer area: the card's top (its title) stays in sight.
TEST(QAPanelLayoutTest, ACardTallerThanTheScreenKeepsItsTitleInSight) {
    // Of 200, 176 remain inside the margins, but question, spacing and buttons already need 54 +
    // 134 + 54 = 242. The card cannot fit, so it starts at 10 + 12 = 22 and runs off the bottom.
    const RectF screen{0, 10, 800, 200};
    const auto l = G::layout(QAPanelState::answer, 54, 5000, screen.height, true, "复制答案", 56);
    EXPECT_EQ(l.answerHeight, G::minimumAnswerHeight);
    EXPECT_EQ(G::windowOrigin(screen, l.height).y, screen.y + G::screenMargin);
}

class QAPanelTest : public test::TempHomeTest {
protected:
    QAPanelTest() { panel->setView(view); }
    std::shared_ptr<fakes::FakeQAPanelView> view = std::make_shared<fakes::FakeQAPanelView>();
    std::shared_ptr<QAPanel> panel = std::make_shared<QAPanel>();
};

TEST_F(QAPanelTest, ShowReplacesTheCardAndRendersTheState) {
    // Needed for the fourth button: the retry button appears only when an action is set.
    panel->retryAction = [] {};
    panel->show("问什么", "💡 周报：本周完成三件事", QAPanelState::answer);
    panel->show("问什么", "思考中…", QAPanelState::thinking);
    // The second show closes the first card before presenting its own; the first show had nothing
    // to close.
    EXPECT_EQ(view->dismissals, 1);
    ASSERT_EQ(view->cards.size(), 2u);
    const auto& answer = view->cards[0];
    EXPECT_EQ(answer.title, "💡 回答");
    // The leading light bulb moves from the answer's text into the card's title, so it is not
    // drawn twice.
    EXPECT_EQ(answer.answer.front().plainText(), "周报：本周完成三件事");
    EXPECT_EQ(answer.answerColor, G::primaryText());
    EXPECT_EQ(answer.layout.buttons.size(), 4u);
    EXPECT_EQ(answer.origin, (PointF{266, 400 - answer.layout.height / 2 - 70}));
    const auto& thinking = view->cards[1];
    EXPECT_EQ(thinking.title, "快问快答");
    EXPECT_EQ(thinking.answerColor, G::secondaryText());
    EXPECT_TRUE(thinking.layout.buttons.empty());
    // The title depends on the text: an answer with 周报 gets 复制周报, and the next show must not
    // inherit it.
    EXPECT_EQ(panel->answerCopyTitle, "复制答案");
}

TEST_F(QAPanelTest, ALongAnswerIsLaidOutCutWhileCopyTakesAllOfIt) {
    const std::string answer(1024 * 1024, 'x');
    // Copying takes answerText, not the text given to show, so callers have to set both.
    panel->answerText = answer;
    panel->show("问", answer, QAPanelState::answer);
    ASSERT_EQ(view->cards.size(), 1u);
    std::size_t laidOut = 0;
    for (const auto& line : view->cards[0].answer) laidOut += line.plainText().size();
    // The limit counts characters while size() counts bytes, and a UTF-8 character takes up to
    // four.
    EXPECT_LT(laidOut, AnswerText::maxShownCharacters * 4);
    EXPECT_EQ(view->cards[0].answer.back().plainText(), AnswerText::cutNote);
    view->cards[0].onTap(PanelAction::copyAnswer);
    EXPECT_EQ(view->copies, std::vector<std::string>{answer});
}

TEST_F(QAPanelTest, CopyFlashesTheButtonThenRestoresIt) {
    panel->questionText = "问";
    panel->answerText = "答";
    panel->show("问", "周报", QAPanelState::answer);
    view->cards.back().onTap(PanelAction::copyAnswer);
    EXPECT_EQ(view->copies, std::vector<std::string>{"答"});
    // The title flips at once and comes back after 1200 ms; stopping at 1199 and adding 1 pins
    // that delay exactly.
    home.loop().advance(Millis{1199});
    ASSERT_EQ(view->retitles.size(), 1u);
    EXPECT_EQ(view->retitles[0], std::make_pair(PanelAction::copyAnswer, std::string("已复制 ✓")));
    home.loop().advance(Millis{1});
    ASSERT_EQ(view->retitles.size(), 2u);
    EXPECT_EQ(view->retitles[1], std::make_pair(PanelAction::copyAnswer, std::string("复制周报")));
}

// The title restore of a closed card must not reach the next card's buttons or a gone one.
TEST_F(QAPanelTest, ARestoreNeverReachesAClosedCard) {
    panel->show("问", "答", QAPanelState::answer);
    view->cards.back().onTap(PanelAction::copyQuestion);
    home.loop().advance(Millis{500});
    // The first card's restore was due 700 ms from here. Showing a new card must cancel it, or it
    // would rename a button on the wrong card; the one retitle counted below is the flash itself.
    panel->show("问二", "答二", QAPanelState::answer);
    home.loop().advance(Millis{2000});
    EXPECT_EQ(view->retitles.size(), 1u);

    view->cards.back().onTap(PanelAction::copyQuestion);
    view->cards.back().onTap(PanelAction::close);
    home.loop().advance(Millis{2000});
    EXPECT_EQ(view->retitles.size(), 2u);
    // Copying after the card closed still copies, without feedback.
    panel->tapCopyAnswer();
    // Two question copies and this last one; the retitle count stays at 2 because no card is left
    // to show the flash.
    EXPECT_EQ(view->copies.size(), 3u);
    EXPECT_EQ(view->retitles.size(), 2u);
}

TEST_F(QAPanelTest, RetryClosesThenRunsTheAction) {
    int runs = 0;
    bool closedFirst = false;
    // Looks at the panel from inside the action, which is the only moment that reveals the order.
    // If closing came second, a card shown by the action would be dismissed straight away.
    panel->retryAction = [&] {
        ++runs;
        closedFirst = !panel->isShowing();
    };
    panel->show("问", "没答上来。", QAPanelState::failed);
    view->cards.back().onTap(PanelAction::retry);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(closedFirst);
    EXPECT_EQ(view->dismissals, 1);
}

TEST_F(QAPanelTest, ADroppedPanelLeavesNoRestorePending) {
    panel->show("问", "答", QAPanelState::answer);
    view->cards.back().onTap(PanelAction::copyQuestion);
    // Releases the panel while its restore is pending. Its destructor must take down the card and
    // cancel the timer; the view survives because the fixture holds its own pointer.
    panel.reset();
    EXPECT_EQ(view->dismissals, 1);
    EXPECT_EQ(home.loop().pendingCount(), 0u);
    home.loop().advance(Millis{2000});
    EXPECT_EQ(view->retitles.size(), 1u);
}

}  // namespace
}  // namespace quillon::feedback
