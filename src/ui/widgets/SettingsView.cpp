/*
 * Builds the whole settings page once and afterwards only updates it. The make functions create
 * the cards and keep pointers to the widgets whose look depends on the model. User input goes one
 * way, from a widget's signal to a call on the model; the model's change notice comes back through
 * refresh(), which copies the state into the kept widgets. No click handler touches a label or
 * button itself, so what is on show follows the model.
 */
#include "ui/widgets/SettingsView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/ProgramEntry.h"
#include "feedback/widgets/BrandMarks.h"
#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/Card.h"
#include "ui/widgets/CopyChip.h"
#include "ui/widgets/FilledShape.h"
#include "ui/widgets/PageScrollView.h"
#include "ui/widgets/PageTitle.h"
#include "ui/widgets/QNPrimaryPillButton.h"
#include "ui/widgets/ShortcutSetupView.h"
#include "ui/widgets/StyledText.h"
#include "ui/widgets/ToggleSwitch.h"

namespace quillon::ui::widgets {

namespace {

using feedback::grey;
using feedback::widgets::PeaMark;
using feedback::widgets::toQColor;
namespace Palette = feedback::Palette;
using Kind = QNPrimaryPillStyle::Kind;

// The hairline colour at 55% of its own alpha. The style sheet needs the HexArgb form, since a
// plain name() leaves the alpha out and would give a solid line.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    const feedback::Rgba colour = Palette::hairline().withAlpha(Palette::hairline().alpha * 0.55);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(toQColor(colour).name(QColor::HexArgb)));
    return line;
}

}  // namespace

// The order matters here: the model comes first because makePermissionCard() asks it for its rows,
// and every card must exist before refresh() runs, as refresh() uses the kept pointers without
// checking them. `services` is moved into the model, while `shortcuts` is handed on to the two
// shortcut views.
SettingsView::SettingsView(QWidget* parent, SettingsViewModel::Services services,
                           ShortcutSetupViewModel::Services shortcuts)
    : QWidget(parent), model_(std::make_unique<SettingsViewModel>(std::move(services))) {
    setObjectName("settingsPage");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(new PageTitle("设置", content));
    column->addWidget(makeShareCard(content));
    column->addWidget(makeShortcutCard(content, shortcuts));
    column->addWidget(makePermissionCard(content));
    column->addWidget(makeGeneralCard(content));
    column->addWidget(makeAccountCard(content));
    column->addWidget(makeLegalLinks(content));
    column->addStretch(1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new PageScrollView(content, this));
    // Subscribed after the cards are built, so that a notice can't reach half a page. The call to
    // refresh() below then fills in the first state, as the labels were made empty. changes_ is
    // the last member, so it is destroyed before model_.
    changes_ = model_->subscribeChanges([this] { refresh(); });
    refresh();
}

SettingsView::~SettingsView() = default;

void SettingsView::showEvent(QShowEvent* event) {
    // Runs each time the page is shown, not just the first time, so the model hears of every
    // return to the page.
    model_->handleAppear();
    QWidget::showEvent(event);
}

// This card has no kept pointers: its content is set once here and refresh() leaves it alone. Its
// text colours are fixed light greys to stand out on the dark gradient, instead of the ink colours
// used on the other cards.
QWidget* SettingsView::makeShareCard(QWidget* parent) {
    QLinearGradient gradient(0, 0, 1, 1);
    gradient.setColorAt(0, toQColor(Palette::night()));
    gradient.setColorAt(0.5, toQColor(Palette::nightGreen()));
    gradient.setColorAt(1, toQColor(grey(0, 0.92)));
    auto* card = new FilledShape(QBrush(gradient), 24, parent);
    card->setObjectName("shareCard");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    auto* brand = new QHBoxLayout;
    brand->setSpacing(8);
    brand->addWidget(new PeaMark(20, false, false, card));
    brand->addWidget(styledLabel("Quillon", 13, QFont::DemiBold, grey(1), card));
    brand->addStretch(1);
    column->addLayout(brand);
    column->addWidget(styledLabel("好用，分享给朋友", 25, QFont::DemiBold, grey(1), card));
    column->addWidget(wrappedLabel("用语音轻松写文字，适合聊天、邮件和工作记录。", 12.5, grey(1, 0.75), card));

    auto* links = new QHBoxLayout;
    QPushButton* site = textLink(QString::fromStdString(SettingsViewModel::siteHost()), 12.5, QFont::Normal,
                                 grey(1, 0.85), card, "siteLink");
    connect(site, &QPushButton::clicked, this, [this] { (void)model_->openSite(); });
    links->addWidget(site);
    links->addStretch(1);
    links->addWidget(new CopyChip("复制分享内容", shareInviteText(), false, card));
    column->addLayout(links);
    return card;
}

