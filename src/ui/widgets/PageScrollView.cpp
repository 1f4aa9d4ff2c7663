#include "ui/widgets/PageScrollView.h"

#include <QKeyEvent>
#include <QScrollBar>

namespace quillon::ui::widgets {

PageScrollView::PageScrollView(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setObjectName("pageScrollView");
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setViewportMargins(0, 0, 0, 0);
    setStyleSheet("QScrollArea#pageScrollView { background: transparent; }");
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    setWidget(content);
}

// A scroll area steps by page and by line but leaves Home and End to its content. One that
// reaches the page was left by the widget in focus, so it goes to the top or the bottom.
void PageScrollView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Home: verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum); return;
        case Qt::Key_End: verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum); return;
        default: QScrollArea::keyPressEvent(event);
    }
}

}  // namespace quillon::ui::widgets
