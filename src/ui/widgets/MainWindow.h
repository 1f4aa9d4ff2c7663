#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace quillon {

// The program's one main window: made on the first show, hidden (never destroyed) on close,
// brought to the front on every show. Main thread only.
class MainWindow {
public:
    static MainWindow& shared();

    void show();
    // The window's "退出 Quillon" command, on Ctrl+Q while the window (or anything in it) has
    // the focus.
    void setQuitCommand(std::function<void()> quit);

    // Absent until the first show.
    QWidget* window() const;

private:
    MainWindow() = default;
    void create();
    void addQuitAction();

    std::unique_ptr<QWidget> window_;
    std::function<void()> quit_;
};

}  // namespace quillon
