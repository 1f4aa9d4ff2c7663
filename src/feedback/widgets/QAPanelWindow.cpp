/*
 * Measures the answer panel's texts, then shows a laid-out card as a new top-level widget with
 * labels, a read-only text view and buttons as its children. The measuring methods set up fonts
 * and line spacing without a card, so they can be called before present. present drops the
 * previous card first, and dismiss takes down the current one. The card owns its children; this
 * object keeps only weak pointers to the card and its buttons. Taps travel from each button to the
 * card's onTap callback with the button's action.
 */
#include "feedback/widgets/QAPanelWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <cmath>

#include "feedback/widgets/FloatingWindow.h"
#include "feedback/widgets/PillButton.h"

namespace quillon::feedback::widgets {

namespace G = QAPanelGeometry;

namespace {

const char* buttonName(PanelAction a) {
    switch (a) {
        case PanelAction::close: return "qaCloseButton";
        case PanelAction::retry: return "qaRetryButton";
        case PanelAction::copyQuestion: return "qaCopyQuestionButton";
        case PanelAction::copyAnswer: return "qaCopyAnswerButton";
    }
    return "";
}

// The half-unit inset keeps a one-unit border wholly inside the widget: at width 400 the line's
// centre runs from 0.5 to 399.5 and its edges from 0 to 400. The painted card and the surface
// handed to makeFloating both use this path, so change them together.
QPainterPath cardOutline(double width, double height) {
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 24, 24);
    return outline;
}

// The card's own surface: rounded background, border, divider and question box.
class CardSurface final : public QWidget {
public:
    // Keeps its own copy of the layout, because repaints come long after the caller's card has
    // gone.
    CardSurface(const QAPanelLayout& layout) : layout_(layout) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double h = layout_.height;
        p.setPen(QPen(toQColor(G::green().withAlpha(0.12)), 1));
        p.setBrush(toQColor(G::cardBackground()));
        p.drawPath(cardOutline(layout_.width, h));
        p.setPen(Qt::NoPen);
        p.setBrush(toQColor(grey(0, 0.08)));
        // Layout frames go through flipped() with the card's height before Qt draws them.
        // placeChild does the same for the child widgets, so both must be given the same height or
        // boxes and texts drift apart.
        p.drawRect(toQRect(layout_.divider.flipped(h)));
        p.setPen(QPen(toQColor(grey(1, 0.82)), 1));
        p.setBrush(toQColor(Rgba{243 / 255.0, 248 / 255.0, 239 / 255.0, 0.82}));
        p.drawRoundedRect(toQRect(layout_.questionBox.flipped(h)), 18, 18);
    }

private:
    QAPanelLayout layout_;
};

// The parent owns the returned document. The margin is set to zero because Qt's default margin
// would otherwise be counted in the measured height.
QTextDocument* questionDocument(QObject* parent, const std::string& question, double width) {
    auto* doc = new QTextDocument(parent);
    doc->setDocumentMargin(0);
    doc->setDefaultFont(uiFont(15.3));
    doc->setPlainText(toQString(question));
    QTextCursor c(doc);
    // Selects the whole document since each newline in the question starts its own block, and
    // every block needs the 3-unit line distance.
    c.select(QTextCursor::Document);
    QTextBlockFormat f;
    f.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
    c.mergeBlockFormat(f);
    doc->setTextWidth(width);
    return doc;
}

void placeChild(QWidget& w, const RectF& frame, double cardHeight) {
    w.setGeometry(toQRect(frame.flipped(cardHeight)).toRect());
}

}  // namespace

// The card has no parent widget, so it must be deleted here. The pointer is null when nothing is
// shown, and deleting null does nothing; a card dismissed earlier has left card_ and goes by its
// own deleteLater.
QAPanelWindow::~QAPanelWindow() {
    delete card_.data();
}

// Used both to measure and to show the answer, so fonts, spacing and margin agree between the two.
// A change made outside this function on one side only would make the measured height wrong.
void QAPanelWindow::fillAnswer(QTextDocument& doc, const std::vector<AnswerLine>& answer, const Rgba& colour) {
    doc.clear();
    doc.setDocumentMargin(0);
    QTextCursor cursor(&doc);
    bool first = true;
    for (const auto& line : answer) {
        QTextBlockFormat block;
        block.setLineHeight(7, QTextBlockFormat::LineDistanceHeight);
        block.setBottomMargin(line.spacingAfter);
        // A cleared document still holds one empty block, so the first line reuses it and later
        // lines insert their own. Three lines give three blocks; inserting for the first as well
        // would leave a blank line on top.
        if (first) {
            cursor.setBlockFormat(block);
        } else {
            cursor.insertBlock(block);
        }
        first = false;
        for (const auto& run : line.runs) {
            QTextCharFormat f;
            f.setFont(uiFont(line.fontSize, run.bold || line.strong ? QFont::Medium : QFont::Normal));
            // Closing lines are white on near-black whatever colour the caller passes; other lines
            // take that colour.
            if (line.closing) {
                f.setForeground(Qt::white);
                f.setBackground(toQColor(grey(0.09)));
            } else {
                f.setForeground(toQColor(colour));
            }
            // insertText never reads markup: the model's text stays text.
            cursor.insertText(toQString(run.text), f);
        }
    }
}

