#pragma once
// The hotwords page: toolbar (template, import, new term), the store's messages, the pack
// chips, the count line and the grid of the user's own terms on model/view; the edit sheet,
// the delete confirmation, the notices and the open dialog follow the user's actions.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "ui/DictionaryView.h"

class QFileDialog;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QMessageBox;

namespace quillon::ui::widgets {

class DictionaryEditSheet;
class HotwordListModel;
class QNPrimaryPillButton;
class TermCardDelegate;

class DictionaryPage : public QWidget {
public:
    explicit DictionaryPage(std::unique_ptr<DictionaryView> view, QWidget* parent = nullptr);
    ~DictionaryPage() override;

    DictionaryView& view() { return *view_; }
    QListView* grid() const { return grid_; }
    HotwordListModel* gridModel() const { return model_; }
    TermCardDelegate* delegate() const { return delegate_; }

    // What the card buttons and the menu do for one row.
    void editRow(int row);
    void deleteRow(int row);
    // The context menu of a row (the caller shows or deletes it); nothing out of range.
    QMenu* wordMenu(int row);

    void downloadTemplate();
    // Opens the non-blocking file dialog; the picked file is imported when it closes.
    void importHotwordFile();
    // Reads the file off the main thread; the notice shows once its terms were added.
    void importFile(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addNewWord();
    void sync();
    void syncChips();
    void layoutGrid();
    void showNotice(const PageNotice& notice);

    std::unique_ptr<DictionaryView> view_;
    QLineEdit* newWord_;
    QNPrimaryPillButton* add_;
    QNPrimaryPillButton* import_;
    QLabel* loadIssue_;
    QLabel* mutationError_;
    QLabel* packCount_;
    QWidget* chipBox_;
    QGridLayout* chips_;
    QLabel* syncMessage_;
    QLabel* count_;
    QLabel* warning_;
    QListView* grid_;
    HotwordListModel* model_;
    TermCardDelegate* delegate_;
    QPointer<DictionaryEditSheet> sheet_;
    QPointer<QMessageBox> deleteBox_;
    QPointer<QMessageBox> notice_;
    QPointer<QFileDialog> openDialog_;
    std::uint64_t shownRevision_ = 0;
    int chipColumns_ = 0;
};

}  // namespace quillon::ui::widgets
