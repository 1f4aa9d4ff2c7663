#pragma once
// One page's row in the sidebar: icon and title, filled pale green while it is the current
// page. The whole row is the button.
#include <QAbstractButton>

#include "ui/RootTab.h"

namespace quillon::ui::widgets {

class SidebarTabRow : public QAbstractButton {
public:
    SidebarTabRow(RootTab tab, QWidget* parent = nullptr);

    RootTab tab() const { return tab_; }
    bool isCurrent() const { return current_; }
    void setCurrent(bool current);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RootTab tab_;
    bool current_ = false;
};

}  // namespace quillon::ui::widgets
