#include "ui/widgets/MainWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "base/Dispatch.h"
#include "ui/widgets/RootView.h"

namespace quillon {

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
    window_->resize(940, 680);
    // Closing only hides the window; the same window and page come back on the next show.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window_->size());
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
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
    }
    window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace quillon
