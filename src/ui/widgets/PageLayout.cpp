/*
 * Assembles the nested Qt layouts that pages start from, handing back the innermost column for the
 * caller to fill.
 */
#include "ui/widgets/PageLayout.h"

#include <QVBoxLayout>

#include "ui/widgets/PageColor.h"
#include "ui/widgets/PageScrollView.h"
#include "ui/widgets/PageTitle.h"
#include "ui/widgets/TextLabel.h"

namespace quillon::ui::widgets {

QVBoxLayout* columnOn(QWidget* owner, const QMargins& padding, int spacing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(padding);
    column->setSpacing(spacing);
    return column;
}

QVBoxLayout* scrollingColumn(QWidget* page, const QMargins& padding, int spacing) {
    // Made without a parent: the scroll view takes it over on the next lines.
    auto* content = new QWidget;
    auto* column = columnOn(content, padding, spacing);
    // The outer column has no margins, so the padding belongs to the content and scrolls with it.
    columnOn(page, {}, 0)->addWidget(new PageScrollView(content));
    return column;
}

QVBoxLayout* titleWithExplanation(const QString& title, const QString& explanation) {
    // Has no parent until the caller adds it to another layout.
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(new PageTitle(title));
    titles->addWidget(new TextLabel(explanation, 12.5, QFont::Normal, pageColor(feedback::Palette::inkMuted())));
    return titles;
}

}  // namespace quillon::ui::widgets
