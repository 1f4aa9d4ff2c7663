#pragma once
// The hotwords page's term grid: one item per own term, in the store's order.
#include <QAbstractListModel>
#include <vector>

#include "termmemory/Hotword.h"

namespace quillon::ui::widgets {

class HotwordListModel : public QAbstractListModel {
public:
    enum Role { pausedRole = Qt::UserRole + 1 };

    explicit HotwordListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setWords(const std::vector<Hotword>& words);
    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole and ToolTipRole: the term; pausedRole: whether it is paused.
    QVariant data(const QModelIndex& index, int role) const override;
    // Nothing for a row out of range.
    const Hotword* wordAt(int row) const;

private:
    std::vector<Hotword> words_;
};

}  // namespace quillon::ui::widgets
