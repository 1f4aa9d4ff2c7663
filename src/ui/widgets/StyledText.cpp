/*
 * Makes labels and link buttons in one shared style. The std::string and char overloads convert
 * their text from UTF-8 and pass it to the QString one, so a label's font, colour and name are set
 * in a single place; wrappedLabel() builds on the same path.
 */
#include "ui/widgets/StyledText.h"

#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/PlainLabel.h"

namespace quillon::ui::widgets {

using feedback::widgets::toQColor;
using feedback::widgets::uiFont;

// Starts from a copy of the widget's palette, so the other roles stay as they are. Three roles are
// set because labels, buttons and text views each read a different one, and setColor() without a
// group also covers the disabled and inactive states.
void setTextColor(QWidget* widget, const feedback::Rgba& color) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, toQColor(color));
    pal.setColor(QPalette::ButtonText, toQColor(color));
    pal.setColor(QPalette::Text, toQColor(color));
    widget->setPalette(pal);
}

QLabel* styledLabel(const QString& text, double points, QFont::Weight weight, const feedback::Rgba& color,
                    QWidget* parent, const char* objectName) {
    QLabel* label = plainLabel(text, uiFont(points, weight), color, parent);
    if (objectName) label->setObjectName(objectName);
    return label;
}

QLabel* styledLabel(const std::string& text, double points, QFont::Weight weight, const feedback::Rgba& color,
                    QWidget* parent, const char* objectName) {
    return styledLabel(QString::fromStdString(text), points, weight, color, parent, objectName);
}

// A string literal converts to both QString and std::string; this exact match keeps such calls
// from being ambiguous.
QLabel* styledLabel(const char* text, double points, QFont::Weight weight, const feedback::Rgba& color, QWidget* parent,
                    const char* objectName) {
    return styledLabel(QString::fromUtf8(text), points, weight, color, parent, objectName);
}

QLabel* wrappedLabel(const std::string& text, double points, const feedback::Rgba& color, QWidget* parent,
                     const char* objectName) {
    QLabel* label = styledLabel(text, points, QFont::Normal, color, parent, objectName);
    wrapToWidth(label, QSizePolicy::Minimum);
    return label;
}

QPushButton* textLink(const QString& text, double points, QFont::Weight weight, const feedback::Rgba& color,
                      QWidget* parent, const char* objectName) {
    auto* link = new QPushButton(text, parent);
    link->setObjectName(objectName);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(uiFont(points, weight));
    // The colour is written with its alpha first, so opaque black becomes #ff000000, a form that
    // style sheets read. A plain RGB name would lose the transparency of a palette colour.
    link->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; color: %1; }")
                            .arg(toQColor(color).name(QColor::HexArgb)));
    return link;
}

}  // namespace quillon::ui::widgets
