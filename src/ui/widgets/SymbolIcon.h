#pragma once
// The system symbols the sidebar names, drawn as line icons of our own (SVG, one stroke
// colour): the desktop has no symbol set of that name, and text glyphs in its place depend
// on the fonts installed (a bare "?" read as a missing character).
#include <QColor>
#include <QRectF>
#include <string_view>

class QPainter;

namespace quillon::ui::widgets {

// True when `systemSymbol` has an icon of ours.
bool hasSymbolIcon(std::string_view systemSymbol);
// Draws the icon centred in `box` (square, as large as fits) in `color`; nothing for a
// symbol without an icon.
void paintSymbolIcon(QPainter& painter, const QRectF& box, std::string_view systemSymbol, const QColor& color);

}  // namespace quillon::ui::widgets
