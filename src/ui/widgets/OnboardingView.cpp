/*
 * Shows the onboarding guide: a header, a progress bar and a card whose page is swapped when the
 * step changes. The page's controls report to the model, and the model's change callback runs
 * refresh(). That either updates the current page through the pointers in parts_ or, when the step
 * has moved, queues rebuildPage(). rebuildPage() clears parts_, builds the page for the model's
 * step and calls refresh() again to fill in the texts and states that depend on the model.
 */
#include "ui/widgets/OnboardingView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "feedback/widgets/BrandMarks.h"
#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/FilledShape.h"
#include "ui/widgets/FocusRingFrame.h"
#include "ui/widgets/OnboardingProgress.h"
#include "ui/widgets/PageScrollView.h"
#include "ui/widgets/QNPrimaryPillButton.h"
#include "ui/widgets/ShortcutSetupView.h"
#include "ui/widgets/StyledText.h"

namespace quillon::ui::widgets {

namespace {

using feedback::colorFromHex;
using feedback::widgets::PeaMark;
using feedback::widgets::toQColor;
namespace Palette = feedback::Palette;
using Kind = QNPrimaryPillStyle::Kind;
using Step = OnboardingStep;

// Only the microphone's text comes from the model. The return after the switch is for a value
// outside the listed kinds.
std::string permissionDetail(PermissionKind kind, const OnboardingViewModel& model) {
    switch (kind) {
        case PermissionKind::microphone: return model.microphoneDetail();
        case PermissionKind::accessibility: return "把成稿写入当前输入框";
        case PermissionKind::inputMonitoring: return "App 不在前台时接收全局快捷键";
    }
    return {};
}

QNPrimaryPillButton* pill(const QString& title, Kind kind, const char* name, QWidget* parent) {
    auto* b = new QNPrimaryPillButton(title, {kind, QFont::Medium}, parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

// `finished` and `content` are moved into the model here, so code below reads the content through
// model_->content(), not through the parameter. The set-up view gets its own selection of the
// services.
OnboardingView::OnboardingView(std::function<void()> finished, QWidget* parent, OnboardingContent content,
                               OnboardingViewModel::Services services)
    : QWidget(parent),
      model_(std::make_unique<OnboardingViewModel>(std::move(finished), std::move(content), services)),
      shortcutServices_{services.runtime, services.shortcuts, services.permissions} {
    setObjectName("onboarding");
    // The mist is in no layout: resizeEvent() gives it its size, and it stays at the bottom of the
    // stacking order, under the scroll view.
    mist_ = new feedback::widgets::AppMistBackground(this);
    mist_->lower();

    // The guide scrolls where the window gives it less height than it needs (a small screen or
    // a large text size); the mist stays behind it, still.
    auto* scrolled = new QWidget;
    scrolled->setObjectName("onboardingContent");
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(new PageScrollView(scrolled, this));
    // The scroll area made its content fill the palette's grey: the guide's own ground and
    // mist show through it instead.
    scrolled->setAutoFillBackground(false);

    auto* outer = new QVBoxLayout(scrolled);
    outer->setContentsMargins(34, 34, 34, 34);
    outer->setSpacing(22);
    // This stretch and the one at the end share any spare height, which keeps the guide in the
    // vertical middle of a tall window.
    outer->addStretch(1);
    outer->addWidget(makeHeader(scrolled), 0, Qt::AlignHCenter);
    progress_ = new OnboardingProgress(model_->step(), scrolled);
    outer->addWidget(progress_, 0, Qt::AlignHCenter);

    auto* card = new FilledShape(QBrush(toQColor(Palette::cardFill().withAlpha(0.98))), 26, scrolled);
    card->setObjectName("onboardingCard");
    card->setOutline(toQColor(Palette::hairline().withAlpha(Palette::hairline().alpha * 0.72)), 0.7);
    card->setMaximumWidth(650);
    // With the side margins, the least width makes the scrolled content at least 560 + 34 + 34 =
    // 628 wide.
    card->setMinimumSize(560, 350);
    cardColumn_ = new QVBoxLayout(card);
    cardColumn_->setContentsMargins(24, 24, 24, 24);
    cardColumn_->setSpacing(16);
    // Centred by stretches, not by alignment: a column sizes an aligned item for its own width
    // but gives it only its preferred width, and the card's wrapped texts would get the lines of
    // a wider card.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(card);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(1);

    // The first page is built directly, not queued, so the view is complete when the constructor
    // returns. progress_ and cardColumn_ must be set by now, since rebuildPage() and refresh() use
    // both.
    changes_ = model_->subscribeChanges([this] { refresh(); });
    rebuildPage();
}

// The callback captures `this` and refresh() uses model_ and parts_, so the subscription is
// dropped before any member is destroyed.
OnboardingView::~OnboardingView() {
    changes_.reset();
}

// Children are painted after their parent, so this plain ground ends up beneath the mist and the
// guide.
void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), toQColor(colorFromHex("#F4F7F1")));
}

void OnboardingView::resizeEvent(QResizeEvent* event) {
    mist_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void OnboardingView::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only a show made by the program counts as appearing, and it counts again each time
    // the view is hidden and shown.
    if (!event->spontaneous()) model_->handleAppear();
    QWidget::showEvent(event);
}

QWidget* OnboardingView::makeHeader(QWidget* parent) {
    const OnboardingContent& content = model_->content();
    auto* header = new QWidget(parent);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* brand = new QHBoxLayout;
    brand->setSpacing(9);
    brand->addStretch(1);
    brand->addWidget(new PeaMark(28, true, false, header));
    brand->addWidget(styledLabel("Quillon", 17, QFont::Medium, Palette::ink(), header));
    brand->addStretch(1);
    column->addLayout(brand);
    QLabel* title = styledLabel(content.welcomeTitle, 30, QFont::DemiBold, Palette::ink(), header, "welcomeTitle");
    // font() gives no way to change the label's font in place, so a copy is altered and set back.
    QFont titleFont = title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    title->setFont(titleFont);
    column->addWidget(title, 0, Qt::AlignHCenter);
    // An empty subtitle gets no label at all; an empty one would still take up a line and the
    // column's spacing of 8.
    if (!content.welcomeSubtitle.empty()) {
        QLabel* subtitle =
            styledLabel(content.welcomeSubtitle, 11.5, QFont::Normal, Palette::inkMuted(), header, "welcomeSubtitle");
        QFont f = subtitle->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 3.2);
        subtitle->setFont(f);
        column->addWidget(subtitle, 0, Qt::AlignHCenter);
    }
    return header;
}

