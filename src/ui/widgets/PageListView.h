#pragma once
// A page's scrolling list whose scroll bar shows only when the rows overflow, and then sits
// in the page's right margin: the rows keep one width either way, so their right edge lines
// up with the cards above, and a bar coming or going never lays the rows out anew.
#include <QListView>

namespace quillon::ui::widgets {

class PageListView : public QListView {
public:
    // `rightMargin`: from the viewport's right edge, where the rows end, to the view's own.
    explicit PageListView(int rightMargin, QWidget* parent = nullptr);

    // Moves the rows as a page scrolls for `key`: a line for Up and Down, a screen for Page Up
    // and Page Down, to the top or the bottom for Home and End. False for any other key.
    bool scrollForKey(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeViewport();

    int rightMargin_;
};

}  // namespace quillon::ui::widgets
