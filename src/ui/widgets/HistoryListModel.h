#pragma once
// The history page's list: each day's label row followed by its entry rows, flattened from
// the page model's day groups. Rebuilt (one reset) when the page model changes.
#include <QAbstractListModel>
#include <vector>

#include "ui/HistoryView.h"

namespace quillon::ui::widgets {

class HistoryListModel : public QAbstractListModel {
public:
    enum Role { isDayLabelRole = Qt::UserRole + 1, timeRole };

    explicit HistoryListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // Takes the groups shown from now on.
    void setGroups(const std::vector<HistoryDayGroup>& groups);

    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the label or the entry's text; timeRole: "HH:mm" of an entry.
    QVariant data(const QModelIndex& index, int role) const override;

    bool isDayLabel(int row) const;
    // The entry of an entry row; nothing for a label row or a row out of range.
    const HistoryEntry* entryAt(int row) const;

private:
    struct Row {
        std::size_t group;
        std::ptrdiff_t entry;  // -1 for the day label
    };
    std::vector<HistoryDayGroup> groups_;
    std::vector<Row> rows_;
};

}  // namespace quillon::ui::widgets