// Both set-up views get the same services and differ just in the action they are for. They aren't
// kept, since refresh() has nothing to update in them.
QWidget* SettingsView::makeShortcutCard(QWidget* parent, const ShortcutSetupViewModel::Services& shortcuts) {
    auto* card = new Card("键盘快捷键", parent);
    card->setObjectName("shortcutCard");
    card->body()->addWidget(new ShortcutSetupView(ShortcutAction::dictation, true, nullptr, card, shortcuts));
    card->body()->addWidget(divider(card));
    card->body()->addWidget(new ShortcutSetupView(ShortcutAction::quickAnswer, true, nullptr, card, shortcuts));
    card->body()->addWidget(
        styledLabel("按一下启动，再按一下停止收音。", 11.5, QFont::Normal, Palette::inkMuted(), card));
    return card;
}

// Creates one row per permission with empty state texts, which refresh() fills in. Slot i of
// permissionRows_ belongs to entry i of permissionRows(), here and in refresh(), so the model must
// report the same permissions in the same order each time, and no more than the array's three. A
// further permission needs a larger array.
QWidget* SettingsView::makePermissionCard(QWidget* parent) {
    auto* card = new Card("系统权限", parent);
    card->setObjectName("permissionCard");
    const auto rows = model_->permissionRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* rowWidget = new QWidget(card);
        rowWidget->setObjectName(QString::fromStdString(permissionRowName(rows[i].kind)));
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        PermissionRow& r = permissionRows_[i];
        r.icon = styledLabel(QString(), 14, QFont::Normal, Palette::brandStrong(), rowWidget, "permissionIcon");
        row->addWidget(r.icon);
        QLabel* title = styledLabel(rows[i].title, 13, QFont::Normal, Palette::ink(), rowWidget, "permissionTitle");
        // The same width for each title, so that the states line up in a column.
        title->setFixedWidth(80);
        row->addWidget(title);
        r.state = styledLabel(QString(), 12.5, QFont::Normal, Palette::brandStrong(), rowWidget, "permissionState");
        row->addWidget(r.state);
        row->addStretch(1);
        r.button = new QPushButton(rowWidget);
        r.button->setObjectName("permissionButton");
        // The handler runs long after `rows` is gone, so it captures its own copy of the kind.
        const PermissionKind kind = rows[i].kind;
        connect(r.button, &QPushButton::clicked, this, [this, kind] { model_->request(kind); });
        row->addWidget(r.button);
        card->body()->addWidget(rowWidget);
        // Placed in the card below the row, not inside it, so that a long text can wrap over the
        // card's full width.
        r.guidance = wrappedLabel("", 11.5, Palette::warningText(), card, "permissionGuidance");
        card->body()->addWidget(r.guidance);
        // The note sits right under the microphone's row and is made nowhere else. refresh() uses
        // microphoneNote_ unchecked, so the model's rows must include the microphone.
        if (kind == PermissionKind::microphone) {
            microphoneNote_ = wrappedLabel("", 11.5, Palette::warningText(), card, "microphoneNote");
            card->body()->addWidget(microphoneNote_);
        }
    }
    listenerWarning_ = wrappedLabel("系统已授权，但全局监听器未正常工作。请重新授权或重启 Quillon。", 11.5,
                                    Palette::warningText(), card, "listenerWarning");
    card->body()->addWidget(listenerWarning_);
    return card;
}

