#pragma once
// One line of a model's answer, drawn from its light markup with HTML switched off: tags show
// as the text they are, images are never loaded, and a link only does something when it is a
// web address (opened by the desktop). Read-only and selectable; as tall as its text.
#include <QTextBrowser>
#include <QTextDocument>

namespace quillon::ui::widgets {

// A document that loads no resource at all: an image in the markup stays an empty box.
class InertTextDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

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

private:
    void fitHeight();
};

}  // namespace quillon::ui::widgets
