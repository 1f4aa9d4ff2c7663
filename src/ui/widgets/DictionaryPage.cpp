/*
 * Binds the hotword widgets to the DictionaryView that the page owns. User actions call the view,
 * and its change callback runs sync(), which reads the state back into labels, buttons, the term
 * model and the pack chips. The revision number decides whether terms and chips are loaded again.
 * Column counts and card widths come from layoutGrid(), which runs when the grid's viewport is
 * resized. Sheets, boxes and dialogs open without blocking and delete themselves on closing, so
 * the QPointers to them turn null and allow the next one.
 */
#include "ui/widgets/DictionaryPage.h"

#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/DictionaryEditSheet.h"
#include "ui/widgets/HotwordListModel.h"
#include "ui/widgets/PageTitle.h"
#include "ui/widgets/PlainLabel.h"
#include "ui/widgets/QNPrimaryPillButton.h"
#include "ui/widgets/TermCardDelegate.h"
#include "ui/widgets/Utf8Text.h"

namespace quillon::ui::widgets {

namespace {
using feedback::widgets::toQColor;
using feedback::widgets::uiFont;
namespace Palette = feedback::Palette;

constexpr int kTermColumnMin = 190;
constexpr int kChipWidth = 66;
// layoutGrid() adds 4 to this, which makes the chip's fixed width of 66.
constexpr int kChipMinColumn = 62;
constexpr int kGridSpacing = 8;
constexpr std::string_view kImportTitle = "批量导入";
constexpr std::string_view kImportingTitle = "正在导入…";
constexpr int kTrailingMargin = 24;

// Keeps the alpha in the string, which a style sheet reads as #AARRGGBB.
QString rgba(const feedback::Rgba& c) {
    return toQColor(c).name(QColor::HexArgb);
}
const feedback::Rgba kOrange{1, 0.584, 0, 1};

QLabel* messageLabel(const char* name, const QFont& font, const feedback::Rgba& colour, QWidget* parent) {
    auto* label = plainLabel(QString(), font, colour, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

// Hiding the label takes it out of the layout, so an absent message leaves no blank row. The old
// text is cleared as well.
void showOptional(QLabel* label, const std::optional<std::string>& text) {
    label->setVisible(text.has_value());
    label->setText(text ? QString::fromStdString(*text) : QString());
}

// Builds one chip from a snapshot of its pack. A chip never changes its look afterwards:
// syncChips() replaces it with a new one when the state changes.
QPushButton* packChip(const IndustryPackChip& chip, QWidget* parent) {
    const QString icon = chip.selected ? QString::fromUtf8("✓") : QString::fromUtf8("+");
    auto* button = new QPushButton(icon + " " + QString::fromStdString(chip.name), parent);
    button->setObjectName("packChip");
    button->setProperty("packId", QString::fromStdString(chip.id));
    button->setFixedSize(kChipWidth, 32);
    button->setFont(uiFont(12));
    button->setFlat(true);
    button->setStyleSheet(
        QString("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 16px; }")
            .arg(rgba(chip.selected ? Palette::brand() : Palette::cardFillSoft().withAlpha(0.84 * 0.68)),
                 rgba(chip.selected ? feedback::grey(1) : Palette::ink()),
                 rgba(Palette::hairline().withAlpha(Palette::hairline().alpha * 0.9))));
    button->setEnabled(!chip.full);
    // The style sheet has no rule for the disabled state, so the opacity effect is what shows that
    // the chip can't be pressed. The button takes ownership of the effect.
    if (chip.full) {
        auto* dim = new QGraphicsOpacityEffect(button);
        dim->setOpacity(0.42);
        button->setGraphicsEffect(dim);
    }
    return button;
}
}  // namespace

// Creates the widgets, then connects the signals, and only then registers the change callback and
// calls sync() once. That order matters because sync() touches nearly all the widgets made here.
DictionaryPage::DictionaryPage(std::unique_ptr<DictionaryView> view, QWidget* parent)
    : QWidget(parent), view_(std::move(view)) {
    setObjectName("dictionaryPage");
    // The term grid reaches the page's right edge: the page's right margin holds its scroll
    // bar when there is one. Everything above keeps the margin.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 24, 0, 24);
    page->setSpacing(12);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, kTrailingMargin, 0);
    column->setSpacing(12);
    page->addLayout(column);

    auto* toolbar = new QHBoxLayout();
    toolbar->addWidget(new PageTitle(qs("热词"), this));
    toolbar->addStretch(1);
    auto* download =
        new QNPrimaryPillButton(qs("下载模板"), {QNPrimaryPillStyle::Kind::secondary, QFont::Normal}, this);
    download->setObjectName("downloadTemplateButton");
    auto* import = import_ =
        new QNPrimaryPillButton(qs(kImportTitle), {QNPrimaryPillStyle::Kind::secondary, QFont::Normal}, this);
    import->setObjectName("importButton");
    newWord_ = new QLineEdit(this);
    newWord_->setObjectName("newWordField");
    newWord_->setPlaceholderText(qs("新增热词"));
    newWord_->setFont(uiFont(12.5));
    newWord_->setFixedSize(136, 34);
    newWord_->setStyleSheet(QString("QLineEdit { background: %1; border: 0.7px solid %2; border-radius: 17px; "
                                    "padding: 0 12px; }")
                                .arg(rgba(Palette::cardFillSoft()), rgba(feedback::grey(1, 0.72))));
    add_ = new QNPrimaryPillButton(qs("添加"), {QNPrimaryPillStyle::Kind::primary, QFont::Normal}, this);
    add_->setObjectName("addButton");
    // The element type is spelled out because the pointers have different classes, from which no
    // common type would be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{download, import, newWord_, add_}) toolbar->addWidget(w);
    column->addLayout(toolbar);

    column->addWidget(
        plainLabel(qs("添加常用的人名、公司名和专业词，让识别更准确。"), uiFont(12), Palette::inkMuted(), this));
    loadIssue_ = messageLabel("loadIssueLabel", uiFont(12), kOrange, this);
    mutationError_ = messageLabel("mutationErrorLabel", uiFont(12, QFont::Medium), {1, 0, 0, 0.82}, this);
    column->addWidget(loadIssue_);
    column->addWidget(mutationError_);

    auto* packHeader = new QHBoxLayout();
    packHeader->addWidget(
        plainLabel(qs("行业词库（最多选三个）"), uiFont(13.5, QFont::Medium), Palette::ink().withAlpha(0.82), this));
    packHeader->addStretch(1);
    packCount_ = messageLabel("packCountLabel", uiFont(11), Palette::inkMuted(), this);
    // messageLabel() turns wrapping on; this counter shares its row with the heading and stays on
    // one line.
    packCount_->setWordWrap(false);
    packHeader->addWidget(packCount_);
    column->addLayout(packHeader);
    chipBox_ = new QWidget(this);
    chips_ = new QGridLayout(chipBox_);
    chips_->setContentsMargins(0, 0, 0, 0);
    chips_->setSpacing(kGridSpacing);
    // Without an alignment the grid would spread the fixed-size chips over the whole width.
    chips_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(chipBox_);
    syncMessage_ = messageLabel("industrySyncLabel", uiFont(11), Palette::inkMuted(), this);
    column->addWidget(syncMessage_);

    auto* countRow = new QHBoxLayout();
    countRow->setSpacing(10);
    count_ = messageLabel("wordCountLabel", uiFont(12), Palette::inkMuted(), this);
    count_->setWordWrap(false);
    warning_ = messageLabel("latencyWarning", uiFont(12), kOrange, this);
    warning_->setText(qs(DictionaryView::kLatencyWarning));
    countRow->addWidget(count_);
    countRow->addWidget(warning_);
    countRow->addStretch(1);
    column->addLayout(countRow);

    grid_ = new QListView(this);
    grid_->setObjectName("termGrid");
    grid_->setViewMode(QListView::IconMode);
    grid_->setFlow(QListView::LeftToRight);
    grid_->setWrapping(true);
    grid_->setMovement(QListView::Static);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setUniformItemSizes(true);
    grid_->setFrameShape(QFrame::NoFrame);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the grid emit customContextMenuRequested, which is connected below, instead of
    // handling the menu event itself.
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    grid_->setAutoFillBackground(false);
    grid_->viewport()->setAutoFillBackground(false);
    // Watches the viewport because its size also changes when the scroll bar comes or goes, not
    // just when the page is resized.
    grid_->viewport()->installEventFilter(this);
    // A view does not take ownership of its model or delegate, so the grid is given to both as
    // parent and frees them.
    model_ = new HotwordListModel(grid_);
    grid_->setModel(model_);
    delegate_ = new TermCardDelegate(grid_);
    delegate_->editRequested = [this](int row) { editRow(row); };
    delegate_->deleteRequested = [this](int row) { deleteRow(row); };
    grid_->setItemDelegate(delegate_);
    page->addWidget(grid_, 1);

    connect(download, &QPushButton::clicked, this, [this] { downloadTemplate(); });
    connect(import, &QPushButton::clicked, this, [this] { importHotwordFile(); });
    connect(add_, &QPushButton::clicked, this, [this] { addNewWord(); });
    connect(newWord_, &QLineEdit::returnPressed, this, [this] { addNewWord(); });
    // textEdited fires for the user's typing only, not for setText() or clear(). Code that changes
    // the field must therefore update the view and the button itself, as addNewWord() does.
    connect(newWord_, &QLineEdit::textEdited, this, [this](const QString& text) {
        view_->setNewWord(text.toStdString());
        add_->setEnabled(view_->canAdd());
    });
    // The position is in viewport coordinates, as indexAt() and mapToGlobal() need here. A click
    // between cards gives an invalid index with row -1, for which wordMenu() is expected to return
    // nothing.
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (QMenu* menu = wordMenu(grid_->indexAt(at).row())) {
            // popup() returns at once, so the menu has to delete itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(grid_->viewport()->mapToGlobal(at));
        }
    });
    view_->setOnChange([this] { sync(); });
    sync();
}

