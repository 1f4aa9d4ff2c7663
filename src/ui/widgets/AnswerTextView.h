#pragma once
// One line of a model's answer, drawn from its light markup with HTML switched off: tags show
// as the text they are, an image shows as its alt text and nothing is ever loaded for it, and
// a link only does something when it is a web address (opened by the desktop). Read-only and
// selectable; as tall as its text, so the keys that scroll go on to the page around it.
#include <QTextBrowser>
#include <QTextDocument>

namespace quillon::ui::widgets {

// A document that loads no resource at all. Answering "nothing" is not enough: Qt then opens
// an image's name as a file itself, so every resource is answered with an empty placeholder.
class InertTextDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

    // What both loadResource overrides answer: a blank image of one pixel for an image, an
    // empty text for anything else.
    static QVariant placeholder(int type);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

class AnswerTextView final : public QTextBrowser {
public:
    // `markdown` in `pointSize` points at `weight`, in `color`; `lineSpacing` extra points
    // between wrapped lines.
    AnswerTextView(const QString& markdown, double pointSize, QFont::Weight weight, const QColor& color,
                   double lineSpacing, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fitHeight();
};

}  // namespace quillon::ui::widgets