// Holds the replay button and the two switches. The switches are made without a value; refresh()
// sets them from the model. Because they report through toggled, which also fires when code
// changes them, refresh() has to silence them while it does so.
QWidget* SettingsView::makeGeneralCard(QWidget* parent) {
    auto* card = new Card("通用", parent);
    card->setObjectName("generalCard");
    auto* guide = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(styledLabel("首次使用引导", 13, QFont::Normal, Palette::ink(), card));
    texts->addWidget(
        styledLabel("重新检查权限、快捷键和真实听写／快问链路。", 11, QFont::Normal, Palette::inkMuted(), card));
    guide->addLayout(texts, 1);
    auto* replay = new QNPrimaryPillButton("重新体验", {Kind::secondary, QFont::Medium}, card);
    replay->setObjectName("replayButton");
    connect(replay, &QPushButton::clicked, this, [this] { model_->replayOnboarding(); });
    guide->addWidget(replay);
    card->body()->addLayout(guide);

    keepEmotion_ = new ToggleSwitch("短文本轻聊天表情", card);
    keepEmotion_->setObjectName("keepEmotionSwitch");
    // Toggled, not clicked: a screen reader's toggle action changes the switch without a click.
    connect(keepEmotion_, &QAbstractButton::toggled, this, [this](bool on) { model_->setKeepEmotion(on); });
    card->body()->addWidget(keepEmotion_);
    card->body()->addWidget(
        wrappedLabel("仅对极短、非工作场景的轻聊天追加 1 个真实 emoji；长文本、工作内容和不确定场景不加。", 11,
                     Palette::inkMuted(), card));
    editLearning_ = new ToggleSwitch("外部修改后自动学习", card);
    editLearning_->setObjectName("editLearningSwitch");
    connect(editLearning_, &QAbstractButton::toggled, this, [this](bool on) { model_->setExternalEditLearning(on); });
    card->body()->addWidget(editLearning_);
    card->body()->addWidget(wrappedLabel(
        "你的数据加密存储在本机；润色、小结等功能会把必要内容发送给第三方模型处理，处理后不留存、不用于训练。", 11,
        Palette::inkMuted(), card));
    return card;
}

// Builds the signed-in and signed-out looks and the name editor together, and refresh() picks what
// is visible. The editor is a widget of its own, so that hiding it takes the field, the save
// button and the note away in one go.
QWidget* SettingsView::makeAccountCard(QWidget* parent) {
    auto* card = new Card("账号", parent);
    card->setObjectName("accountCard");
    auto* profile = new QHBoxLayout;
    profile->setSpacing(12);
    // The mark glows while signed in; both looks are made once and one is shown.
    profileMarkGlow_ = new PeaMark(28, true, false, card);
    profileMarkGlow_->setObjectName("profileMarkGlow");
    profileMark_ = new PeaMark(28, false, false, card);
    profileMark_->setObjectName("profileMark");
    profile->addWidget(profileMarkGlow_);
    profile->addWidget(profileMark_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    shownName_ = styledLabel(QString(), 16, QFont::Medium, Palette::ink(), card, "shownName");
    idLine_ = styledLabel(QString(), 11.5, QFont::Normal, Palette::inkMuted(), card, "idLine");
    texts->addWidget(shownName_);
    texts->addWidget(idLine_);
    profile->addLayout(texts, 1);
    editName_ = new QNPrimaryPillButton("修改", {Kind::secondary, QFont::Medium}, card);
    editName_->setObjectName("editNameButton");
    // Goes through the model instead of showing the editor here: the model owns whether the editor
    // is open, and also the button's title.
    connect(editName_, &QPushButton::clicked, this, [this] { model_->toggleNameEditor(); });
    signOut_ = new QNPrimaryPillButton("退出登录", {Kind::ghost, QFont::Medium}, card);
    signOut_->setObjectName("signOutButton");
    connect(signOut_, &QPushButton::clicked, this, [this] { model_->signOut(); });
    profile->addWidget(editName_);
    profile->addWidget(signOut_);
    card->body()->addLayout(profile);

    nameEditor_ = new QWidget(card);
    nameEditor_->setObjectName("nameEditor");
    auto* editorColumn = new QVBoxLayout(nameEditor_);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    auto* editorRow = new QHBoxLayout;
    editorRow->setSpacing(10);
    nameField_ = new QLineEdit(nameEditor_);
    nameField_->setObjectName("nameField");
    nameField_->setPlaceholderText("请输入你的称呼");
    nameField_->setFont(feedback::widgets::uiFont(14));
    nameField_->setFixedHeight(38);
    nameField_->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 0.6px solid %2; border-radius: 13px; "
                       "padding: 0 12px; }")
            .arg(toQColor(Palette::cardFillSoft()).name(QColor::HexArgb),
                 toQColor(Palette::hairline().withAlpha(Palette::hairline().alpha * 0.75)).name(QColor::HexArgb)));
    // textEdited fires for the user's typing but not for setText(), so when refresh() writes the
    // draft into the field it isn't sent back to the model.
    connect(nameField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setDraftName(text.toStdString()); });
    editorRow->addWidget(nameField_, 1);
    auto* save = new QNPrimaryPillButton("保存", {Kind::primary, QFont::Medium}, nameEditor_);
    save->setObjectName("saveNameButton");
    connect(save, &QPushButton::clicked, this, [this] { model_->saveName(); });
    editorRow->addWidget(save);
    editorColumn->addLayout(editorRow);
    editorColumn->addWidget(wrappedLabel("不填写时默认显示“用户”。用户 ID 由系统分配，后续可按正式编码规则生成。", 11.5,
                                         Palette::inkMuted(), nameEditor_));
    card->body()->addWidget(nameEditor_);
    return card;
}

