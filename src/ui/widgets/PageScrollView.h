#pragma once
// The outer container of a page that can grow taller than the window: a vertical scroll
// area without a frame or padding of its own, transparent so the window background shows.
// Besides the page and arrow keys of any scroll area, Home and End go to its top and bottom.
#include <QScrollArea>

namespace quillon::ui::widgets {

class PageScrollView : public QScrollArea {
public:
    // Takes ownership of `content`, the page's only child; the page pads its content itself.
    explicit PageScrollView(QWidget* content, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace quillon::ui::widgets
