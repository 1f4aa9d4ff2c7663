#include "ui/widgets/PageScrollView.h"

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

}  // namespace quillon::ui::widgets