// The callback captures this page. Clearing it first keeps a change published during teardown from
// running sync() on widgets that are going away.
DictionaryPage::~DictionaryPage() {
    view_->setOnChange(nullptr);
}

// Qt sends a show event each time the page becomes visible, so appeared() can run many times in
// the page's life.
void DictionaryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    view_->appeared();
}

// The event is only observed: passing it on to the base class lets the viewport still handle its
// own resize.
bool DictionaryPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_->viewport() && event->type() == QEvent::Resize) layoutGrid();
    return QWidget::eventFilter(watched, event);
}

void DictionaryPage::layoutGrid() {
    // Adaptive columns: as many of at least 190 points as fit in the width the cards above
    // take, sharing it. Each grid cell carries its card and the gap after it, so the last
    // card ends where the page's margin begins.
    const int width = grid_->width() - kTrailingMargin;
    // A row of n cards has n - 1 gaps, so one gap is added to the width before dividing. A grid
    // 824 wide leaves 800, and 808 / 198 gives 4 columns.
    const int columns = std::max(1, (width + kGridSpacing) / (kTermColumnMin + kGridSpacing));
    // The list lays cells out in its width less a scroll bar's, shown or not, and starts a
    // new line rather than touch that edge: the cells must stay within it.
    const int layoutWidth =
        grid_->width() - grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid_->verticalScrollBar());
    // Continuing with 824 and a scroll bar of 16: the even share is 808 / 4 = 202, but the list
    // allows only 807 / 4 = 201. The cell becomes 201 and the card 193, so four cells take 804 of
    // the 808 available.
    const int cell = std::min((width + kGridSpacing) / columns, (layoutWidth - 1) / columns);
    const int columnWidth = std::max(kTermColumnMin, cell - kGridSpacing);
    // The delegate's width and the grid size must change together, or cards would be drawn for a
    // different cell than the list lays out. Nothing is done while the width stays the same, which
    // spares a new layout during small resizes.
    if (delegate_->columnWidth != columnWidth) {
        delegate_->columnWidth = columnWidth;
        grid_->setGridSize(
            QSize(columnWidth + kGridSpacing, TermCardDelegate::cardSize(columnWidth).height() + kGridSpacing));
    }
    // The divisor is 62 + 8 + 4 = 74, one chip of 66 and its gap. A box 800 wide gives 808 / 74,
    // so 10 chips in a row.
    const int chipColumns = std::max(1, (chipBox_->width() + kGridSpacing) / (kChipMinColumn + kGridSpacing + 4));
    // chipColumns_ starts at 0 and the computed count is at least 1, so the first pass always
    // places the chips.
    if (chipColumns != chipColumns_) {
        chipColumns_ = chipColumns;
        syncChips();
    }
}

