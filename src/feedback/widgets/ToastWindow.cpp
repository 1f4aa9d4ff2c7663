/*
 * Measures the toast's texts, then shows a card with a logo, a wrapped message and one text button
 * as a fresh top-level widget. The layout arrives already computed in the ToastCard; present only
 * places the children by it. Each present dismisses the previous toast first, and window_ points
 * weakly to the current one. A click on the button only runs the caller's callback; it does not
 * close the toast by itself.
 */
#include "feedback/widgets/ToastWindow.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <cmath>

#include "feedback/widgets/BrandMarks.h"
#include "feedback/widgets/FloatingWindow.h"

namespace quillon::feedback::widgets {

namespace {

// Inset by half the border's width so the line is not cut at the widget's edge. Both the painting
// and the surface given to makeFloating take their shape from here.
QPainterPath cardOutline(const QWidget& card) {
    QPainterPath outline;
    outline.addRoundedRect(QRectF(card.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    return outline;
}

class ToastCardSurface final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(toQColor(grey(0, 0.08)), 1));
        p.setBrush(toQColor(grey(1, 0.96)));
        p.drawPath(cardOutline(*this));
    }
};

void place(QWidget& w, const RectF& frame, double height) {
    w.setGeometry(toQRect(frame.flipped(height)).toRect());
}

}  // namespace

// The toast has no parent widget to delete it, so one still showing is deleted here.
ToastWindow::~ToastWindow() {
    delete window_.data();
}

double ToastWindow::measureButtonTitle(const std::string& title) {
    return QFontMetricsF(uiFont(13, QFont::Medium)).horizontalAdvance(toQString(title));
}

// The 1000-unit height is just room to wrap in; what comes back is the height of the wrapped text.
// The font must stay the one present gives the message label, or the label's frame will not fit
// its text.
double ToastWindow::measureMessage(const std::string& message, double width) {
    const QFontMetricsF metrics(uiFont(13));
    return metrics.boundingRect(QRectF(0, 0, width, 1000), Qt::TextWordWrap | Qt::AlignLeft, toQString(message))
        .height();
}

std::optional<RectF> ToastWindow::mainScreenVisibleFrame() {
    return widgets::mainScreenVisibleFrame();
}

void ToastWindow::present(const ToastCard& card) {
    dismiss();
    const ToastLayout& l = card.layout;
    auto* w = new ToastCardSurface;
    w->setObjectName("quillonToast");
    makeFloating(*w, false, [](const QWidget& card) { return FloatingSurface{cardOutline(card), toQColor(grey(1))}; });
    w->resize(static_cast<int>(l.width), static_cast<int>(std::ceil(l.height)));

    auto* logo = new QLabel(w);
    logo->setObjectName("toastLogo");
    logo->setPixmap(QPixmap::fromImage(logoImage(false, 18)));
    place(*logo, l.logo, l.height);

    auto* message = new QLabel(w);
    message->setObjectName("toastMessage");
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message->setFont(uiFont(13));
    message->setStyleSheet("color: " + toQColor(grey(0.12)).name());
    message->setText(toQString(card.message));
    place(*message, l.message, l.height);

    auto* button = new QPushButton(toQString(card.buttonTitle), w);
    button->setObjectName("toastButton");
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(uiFont(13, QFont::Medium));
    button->setStyleSheet("QPushButton { border: none; background: transparent; color: " +
                          toQColor(Palette::appKitBrand()).name() + "; }");
    place(*button, l.button, l.height);
    // Copied because the click comes after `card` has gone out of reach; an empty callback makes
    // the button do nothing.
    auto onButton = card.onButton;
    QObject::connect(button, &QPushButton::clicked, button, [onButton] {
        if (onButton) onButton();
    });

    if (card.origin)
        w->move(static_cast<int>(std::lround(card.origin->x)), static_cast<int>(std::lround(card.origin->y)));
    window_ = w;
    showWithoutActivating(*w);
}

// Forgets the window straight away, so window() is null and a new toast can be presented before
// the old widget is actually deleted.
void ToastWindow::dismiss() {
    if (!window_) return;
    window_->hide();
    // Later: the notice may be dismissed from its own button's click handler.
    window_->deleteLater();
    window_.clear();
}

}  // namespace quillon::feedback::widgets
