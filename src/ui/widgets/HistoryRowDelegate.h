#pragma once
// Draws the history list's rows: a day label, or an entry card (time, text, "复制" chip and
// "修改文本" button) made of the shared pieces, stamped row by row. Presses on a row's
// two buttons come back as copyRequested / editRequested with the row.
#include <QStyledItemDelegate>
#include <functional>
#include <map>
#include <memory>

#include "ui/widgets/CardSurface.h"
#include "ui/widgets/CopyChip.h"
#include "ui/widgets/QNPrimaryPillButton.h"

class QListView;

namespace quillon::ui::widgets {

class HistoryListModel;

class HistoryRowDelegate : public QStyledItemDelegate {
public:
    HistoryRowDelegate(QListView* view, HistoryListModel* model);
    ~HistoryRowDelegate() override;

    std::function<void(int row)> copyRequested;
    std::function<void(int row)> editRequested;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where the pieces of the entry at list index `index` sit within its row rectangle `row`.
    struct EntryGeometry {
        QRect card, time, text, copy, edit;
    };
    EntryGeometry entryGeometry(const QRect& row, int index) const;
    // The chip that shows "已复制 ✓" for the row that was copied last.
    CopyChip& activeChip() { return *activeChip_; }
    int copiedRow() const { return copiedRow_; }
    void setCopiedRow(int row) { copiedRow_ = row; }
    // Forget measured heights (the texts changed).
    void clearHeights() { heights_.clear(); }

private:
    // The part of a row left for its label or card: the leading padding and, below the first
    // row, the spacing above it are the row's own.
    static QRect contentRect(const QRect& row, int index);
    int textHeight(int row, const QString& text, int width) const;

    QListView* view_;
    HistoryListModel* model_;
    std::unique_ptr<CardSurface> card_;
    std::unique_ptr<CopyChip> chip_;
    std::unique_ptr<CopyChip> activeChip_;
    std::unique_ptr<QNPrimaryPillButton> edit_;
    int copiedRow_ = -1;
    mutable int heightsWidth_ = -1;
    mutable std::map<int, int> heights_;
};

}  // namespace quillon::ui::widgets