// Sends the field's text again, so text that was set by code rather than typed is added too. When
// the view refuses, the text stays for the user to correct. clear() emits no textEdited, hence the
// button is updated here.
void DictionaryPage::addNewWord() {
    view_->setNewWord(newWord_->text().toStdString());
    if (view_->addNewWord()) newWord_->clear();
    add_->setEnabled(view_->canAdd());
}

// Reads the whole state from the view and keeps none of its own apart from the revision shown. It
// can be called at any time after construction, even when nothing has changed.
void DictionaryPage::sync() {
    showOptional(loadIssue_, view_->loadIssueMessage());
    showOptional(mutationError_, view_->mutationErrorMessage());
    showOptional(syncMessage_, view_->industrySyncMessage());
    packCount_->setText(QString::fromStdString(view_->selectedPackText()));
    count_->setText(QString::fromStdString(view_->countText()));
    warning_->setVisible(view_->showsLatencyWarning());
    add_->setEnabled(view_->canAdd());
    // While a file is read the button says so and takes no second file.
    import_->setText(qs(view_->importing() ? kImportingTitle : kImportTitle));
    import_->setEnabled(!view_->importing());
    // Messages, counts and buttons are refreshed on each call, but the terms and chips only when
    // the revision differs. A change of message alone leaves the grid as it is.
    if (shownRevision_ != view_->revision()) {
        shownRevision_ = view_->revision();
        model_->setWords(view_->manualWords());
        syncChips();
    }
}

