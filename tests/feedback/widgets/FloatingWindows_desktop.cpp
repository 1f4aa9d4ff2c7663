// The feedback windows on the test session's real X server and window manager (openbox, which
// composites nothing): what state the window manager gives them, and how they look without a
// compositing manager. A second X client here reads their properties and, where a case needs
// one, plays a compositing manager by owning its selection.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/UniqueHandle.h"
#include "feedback/Indicator.h"
#include "feedback/QAPanel.h"
#include "feedback/Toast.h"
#include "feedback/widgets/IndicatorWindow.h"
#include "feedback/widgets/QAPanelWindow.h"
#include "feedback/widgets/ToastWindow.h"
#include "support/HangLimit.h"
#include "support/LongAnswer.h"
#include "support/TempHome.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace quillon::feedback::widgets {
namespace {

using namespace std::chrono_literals;
using Connection = UniqueCPtr<xcb_connection_t, xcb_disconnect>;

// Runs Qt's events until `done` holds, for at most the hang limit (the X server and the window
// manager answer late on a busy machine); whether it came to hold.
bool pumpUntil(const std::function<bool()>& done) {
    const test::HangDeadline deadline;
    while (!done()) {
        if (deadline.left().count() == 0) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

class FloatingWindowsDesktopTest : public test::TempHomeTest {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) return;
        // The suite runs offscreen by default; these windows must reach the X server.
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "quillon_feedback_widgets_desktop_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
        QDir().mkpath(QUILLON_GRAB_DIR);
    }
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test)";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_EQ(xcb_connection_has_error(x11.get()), 0);
    }
    void TearDown() override {
        if (compositor_ != XCB_WINDOW_NONE) xcb_destroy_window(x11.get(), compositor_);
        xcb_flush(x11.get());
    }

    xcb_atom_t atom(const char* name) const {
        const UniqueCPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            x11.get(), xcb_intern_atom(x11.get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }
    // The atoms of `property` on `window`, by name.
    std::vector<std::string> atomNames(xcb_window_t window, const char* property) const {
        std::vector<std::string> names;
        const UniqueCPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            x11.get(), xcb_get_property(x11.get(), 0, window, atom(property), XCB_ATOM_ATOM, 0, 64), nullptr));
        if (!reply || reply->format != 32) return names;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i) {
            const UniqueCPtr<xcb_get_atom_name_reply_t> n(
                xcb_get_atom_name_reply(x11.get(), xcb_get_atom_name(x11.get(), atoms[i]), nullptr));
            if (n) names.emplace_back(xcb_get_atom_name_name(n.get()), xcb_get_atom_name_name_length(n.get()));
        }
        return names;
    }
    // Whether the window manager manages `window` now: it sets WM_STATE when it maps one.
    bool managed(xcb_window_t window) const {
        const xcb_atom_t wmState = atom("WM_STATE");
        const UniqueCPtr<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(x11.get(), xcb_get_property(x11.get(), 0, window, wmState, wmState, 0, 2), nullptr));
        if (!reply || xcb_get_property_value_length(reply.get()) < 4) return false;
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())) == 1;  // NormalState
    }
    // The window manager's _NET_WM_STATE of `w` once it manages the window.
    std::vector<std::string> stateOnceManaged(QWidget& w) const {
        const auto id = static_cast<xcb_window_t>(w.winId());
        EXPECT_TRUE(pumpUntil([&] { return managed(id); })) << "the window manager never mapped the window";
        return atomNames(id, "_NET_WM_STATE");
    }
    // Plays a compositing manager: owns _NET_WM_CM_S0 until the test ends.
    void startCompositor() {
        compositor_ = xcb_generate_id(x11.get());
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x11.get())).data;
        xcb_create_window(x11.get(), XCB_COPY_FROM_PARENT, compositor_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(x11.get(), compositor_, atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        const UniqueCPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            x11.get(), xcb_get_selection_owner(x11.get(), atom("_NET_WM_CM_S0")), nullptr));
        ASSERT_TRUE(owner && owner->owner == compositor_);
    }

    Connection x11{xcb_connect(nullptr, nullptr)};

private:
    xcb_window_t compositor_ = XCB_WINDOW_NONE;
};

