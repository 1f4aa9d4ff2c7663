// Every window of the program on real X screens of common sizes at the text sizes people
// choose: Qt turns the text size into a scale, so 1920x1080 at 192 dpi is a screen of 960x540
// logical pixels, lower than the main window's usual size. Each case starts its own Xvfb of
// that size with a window manager (whose frame the window must leave room for) and runs
// WindowsOnTheScreen in a copy of this program on it, at that text size.
#include <gmock/gmock.h>
#include <sys/wait.h>

#include <QFileDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QWindow>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "WholeTexts.h"
#include "WidgetTestSupport.h"
#include "feedback/Indicator.h"
#include "feedback/QAPanel.h"
#include "feedback/Toast.h"
#include "feedback/widgets/IndicatorWindow.h"
#include "feedback/widgets/QAPanelWindow.h"
#include "feedback/widgets/ToastWindow.h"
#include "support/ChildProcess.h"
#include "support/HangLimit.h"
#include "support/LongAnswer.h"
#include "support/XServerForTest.h"
#include "ui/RootTab.h"
#include "ui/widgets/MainWindow.h"
#include "ui/widgets/RootView.h"
#include "ui/widgets/Sidebar.h"
#include "ui/widgets/SidebarTabRow.h"

namespace quillon::test {
namespace {

struct Screen {
    const char* name;
    const char* size;  // Xvfb's WxHxDepth
    int dpi;
};

void PrintTo(const Screen& screen, std::ostream* out) {
    *out << screen.name;
}

// Whether a window manager has taken the display `display`.
bool windowManagerRuns(const std::string& display) {
    ChildProcess xprop({"/usr/bin/xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"});
    const HangDeadline deadline;
    std::string output;
    while (const auto line = xprop.readLine(deadline.left())) output += *line;
    (void)xprop.wait(deadline.left());
    return output.find("window id") != std::string::npos;
}

class ScreenSizeTest : public testing::TestWithParam<Screen> {};

TEST_P(ScreenSizeTest, EveryWindowInsideTheScreenAndWhole) {
    const Screen& screen = GetParam();
    XServerForTest x({}, screen.size);
    if (x.display().empty()) GTEST_SKIP() << "Xvfb did not start; scripts/install-deps installs it";
    ChildProcess openbox({"/usr/bin/openbox", "--sm-disable"}, {"DISPLAY=" + x.display()});
    const HangDeadline managed;
    while (!windowManagerRuns(x.display()) && managed.left().count() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(windowManagerRuns(x.display())) << "openbox did not take the display";

    // Qt's own dialogs whatever desktop the tests run in: a desktop's native dialog would be
    // no widget to look at.
    ChildProcess run({std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=WindowsOnTheScreen.*"},
                     {"QT_QPA_PLATFORM=xcb",
                      "QT_QPA_PLATFORMTHEME=", "XDG_CURRENT_DESKTOP=", "DESKTOP_SESSION=", "DISPLAY=" + x.display(),
                      "QT_FONT_DPI=" + std::to_string(screen.dpi), std::string("QUILLON_GRAB_CASE=") + screen.name,
                      std::string("QUILLON_SCREEN_CASE=") + screen.name});
    const HangDeadline deadline;
    std::string output;
    while (const auto line = run.readLine(deadline.left())) output += *line + "\n";
    const auto status = run.wait(deadline.left());
    openbox.signal(SIGTERM);
    ASSERT_TRUE(status.has_value()) << "the copy did not end:\n" << output;
    // It ran and passed: a filter that matches nothing, or a skip, would pass as well.
    const bool passed = WIFEXITED(*status) && WEXITSTATUS(*status) == 0 &&
                        output.find("[  PASSED  ] 1 test.") != std::string::npos &&
                        output.find("[  SKIPPED ]") == std::string::npos;
    EXPECT_TRUE(passed) << output;
}

INSTANTIATE_TEST_SUITE_P(ScreenSizes, ScreenSizeTest,
                         testing::Values(Screen{"screen1366x768dpi96", "1366x768x24", 96},
                                         Screen{"screen1600x1000dpi144", "1600x1000x24", 144},
                                         Screen{"screen1920x1080dpi192", "1920x1080x24", 192}),
                         [](const testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

// Runs only inside ScreenSizeTest's copy, on its screen.
class WindowsOnTheScreen : public UiWidgetsTest {
protected:
    void SetUp() override {
        UiWidgetsTest::SetUp();
        if (qEnvironmentVariableIsEmpty("QUILLON_SCREEN_CASE")) GTEST_SKIP() << "runs inside ScreenSizeTest";
    }
    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // Lets the window system's events in until `done` or the hang limit.
    static bool waitFor(const std::function<bool()>& done) {
        const HangDeadline deadline;
        while (!done()) {
            if (deadline.left().count() <= 0) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Lets the window manager's answers to a change in for a moment, and the layouts settle
    // (a changed text's new height reaches the outer layouts one event after another).
    static void letTheWindowManagerAnswer() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        settle();
    }
    // Shown, framed by the window manager, and settled.
    static void waitShown(QWidget& window, bool framed) {
        ASSERT_TRUE(waitFor([&] {
            const QWindow* handle = window.windowHandle();
            return handle && handle->isExposed() && (!framed || !handle->frameMargins().isNull());
        })) << window.objectName().toStdString();
        letTheWindowManagerAnswer();
    }
    static void expectInside(const QWidget& window, const char* what) {
        EXPECT_TRUE(available().contains(window.frameGeometry()))
            << what << ": " << rectText(window.frameGeometry()) << " on " << rectText(available());
    }
    static std::string rectText(const QRect& r) {
        return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
               std::to_string(r.y());
    }
    static bool grabbed(QWidget& w, const std::string& name) { return saveGrab(w, name.c_str()); }
};

TEST_F(WindowsOnTheScreen, EveryWindowInsideTheScreenAndWhole) {
    auto& main = MainWindow::shared();
    main.show();
    QWidget* window = main.window();
    ASSERT_NE(window, nullptr);
    waitShown(*window, true);
    expectInside(*window, "main window");
    const QSize opened = window->size();
    auto* root = static_cast<ui::widgets::RootView*>(window);

    // The sign-in screen at the window's least size.
    ASSERT_NE(root->signInScreen(), nullptr);
    window->resize(window->minimumSize());
    letTheWindowManagerAnswer();
    EXPECT_THAT(cutTexts(*window), testing::IsEmpty()) << "sign-in screen";
    EXPECT_TRUE(grabbed(*window, "screen-sign-in-least"));
    window->resize(opened);
    auth.signIn();  // then the guide
    letTheWindowManagerAnswer();
    EXPECT_LE(window->minimumWidth() + window->frameGeometry().width() - window->width(), available().width());
    EXPECT_LE(window->minimumHeight() + window->frameGeometry().height() - window->height(), available().height());
    ASSERT_NE(root->onboarding(), nullptr);
    EXPECT_TRUE(grabbed(*window, "screen-guide"));

    // The guide at the window's least size, every step, the accessibility guidance shown.
    window->resize(window->minimumSize());
    letTheWindowManagerAnswer();
    expectInside(*window, "main window at its least size");
    if (auto* row = child<QWidget>(root->onboarding(), "permission-accessibility"))
        if (auto* button = row->findChild<QPushButton*>("permissionButton")) button->click();
    settle();
    for (int step = 0; root->onboarding() && step < 6; ++step) {
        SCOPED_TRACE("guide step " + std::to_string(step));
        letTheWindowManagerAnswer();
        EXPECT_THAT(cutTexts(*window), testing::IsEmpty());
        EXPECT_TRUE(grabbed(*window, "screen-guide-least-" + std::to_string(step)));
        auto* next = child<QPushButton>(root->onboarding(), step == 5 ? "enterButton" : "nextButton");
        ASSERT_NE(next, nullptr);
        next->click();
        settle();
    }
    ASSERT_TRUE(waitFor([&] { return root->onboarding() == nullptr && root->shell(); }));

    // Every page at the least size and at the opening size.
    for (const bool least : {true, false}) {
        if (!least) {
            window->resize(opened);
            letTheWindowManagerAnswer();
        }
        expectInside(*window, least ? "least size" : "opening size");
        for (RootTab tab : allRootTabs()) {
            SCOPED_TRACE(std::string(least ? "least, tab " : "opening, tab ") + std::to_string(static_cast<int>(tab)));
            root->sidebar()->row(tab)->click();
            letTheWindowManagerAnswer();
            EXPECT_THAT(cutTexts(*window), testing::IsEmpty());
        }
    }
    root->sidebar()->row(RootTab::home)->click();
    settle();
    EXPECT_TRUE(grabbed(*window, "screen-main-window"));

    // A dialog the window opens: the hotword import's file dialog.
    root->sidebar()->row(RootTab::dictionary)->click();
    settle();
    auto* import = child<QPushButton>(root->page(), "importButton");
    ASSERT_NE(import, nullptr);
    import->click();
    auto* dialog = child<QFileDialog>(root->page(), "importDialog");
    ASSERT_NE(dialog, nullptr);
    waitShown(*dialog, true);
    expectInside(*dialog, "import dialog");
    EXPECT_TRUE(grabbed(*dialog, "screen-import-dialog"));
    dialog->reject();
    window->hide();

    // The answer panel with a long answer: inside the screen, the answer scrolling in it.
    auto panelWindow = std::make_shared<feedback::widgets::QAPanelWindow>();
    auto panel = std::make_shared<feedback::QAPanel>();
    panel->setView(panelWindow);
    panel->show("写一份详细的周报", longModelAnswer(21 * 1024), feedback::QAPanelState::answer);
    ASSERT_NE(panelWindow->card(), nullptr);
    waitShown(*panelWindow->card(), false);
    expectInside(*panelWindow->card(), "answer panel");
    auto* answer = child<QTextEdit>(panelWindow->card(), "qaAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_GT(answer->verticalScrollBar()->maximum(), 0) << "the long answer scrolls";
    EXPECT_THAT(cutTexts(*panelWindow->card()), testing::IsEmpty());
    EXPECT_TRUE(grabbed(*panelWindow->card(), "screen-answer-panel"));
    panel->close();

    // The notice and the recording indicator.
    auto toastWindow = std::make_shared<feedback::widgets::ToastWindow>();
    feedback::Toast toast(toastWindow);
    toast.show(
        "另一个 Quillon 已在运行。", "知道了", [] {}, 4);
    ASSERT_NE(toastWindow->window(), nullptr);
    waitShown(*toastWindow->window(), false);
    expectInside(*toastWindow->window(), "notice");
    auto indicatorWindow = std::make_shared<feedback::widgets::IndicatorWindow>();
    feedback::Indicator indicator("#5a9e2f", "dots", indicatorWindow);
    indicator.showStarting();
    waitShown(*indicatorWindow, false);
    expectInside(*indicatorWindow, "indicator");
}

}  // namespace
}  // namespace quillon::test
