/*
 * Keeps the rows at a constant width by trading the view's right margin against the scroll bar's
 * width. The constructor sets the first margin, and an event filter on the bar works it out again
 * at each show or hide. Keys given to scrollForKey become slider actions on that same bar.
 */
#include "ui/widgets/PageListView.h"

#include <QEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace quillon::ui::widgets {

PageListView::PageListView(int rightMargin, QWidget* parent) : QListView(parent), rightMargin_(rightMargin) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is shown and hidden with its container; it hears of both.
    verticalScrollBar()->installEventFilter(this);
    placeViewport();
}

// Only watches: the event still goes on to the base class, whose own filtering must keep working.
bool PageListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == verticalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        placeViewport();
    return QListView::eventFilter(watched, event);
}

bool PageListView::scrollForKey(int key) {
    QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
    switch (key) {
        case Qt::Key_Up: action = QAbstractSlider::SliderSingleStepSub; break;
        case Qt::Key_Down: action = QAbstractSlider::SliderSingleStepAdd; break;
        case Qt::Key_PageUp: action = QAbstractSlider::SliderPageStepSub; break;
        case Qt::Key_PageDown: action = QAbstractSlider::SliderPageStepAdd; break;
        case Qt::Key_Home: action = QAbstractSlider::SliderToMinimum; break;
        case Qt::Key_End: action = QAbstractSlider::SliderToMaximum; break;
        default: return false;
    }
    // The slider stops at its limits, so a key pressed at the very end moves nothing yet still
    // counts as handled.
    verticalScrollBar()->triggerAction(action);
    return true;
}

// With a margin of 24 and a bar of 10, the margin becomes 14 and the two still add up to 24. A bar
// of 30 leaves a margin of 0 and takes 6 from the rows.
void PageListView::placeViewport() {
    const int bar = verticalScrollBar()->isVisibleTo(this)
                        ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar())
                        : 0;
    // The bar takes its width out of the margin; a bar wider than the margin narrows the rows.
    setViewportMargins(0, 0, std::max(0, rightMargin_ - bar), 0);
}

}  // namespace quillon::ui::widgets