// Two links with a dot between them, on the page itself without a card. What openPrivacyPolicy()
// and openTerms() return is dropped, so the page shows nothing of the outcome.
QWidget* SettingsView::makeLegalLinks(QWidget* parent) {
    auto* links = new QWidget(parent);
    auto* row = new QHBoxLayout(links);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QPushButton* privacy = textLink("隐私政策", 11.5, QFont::Medium, Palette::brandStrong(), links, "privacyLink");
    QPushButton* terms = textLink("使用条款", 11.5, QFont::Medium, Palette::brandStrong(), links, "termsLink");
    connect(privacy, &QPushButton::clicked, this, [this] { (void)model_->openPrivacyPolicy(); });
    connect(terms, &QPushButton::clicked, this, [this] { (void)model_->openTerms(); });
    row->addWidget(privacy);
    row->addWidget(styledLabel("·", 11.5, QFont::Medium, Palette::inkMuted(), links));
    row->addWidget(terms);
    row->addStretch(1);
    return links;
}

// Copies the model's whole state into the widgets, whatever it was that changed, so it can be
// called at any time and repeated without harm. It relies on the widgets the make functions stored
// and must not change the model, since it runs in answer to the model's own notices.
void SettingsView::refresh() {
    const SettingsViewModel& m = *model_;
    const auto rows = m.permissionRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        PermissionRow& r = permissionRows_[i];
        r.icon->setText(rows[i].granted ? "✔" : "!");
        setTextColor(r.icon, rows[i].granted ? Palette::brandStrong() : Palette::warningText());
        r.state->setText(rows[i].granted ? "已授权" : "未授权");
        setTextColor(r.state, rows[i].granted ? Palette::brandStrong() : Palette::warningText());
        r.button->setText(QString::fromStdString(rows[i].buttonLabel));
        // A granted permission needs no action, so its button goes; the row keeps its icon and
        // state.
        r.button->setVisible(!rows[i].granted);
        // Without guidance the label is hidden as well as emptied, so it takes up no room in the
        // card.
        r.guidance->setVisible(rows[i].guidance.has_value());
        r.guidance->setText(QString::fromStdString(rows[i].guidance.value_or("")));
    }
    const auto note = m.microphoneNote();
    microphoneNote_->setVisible(note.has_value());
    microphoneNote_->setText(QString::fromStdString(note.value_or("")));
    listenerWarning_->setVisible(m.showsListenerWarning());

    {
        // Showing the stored settings is no change by the user.
        const QSignalBlocker quietEmotion(keepEmotion_);
        const QSignalBlocker quietLearning(editLearning_);
        // Unblocked, a changed value would emit toggled and be written back to the model in the
        // middle of a refresh. The blockers end with this scope, so the user's next toggle is
        // reported again.
        keepEmotion_->setChecked(m.keepEmotion());
        editLearning_->setChecked(m.externalEditLearning());
    }

    const bool signedIn = m.isAuthenticated();
    // Opposite conditions, so one of the two marks is on show and the name beside it stays in
    // place.
    profileMarkGlow_->setVisible(signedIn);
    profileMark_->setVisible(!signedIn);
    shownName_->setText(QString::fromStdString(m.shownName()));
    idLine_->setText(QString::fromStdString(m.idLine()));
    editName_->setText(QString::fromStdString(m.editButtonTitle()));
    // The new title may need another width, so the layout is told to ask for the button's size
    // again.
    editName_->updateGeometry();
    signOut_->setEnabled(m.signOutEnabled());
    nameEditor_->setVisible(m.editingName());
    // setText() moves the cursor to the end, so the field is left alone while it already matches
    // the draft; otherwise a refresh during typing would pull the cursor away. If the field still
    // holds "Li" and the editor opens with the draft "Wang", they differ and the field is
    // replaced. With the editor closed the field may keep an old text, as it is hidden.
    if (m.editingName() && nameField_->text().toStdString() != m.draftName()) {
        nameField_->setText(QString::fromStdString(m.draftName()));
    }
}

}  // namespace quillon::ui::widgets
