#include "feedback/widgets/FloatingWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include "feedback/widgets/X11WindowHints.h"

namespace quillon::feedback::widgets {

namespace {

// Prepares a floating window each time it is about to be mapped: window managers forget the
// taskbar and pager state of a withdrawn window, and a compositing manager may have started or
// stopped since the last show.
class FloatingWindowWatcher final : public QObject {
public:
    FloatingWindowWatcher(QWidget& window, FloatingSurfaceOf surface)
        : QObject(&window), window_(window), surface_(std::move(surface)) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_) return false;
        switch (event->type()) {
            // Sent before the native window is mapped.
            case QEvent::Show:
                if (!event->spontaneous()) aboutToMap();
                break;
            case QEvent::Resize:
                if (opaque_) cutToShape();
                break;
            // Runs before the window's own painting, which then lands on an opaque ground.
            case QEvent::Paint:
                if (opaque_) fillOpaque();
                break;
            default: break;
        }
        return false;
    }

private:
    void aboutToMap() {
        askToSkipTaskbarAndPager(window_);
        if (!surface_) return;
        // Without a compositor the X server shows the transparent pixels of a translucent
        // window as black: the window is cut to its outline instead.
        opaque_ = compositorRunning(window_) == false;
        if (opaque_) {
            cutToShape();
        } else {
            window_.clearMask();
        }
    }
    void cutToShape() { window_.setMask(QRegion(surface_(window_).outline.toFillPolygon().toPolygon())); }
    void fillOpaque() {
        QPainter p(&window_);
        p.fillRect(window_.rect(), surface_(window_).opaqueFill);
    }

    QWidget& window_;
    FloatingSurfaceOf surface_;
    bool opaque_ = false;
};

}  // namespace

void makeFloating(QWidget& window, bool clickThrough, FloatingSurfaceOf surface) {
    Qt::WindowFlags flags =
        Qt::Tool | Qt::WindowDoesNotAcceptFocus | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (clickThrough) flags |= Qt::WindowTransparentForInput;
    window.setWindowFlags(flags);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setFocusPolicy(Qt::NoFocus);
    if (clickThrough) window.setAttribute(Qt::WA_TransparentForMouseEvents);
    new FloatingWindowWatcher(window, std::move(surface));
}

void showWithoutActivating(QWidget& window) {
    // Stays-on-top keeps it above the other windows; no raise or activate call.
    window.show();
}

QColor toQColor(const Rgba& c) {
    auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return QColor::fromRgbF(static_cast<float>(unit(c.red)), static_cast<float>(unit(c.green)),
                            static_cast<float>(unit(c.blue)), static_cast<float>(unit(c.alpha)));
}

QRectF toQRect(const RectF& r) {
    return {r.x, r.y, r.width, r.height};
}

QFont uiFont(double points, QFont::Weight weight) {
    QFont f = QGuiApplication::font();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    f.setPointSizeF(points * 72.0 / dpi);
    f.setWeight(weight);
    return f;
}

QString toQString(const std::string& s) {
    return QString::fromStdString(s);
}

std::optional<RectF> mainScreenVisibleFrame() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    const QRect r = screen->availableGeometry();
    return RectF{static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
                 static_cast<double>(r.height())};
}

}  // namespace quillon::feedback::widgets