void OnboardingView::addHeading(QVBoxLayout* column, Step step, QWidget* page) {
    const auto texts = OnboardingViewModel::texts(step);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(styledLabel(texts.title, 20, QFont::DemiBold, Palette::ink(), page, "stepTitle"));
    QLabel* subtitle = wrappedLabel(texts.subtitle, 13, Palette::inkMuted(), page, "stepSubtitle");
    heading->addWidget(subtitle);
    column->addLayout(heading);
}

// Both buttons only tell the model. The page is not touched here: a new step comes back through
// refresh(), which swaps the page.
void OnboardingView::addFooter(QVBoxLayout* column, Step step, QWidget* page) {
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 4, 0, 0);
    auto* skip = pill("跳过引导", Kind::ghost, "skipButton", page);
    auto* next =
        pill(QString::fromStdString(OnboardingViewModel::texts(step).nextLabel), Kind::primary, "nextButton", page);
    connect(skip, &QPushButton::clicked, this, [this] { model_->finish(); });
    connect(next, &QPushButton::clicked, this, [this] { model_->next(); });
    footer->addWidget(skip);
    footer->addStretch(1);
    footer->addWidget(next);
    column->addLayout(footer);
}

// Builds the rows with empty icons, details and button labels; refresh() fills them in. Slot i of
// the arrays in parts_ belongs to row i, and refresh() asks the model for the rows again and
// matches them by index, so their order must stay the same while the page exists.
QWidget* OnboardingView::makePermissionRows(QWidget* page) {
    auto* rowsWidget = new QWidget(page);
    auto* column = new QVBoxLayout(rowsWidget);
    column->setContentsMargins(0, 0, 0, 0);
    const auto rows = model_->permissionRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* rowWidget = new QWidget(rowsWidget);
        rowWidget->setObjectName(QString::fromStdString(permissionRowName(rows[i].kind)));
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(11);
        parts_.permissionIcons[i] =
            styledLabel(QString(), 18, QFont::Normal, Palette::brandStrong(), rowWidget, "icon");
        row->addWidget(parts_.permissionIcons[i]);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(styledLabel(rows[i].title, 14, QFont::Medium, Palette::ink(), rowWidget, "permissionTitle"));
        parts_.permissionDetails[i] = wrappedLabel("", 11.5, Palette::inkMuted(), rowWidget, "permissionDetail");
        texts->addWidget(parts_.permissionDetails[i]);
        row->addLayout(texts, 1);
        parts_.permissionDone[i] =
            styledLabel("已完成", 12, QFont::Normal, Palette::brandStrong(), rowWidget, "permissionDone");
        row->addWidget(parts_.permissionDone[i]);
        // Copied for the click handler, which outlives the local `rows`.
        const PermissionKind kind = rows[i].kind;
        auto* button = pill(QString(), Kind::secondary, "permissionButton", rowWidget);
        connect(button, &QPushButton::clicked, this, [this, kind] { model_->request(kind); });
        parts_.permissionButtons[i] = button;
        row->addWidget(button);
        column->addWidget(rowWidget);
    }
    return rowsWidget;
}

