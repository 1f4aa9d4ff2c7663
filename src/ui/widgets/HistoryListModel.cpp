/*
 * Flattens day groups into one list of rows, each holding indexes into groups_ rather than copies.
 * setGroups() rebuilds both together, and the lookups go from row to group to entry.
 */
#include "ui/widgets/HistoryListModel.h"

namespace quillon::ui::widgets {

// Groups with 2 and 1 entries give five rows: {0,-1}, {0,0}, {0,1}, {1,-1}, {1,0}. A group without
// entries still gets its label row.
void HistoryListModel::setGroups(const std::vector<HistoryDayGroup>& groups) {
    beginResetModel();
    groups_ = groups;
    rows_.clear();
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        rows_.push_back({g, -1});
        for (std::size_t e = 0; e < groups_[g].entries.size(); ++e)
            rows_.push_back({g, static_cast<std::ptrdiff_t>(e)});
    }
    endResetModel();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

bool HistoryListModel::isDayLabel(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[static_cast<std::size_t>(row)].entry < 0;
}

// The pointer leads into groups_ and holds only until the next setGroups().
const HistoryEntry* HistoryListModel::entryAt(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    const Row& r = rows_[static_cast<std::size_t>(row)];
    if (r.entry < 0) return nullptr;
    return &groups_[r.group].entries[static_cast<std::size_t>(r.entry)];
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& r = rows_[static_cast<std::size_t>(index.row())];
    // Answered before the two kinds of row part, so labels and entries both report it.
    if (role == isDayLabelRole) return r.entry < 0;
    if (r.entry < 0)
        return role == Qt::DisplayRole ? QVariant(QString::fromStdString(groups_[r.group].label)) : QVariant();
    const HistoryEntry& e = groups_[r.group].entries[static_cast<std::size_t>(r.entry)];
    if (role == Qt::DisplayRole) return QString::fromStdString(e.text);
    if (role == timeRole) return QString::fromStdString(HistoryView::timeText(e.date));
    return {};
}

}  // namespace quillon::ui::widgets
