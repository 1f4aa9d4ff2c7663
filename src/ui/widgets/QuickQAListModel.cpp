/*
 * Holds its own copy of the page model's entries, so rows change only in reload, where the model
 * reset makes attached views drop their old indexes and read afresh.
 */
#include "ui/widgets/QuickQAListModel.h"

#include "ui/LocalDateText.h"
#include "ui/QuickQAView.h"

namespace quillon::ui::widgets {

QuickQAListModel::QuickQAListModel(const QuickQAView& view, QObject* parent) : QAbstractListModel(parent), view_(view) {
    reload();
}

void QuickQAListModel::reload() {
    beginResetModel();
    entries_ = view_.entries();
    endResetModel();
}

int QuickQAListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant QuickQAListModel::data(const QModelIndex& index, int role) const {
    // Checked first because entryAt throws on a row past the end.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const HistoryEntry& e = entryAt(index.row());
    if (role == Qt::DisplayRole) return QString::fromStdString(e.raw);
    if (role == timeRole) return QString::fromStdString(localdatetext::hoursMinutes(e.date));
    return {};
}

}  // namespace quillon::ui::widgets
