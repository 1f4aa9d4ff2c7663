#pragma once
// The quick answers page: the list of spoken questions (a list view, so it stays fast with a
// long history) or one question opened with its rendered answer and copy chips.
#include <QWidget>
#include <memory>
#include <optional>

#include "base/Uuid.h"
#include "ui/QuickQAView.h"

class QListView;
class QStackedLayout;

namespace quillon::ui::widgets {

class QuickQAListModel;

class QuickQAPage : public QWidget {
public:
    explicit QuickQAPage(std::unique_ptr<QuickQAView> view, QWidget* parent = nullptr);
    ~QuickQAPage() override;

    QuickQAView& view() { return *view_; }

private:
    QWidget* makeListPage();
    void refresh();
    void showDetail(const HistoryEntry& entry);

    std::unique_ptr<QuickQAView> view_;
    QuickQAListModel* model_ = nullptr;
    QStackedLayout* pages_ = nullptr;
    QWidget* listPage_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* detail_ = nullptr;
    std::optional<Uuid> detailFor_;
};

// The detail of one entry: toolbar, question block and answer block.
QWidget* makeQuickQADetail(const HistoryEntry& entry, QuickQAView& view);

}  // namespace quillon::ui::widgets
