#include "ui/widgets/MainWindow.h"

#include <QWidget>

#include "base/Dispatch.h"

namespace quillon {

MainWindow& MainWindow::shared() {
    static MainWindow instance;
    return instance;
}

QWidget* MainWindow::window() const {
    return window_.get();
}

void MainWindow::create() {
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle("Quillon");
    window_->resize(940, 680);
}

void MainWindow::show() {
    assertMainThread();
    if (!window_) {
        create();
    }
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace quillon
