#pragma once
// The sidebar's reminder of the dictation shortcut: a small mark and one line of text in a
// pale capsule, 140 points wide. A long text shrinks down to 62 % before it is cut.
#include <QWidget>

namespace quillon::ui::widgets {

class ShortcutHint : public QWidget {
public:
    explicit ShortcutHint(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    // The font scale the text is drawn at (0.62 to 1).
    double textScale() const;
    // The text as drawn: whole, or cut with an ellipsis when it does not fit even at 62 %.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont scaledFont() const;
    QRectF textBox() const;

    QString text_;
};

}  // namespace quillon::ui::widgets
