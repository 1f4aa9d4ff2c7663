/*
 * Stacks the brand block, one row for each tab from allRootTabs() and the shortcut hint in a
 * fixed-width column. A click only runs the callback given to the constructor; the highlight moves
 * when the owner calls setCurrent(), so the owner decides whether the page really changes. The
 * pointers in rows_ do not own the rows, which are deleted with the sidebar as its children.
 */
#include "ui/widgets/Sidebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ProgramEntry.h"
#include "feedback/Palette.h"
#include "feedback/widgets/BrandMarks.h"
#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/PlainLabel.h"
#include "ui/widgets/ShortcutHint.h"
#include "ui/widgets/SidebarTabRow.h"

namespace quillon::ui::widgets {

namespace {
using feedback::widgets::toQColor;
using feedback::widgets::uiFont;
namespace Palette = feedback::Palette;

}  // namespace

Sidebar::Sidebar(std::function<void(RootTab)> select, std::function<void()> openSite, QWidget* parent)
    : QWidget(parent), hint_(new ShortcutHint(this)) {
    setObjectName("sidebar");
    // Less the two side margins of 14 this leaves 136 points, the width a tab row asks for in its
    // size hint.
    setFixedWidth(164);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 34, 14, 18);
    column->setSpacing(2);
    column->addWidget(makeBrandBlock(std::move(openSite)));
    column->addSpacing(20);
    for (RootTab tab : allRootTabs()) {
        auto* row = new SidebarTabRow(tab, this);
        // Both values are captured by copy because they end before the first click. The callback
        // is called without a check, so it must not be empty.
        connect(row, &QAbstractButton::clicked, this, [select, tab] { select(tab); });
        rows_.push_back(row);
        column->addWidget(row);
    }
    // Takes the spare height and so holds the hint at the bottom.
    column->addStretch(1);
    column->addWidget(hint_);
}

QPushButton* Sidebar::makeBrandBlock(std::function<void()> openSite) {
    auto* block = new QPushButton(this);
    block->setObjectName("brandLink");
    block->setFlat(true);
    block->setFocusPolicy(Qt::NoFocus);
    block->setCursor(Qt::PointingHandCursor);
    block->setStyleSheet("QPushButton#brandLink { border: none; background: transparent; padding: 0; }");
    block->setToolTip("打开 Quillon 官网");
    block->setAccessibleName("打开 Quillon 官网");
    auto* row = new QHBoxLayout(block);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(9);
    row->addWidget(new feedback::widgets::PeaMark(20, false, false, block));
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    names->addWidget(plainLabel("Quillon", uiFont(15, QFont::Medium), Palette::ink(), block));
    auto* version = plainLabel(QString::fromStdString(appVersion()), uiFont(10.5), Palette::inkMuted(), block);
    version->setObjectName("appVersion");
    names->addWidget(version);
    row->addLayout(names);
    row->addStretch(1);
    // Clicks on the mark and the labels reach the button, so the whole block is the link.
    for (QWidget* w : block->findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A push button works out its size from its own text and icon, and this one has neither, so
    // the height is taken from the layout inside it.
    block->setFixedHeight(row->sizeHint().height());
    connect(block, &QPushButton::clicked, this, [openSite = std::move(openSite)] { openSite(); });
    return block;
}

// Goes through all the rows, so the old highlight is cleared in the same pass that sets the new
// one. A tab without a row leaves none highlighted.
void Sidebar::setCurrent(RootTab tab) {
    for (SidebarTabRow* row : rows_) row->setCurrent(row->tab() == tab);
}

void Sidebar::setHint(const QString& text) {
    hint_->setText(text);
}

// Returns null for a tab that has no row, so callers have to check.
SidebarTabRow* Sidebar::row(RootTab tab) const {
    for (SidebarTabRow* row : rows_) {
        if (row->tab() == tab) return row;
    }
    return nullptr;
}

void Sidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The fill is about half transparent, so what lies behind the column shows through; the child
    // widgets are drawn on top of it.
    p.fillRect(rect(), toQColor(Palette::mistBottom().withAlpha(0.52)));
}

}  // namespace quillon::ui::widgets