// A window of each kind with its model: `present` shows it through the model.
struct Floating {
    std::shared_ptr<void> keep;
    std::function<void()> present;
    std::function<QWidget*()> window;
    std::function<void()> hide;
};

Floating indicatorWindow() {
    auto window = std::make_shared<IndicatorWindow>();
    auto indicator = std::make_shared<Indicator>("#5a9e2f", "dots", window);
    return {indicator, [indicator] { indicator->showStarting(); },
            [window] { return static_cast<QWidget*>(window.get()); }, [window] { window->orderOut(); }};
}

Floating toastWindow() {
    auto window = std::make_shared<ToastWindow>();
    auto toast = std::make_shared<Toast>(window);
    return {toast,
            [toast] {
                toast->show(
                    "另一个 Quillon 已在运行。", "知道了", [] {}, 30);
            },
            [window] { return window->window(); }, [window] { window->dismiss(); }};
}

Floating answerPanelWindow() {
    auto window = std::make_shared<QAPanelWindow>();
    auto panel = std::make_shared<QAPanel>();
    panel->setView(window);
    return {panel, [panel] { panel->show("怎样写好周报？", "先写结果，再写过程。", QAPanelState::answer); },
            [window] { return window->card(); }, [window] { window->dismiss(); }};
}

struct WindowCase {
    const char* name;
    Floating (*make)();
};
const WindowCase kWindows[] = {
    {"indicator", indicatorWindow}, {"toast", toastWindow}, {"answer panel", answerPanelWindow}};

