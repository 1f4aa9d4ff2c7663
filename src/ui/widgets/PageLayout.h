#pragma once
// The layouts the pages repeat: a column with its padding and spacing, a page whose content
// scrolls, and the title with its one-line explanation.
#include <QMargins>
#include <QString>

class QVBoxLayout;
class QWidget;

namespace quillon::ui::widgets {

// A vertical stack on `owner` (which it lays out) padded by `padding`, `spacing` apart.
QVBoxLayout* columnOn(QWidget* owner, const QMargins& padding, int spacing);
// Fills `page` with a page scroll view whose content is a column as above; returns the column.
QVBoxLayout* scrollingColumn(QWidget* page, const QMargins& padding, int spacing);
// The page title above its explanation in 12.5 points, muted, 6 points apart.
QVBoxLayout* titleWithExplanation(const QString& title, const QString& explanation);

}  // namespace quillon::ui::widgets
