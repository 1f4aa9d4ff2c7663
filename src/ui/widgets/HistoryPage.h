#pragma once
// The history page: title and "清空历史", the retention card, and the dictations by day in a
// list that scales to a long history; the clear confirmation, the correction sheet and the
// "已保存" alert follow the page model's state.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "ui/HistoryView.h"
#include "ui/widgets/PageListView.h"

class QLabel;
class QMessageBox;

namespace quillon::ui::widgets {

class DictationCorrectionSheet;
class HistoryListModel;
class HistoryRowDelegate;
class OpenListPicker;
class QNPrimaryPillButton;

class HistoryPage : public QWidget {
public:
    explicit HistoryPage(std::unique_ptr<HistoryView> view, QWidget* parent = nullptr);
    ~HistoryPage() override;

    HistoryView& view() { return *view_; }
    QListView* list() const { return list_; }
    HistoryListModel* listModel() const { return model_; }
    HistoryRowDelegate* delegate() const { return delegate_; }

    // The row actions of the list (what a press on "复制" / "修改文本" does).
    void copyRow(int row);
    void editRow(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void sync();
    void syncDialogs();

    std::unique_ptr<HistoryView> view_;
    QNPrimaryPillButton* clearButton_;
    OpenListPicker* retention_;
    QLabel* empty_;
    PageListView* list_;
    HistoryListModel* model_;
    HistoryRowDelegate* delegate_;
    QPointer<QMessageBox> confirm_;
    QPointer<DictationCorrectionSheet> sheet_;
    QPointer<QMessageBox> saved_;
    std::uint64_t shownRevision_ = 0;
};

}  // namespace quillon::ui::widgets
