#pragma once
// The quick answers list as a Qt list model: one row per spoken question, newest first,
// rebuilt from the page model whenever the history changes.
#include <QAbstractListModel>
#include <vector>

#include "storage/HistoryEntry.h"

namespace quillon {
class QuickQAView;
}

namespace quillon::ui::widgets {

class QuickQAListModel final : public QAbstractListModel {
public:
    enum Role { timeRole = Qt::UserRole + 1 };

    explicit QuickQAListModel(const QuickQAView& view, QObject* parent = nullptr);

    // Takes the page model's current entries.
    void reload();
    const HistoryEntry& entryAt(int row) const { return entries_.at(static_cast<std::size_t>(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the question; timeRole: "HH:mm".
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const QuickQAView& view_;
    std::vector<HistoryEntry> entries_;
};

}  // namespace quillon::ui::widgets
