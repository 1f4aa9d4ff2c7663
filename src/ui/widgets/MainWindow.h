#pragma once

#include <memory>

class QWidget;

namespace quillon {

// The program's one main window: made on the first show, hidden (never destroyed) on close,
// brought to the front on every show. Main thread only.
class MainWindow {
public:
    static MainWindow& shared();

    void show();

    // Absent until the first show.
    QWidget* window() const;

private:
    MainWindow() = default;
    void create();

    std::unique_ptr<QWidget> window_;
};

}  // namespace quillon