QWidget* OnboardingView::makePracticeCard(const std::string& sample, QWidget* page) {
    auto* card = new FilledShape(QBrush(toQColor(Palette::brandGlow().withAlpha(0.74))), 14, page);
    card->setObjectName("practiceCard");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(13, 13, 13, 13);
    column->setSpacing(6);
    column->addWidget(styledLabel("可以试着说", 11.5, QFont::Medium, Palette::inkMuted(), card));
    QLabel* text = styledLabel("“" + sample + "”", 14, QFont::Medium, Palette::brandStrong(), card, "practiceSample");
    text->setWordWrap(true);
    column->addWidget(text);
    return card;
}

// Connects the editor and the model in both directions: typing is written to the model here, and
// refresh() puts text changed in the model back into the editor.
QWidget* OnboardingView::makePracticeEditor(QWidget* page) {
    // The frame draws the fill and the focus ring; the editor inside draws only its text.
    auto* frame =
        new FocusRingFrame(QBrush(toQColor(Palette::cardFillSoft())), 14,
                           {toQColor(Palette::hairline()), toQColor(Palette::brand().withAlpha(0.75)), 1}, page);
    frame->setObjectName("practiceEditorFrame");
    frame->setMinimumHeight(100);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(9, 9, 9, 9);
    auto* editor = new QPlainTextEdit(frame);
    editor->setObjectName("practiceEditor");
    editor->setFont(feedback::widgets::uiFont(14));
    editor->setFrameShape(QFrame::NoFrame);
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    editor->viewport()->setAutoFillBackground(false);
    layout->addWidget(editor);
    frame->follow(editor);
    // Set before the connection below is made, so this first fill is not written back to the model
    // as if the user had typed it.
    editor->setPlainText(QString::fromStdString(model_->testText()));
    connect(editor, &QPlainTextEdit::textChanged, this,
            [this, editor] { model_->setTestText(editor->toPlainText().toStdString()); });
    parts_.editor = editor;
    return frame;
}

