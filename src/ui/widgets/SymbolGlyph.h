#pragma once
// The desktop has no named symbol set: each symbol the views name is drawn as a text glyph
// that the installed fonts carry; an unknown name draws nothing.
#include <QString>
#include <string_view>

namespace quillon::ui::widgets {

QString symbolGlyph(std::string_view systemSymbol);

}  // namespace quillon::ui::widgets
