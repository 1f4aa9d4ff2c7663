#pragma once
// The answer panel's rounded button: a flat pill in its `base` colour that darkens to
// `pressed` and shrinks a little while held.
#include <QPushButton>

#include "feedback/Palette.h"

namespace quillon::feedback::widgets {

class PillButton final : public QPushButton {
public:
    PillButton(const QString& title, const Rgba& base, const Rgba& pressed, const Rgba& titleColor,
               QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Rgba base_;
    Rgba pressed_;
    Rgba titleColor_;
};

}  // namespace quillon::feedback::widgets