void DictionaryPage::syncChips() {
    while (QLayoutItem* item = chips_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // sync() can get here before layoutGrid() has set a count; the minimum of 1 prevents a
    // division by zero below.
    const int columns = std::max(1, chipColumns_);
    int i = 0;
    for (const auto& chip : view_->packChips()) {
        auto* button = packChip(chip, chipBox_);
        // The handler outlives this loop, so it holds its own copy of the id.
        const std::string id = chip.id;
        connect(button, &QPushButton::clicked, this, [this, id] { view_->toggleIndustryPack(id); });
        // Fills row by row: with 10 columns, the chip at index 13 goes to row 1, column 3.
        chips_->addWidget(button, i / columns, i % columns);
        ++i;
    }
}

// Does nothing for a row without a term or while an edit sheet is already open.
void DictionaryPage::editRow(int row) {
    const Hotword* word = model_->wordAt(row);
    if (!word || sheet_) return;
    // The pointer leads into the model, whose words sync() may replace while the sheet is open.
    // The copy keeps the term as it was when editing began, and saveEdit() receives it along with
    // the new values.
    const Hotword edited = *word;
    sheet_ = new DictionaryEditSheet(
        edited,
        [this, edited](const std::string& canonical, const std::vector<std::string>& forms) {
            return view_->saveEdit(edited, canonical, forms);
        },
        this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

// Asks first and deletes only from the button's handler. One confirmation can be open at a time.
void DictionaryPage::deleteRow(int row) {
    const Hotword* word = model_->wordAt(row);
    if (!word || deleteBox_) return;
    // Copied for the same reason as in editRow(): the row may hold another term by the time the
    // user answers.
    const Hotword doomed = *word;
    deleteBox_ =
        new QMessageBox(QMessageBox::Warning, qs("删除"), qs("删除“") + QString::fromStdString(doomed.term) + qs("”？"),
                        QMessageBox::NoButton, this);
    deleteBox_->setObjectName("deleteConfirmation");
    // A term containing markup such as <b> is shown literally instead of being formatted.
    deleteBox_->setTextFormat(Qt::PlainText);
    deleteBox_->setInformativeText(qs("删除会立即停止使用，并保留同步删除标记，重启后不会恢复。"));
    auto* remove = deleteBox_->addButton(qs("删除"), QMessageBox::DestructiveRole);
    deleteBox_->addButton(qs("取消"), QMessageBox::RejectRole);
    deleteBox_->setAttribute(Qt::WA_DeleteOnClose);
    // Tied to this one button, so cancelling or closing the box deletes nothing.
    connect(remove, &QPushButton::clicked, this, [this, doomed] {
        // A refused delete publishes the store's message, which the page shows.
        if (!view_->deleteWord(doomed)) mutationError_->setVisible(view_->mutationErrorMessage().has_value());
    });
    deleteBox_->open();
}

// The actions hold a copy of the term, so they act on it even if rows move while the menu is open.
// The page is the menu's parent and frees it at the latest when the page itself goes.
QMenu* DictionaryPage::wordMenu(int row) {
    const Hotword* word = model_->wordAt(row);
    if (!word) return nullptr;
    const Hotword target = *word;
    auto* menu = new QMenu(this);
    menu->setObjectName("wordMenu");
    menu->addAction(qs(target.isPaused() ? "恢复使用" : "暂停使用"), this, [this, target] {
        // After a refusal sync() reads the view again, including its error message.
        if (!view_->togglePause(target)) sync();
    });
    if (DictionaryView::canPin(target)) {
        menu->addAction(qs("固定保留"), this, [this, target] {
            if (!view_->pin(target)) sync();
        });
    }
    return menu;
}

// The view returns a notice only when there is something to tell; otherwise no box appears.
void DictionaryPage::downloadTemplate() {
    if (const auto notice = view_->downloadTemplate()) showNotice(*notice);
}

// A second press while the dialog is open is ignored. Once it closes, openDialog_ becomes null and
// the button works again.
void DictionaryPage::importHotwordFile() {
    if (openDialog_) return;
    openDialog_ = new QFileDialog(this, qs(DictionaryView::kImportDialogTitle));
    openDialog_->setObjectName("importDialog");
    openDialog_->setFileMode(QFileDialog::ExistingFile);
    openDialog_->setNameFilter(qs("热词文件 (*.xlsx *.csv *.txt)"));
    openDialog_->setAttribute(Qt::WA_DeleteOnClose);
    // fileSelected is emitted only when the dialog is accepted, so cancelling imports nothing.
    connect(openDialog_, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (!path.isEmpty()) importFile(path);
    });
    openDialog_->open();
}

void DictionaryPage::importFile(const QString& path) {
    view_->importHotwordFile(path.toStdString(), [this](const PageNotice& notice) { showNotice(notice); });
}

// At most one notice stays open: the earlier one is closed, which also deletes it, before the
// pointer moves to the new one.
void DictionaryPage::showNotice(const PageNotice& notice) {
    if (notice_) notice_->close();
    // The title serves as both window title and main text; the notice's own text goes underneath
    // as informative text.
    notice_ = new QMessageBox(QMessageBox::Information, QString::fromStdString(notice.title),
                              QString::fromStdString(notice.title), QMessageBox::Ok, this);
    notice_->setObjectName("pageNotice");
    notice_->setTextFormat(Qt::PlainText);
    notice_->setInformativeText(QString::fromStdString(notice.text));
    notice_->setAttribute(Qt::WA_DeleteOnClose);
    notice_->open();
}

}  // namespace quillon::ui::widgets
