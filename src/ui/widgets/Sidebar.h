#pragma once
// The shell's left column: the brand block (a link to the product web site), one row per
// page and, at the bottom, the dictation shortcut hint. 164 points wide.
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/RootTab.h"

class QPushButton;

namespace quillon::ui::widgets {

class ShortcutHint;
class SidebarTabRow;

class Sidebar : public QWidget {
public:
    // `select` runs when a page's row is pressed, `openSite` when the brand block is.
    Sidebar(std::function<void(RootTab)> select, std::function<void()> openSite, QWidget* parent = nullptr);

    void setCurrent(RootTab tab);
    void setHint(const QString& text);

    SidebarTabRow* row(RootTab tab) const;
    ShortcutHint* hint() const { return hint_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* makeBrandBlock(std::function<void()> openSite);

    std::vector<SidebarTabRow*> rows_;
    ShortcutHint* hint_;
};

}  // namespace quillon::ui::widgets
