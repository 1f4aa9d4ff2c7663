#pragma once
// How the texts of a page read: each shown label's and button's text colour against the colour
// drawn behind it, read from a grab of the page.
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <string>
#include <vector>

#include "feedback/Contrast.h"
#include "feedback/widgets/PillButton.h"

namespace quillon::test {

struct ShownText {
    std::string text;
    feedback::Rgba colour;
    feedback::Rgba ground;
    double contrast() const { return feedback::contrastRatio(colour, ground); }
};

inline feedback::Rgba toRgba(const QColor& c) {
    return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

// The texts of the shown labels and push buttons in `part` (all of `root` by default), read from a
// grab of `root`. A label's ground is the pixel at its top left corner, a button's the pixel
// just inside its left end; where the page itself is translucent, it lies on the window's canvas.
inline std::vector<ShownText> shownTexts(QWidget& root, QWidget* part = nullptr) {
    if (!part) part = &root;
    const QImage image = root.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const auto groundAt = [&](const QWidget& w, QPoint inside) {
        const QPoint p = w.mapTo(&root, inside);
        return feedback::paintedOver(toRgba(image.pixelColor(p)), feedback::Palette::canvas());
    };
    std::vector<ShownText> texts;
    for (QLabel* label : part->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().trimmed().isEmpty()) continue;
        texts.push_back({label->text().toStdString(), toRgba(label->palette().color(QPalette::WindowText)),
                         groundAt(*label, {0, 0})});
    }
    for (QPushButton* button : part->findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&root) || button->text().isEmpty()) continue;
        // A pill paints its title in its own colour; a plain button in its palette's (a style
        // sheet's colour is not read here). No Q_OBJECT in the pill: dynamic_cast, not qobject_cast.
        const feedback::Rgba ground = groundAt(*button, {4, button->height() / 2});
        if (const auto* pill = dynamic_cast<const feedback::widgets::PillButton*>(button)) {
            texts.push_back({button->text().toStdString(), pill->titleColor(), ground});
        } else if (button->styleSheet().isEmpty()) {
            texts.push_back(
                {button->text().toStdString(), toRgba(button->palette().color(QPalette::ButtonText)), ground});
        }
    }
    return texts;
}

}  // namespace quillon::test
