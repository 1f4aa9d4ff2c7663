/*
 * Serves a copied list of terms to Qt views, replaced as a whole by setWords(); data() looks rows
 * up through the range check in wordAt().
 */
#include "ui/widgets/HotwordListModel.h"

namespace quillon::ui::widgets {

void HotwordListModel::setWords(const std::vector<Hotword>& words) {
    beginResetModel();
    words_ = words;
    endResetModel();
}

int HotwordListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: items have no children.
    return parent.isValid() ? 0 : static_cast<int>(words_.size());
}

const Hotword* HotwordListModel::wordAt(int row) const {
    if (row < 0 || row >= static_cast<int>(words_.size())) return nullptr;
    // Points into words_, so it holds until the next setWords().
    return &words_[static_cast<std::size_t>(row)];
}

QVariant HotwordListModel::data(const QModelIndex& index, int role) const {
    const Hotword* w = index.isValid() ? wordAt(index.row()) : nullptr;
    if (!w) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return QString::fromStdString(w->term);
    if (role == pausedRole) return w->isPaused();
    return {};
}

}  // namespace quillon::ui::widgets
