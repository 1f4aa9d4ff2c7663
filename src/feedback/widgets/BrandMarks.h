#pragma once
// The logo in its forms: the logo image (tray, toast), the logo mark of the main window's
// views and the misty window background. Drawn at run time with QPainter.
#include <QImage>
#include <QWidget>

namespace quillon::feedback::widgets {

// A new square image of `size` points showing the logo; `active` marks a running recording.
QImage logoImage(bool active, int size);

// The logo mark as a view of `size` points, optionally with a halo or in the error look.
class PeaMark : public QWidget {
public:
    PeaMark(double size, bool glow, bool error, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
    bool glow_;
    bool error_;
};

// The main window's misty background.
class AppMistBackground : public QWidget {
public:
    explicit AppMistBackground(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quillon::feedback::widgets
