/*
 * Drives the real Qt windows through their models and checks what the user gets: flags, sizes,
 * texts, buttons and clipboard. Two clocks matter: the models' delays run on home.loop(), which
 * the tests advance by hand, while Qt's deferred deletions and repaints happen in settle(). Checks
 * that a closed window is gone therefore come after settle(). Widgets are looked up by object
 * name, so renaming one breaks these tests. The PNG grabs are not compared with anything; only
 * their saving is checked.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <memory>

#include "feedback/HUD.h"
#include "feedback/Indicator.h"
#include "feedback/QAPanel.h"
#include "feedback/Toast.h"
#include "feedback/widgets/BrandMarks.h"
#include "feedback/widgets/HudPanel.h"
#include "feedback/widgets/IndicatorWindow.h"
#include "feedback/widgets/QAPanelWindow.h"
#include "feedback/widgets/ToastWindow.h"
#include "support/LongAnswer.h"
#include "support/TempHome.h"

// Fontconfig keeps its font caches for the life of the process (Qt never calls FcFini).
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its unmangled name, hence the C linkage. Leaks whose stack
    // does not pass through the named library are still reported.
    return "leak:libfontconfig.so\n";
}

namespace quillon::feedback::widgets {
namespace {

class FeedbackWidgetsTest : public test::TempHomeTest {
protected:
    // QApplication keeps a reference to argc and needs argv for its whole life, so both are
    // static. A process may hold only one application, and the derived fixture runs this function
    // again for its own suite, hence the instance check.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "quillon_feedback_widgets_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
        QDir().mkpath(QUILLON_GRAB_DIR);
    }
    // Writes a PNG of `w` for people to look at; returns whether it was written.
    static bool saveGrab(QWidget& w, const char* name) {
        return w.grab().save(QString(QUILLON_GRAB_DIR) + "/" + name + ".png");
    }
    // Lets deferred deletions and repaints happen.
    static void settle() {
        // processEvents() alone does not deliver deferred deletions, so they are sent explicitly,
        // and first, which leaves only surviving widgets to repaint.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Floating windows never take the focus from the user's field. (The offscreen platform
    // activates every window it shows, so the flags are what can be checked here.)
    static void expectFloating(const QWidget& w) {
        EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(w.testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_EQ(w.focusPolicy(), Qt::NoFocus);
    }
    template <typename T>
    static T* child(QWidget* parent, const char* name) {
        // Null when the parent is null or has no descendant of that name and type, so a lookup for
        // a widget that may be absent needs a check before use.
        return parent ? parent->findChild<T*>(name) : nullptr;
    }
};

TEST_F(FeedbackWidgetsTest, IndicatorLooksByState) {
    auto window = std::make_shared<IndicatorWindow>();
    Indicator indicator("#5a9e2f", "dots", window);
    window->freezeAnimationsAt(0.3);

    indicator.showStarting();
    ASSERT_TRUE(window->isVisible());
    expectFloating(*window);
    // Checked here and not in expectFloating(), because the toast and the answer card have buttons
    // that must receive clicks.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(window->size(), QSize(160, 64));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect's right and bottom are the last pixels inside, hence each + 1. For an area 800 wide
    // starting at 0, center().x() is 399, and 399 + 1 - 80 = 320 = (800 - 160) / 2. Vertically the
    // window ends 120 above the area's bottom edge.
    EXPECT_EQ(window->pos(), QPoint(screen.center().x() + 1 - 80, screen.bottom() + 1 - 120 - 64));
    EXPECT_TRUE(saveGrab(*window, "indicator-starting"));

    indicator.showRecording(false);
    indicator.latestLevel = 0.5;
    home.loop().advance(Millis{99});
    EXPECT_TRUE(saveGrab(*window, "indicator-recording"));
    indicator.showRecording(true);
    indicator.latestLevel = 0.7;
    home.loop().advance(Millis{99});
    EXPECT_TRUE(window->currentLook().bars);
    EXPECT_TRUE(saveGrab(*window, "indicator-quick"));
    indicator.showProcessing();
    EXPECT_TRUE(window->currentLook().arc);
    EXPECT_TRUE(saveGrab(*window, "indicator-processing"));
    indicator.showComplete();
    EXPECT_TRUE(window->currentLook().badge);
    EXPECT_TRUE(saveGrab(*window, "indicator-complete"));
    home.loop().advance(Indicator::completeHideDelay);
    EXPECT_FALSE(window->isVisible());
}

class QAPanelWidgetsTest : public FeedbackWidgetsTest {
protected:
    // The constructor body runs after both members below are initialised, so the window and panel
    // exist by now.
    QAPanelWidgetsTest() { panel->setView(window); }
    std::shared_ptr<QAPanelWindow> window = std::make_shared<QAPanelWindow>();
    std::shared_ptr<QAPanel> panel = std::make_shared<QAPanel>();

    std::vector<QString> buttonTitles() const {
        std::vector<QString> titles;
        // Titles come back in this fixed order, with missing buttons skipped, so a comparison
        // tells which buttons exist and what they say, not where they sit.
        for (const char* name : {"qaCloseButton", "qaRetryButton", "qaCopyQuestionButton", "qaCopyAnswerButton"})
            if (auto* b = child<QPushButton>(window->card(), name)) {
                EXPECT_TRUE(b->isEnabled());
                titles.push_back(b->text());
            }
        return titles;
    }
};

TEST_F(QAPanelWidgetsTest, FourStates) {
    using T = std::vector<QString>;
    struct Case {
        QAPanelState state;
        const char* question;
        const char* answer;
        bool retry;
        const char* title;
        T buttons;
        const char* grab;
    };
    // Thinking offers no buttons even with a retry action set. Copy buttons come only with an
    // answer, and the last one's title varies: this weekly-report case gets 复制周报, while the copy
    // test below gets 复制答案.
    const Case cases[] = {
        {QAPanelState::thinking, "明天北京天气怎么样？", "思考中…", true, "快问快答", T{}, "qapanel-thinking"},
        {QAPanelState::answer, "怎样写好周报？",
         "## 周报三步\n1. 先写**结果**，再写过程\n2. 用数字说话\n3. 写清下周计划\n记住：少而准", true, "💡 回答",
         T{"关闭", "重试", "复制问题", "复制周报"}, "qapanel-answer"},
        {QAPanelState::failed, "怎样写好周报？", "没答上来。点「重试」，或换个说法。", true, "快问快答",
         T{"关闭", "重试"}, "qapanel-failed"},
        {QAPanelState::notice, "快问快答", "没有听清，请再说一次。", false, "快问快答", T{"关闭"}, "qapanel-notice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grab);
        // Set before show(), which builds the card. The explicit std::function is needed because a
        // lambda and nullptr have no common type.
        panel->retryAction = c.retry ? std::function<void()>([] {}) : nullptr;
        panel->show(c.question, c.answer, c.state);
        settle();
        QWidget* card = window->card();
        ASSERT_NE(card, nullptr);
        expectFloating(*card);
        EXPECT_EQ(card->width(), 748);
        EXPECT_EQ(child<QLabel>(card, "qaTitle")->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(child<QLabel>(card, "qaQuestion")->text(), QString::fromUtf8(c.question));
        EXPECT_EQ(buttonTitles(), c.buttons);
        EXPECT_TRUE(saveGrab(*card, c.grab));
    }
    // Only one card at a time.
    int cards = 0;
    // A replaced card stays among the top-level widgets until it is really deleted, so this count
    // relies on the settle() after each show.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "quillonQAPanel") ++cards;
    EXPECT_EQ(cards, 1);
}

// Model text is text: markup in an answer or question is shown as typed.
TEST_F(QAPanelWidgetsTest, MarkupIsShownLiterally) {
    panel->show("<i>问</i>", "<b>x</b>", QAPanelState::answer);
    auto* answer = child<QTextEdit>(window->card(), "qaAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->toPlainText(), "<b>x</b>");
    const QTextBlock block = answer->document()->firstBlock();
    // The plain text above shows that the tags survived; this shows that they were not also
    // applied as bold.
    for (auto it = block.begin(); !it.atEnd(); ++it)
        EXPECT_LT(it.fragment().charFormat().fontWeight(), QFont::DemiBold);
    auto* question = child<QLabel>(window->card(), "qaQuestion");
    // QLabel::text() returns the source string even when the label renders it as rich text, so the
    // format is what proves that the tags are displayed.
    EXPECT_EQ(question->textFormat(), Qt::PlainText);
    EXPECT_EQ(question->text(), "<i>问</i>");
}

// Headings that carry emphasis, as models write them, open in the panel with every word.
TEST_F(QAPanelWidgetsTest, HeadingsWithEmphasisShowEveryWord) {
    const char* answers[] = {"# 标题 **重点** 结尾",
                             "## 小结 **记住这点**",
                             "# a **b** c",
                             "### **一** 和 **二** 与 **三**",
                             "# 标题 *斜体* 与 `code` 和 [链接](https://example.com)",
                             "正文 **加粗** 一行"};
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        panel->show("问", answer, QAPanelState::answer);
        settle();
        auto* shown = child<QTextEdit>(window->card(), "qaAnswer");
        ASSERT_NE(shown, nullptr);
        const QString text = shown->toPlainText();
        // Each word is required only where the answer's source contains it. The answer with a, b
        // and c has none of them, so there the loop checks just that the panel opens with an
        // answer field.
        for (const char* word :
             {"标题", "重点", "结尾", "小结", "记住这点", "一", "二", "三", "斜体", "code", "链接", "加粗"})
            if (QString::fromUtf8(answer).contains(QString::fromUtf8(word))) {
                EXPECT_TRUE(text.contains(word)) << word;
            }
    }
}

TEST_F(QAPanelWidgetsTest, CopyFlashesAndNeverReachesAGoneCard) {
    panel->questionText = "问";
    panel->answerText = "答案全文";
    panel->show("问", "答案全文", QAPanelState::answer);
    auto* copy = child<QPushButton>(window->card(), "qaCopyAnswerButton");
    ASSERT_NE(copy, nullptr);
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "答案全文");
    EXPECT_EQ(copy->text(), "已复制 ✓");
    home.loop().advance(QAPanel::copiedTitleDuration);
    EXPECT_EQ(copy->text(), "复制答案");

    // Copy, then close from the card's own button: the restore must not touch the gone button.
    child<QPushButton>(window->card(), "qaCopyQuestionButton")->click();
    child<QPushButton>(window->card(), "qaCloseButton")->click();
    // The card must be destroyed before the loop moves on. Otherwise the restore timer would find
    // the button still alive, and a late write to it would go unnoticed.
    settle();
    EXPECT_EQ(window->card(), nullptr);
    home.loop().advance(Millis{2000});
    EXPECT_FALSE(panel->isShowing());
}

// A long answer opens at its first line, and so does the next answer shown after it.
TEST_F(QAPanelWidgetsTest, ALongAnswerOpensAtItsFirstLine) {
    // Small, large, then small again: each answer follows one of another length, so a scroll
    // position carried over from the previous one would show.
    for (const std::size_t bytes : {21 * 1024, 206 * 1024, 21 * 1024}) {
        SCOPED_TRACE(bytes);
        panel->show("写一份详细的周报", test::longModelAnswer(bytes), QAPanelState::answer);
        settle();
        auto* shown = child<QTextEdit>(window->card(), "qaAnswer");
        ASSERT_NE(shown, nullptr);
        // Without a scroll range the value would be 0 wherever the view tried to open, and the
        // next check would prove nothing.
        ASSERT_GT(shown->verticalScrollBar()->maximum(), 0) << "the answer should need scrolling";
        EXPECT_EQ(shown->verticalScrollBar()->value(), 0);
        // Looks at the text drawn in the viewport's top left corner, which the scroll bar's value
        // alone does not prove.
        EXPECT_TRUE(shown->cursorForPosition(QPoint(1, 1)).block().text().startsWith("开头"));
        EXPECT_EQ(shown->textCursor().position(), 0);
    }
    EXPECT_TRUE(saveGrab(*window->card(), "qapanel-long-answer"));
}

TEST_F(FeedbackWidgetsTest, ToastShowsAndCloses) {
    auto window = std::make_shared<ToastWindow>();
    Toast toast(window);
    int runs = 0;
    toast.show(
        "另一个 Quillon 已在运行。", "知道了", [&] { ++runs; }, 4);
    QWidget* w = window->window();
    ASSERT_NE(w, nullptr);
    expectFloating(*w);
    EXPECT_EQ(w->width(), 440);
    // Only lower bounds here and for the button, since real text measurements depend on the
    // installed fonts; ToastTest checks the exact arithmetic.
    EXPECT_GE(w->height(), 46);
    EXPECT_EQ(child<QLabel>(w, "toastMessage")->text(), "另一个 Quillon 已在运行。");
    EXPECT_EQ(child<QLabel>(w, "toastMessage")->textFormat(), Qt::PlainText);
    auto* button = child<QPushButton>(w, "toastButton");
    EXPECT_EQ(button->text(), "知道了");
    EXPECT_GE(button->width(), 56);
    EXPECT_TRUE(saveGrab(*w, "toast"));

    button->click();
    settle();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(window->window(), nullptr);
    // Goes past the 4 s timeout, to show that neither the click's leftovers nor the timer runs the
    // action again.
    home.loop().advance(Millis{5000});
    EXPECT_EQ(runs, 1);

    // A long message wraps and grows the window.
    toast.show(
        std::string(30, 'x') + std::string("很长的一条提示，") + std::string(60, 'y'), "知道了", [] {}, 5);
    EXPECT_GT(window->window()->height(), 46);
    // Exactly the timeout, so this notice closes by its timer, without a click.
    home.loop().advance(Millis{5000});
    settle();
    EXPECT_EQ(window->window(), nullptr);
}

TEST_F(FeedbackWidgetsTest, LogoImages) {
    const QImage idle = logoImage(false, 18);
    const QImage active = logoImage(true, 18);
    EXPECT_EQ(idle.size(), QSize(18, 18));
    // QImage compares contents, so this means that the two states really look different.
    EXPECT_NE(idle, active);
    EXPECT_EQ(idle.pixelColor(0, 0).alpha(), 0);  // round, outside the oval is clear
    EXPECT_GT(idle.pixelColor(9, 9).alpha(), 200);
    EXPECT_TRUE(logoImage(false, 96).save(QString(QUILLON_GRAB_DIR) + "/logo.png"));
    PeaMark mark(48, true, false);
    EXPECT_EQ(mark.accessibleName(), "Quillon");
    EXPECT_TRUE(saveGrab(mark, "peamark-glow"));
    PeaMark error(48, false, true);
    EXPECT_TRUE(saveGrab(error, "peamark-error"));
}

TEST_F(FeedbackWidgetsTest, StatusPanelIsOnlyEverOrderedOut) {
    HUD hud("Alt+Space");
    // Held by pointer so that the panel can be destroyed while the HUD lives on; the last
    // orderOut() then reaches a model whose view is gone.
    auto panel = std::make_unique<HudPanel>(hud);
    EXPECT_EQ(child<QLabel>(panel.get(), "hudMic")->text(), "按 Alt+Space 听写");
    EXPECT_EQ(child<QLabel>(panel.get(), "hudStatus")->text(), "");
    hud.orderOut();
    EXPECT_FALSE(panel->isVisible());
    panel.reset();
    hud.orderOut();  // the panel is gone: nothing to hide, no crash
}

}  // namespace
}  // namespace quillon::feedback::widgets
