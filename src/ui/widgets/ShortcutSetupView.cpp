/*
 * Builds its widgets once in the constructor and then lets a view model drive them: each change
 * notice runs refresh(), which copies the model's state into the labels, the chip, the candidate
 * row and the buttons. A click only calls the model and touches no widget itself, so its effect
 * comes back through that same notice. The make functions have to run before the first refresh(),
 * because refresh() uses the widget pointers they fill without checking them. The model is told
 * through disappear() when the view is hidden by the application or destroyed.
 */
#include "ui/widgets/ShortcutSetupView.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/FilledShape.h"
#include "ui/widgets/QNPrimaryPillButton.h"
#include "ui/widgets/StyledText.h"

namespace quillon::ui::widgets {

namespace {

using feedback::grey;
using feedback::widgets::toQColor;
namespace Palette = feedback::Palette;
using Tone = ShortcutSetupViewModel::StatusTone;

// The switch has no default label, so a compiler can warn when a tone is added. Muted leaves
// through the break and shares the final return with a value outside the enumeration.
feedback::Rgba toneColor(Tone tone) {
    switch (tone) {
        case Tone::success: return Palette::brandStrong();
        case Tone::error: return Palette::warningText();
        case Tone::muted: break;
    }
    return Palette::inkMuted();
}

// The title is decoded as UTF-8 because the captions are Chinese literals. The parent owns the
// button, so callers keep the plain pointer and never delete it.
QNPrimaryPillButton* pill(const char* title, QNPrimaryPillStyle::Kind kind, const char* name, QWidget* parent) {
    auto* b = new QNPrimaryPillButton(QString::fromUtf8(title), {kind, QFont::Medium}, parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

ShortcutSetupView::ShortcutSetupView(ShortcutAction action, bool compact, std::function<void()> onVerified,
                                     QWidget* parent, ShortcutSetupViewModel::Services services)
    : QWidget(parent),
      model_(std::make_unique<ShortcutSetupViewModel>(action, compact, std::move(onVerified), std::move(services))) {
    // Every action other than dictation gets the second name.
    setObjectName(action == ShortcutAction::dictation ? "dictationShortcut" : "quickAnswerShortcut");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(compact ? 10 : 13);
    column->addWidget(makeHeader());
    column->addWidget(makeCandidateRow());
    column->addWidget(makeButtonRow());
    QLabel* note = wrappedLabel("按完整序列并释放；录入成功后必须用同一套全局监听器再验证一次，验证前不会覆盖旧设置。",
                                11.5, Palette::inkMuted(), this, "shortcutNote");
    column->addWidget(note);
    // The callback captures this, so the subscription is held as a member and ends with the view.
    changes_ = model_->subscribeChanges([this] { refresh(); });
    // The labels were created empty and the chip without a fill, so the opening state is put in by
    // hand instead of waiting for a change.
    refresh();
}

ShortcutSetupView::~ShortcutSetupView() {
    // Ended first, so that a change made by disappear() does not call refresh() on a view that is
    // being destroyed.
    changes_.reset();
    // Once the QWidget destructor runs, this class's hideEvent() is no longer reached, so the
    // model is told here. A view hidden earlier has already called disappear(), which therefore
    // has to accept repeated calls.
    model_->disappear();
}

// A hide that comes from the application, such as hide() on this view or on a visible parent, is
// passed on to the model. The base class gets the event in either case.
void ShortcutSetupView::hideEvent(QHideEvent* event) {
    // The window being minimised is not the view leaving.
    if (!event->spontaneous()) model_->disappear();
    QWidget::hideEvent(event);
}

QWidget* ShortcutSetupView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(styledLabel(model_->title(), 14.5, QFont::Medium, Palette::ink(), header, "shortcutTitle"));
    status_ = styledLabel(QString(), 12, QFont::Normal, Palette::inkMuted(), header, "shortcutStatus");
    status_->setWordWrap(true);
    texts->addWidget(status_);
    // The stretch of 1 gives the spare width to the title and the status line, so the chip keeps
    // its natural width at the right edge and a long status wraps beside it.
    row->addLayout(texts, 1);

    // The brush stays empty here because the fill depends on whether the recommended binding is in
    // use; refresh() sets it.
    chip_ = new FilledShape(QBrush(), FilledShape::kCapsule, header);
    chip_->setObjectName("shortcutChip");
    chip_->setFixedHeight(30);
    auto* chipRow = new QHBoxLayout(chip_);
    chipRow->setContentsMargins(12, 0, 12, 0);
    chipRow->setSpacing(6);
    chipWord_ = styledLabel(QString(), 10.5, QFont::DemiBold, grey(1), chip_, "shortcutChipWord");
    binding_ = styledLabel(QString(), 13, QFont::DemiBold, grey(1), chip_, "shortcutBinding");
    chipRow->addWidget(chipWord_);
    chipRow->addWidget(binding_);
    row->addWidget(chip_, 0, Qt::AlignVCenter);
    return header;
}

// The row is built even when there is no candidate; refresh() only shows or hides it. The stretch
// between the candidate and the repeat hint keeps the hint at the right edge.
QWidget* ShortcutSetupView::makeCandidateRow() {
    candidateRow_ = new FilledShape(QBrush(toQColor(Palette::cardFillSoft())), 12, this);
    candidateRow_->setObjectName("candidateRow");
    candidateRow_->setFixedHeight(40);
    auto* row = new QHBoxLayout(candidateRow_);
    row->setContentsMargins(12, 0, 12, 0);
    row->addWidget(styledLabel("已识别", 12, QFont::Normal, Palette::inkMuted(), candidateRow_));
    candidateLabel_ = styledLabel(QString(), 14, QFont::DemiBold, Palette::ink(), candidateRow_, "candidateLabel");
    row->addWidget(candidateLabel_);
    row->addStretch(1);
    repeatHint_ =
        styledLabel("请再按一次相同快捷键", 12, QFont::Normal, Palette::brandStrong(), candidateRow_, "repeatHint");
    row->addWidget(repeatHint_);
    return candidateRow_;
}

QWidget* ShortcutSetupView::makeButtonRow() {
    using Kind = QNPrimaryPillStyle::Kind;
    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    change_ = pill("修改快捷键", Kind::secondary, "changeButton", buttons);
    recommended_ = pill("使用推荐键", Kind::primary, "recommendedButton", buttons);
    test_ = pill("测试快捷键", Kind::ghost, "testButton", buttons);
    cancel_ = pill("取消", Kind::ghost, "cancelButton", buttons);
    for (QWidget* b : {static_cast<QWidget*>(change_), static_cast<QWidget*>(recommended_),
                       static_cast<QWidget*>(test_), static_cast<QWidget*>(cancel_)}) {
        row->addWidget(b);
    }
    // Takes up the spare width, so the pills stay together at the left whether or not the cancel
    // button is shown.
    row->addStretch(1);
    // With this as the context object, Qt drops these connections together with the view.
    connect(change_, &QPushButton::clicked, this, [this] { model_->changeShortcut(); });
    connect(recommended_, &QPushButton::clicked, this, [this] { model_->useRecommended(); });
    connect(test_, &QPushButton::clicked, this, [this] { model_->testShortcut(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { model_->cancelRecording(); });
    return buttons;
}

// Writes the whole state on each call instead of tracking what changed, so several changes in a
// row still end in a consistent view.
void ShortcutSetupView::refresh() {
    const ShortcutSetupViewModel& m = *model_;
    status_->setText(QString::fromStdString(m.statusText()));
    setTextColor(status_, toneColor(m.statusTone()));

    const bool recommended = m.isUsingRecommended();
    chipWord_->setText(QString::fromStdString(m.chipWord()));
    binding_->setText(QString::fromStdString(m.bindingLabel()));
    // Text and fill switch on the same flag and have to stay paired: grey(1) on the night fill for
    // the recommended binding, the strong brand colour on the glow fill for another one.
    const feedback::Rgba chipText = recommended ? grey(1) : Palette::brandStrong();
    setTextColor(chipWord_, chipText);
    setTextColor(binding_, chipText);
    chip_->setFill(QBrush(toQColor(recommended ? Palette::night() : Palette::brandGlow().withAlpha(0.94))));

    // Without a candidate the row is hidden and its label keeps the previous text unseen. The
    // repeat hint lies inside this row, so it can only be seen while there is a candidate too.
    candidateRow_->setVisible(m.candidate().has_value());
    if (m.candidate()) candidateLabel_->setText(QString::fromStdString(m.candidate()->shownLabel()));
    repeatHint_->setVisible(m.showsRepeatHint());

    change_->setText(QString::fromStdString(m.changeButtonTitle()));
    // The new caption can have another width, so the layout is told to ask for the size again.
    change_->updateGeometry();
    // One flag covers the three action buttons. Cancel is shown or hidden by a separate one and is
    // not disabled here.
    const bool enabled = m.actionButtonsEnabled();
    change_->setEnabled(enabled);
    recommended_->setEnabled(enabled);
    test_->setEnabled(enabled);
    cancel_->setVisible(m.showsCancel());
}

}  // namespace quillon::ui::widgets
