#include "ui/widgets/AnswerTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <cmath>
#include <vector>

#include "ui/QuickQAView.h"

namespace quillon::ui::widgets {
namespace {

// GitHub's dialect (tables, strike-through, web autolinks), with every HTML tag left as text.
constexpr auto kFeatures =
    QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML);

// A line is one line of the answer: "2. " keeps its number as written instead of starting a
// list of its own (which would be numbered 1).
QString keepListNumber(const QString& markdown) {
    static const QRegularExpression orderedMarker(QStringLiteral("^(\\s{0,3}\\d{1,9})([.)])(?=\\s|$)"));
    const QRegularExpressionMatch m = orderedMarker.match(markdown);
    if (!m.hasMatch()) return markdown;
    QString out = markdown;
    return out.insert(m.capturedEnd(1), QLatin1Char('\\'));
}

// A link to anything but a web address is shown and treated as plain text.
void disarm(QTextCharFormat& format) {
    if (!format.isAnchor() || QuickQAView::isWebLink(format.anchorHref().toStdString())) return;
    format.setAnchor(false);
    format.setAnchorHref({});
    format.clearForeground();
    format.setFontUnderline(false);
}

// Each image of the markup becomes its alt text as plain text, before anything lays the
// document out: no image object is left to ask for a resource.
void replaceImagesWithAltText(QTextDocument& doc) {
    struct Image {
        int position;
        QString alt;
    };
    std::vector<Image> images;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat()) continue;
            // One object replacement character per image; a fragment may hold several alike.
            const QString alt = fragment.charFormat().stringProperty(QTextFormat::ImageAltText);
            for (int i = 0; i < fragment.length(); ++i) images.push_back({fragment.position() + i, alt});
        }
    }
    // From the end, so earlier positions stay where they were.
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
        QTextCursor cursor(&doc);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + 1, QTextCursor::KeepAnchor);
        cursor.insertText(it->alt, QTextCharFormat());
    }
}

// Headings of the markup keep the line's own size: only emphasis, code and web links show.
// The spans are read first and changed afterwards: setting a span's format merges it with
// equal neighbours, which would pull the fragments out from under a running iterator.
void evenOut(QTextDocument& doc, double pointSize) {
    struct Span {
        int position;
        int length;
        QTextCharFormat format;
    };
    std::vector<Span> spans;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        blockFormat.setHeadingLevel(0);
        blockFormat.setTopMargin(0);
        blockFormat.setBottomMargin(0);
        QTextCursor(block).setBlockFormat(blockFormat);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            spans.push_back({fragment.position(), fragment.length(), fragment.charFormat()});
        }
    }
    for (Span& span : spans) {
        span.format.clearProperty(QTextFormat::FontSizeAdjustment);
        span.format.setFontPointSize(pointSize);
        // A link's title would show as a tooltip, which reads it as rich text.
        span.format.clearProperty(QTextFormat::TextToolTip);
        disarm(span.format);
        QTextCursor cursor(&doc);
        cursor.setPosition(span.position);
        cursor.setPosition(span.position + span.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(span.format);
    }
}

// The keys a text view spends on its own scroll bars.
bool isScrollKey(int key) {
    switch (key) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End: return true;
        default: return false;
    }
}

void setLineSpacing(QTextDocument& doc, double extra) {
    QTextCursor all(&doc);
    all.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(extra, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(spacing);
}

}  // namespace

QVariant InertTextDocument::placeholder(int type) {
    if (type != QTextDocument::ImageResource) return QString();
    QImage blank(1, 1, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    return blank;
}

QVariant InertTextDocument::loadResource(int type, const QUrl&) {
    return placeholder(type);
}

AnswerTextView::AnswerTextView(const QString& markdown, double pointSize, QFont::Weight weight, const QColor& color,
                               double lineSpacing, QWidget* parent)
    : QTextBrowser(parent) {
    setObjectName("answerLine");
    auto* doc = new InertTextDocument(this);
    QFont font = this->font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    doc->setDefaultFont(font);
    doc->setDocumentMargin(0);
    // Parsed and cleaned before the view owns it: the view's layout would ask for images.
    doc->setMarkdown(keepListNumber(markdown), kFeatures);
    replaceImagesWithAltText(*doc);
    setDocument(doc);
    evenOut(*doc, pointSize);
    if (lineSpacing > 0) setLineSpacing(*doc, lineSpacing);

    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        static_cast<void>(QuickQAView::openLink(url.toString().toStdString()));  // others stay inert
    });
    fitHeight();
}

QVariant AnswerTextView::loadResource(int type, const QUrl&) {
    return InertTextDocument::placeholder(type);
}

QSize AnswerTextView::sizeHint() const {
    return {QTextBrowser::sizeHint().width(), height()};
}

QSize AnswerTextView::minimumSizeHint() const {
    return {0, height()};
}

void AnswerTextView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    fitHeight();
}

// The view is as tall as its text and its scroll bars are off, so a key that scrolls would
// move nothing here, yet it would still be taken once a click has put the focus on this line.
// It goes on to the page around the answer instead, which scrolls.
void AnswerTextView::keyPressEvent(QKeyEvent* event) {
    if (isScrollKey(event->key())) {
        event->ignore();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

void AnswerTextView::fitHeight() {
    document()->setTextWidth(viewport()->width() > 0 ? viewport()->width() : 480);
    const int h = static_cast<int>(std::ceil(document()->size().height()));
    if (h != height()) setFixedHeight(h);
}

}  // namespace quillon::ui::widgets
