/*
 * Shows a centred sign-in card whose changing parts follow a model held by the view. The
 * constructor builds the fixed header and the column with button, error text and progress row,
 * then connects the model's change handler to render(). A click calls signIn() on the model, and
 * nothing is updated on the spot: the button, error and progress change when the model reports
 * back and render() reads it. The model is also told whenever the view is shown.
 */
#include "ui/widgets/InviteLoginView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "feedback/Palette.h"
#include "feedback/widgets/BrandMarks.h"
#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/CardSurface.h"
#include "ui/widgets/PlainLabel.h"
#include "ui/widgets/SymbolGlyph.h"

namespace quillon::ui::widgets {

namespace {
using feedback::Rgba;
using feedback::widgets::toQColor;
using feedback::widgets::uiFont;
namespace Palette = feedback::Palette;

// Shared by the sign-in column and its button, so the button fills the column exactly.
constexpr int kColumnWidth = 360;
const Rgba kErrorColour{0.74, 0.20, 0.16, 1};

// A row of a symbol and a text at one size and colour.
QWidget* symbolRow(const char* symbol, const QString& text, double size, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(plainLabel(symbolGlyph(symbol), uiFont(size), Palette::inkMuted(), row));
    layout->addWidget(plainLabel(text, uiFont(size), Palette::inkMuted(), row));
    // Takes up the spare width, so the symbol and text stay together at the left.
    layout->addStretch(1);
    return row;
}
}  // namespace

InviteLoginView::InviteLoginView(QWidget* parent) : QWidget(parent) {
    setObjectName("inviteLoginView");
    auto* card = new CardSurface(22, this);
    card->setObjectName("signInCard");
    card->setMaximumWidth(520);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(22);
    column->addWidget(makeHeader(card), 0, Qt::AlignHCenter);
    column->addWidget(makeSignInColumn(card), 0, Qt::AlignHCenter);

    auto* outer = new QVBoxLayout(this);
    // With the matching stretch below, this keeps the card in the vertical middle; its own maximum
    // of 520 stops it from spreading in a wide window.
    outer->addStretch(1);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    // Comes after both make functions, because render() uses the button, error label and progress
    // row they create. The first render() sets their starting state.
    model_.setChangeHandler([this] { render(); });
    render();
}

QWidget* InviteLoginView::makeHeader(QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new feedback::widgets::PeaMark(34, true, false, header), 0, Qt::AlignHCenter);
    column->addWidget(plainLabel("Quillon", uiFont(20, QFont::Medium), Palette::brandStrong(), header), 0,
                      Qt::AlignHCenter);
    QFont headline = uiFont(29, QFont::DemiBold);
    headline.setLetterSpacing(QFont::AbsoluteSpacing, -0.7);
    column->addWidget(plainLabel("你说，我来帮你写", headline, Palette::ink(), header), 0, Qt::AlignHCenter);
    column->addWidget(plainLabel("使用 Apple 登录，立即开始使用", uiFont(13.5), Palette::inkMuted(), header), 0,
                      Qt::AlignHCenter);
    return header;
}

QWidget* InviteLoginView::makeSignInColumn(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setFixedWidth(kColumnWidth);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // No Apple symbol among the desktop's fonts: the button carries its text alone.
    button_ = new QPushButton("使用 Apple 登录", box);
    // The style sheet below selects the button by this name, so the two have to change together.
    button_->setObjectName("signInButton");
    button_->setFixedSize(kColumnWidth, 46);
    button_->setFont(uiFont(15, QFont::DemiBold));
    button_->setCursor(Qt::PointingHandCursor);
    button_->setStyleSheet(
        "QPushButton#signInButton { background: black; color: white; border: none; border-radius: 12px; }"
        "QPushButton#signInButton:disabled { background: rgba(0, 0, 0, 0.45); }");
    connect(button_, &QPushButton::clicked, this, [this] { model_.signIn(); });
    column->addWidget(button_);

    // Starts without text; render() fills and shows it when the model has an error. Word wrap lets
    // a long message grow downwards within the fixed column width.
    error_ = plainLabel({}, uiFont(12.5), kErrorColour, box);
    error_->setObjectName("signInError");
    error_->setWordWrap(true);
    column->addWidget(error_);

    auto* secure = symbolRow("lock.shield", "使用 Apple 安全登录", 11.5, box);
    secure->setObjectName("signInSecureRow");
    column->addWidget(secure);

    progress_ = new QWidget(box);
    progress_->setObjectName("signInProgress");
    auto* row = new QHBoxLayout(progress_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    auto* spinner = new QProgressBar(progress_);
    spinner->setRange(0, 0);  // indeterminate
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 6);
    row->addWidget(spinner);
    row->addWidget(plainLabel("正在登录…", uiFont(12.5), Palette::inkMuted(), progress_));
    row->addStretch(1);
    column->addWidget(progress_);
    return box;
}

// Sets each changing widget from the model's present state and keeps none of its own, so it can be
// called at any time and repeatedly. A missing error clears the label as well as hiding it, which
// leaves no earlier message behind.
void InviteLoginView::render() {
    button_->setEnabled(model_.canSignIn());
    const auto message = model_.errorMessage();
    error_->setText(message ? QString::fromStdString(*message) : QString());
    error_->setVisible(message.has_value());
    progress_->setVisible(model_.showsProgress());
}

// Runs each time the view is shown, not just the first, so the model's appeared() has to cope with
// repeated calls.
void InviteLoginView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.appeared();
}

// A plain QWidget subclass draws no background of its own as a child, so the canvas colour is
// filled here; the card and its contents are painted over it afterwards.
void InviteLoginView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), toQColor(Palette::canvas()));
}

}  // namespace quillon::ui::widgets