bool has(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// While recording, the indicator, a toast or the answer panel is no second "Quillon" in the
// taskbar or the pager, and stays on top, also when shown again after being hidden (the window
// manager drops the state of a withdrawn window).
TEST_F(FloatingWindowsDesktopTest, FloatingWindowsStayOutOfTheTaskbarAndPager) {
    for (const auto& c : kWindows) {
        SCOPED_TRACE(c.name);
        Floating floating = c.make();
        for (int showing = 1; showing <= 2; ++showing) {
            SCOPED_TRACE(showing);
            floating.present();
            QWidget* w = floating.window();
            ASSERT_NE(w, nullptr);
            const auto state = stateOnceManaged(*w);
            EXPECT_TRUE(has(state, "_NET_WM_STATE_SKIP_TASKBAR")) << testing::PrintToString(state);
            EXPECT_TRUE(has(state, "_NET_WM_STATE_SKIP_PAGER")) << testing::PrintToString(state);
            EXPECT_TRUE(has(state, "_NET_WM_STATE_ABOVE")) << testing::PrintToString(state);
            const auto id = static_cast<xcb_window_t>(w->winId());
            floating.hide();
            EXPECT_TRUE(pumpUntil([&] { return !managed(id); }));
        }
    }
}

// Whether a compositing manager runs is read at each show: without one the windows are cut to
// their rounded outline, with one they keep their translucent, unmasked surface.
TEST_F(FloatingWindowsDesktopTest, WindowsAreCutToTheirOutlineOnlyWithoutACompositor) {
    for (const bool composited : {false, true}) {
        if (composited) startCompositor();
        for (const auto& c : kWindows) {
            SCOPED_TRACE(std::string(c.name) + (composited ? " with a compositor" : " without a compositor"));
            Floating floating = c.make();
            floating.present();
            QWidget* w = floating.window();
            ASSERT_NE(w, nullptr);
            ASSERT_TRUE(pumpUntil([&] { return managed(static_cast<xcb_window_t>(w->winId())); }));
            EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
            if (composited) {
                EXPECT_TRUE(w->mask().isEmpty());
            } else {
                EXPECT_FALSE(w->mask().isEmpty());
                EXPECT_FALSE(w->mask().contains(QPoint(0, 0)));  // a rounded corner is cut away
                EXPECT_TRUE(w->mask().contains(w->rect().center()));
            }
            floating.hide();
        }
    }
}

// On a desktop without a compositor the indicator shows its dark dock with the desktop around
// it, never a black rectangle: read back from the screen over a plain coloured window.
TEST_F(FloatingWindowsDesktopTest, IndicatorWithoutACompositorShowsTheDesktopAroundItsDock) {
    const QColor desktop(0xE0, 0x40, 0xC0);
    QWidget ground;
    ground.setWindowTitle("ground");
    ground.setAutoFillBackground(true);
    QPalette palette = ground.palette();
    palette.setColor(QPalette::Window, desktop);
    ground.setPalette(palette);
    ground.setGeometry(QGuiApplication::primaryScreen()->geometry());
    ground.show();
    ASSERT_TRUE(pumpUntil([&] { return managed(static_cast<xcb_window_t>(ground.winId())); }));

    Floating floating = indicatorWindow();
    floating.present();
    QWidget* indicator = floating.window();
    ASSERT_TRUE(pumpUntil([&] { return managed(static_cast<xcb_window_t>(indicator->winId())); }));
    const QRect frame = indicator->geometry();
    const auto screenArea = [&] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // The dock spans x 28..132 and y 13..51 of the 160 x 64 window, with 19 px rounded corners.
    const QPoint windowCorners[] = {{0, 0}, {159, 0}, {0, 63}, {159, 63}};
    const QPoint dockCorners[] = {{29, 14}, {131, 14}, {29, 50}, {131, 50}};
    const auto isDesktop = [&](const QImage& image, QPoint p) { return image.pixelColor(p) == desktop; };
    const auto isDock = [&](const QImage& image, QPoint p) {
        const QColor c = image.pixelColor(p);
        return c.red() < 60 && c.green() < 60 && c.blue() < 60;
    };
    QImage image;
    // The grab is retried until the window manager has placed the window and Qt has painted it.
    const bool drawn = pumpUntil([&] {
        image = screenArea();
        return isDock(image, {31, 32}) && isDesktop(image, {0, 0});
    });
    EXPECT_TRUE(image.save(QString(QUILLON_GRAB_DIR) + "/indicator-without-compositor.png"));
    ASSERT_TRUE(drawn) << "the indicator never appeared on the screen";
    for (const QPoint p : windowCorners)
        EXPECT_TRUE(isDesktop(image, p)) << p.x() << "," << p.y() << " " << image.pixelColor(p).name().toStdString();
    for (const QPoint p : dockCorners)
        EXPECT_TRUE(isDesktop(image, p)) << p.x() << "," << p.y() << " " << image.pixelColor(p).name().toStdString();
    for (const QPoint p : {QPoint(31, 32), QPoint(129, 32), QPoint(40, 18), QPoint(120, 46)})
        EXPECT_TRUE(isDock(image, p)) << p.x() << "," << p.y() << " " << image.pixelColor(p).name().toStdString();
    floating.hide();
}

// Mapped by the window manager and laid out by Qt on a real X server, a long answer still opens
// at its first line, and so does the next one shown.
TEST_F(FloatingWindowsDesktopTest, ALongAnswerOpensAtItsFirstLine) {
    auto window = std::make_shared<QAPanelWindow>();
    auto panel = std::make_shared<QAPanel>();
    panel->setView(window);
    for (const std::size_t bytes : {206 * 1024, 21 * 1024}) {
        SCOPED_TRACE(bytes);
        panel->show("写一份详细的周报", test::longModelAnswer(bytes), QAPanelState::answer);
        QWidget* card = window->card();
        ASSERT_NE(card, nullptr);
        stateOnceManaged(*card);
        auto* shown = card->findChild<QTextEdit*>("qaAnswer");
        ASSERT_NE(shown, nullptr);
        // Whatever the server sends after the map (exposures, a move) is handled before looking.
        ASSERT_TRUE(pumpUntil([&] { return shown->isVisible() && shown->verticalScrollBar()->maximum() > 0; }));
        const auto until = std::chrono::steady_clock::now() + 300ms;
        pumpUntil([&] { return std::chrono::steady_clock::now() > until; });
        EXPECT_EQ(shown->verticalScrollBar()->value(), 0);
        EXPECT_TRUE(shown->cursorForPosition(QPoint(1, 1)).block().text().startsWith("开头"));
        const QPoint at = card->mapToGlobal(QPoint(0, 0));
        EXPECT_TRUE(
            QGuiApplication::primaryScreen()
                ->grabWindow(0, at.x(), at.y(), card->width(), card->height())
                .save(QString(QUILLON_GRAB_DIR) + "/qapanel-long-answer-x11-" + QString::number(bytes) + ".png"));
    }
    window->dismiss();
}

}  // namespace
}  // namespace quillon::feedback::widgets
