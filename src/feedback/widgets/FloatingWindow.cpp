#include "feedback/widgets/FloatingWindow.h"

#include <QGuiApplication>
#include <QScreen>

namespace quillon::feedback::widgets {

void makeFloating(QWidget& window, bool clickThrough) {
    Qt::WindowFlags flags =
        Qt::Tool | Qt::WindowDoesNotAcceptFocus | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (clickThrough) flags |= Qt::WindowTransparentForInput;
    window.setWindowFlags(flags);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setFocusPolicy(Qt::NoFocus);
    if (clickThrough) window.setAttribute(Qt::WA_TransparentForMouseEvents);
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
