#pragma once
// A label for the views' own and the user's texts: always plain text (never read as markup),
// in the given font and colour.
#include <QFont>
#include <QLabel>

#include "feedback/Palette.h"

namespace quillon::ui::widgets {

QLabel* plainLabel(const QString& text, const QFont& font, const feedback::Rgba& colour, QWidget* parent);
// Wraps `label`'s text at the width its layout gives it, taking the width offered and the
// height its lines need there (`vertical` says whether it may take more).
void wrapToWidth(QLabel* label, QSizePolicy::Policy vertical);

}  // namespace quillon::ui::widgets
