#pragma once
// A rounded button: a flat pill in its `base` colour that turns `pressed` and shrinks a
// little while held, optionally outlined. The answer panel and the main window's pages use it.
#include <QPushButton>

#include "feedback/Palette.h"

namespace quillon::feedback::widgets {

class PillButton : public QPushButton {
public:
    PillButton(const QString& title, const Rgba& base, const Rgba& pressed, const Rgba& titleColor,
               QWidget* parent = nullptr);

    // Strokes the pill's outline in `colour`, `width` points wide (none until set).
    void setOutline(const Rgba& colour, double width);
    const Rgba& titleColor() const { return titleColor_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Rgba base_;
    Rgba pressed_;
    Rgba titleColor_;
    Rgba outline_{0, 0, 0, 0};
    double outlineWidth_ = 0;
};

}  // namespace quillon::feedback::widgets
