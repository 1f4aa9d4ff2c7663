/*
 * Builds the page once and from then on keeps it a mirror of the HistoryView it owns. Button
 * presses, picker choices and row actions go to the view, which calls back through its change
 * handler; sync() then reads the view's state into the widgets, and syncDialogs() opens or closes
 * the dialogs to match. The dialogs report back to the view when they finish. The list's model and
 * delegate are refilled together when the view's revision changes, so row numbers held by the
 * delegate belong to the rows on show.
 */
#include "ui/widgets/HistoryPage.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/CardSurface.h"
#include "ui/widgets/DictationCorrectionSheet.h"
#include "ui/widgets/HistoryListModel.h"
#include "ui/widgets/HistoryRowDelegate.h"
#include "ui/widgets/OpenListPicker.h"
#include "ui/widgets/PageTitle.h"
#include "ui/widgets/PlainLabel.h"
#include "ui/widgets/QNPrimaryPillButton.h"
#include "ui/widgets/Utf8Text.h"

namespace quillon::ui::widgets {

namespace {
using feedback::widgets::uiFont;
namespace Palette = feedback::Palette;

// Returns the card, owned by parent, and hands the picker out through the reference so the
// constructor can connect it and sync() can set it. The picker itself belongs to the card.
QWidget* retentionCard(OpenListPicker*& picker, QWidget* parent) {
    auto* card = new CardSurface(12, parent);
    card->setObjectName("retentionCard");
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    texts->addWidget(plainLabel(qs("本地历史"), uiFont(13, QFont::Medium), Palette::ink(), card));
    texts->addWidget(plainLabel(qs("这里展示全部听写记录，数据加密留在本机。"), uiFont(11), Palette::inkMuted(), card));
    row->addLayout(texts);
    row->addStretch(1);
    // Choosing a shorter time deletes history at the next prune, so only the open list
    // changes it.
    picker = new OpenListPicker(card);
    picker->setObjectName("retentionPicker");
    picker->setFixedWidth(120);
    // The item order has to stay that of retentionChoices(), because sync() uses
    // retentionChoiceIndex() directly as the item index. The days travel as item data and are what
    // a choice sends to the view.
    for (const auto& choice : HistoryView::retentionChoices()) {
        picker->addItem(qs(choice.label), QVariant::fromValue<qlonglong>(choice.days));
    }
    row->addWidget(picker);
    return card;
}
}  // namespace

HistoryPage::HistoryPage(std::unique_ptr<HistoryView> view, QWidget* parent) : QWidget(parent), view_(std::move(view)) {
    setObjectName("historyPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(24, 24, 24, 24);
    header->addWidget(new PageTitle(qs("历史"), this));
    header->addStretch(1);
    clearButton_ = new QNPrimaryPillButton(qs("清空历史"), {QNPrimaryPillStyle::Kind::primary, QFont::Normal}, this);
    clearButton_->setObjectName("clearHistoryButton");
    header->addWidget(clearButton_);
    column->addLayout(header);

    auto* cardRow = new QHBoxLayout();
    cardRow->setContentsMargins(24, 10, 24, 10);
    cardRow->addWidget(retentionCard(retention_, this));
    column->addLayout(cardRow);

    empty_ = plainLabel(qs("暂无记录"), uiFont(13), Palette::inkMuted(), this);
    empty_->setObjectName("emptyLabel");
    empty_->setAlignment(Qt::AlignCenter);
    column->addWidget(empty_, 1);

    // The rows start 24 points in, like the cards above; the page's right margin of 24 points
    // holds the scroll bar when there is one.
    list_ = new PageListView(24, this);
    list_->setObjectName("historyList");
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setResizeMode(QListView::Adjust);
    // Rows are measured a batch at a time, so a long history opens without measuring it all.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(60);
    list_->setContentsMargins(0, 4, 0, 28);
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setMouseTracking(true);
    model_ = new HistoryListModel(list_);
    list_->setModel(model_);
    delegate_ = new HistoryRowDelegate(list_, model_);
    delegate_->copyRequested = [this](int row) { copyRow(row); };
    delegate_->editRequested = [this](int row) { editRow(row); };
    list_->setItemDelegate(delegate_);
    column->addWidget(list_, 1);

    connect(clearButton_, &QPushButton::clicked, this, [this] { view_->requestClear(); });
    // activated fires for a choice made by the user and not for setCurrentIndex(), so sync() can
    // set the picker without writing the value back to the view.
    connect(retention_, &QComboBox::activated, this,
            [this](int index) { view_->setRetentionDays(retention_->itemData(index).toLongLong()); });
    // Registered after all the widgets exist, since sync() touches them. The direct call that
    // follows shows the state the view already has.
    view_->setOnChange([this] { sync(); });
    sync();
}

HistoryPage::~HistoryPage() {
    // view_ outlives this body, so the handler is dropped first; a change reported during teardown
    // would otherwise run sync() on a page that is half gone.
    view_->setOnChange(nullptr);
}

// A key the focused widget passed on (the closed retention picker passes the keys that
// scroll) moves the list, the part of this page that scrolls.
void HistoryPage::keyPressEvent(QKeyEvent* event) {
    // With an empty history the list is hidden and the key goes on to QWidget, as does a key the
    // list doesn't scroll for.
    if (list_->isVisible() && list_->scrollForKey(event->key())) return;
    QWidget::keyPressEvent(event);
}

// Copies by way of the delegate's active chip: it gets the entry's text and is clicked from code,
// and paint() then draws that chip on this row while it reports copied(). The row is set before
// the click, so a repaint caused by the click already finds the right one. A row without an entry
// does nothing.
void HistoryPage::copyRow(int row) {
    const HistoryEntry* entry = model_->entryAt(row);
    if (!entry) return;
    delegate_->setCopiedRow(row);
    delegate_->activeChip().setCopyText(entry->text);
    delegate_->activeChip().click();
    list_->viewport()->update();
}

// Opens no sheet itself. It puts the view into correction, and syncDialogs() shows the sheet once
// correctionEntry() is set.
void HistoryPage::editRow(int row) {
    if (const HistoryEntry* entry = model_->entryAt(row)) view_->beginCorrection(*entry);
}

void HistoryPage::sync() {
    const bool any = view_->hasDictations();
    clearButton_->setEnabled(any);
    empty_->setVisible(!any);
    list_->setVisible(any);
    // sync() also runs for changes that leave the rows alone, such as a dialog being asked for.
    // Comparing revisions spares those a model reset, which would make the list lay out and
    // measure its rows again.
    if (shownRevision_ != view_->groupsRevision()) {
        shownRevision_ = view_->groupsRevision();
        // Heights and the copied row are keyed by row number, so both are dropped before the new
        // groups give those numbers to other texts.
        delegate_->clearHeights();
        delegate_->setCopiedRow(-1);
        model_->setGroups(view_->dayGroups());
    }
    // When no choice matches the stored time, -1 leaves the picker without a selection.
    const auto choice = view_->retentionChoiceIndex();
    retention_->setCurrentIndex(choice ? static_cast<int>(*choice) : -1);
    syncDialogs();
}

// For each dialog the view's state says whether it should be up, and the QPointer says whether one
// exists. WA_DeleteOnClose deletes a closed dialog and so empties its pointer, which lets a later
// request build a new one; repeated calls while it is open add no second one.
void HistoryPage::syncDialogs() {
    if (view_->confirmClear() && !confirm_) {
        confirm_ = new QMessageBox(QMessageBox::Warning, qs("清空当前分类？"), qs("清空当前分类？"),
                                   QMessageBox::NoButton, this);
        confirm_->setObjectName("clearConfirmation");
        confirm_->setInformativeText(qs("此操作不可恢复。"));
        auto* clear = confirm_->addButton(qs("清空"), QMessageBox::DestructiveRole);
        clear->setObjectName("confirmClearButton");
        confirm_->addButton(qs("取消"), QMessageBox::RejectRole)->setObjectName("cancelClearButton");
        confirm_->setAttribute(Qt::WA_DeleteOnClose);
        // Only the clear button counts as yes; cancelling or pressing Escape answers no. The view
        // is asked first, so a question it has already withdrawn gets no answer.
        connect(confirm_, &QMessageBox::finished, this, [this, clear] {
            if (view_->confirmClear()) view_->answerClear(confirm_ && confirm_->clickedButton() == clear);
        });
        confirm_->open();
    }
    if (const auto& entry = view_->correctionEntry(); entry && !sheet_) {
        // A copy, held by the save callback too, so the sheet keeps correcting the entry it was
        // opened with whatever the view does with its own meanwhile.
        const HistoryEntry edited = *entry;
        sheet_ = new DictationCorrectionSheet(
            edited, [this, edited](const std::string& text) { return view_->saveCorrection(edited, text); }, this);
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        // The sheet may be closing because the view already ended the correction, by way of the
        // branch below; the check keeps it from being ended twice.
        connect(sheet_, &QDialog::finished, this, [this] {
            if (view_->correctionEntry()) view_->endCorrection();
        });
        sheet_->open();
    } else if (!view_->correctionEntry() && sheet_ && sheet_->isVisible()) {
        sheet_->close();
    }
    if (const auto& message = view_->learningConfirmation(); message && !saved_) {
        saved_ = new QMessageBox(QMessageBox::Information, qs("已保存"), qs("已保存"), QMessageBox::NoButton, this);
        saved_->setObjectName("savedAlert");
        saved_->setInformativeText(QString::fromStdString(*message));
        saved_->addButton(qs("知道了"), QMessageBox::AcceptRole)->setObjectName("savedAlertButton");
        saved_->setAttribute(Qt::WA_DeleteOnClose);
        connect(saved_, &QMessageBox::finished, this, [this] {
            if (view_->learningConfirmation()) view_->dismissLearningConfirmation();
        });
        saved_->open();
    }
}

}  // namespace quillon::ui::widgets