// The local owner deletes the document on return, once its height has been read.
double QAPanelWindow::measureQuestion(const std::string& question, double width) {
    QObject owner;
    return questionDocument(&owner, question, width)->size().height();
}

// The colour passed here is arbitrary, as it has no effect on the height. The width must be set
// before the size is read, since wrapping decides the number of lines.
double QAPanelWindow::measureAnswer(const std::vector<AnswerLine>& answer, double width) {
    QTextDocument doc;
    fillAnswer(doc, answer, G::primaryText());
    doc.setTextWidth(width);
    return doc.size().height();
}

double QAPanelWindow::measureButtonTitle(const std::string& title) {
    return QFontMetricsF(uiFont(14, QFont::Medium)).horizontalAdvance(toQString(title));
}

std::optional<RectF> QAPanelWindow::mainScreenVisibleFrame() {
    return widgets::mainScreenVisibleFrame();
}

// Replaces whatever card is showing. The new card is sized, filled and moved to its origin before
// it is shown, so it does not appear half built.
void QAPanelWindow::present(const QAPanelCard& card) {
    dismiss();
    const QAPanelLayout& l = card.layout;
    auto* w = new CardSurface(l);
    w->setObjectName("quillonQAPanel");
    makeFloating(*w, false, [](const QWidget& card) {
        return FloatingSurface{cardOutline(card.width(), card.height()), toQColor(G::cardBackground().withAlpha(1))};
    });
    // The height is rounded up so a fractional layout keeps its last row: 200.3 becomes 201. The
    // children are still placed with the unrounded height.
    w->resize(static_cast<int>(l.width), static_cast<int>(std::ceil(l.height)));

    auto* title = new QLabel(w);
    title->setObjectName("qaTitle");
    title->setTextFormat(Qt::PlainText);
    title->setText(toQString(card.title));
    title->setFont(uiFont(17.5, QFont::DemiBold));
    title->setStyleSheet("color: " + toQColor(G::primaryText()).name());
    placeChild(*title, l.title, l.height);
    // The emoji's font has a taller line than the title's frame: the label grows about its
    // centre, so neither the emoji nor the text loses its top or bottom.
    if (const int lack = title->sizeHint().height() - title->height(); lack > 0)
        title->setGeometry(title->geometry().adjusted(0, -lack / 2, 0, lack - lack / 2));

    auto* question = new QLabel(w);
    question->setObjectName("qaQuestion");
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    question->setText(toQString(card.question));
    question->setFont(uiFont(15.3));
    question->setStyleSheet("color: " + toQColor(G::secondaryText()).name());
    question->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placeChild(*question, l.questionLabel, l.height);

    auto* answer = new QTextEdit(w);
    answer->setObjectName("qaAnswer");
    answer->setAcceptRichText(false);
    answer->setReadOnly(true);
    answer->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    answer->setFrameShape(QFrame::NoFrame);
    answer->viewport()->setAutoFillBackground(false);
    answer->setStyleSheet("QTextEdit { background: transparent; }");
    answer->setFocusPolicy(Qt::NoFocus);
    answer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    answer->setVerticalScrollBarPolicy(l.verticalScroller ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    fillAnswer(*answer->document(), card.answer, card.answerColor);
    // Filling the document carried the view's own cursor along to the end, and the view keeps
    // its cursor in sight: the answer opens at its first line only with the cursor there.
    answer->moveCursor(QTextCursor::Start);
    placeChild(*answer, l.answerArea, l.height);

    buttons_.clear();
    for (const auto& b : l.buttons) {
        auto* button = new PillButton(toQString(b.title), b.base, b.pressed, b.titleColor, w);
        button->setObjectName(buttonName(b.action));
        placeChild(*button, b.frame, l.height);
        const PanelAction action = b.action;
        // Copied into the handler, because `card` is only borrowed for this call while clicks
        // arrive later. The button is also the connection's context, so the handler goes away with
        // it.
        auto onTap = card.onTap;
        QObject::connect(button, &QPushButton::clicked, button, [onTap, action] {
            if (onTap) onTap(action);
        });
        // There is one entry per action: if a layout had two buttons with the same action,
        // setButtonTitle would reach the later one.
        buttons_[b.action] = button;
    }

    if (card.origin)
        w->move(static_cast<int>(std::lround(card.origin->x)), static_cast<int>(std::lround(card.origin->y)));
    card_ = w;
    showWithoutActivating(*w);
}

// Harmless when nothing is shown, which lets present call it every time. Hiding takes the card off
// the screen at once, and card() returns null from here on although the widget lives until its
// deferred deletion.
void QAPanelWindow::dismiss() {
    buttons_.clear();
    if (!card_) return;
    card_->hide();
    // Later: the card may be dismissed from one of its own buttons' click handlers.
    card_->deleteLater();
    card_.clear();
}

// Does nothing if the shown card has no such button or the card is gone. Only the text and a
// smaller font change: the button keeps its frame, so a much longer title would not get more room.
// The change lasts until the next present builds new buttons.
void QAPanelWindow::setButtonTitle(PanelAction button, const std::string& title) {
    auto it = buttons_.find(button);
    if (it == buttons_.end() || !it->second) return;
    it->second->setFont(uiFont(13));
    it->second->setText(toQString(title));
}

void QAPanelWindow::copyText(const std::string& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(toQString(text));
}

}  // namespace quillon::feedback::widgets
