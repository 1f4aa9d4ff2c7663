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

// A grab of `root` with the texts of `labels` left out: what each label's text is drawn on.
inline QImage groundsOf(QWidget& root, const QList<QLabel*>& labels) {
    std::vector<QPalette> kept;
    for (QLabel* label : labels) {
        kept.push_back(label->palette());
        QPalette clear = label->palette();
        clear.setColor(QPalette::WindowText, Qt::transparent);
        label->setPalette(clear);
    }
    const QImage image = root.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (std::size_t i = 0; i < kept.size(); ++i) labels[static_cast<qsizetype>(i)]->setPalette(kept[i]);
    return image;
}

// The texts of the shown labels and push buttons in `part` (all of `root` by default), read from
// grabs of `root`. A label's ground is what is drawn at its middle without its text, a button's
// the pixel just inside its left end; where the page itself is translucent, it lies on the
// window's canvas. Grabs are in device pixels: at a larger text size (QT_FONT_DPI) one point of
// the widgets covers more than one pixel.
inline std::vector<ShownText> shownTexts(QWidget& root, QWidget* part = nullptr) {
    if (!part) part = &root;
    QList<QLabel*> labels = part->findChildren<QLabel*>();
    labels.removeIf([&](QLabel* l) { return !l->isVisibleTo(&root) || l->text().trimmed().isEmpty(); });
    const QImage image = root.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage grounds = groundsOf(root, labels);
    const auto pixel = [&](const QImage& from, const QWidget& w, QPoint inside) {
        const QPointF p = QPointF(w.mapTo(&root, inside)) * from.devicePixelRatio();
        const QColor c = from.pixelColor(static_cast<int>(p.x()), static_cast<int>(p.y()));
        return feedback::paintedOver(toRgba(c), feedback::Palette::canvas());
    };
    std::vector<ShownText> texts;
    for (QLabel* label : labels) {
        texts.push_back({label->text().toStdString(), toRgba(label->palette().color(QPalette::WindowText)),
                         pixel(grounds, *label, label->rect().center())});
    }
    for (QPushButton* button : part->findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&root) || button->text().isEmpty()) continue;
        // A pill paints its title in its own colour; a plain button in its palette's (a style
        // sheet's colour is not read here). No Q_OBJECT in the pill: dynamic_cast, not qobject_cast.
        const feedback::Rgba ground = pixel(image, *button, {4, button->height() / 2});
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
