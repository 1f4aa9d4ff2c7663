#pragma once
// Draws one row of the quick answers list: the time, the question in at most two lines and
// the "查看详情" capsule, on a card surface.
#include <QStyledItemDelegate>

namespace quillon::ui::widgets {

class QuickQARowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kRowHeight = 72;  // 16 + two lines of the question + 16
    static constexpr int kGap = 10;        // between rows

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace quillon::ui::widgets
