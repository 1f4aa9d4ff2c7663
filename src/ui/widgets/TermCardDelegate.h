#pragma once
// Draws one term card of the hotwords grid: the term (muted while paused), the "已暂停"
// badge, the edit and delete buttons, on a card surface of radius 9. Presses on the two
// buttons come back with the row.
#include <QStyledItemDelegate>
#include <functional>
#include <memory>

#include "ui/widgets/CardSurface.h"

namespace quillon::ui::widgets {

class TermCardDelegate : public QStyledItemDelegate {
public:
    explicit TermCardDelegate(QObject* parent);
    ~TermCardDelegate() override;

    std::function<void(int row)> editRequested;
    std::function<void(int row)> deleteRequested;

    // The card's size in a grid column of `columnWidth`.
    static QSize cardSize(int columnWidth);
    struct CardGeometry {
        QRect card, term, badge, edit, remove;
    };
    CardGeometry geometry(const QRect& cell, bool paused) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    int columnWidth = 190;

private:
    std::unique_ptr<CardSurface> card_;
};

}  // namespace quillon::ui::widgets
