#pragma once
// The outer container of a page that can grow taller than the window: a vertical scroll
// area without a frame or padding of its own, transparent so the window background shows.
#include <QScrollArea>

namespace quillon::ui::widgets {

class PageScrollView : public QScrollArea {
public:
    // Takes ownership of `content`, the page's only child; the page pads its content itself.
    explicit PageScrollView(QWidget* content, QWidget* parent = nullptr);
};

}  // namespace quillon::ui::widgets
