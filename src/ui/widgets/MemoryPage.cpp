/*
 * Lays out the weekly report as a header with a copy chip, followed by one card per row, in a
 * scrolling column. The page owns its view object and registers a callback with it; each call runs
 * refresh(), which deletes the old cards, builds new ones from the current rows and gives the chip
 * the new report text. The header, the chip and the card layout are made once in the constructor,
 * before the first refresh() that uses them.
 */
#include "ui/widgets/MemoryPage.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/widgets/CopyChip.h"
#include "ui/widgets/PageColor.h"
#include "ui/widgets/PageLayout.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/TextLabel.h"
#include "ui/widgets/Utf8Text.h"

namespace quillon::ui::widgets {
namespace {

using namespace feedback::Palette;

// The box has no parent yet; it gets one when the layout holding it is placed on the card. `name`
// goes on the body label, not on the box.
QWidget* section(const char* label, const std::string& text, const char* name) {
    auto* box = new QWidget;
    auto* stack = columnOn(box, {}, 6);
    stack->addWidget(new TextLabel(label, 12, QFont::Normal, pageColor(brandStrong(), 0.88)));
    auto* body = (new TextLabel(qs(text), 14.1, QFont::Normal, pageColor(ink(), 0.76)))->wrapping(true);
    body->setObjectName(name);
    stack->addWidget(body);
    return box;
}

}  // namespace

QWidget* makeProjectCard(const MemoryView::WeeklyProject& row, std::size_t index) {
    auto* card = new RoundedPanel(26, whiteAt(0.76));
    card->setObjectName("weeklyCard");
    card->setBorder(whiteAt(0.86), 0.8);
    card->setShadow(pageColor(brand(), 0.055), 18, 8);
    auto* column = columnOn(card, {22, 20, 22, 20}, 16);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* capsule = new RoundedPanel(2, pageColor(brand(), 0.86));
    capsule->setFixedSize(4, 18);
    titleRow->addWidget(capsule);
    auto* title = (new TextLabel(qs(MemoryView::title(row, index)), 16.5, QFont::Medium, pageColor(ink())))
                      ->spaced(-0.15)
                      ->wrapping(true);
    title->setObjectName("weeklyCardTitle");
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto* sections = new QVBoxLayout;
    sections->setSpacing(14);
    sections->addWidget(section("项目进展", row.progress, "weeklyProgress"));
    sections->addWidget(section("下一步计划", row.next, "weeklyNext"));
    column->addLayout(sections);
    return card;
}

MemoryPage::MemoryPage(std::unique_ptr<MemoryView> view, QWidget* parent) : QWidget(parent), view_(std::move(view)) {
    setObjectName("memoryPage");
    auto* column = scrollingColumn(this, {24, 24, 24, 24}, 20);

    auto* header = new QHBoxLayout;
    header->addLayout(titleWithExplanation("周报", "默认展示近 7 天内容，按本机听写记录生成。"));
    header->addStretch(1);
    copy_ = new CopyChip("复制", "", false);
    copy_->setObjectName("copyReport");
    header->addWidget(copy_, 0, Qt::AlignTop);
    column->addLayout(header);

    cards_ = new QVBoxLayout;
    cards_->setSpacing(14);
    column->addLayout(cards_);
    column->addStretch(1);

    view_->setOnChange([this] { refresh(); });
    refresh();
}

// The callback holds a bare `this`, so it is taken off while the page's members are still alive.
MemoryPage::~MemoryPage() {
    view_->setOnChange(nullptr);
}

void MemoryPage::refresh() {
    // Taking item 0 moves the others up, so the loop ends at the null of an empty layout. Deleting
    // a layout item does not delete its widget, so both are deleted here.
    while (QLayoutItem* item = cards_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto rows = view_->weeklyProjects();
    for (std::size_t i = 0; i < rows.size(); ++i) cards_->addWidget(makeProjectCard(rows[i], i));
    copy_->setCopyText(view_->reportText());
}

}  // namespace quillon::ui::widgets
