#include "ui/widgets/MainWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <optional>

#include "base/Dispatch.h"
#include "ui/MainWindowPlacement.h"
#include "ui/widgets/RootView.h"

namespace quillon {

namespace {

ScreenRect toScreenRect(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

// The available area of the screen the window is on (the primary one before it is shown), in
// logical pixels; none without a screen.
std::optional<ScreenRect> availableArea(const QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return toScreenRect(screen->availableGeometry());
}

// The window manager's frame as far as it is known: nothing before the window was first mapped.
FrameMargins frameOf(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    if (!handle) return {};
    const QMargins m = handle->frameMargins();
    return {m.left(), m.top(), m.right(), m.bottom()};
}

// Keeps the window and its least size inside the screen's available area.
void keepOnScreen(QWidget& window, const FrameMargins& frame) {
    const auto area = availableArea(window);
    if (!area) return;
    const MainWindowPlacement placement = placeMainWindow(*area, frame);
    window.setMinimumSize(placement.minimumWidth, placement.minimumHeight);
    const ScreenRect now = toScreenRect(window.geometry());
    const ScreenRect kept = keptOnScreen(now, *area, frame);
    if (kept != now) window.setGeometry(kept.x, kept.y, kept.width, kept.height);
}

// The frame is known only once the window manager has framed the mapped window, and no event
// says when that happened: the events that follow (the first paint, activation) are watched
// for it. The window is fitted again then, since a window as tall as the screen would now reach
// below it by its title bar. Only a change of the frame does this; where the user moves the
// window is theirs.
class FrameWatcher final : public QObject {
public:
    explicit FrameWatcher(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent*) override {
        if (watched != &window_ || !window_.isVisible()) return false;
        const FrameMargins frame = frameOf(window_);
        if (frame == fitted_) return false;
        fitted_ = frame;
        // Later: this may be inside a paint, where the window must not change its geometry.
        QMetaObject::invokeMethod(
            this, [this] { keepOnScreen(window_, frameOf(window_)); }, Qt::QueuedConnection);
        return false;
    }

private:
    QWidget& window_;
    FrameMargins fitted_;
};

}  // namespace

MainWindow& MainWindow::shared() {
    // Never destroyed: at static destruction Qt's own globals may be gone already, and a window
    // destroyed then crashes the exit. A quit destroys the window first (create()).
    static MainWindow* const instance = new MainWindow;
    return *instance;
}

QWidget* MainWindow::window() const {
    return window_.get();
}

void MainWindow::create() {
    window_ = std::make_unique<ui::widgets::RootView>();
    window_->setWindowTitle("Quillon");
    // Closing only hides the window; the same window and page come back on the next show.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    if (const auto area = availableArea(*window_)) {
        const MainWindowPlacement placement = placeMainWindow(*area, {});
        window_->setMinimumSize(placement.minimumWidth, placement.minimumHeight);
        const ScreenRect& r = placement.window;
        window_->setGeometry(r.x, r.y, r.width, r.height);
    } else {
        window_->resize(MainWindowSize::width, MainWindowSize::height);
    }
    new FrameWatcher(*window_);
    if (quit_) addQuitAction();
    // Widgets must go while the application object still exists, not at static destruction.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                     [this] { window_.reset(); });
}

void MainWindow::setQuitCommand(std::function<void()> quit) {
    assertMainThread();
    const bool first = !quit_;
    quit_ = std::move(quit);
    if (window_ && first) addQuitAction();
}

void MainWindow::addQuitAction() {
    auto* action = new QAction(QStringLiteral("退出 Quillon"), window_.get());
    action->setObjectName("quitAction");
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, window_.get(), [this] {
        if (quit_) quit_();
    });
    window_->addAction(action);
}

void MainWindow::show() {
    assertMainThread();
    if (!window_) {
        create();
    } else if (!window_->isVisible()) {
        // The screen, its panels or the text size may have changed since it was last shown.
        keepOnScreen(*window_, frameOf(*window_));
    }
    window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace quillon
