/*
 * Styles a QLabel as a heading through its font and palette, without a style sheet.
 */
#include "ui/widgets/PageTitle.h"

#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"

namespace quillon::ui::widgets {

PageTitle::PageTitle(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setObjectName("pageTitle");
    setTextFormat(Qt::PlainText);
    QFont font = feedback::widgets::uiFont(25, QFont::Medium);
    // Absolute spacing is counted in pixels, not as a share of the letter width, so each gap
    // shrinks by half a pixel.
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, feedback::widgets::toQColor(feedback::Palette::ink()));
    setPalette(pal);
    setContentsMargins(0, 0, 0, 2);
}

}  // namespace quillon::ui::widgets