// The last page has its own single button in place of the skip and next footer. It puts nothing in
// parts_, so refresh() finds no widget to update on it.
QWidget* OnboardingView::makeCompletePage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(14);
    column->addStretch(1);
    column->addWidget(styledLabel("✔", 44, QFont::Normal, Palette::brandStrong(), page, "completeMark"), 0,
                      Qt::AlignHCenter);
    column->addWidget(styledLabel("可以了，Quillon 已经准备好", 22, QFont::DemiBold, Palette::ink(), page, "stepTitle"),
                      0, Qt::AlignHCenter);
    column->addWidget(styledLabel("以后在任何输入框里，用刚刚验证过的快捷键就能开始。", 13.5, QFont::Normal,
                                  Palette::inkMuted(), page),
                      0, Qt::AlignHCenter);
    auto* enter = pill("进入 Quillon", Kind::primary, "enterButton", page);
    connect(enter, &QPushButton::clicked, this, [this] { model_->finish(); });
    column->addWidget(enter, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Returns a page without a parent; rebuildPage() puts it into the card. Widgets that refresh()
// must reach later are recorded in parts_, which has to be cleared before this call.
QWidget* OnboardingView::makePage(Step step) {
    if (step == Step::complete) return makeCompletePage();
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    addHeading(column, step, page);
    const OnboardingContent& content = model_->content();
    switch (step) {
        case Step::permissions:
            column->addWidget(makePermissionRows(page));
            column->addStretch(1);
            break;
        case Step::dictationShortcut:
        case Step::quickShortcut: {
            const ShortcutAction action =
                step == Step::dictationShortcut ? ShortcutAction::dictation : ShortcutAction::quickAnswer;
            // Both shortcut steps use the same set-up view and differ only in the action. The
            // callback carries that action, so the model learns which of the two shortcuts was
            // verified.
            column->addWidget(new ShortcutSetupView(
                action, false, [this, action] { model_->shortcutVerified(action); }, page, shortcutServices_));
            column->addStretch(1);
            break;
        }
        case Step::dictationPractice: {
            // Needs at least one prompt in the content, since front() of an empty list is
            // undefined. The same goes for the questions of the quick practice step.
            column->addWidget(makePracticeCard(content.dictationPrompts.front(), page));
            column->addWidget(makePracticeEditor(page));
            auto* status = new QHBoxLayout;
            parts_.bindingLabel =
                styledLabel(QString(), 12, QFont::Normal, Palette::inkMuted(), page, "practiceShortcut");
            status->addWidget(parts_.bindingLabel);
            status->addStretch(1);
            parts_.practiceDone =
                styledLabel("✔ 听写体验已完成", 12, QFont::Normal, Palette::brandStrong(), page, "practiceDone");
            status->addWidget(parts_.practiceDone);
            column->addLayout(status);
            break;
        }
        case Step::quickPractice:
            column->addWidget(makePracticeCard(content.quickAnswerQuestions.front(), page));
            parts_.bindingLabel =
                styledLabel(QString(), 12, QFont::Normal, Palette::inkMuted(), page, "practiceShortcut");
            column->addWidget(parts_.bindingLabel);
            column->addWidget(
                styledLabel("按一下开始提问，说完再按一下停止。", 13.5, QFont::Normal, Palette::inkMuted(), page));
            column->addStretch(1);
            break;
        // Already handled at the top; listed so that the switch names each step.
        case Step::complete: break;
    }
    addFooter(column, step, page);
    return page;
}

// Reads the step when it runs, not when it was queued. If the step moves twice before the event
// loop turns, only one rebuild runs and it goes straight to the last step. The flag is cleared
// first so that a step change from here on can queue another rebuild.
void OnboardingView::rebuildPage() {
    rebuildQueued_ = false;
    if (page_) {
        cardColumn_->removeWidget(page_);
        // Deleted later: a page's own button or set-up view may be what moved the step on.
        page_->hide();
        page_->deleteLater();
    }
    // The old pointers lead into the page that is about to be deleted. Null pointers also tell
    // refresh() which widgets the new page lacks, and focusApplied starts afresh with them.
    parts_ = PageParts{};
    // Must be set before the refresh() below, which would otherwise see a different step and queue
    // another rebuild.
    pageStep_ = model_->step();
    page_ = makePage(pageStep_);
    page_->setParent(cardColumn_->parentWidget());
    cardColumn_->addWidget(page_);
    // setParent() leaves a widget hidden, and one added to a card already on screen does not
    // appear by itself.
    page_->show();
    refresh();
}

// Brings the widgets in line with the model; it can run any number of times. The progress bar is
// told first, so it starts moving at once, while the page follows on a later turn of the event
// loop.
void OnboardingView::refresh() {
    const OnboardingViewModel& m = *model_;
    progress_->setStep(m.step());
    if (m.step() != pageStep_) {
        // Built on the next turn of the event loop, outside the handler that changed the step.
        if (!rebuildQueued_) {
            rebuildQueued_ = true;
            QMetaObject::invokeMethod(
                this, [this] { rebuildPage(); }, Qt::QueuedConnection);
        }
        // parts_ still describes the page of the former step, so it is left alone until the
        // rebuild.
        return;
    }
    const auto rows = m.permissionRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Only the permissions page fills these slots; on other pages the first one is null and
        // the loop ends at once.
        if (!parts_.permissionIcons[i]) break;
        parts_.permissionIcons[i]->setText(rows[i].granted ? "✔" : "○");
        setTextColor(parts_.permissionIcons[i], rows[i].granted ? Palette::brandStrong() : Palette::inkMuted());
        // Where the button found no settings program, the detail says where to go instead.
        parts_.permissionDetails[i]->setText(
            QString::fromStdString(rows[i].guidance.value_or(permissionDetail(rows[i].kind, m))));
        // The done mark and the button take turns: a granted row shows the mark, any other row
        // shows the button.
        parts_.permissionDone[i]->setVisible(rows[i].granted);
        // The cast holds because makePermissionRows() stores nothing but QNPrimaryPillButton
        // objects here.
        auto* button = static_cast<QNPrimaryPillButton*>(parts_.permissionButtons[i]);
        button->setText(QString::fromStdString(rows[i].buttonLabel));
        // A new label can change the width the button wants, so the row's layout is told to ask
        // for it again.
        button->updateGeometry();
        button->setVisible(!rows[i].granted);
    }
    // Only the two practice pages have this label, so a step other than quickPractice means
    // dictation practice here.
    if (parts_.bindingLabel) {
        const std::string label =
            m.step() == Step::quickPractice ? m.quickAnswerBindingLabel() : m.dictationBindingLabel();
        parts_.bindingLabel->setText(QString::fromStdString("当前快捷键：" + label));
    }
    if (parts_.practiceDone) parts_.practiceDone->setVisible(m.dictationPracticeDone());
    if (parts_.editor) {
        // Typing reaches the model through textChanged, and a change the model publishes leads
        // back here with the same text. Setting it again would move the cursor to the start and
        // clear the undo history, so only a differing text is set.
        if (parts_.editor->toPlainText().toStdString() != m.testText()) {
            parts_.editor->setPlainText(QString::fromStdString(m.testText()));
        }
        // Focus is given once per page. Without the flag, each later refresh would pull it back to
        // the editor after the user had moved on to a button.
        if (m.testFocused() && !parts_.focusApplied) {
            parts_.focusApplied = true;
            parts_.editor->setFocus(Qt::OtherFocusReason);
        }
    }
}

}  // namespace quillon::ui::widgets
