/*
 * Turns a symbol name and a colour into a drawn SVG icon. bodyOf() finds the shapes, documentOf()
 * wraps them in a complete document in that colour, rendererFor() keeps the parsed result, and
 * paintSymbolIcon() scales it into the caller's box. hasSymbolIcon() uses the same lookup as the
 * painting, so the two agree on which names are known. The store of renderers has no lock, so
 * painting has to stay on one thread.
 */
#include "ui/widgets/SymbolIcon.h"

#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace quillon::ui::widgets {

namespace {

// Each body is drawn on a 16 by 16 grid; "COLOR" becomes the stroke and fill colour.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kIcons{{
    {"house", R"(<path d="M2.25 7.75 8 3l5.75 4.75"/><path d="M3.9 6.6V13.25h3v-3.5h2.2v3.5h3V6.6"/>)"},
    {"clock", R"(<circle cx="8" cy="8" r="5.9"/><path d="M8 4.6V8l2.4 1.6"/>)"},
    {"questionmark.bubble",
     R"(<path d="M3.6 2.6h8.8a1.9 1.9 0 0 1 1.9 1.9v5.3a1.9 1.9 0 0 1-1.9 1.9H7.6L4.6 14v-2.3h-1a1.9 1.9 0 0 1-1.9-1.9V4.5a1.9 1.9 0 0 1 1.9-1.9z"/>)"
     R"(<path d="M6.5 5.6a1.55 1.55 0 1 1 2.2 1.4c-.45.2-.7.5-.7.95v.25"/>)"
     R"(<circle cx="8" cy="9.65" r=".62" fill="COLOR" stroke="none"/>)"},
    {"book",
     R"(<path d="M8 4.3C6.7 3.3 4.8 3 2.25 3.2v9.1c2.55-.2 4.45.1 5.75 1.1 1.3-1 3.2-1.3 5.75-1.1V3.2C11.2 3 9.3 3.3 8 4.3z"/>)"
     R"(<path d="M8 4.3v9.1"/>)"},
    {"doc.text",
     R"(<path d="M3.9 1.9h5.3l2.9 2.9v9.3H3.9z"/><path d="M9.1 1.9v3h3"/><path d="M5.9 8.1h4.2M5.9 10.6h4.2"/>)"},
    {"gearshape",
     R"(<path d="M12.76 6.45 L14.45 6.59 L14.45 9.41 L12.76 9.55 L12.46 10.27 L13.56 11.56 L11.56 13.56 L10.27 12.46 )"
     R"(L9.55 12.76 L9.41 14.45 L6.59 14.45 L6.45 12.76 L5.73 12.46 L4.44 13.56 L2.44 11.56 L3.54 10.27 L3.24 9.55 )"
     R"(L1.55 9.41 L1.55 6.59 L3.24 6.45 L3.54 5.73 L2.44 4.44 L4.44 2.44 L5.73 3.54 L6.45 3.24 L6.59 1.55 L9.41 1.55 )"
     R"(L9.55 3.24 L10.27 3.54 L11.56 2.44 L13.56 4.44 L12.46 5.73Z"/><circle cx="8" cy="8" r="2.1"/>)"},
}};

// An empty view means the name is unknown, which both callers test for. The views point into the
// constant table and stay valid for the whole run.
std::string_view bodyOf(std::string_view systemSymbol) {
    for (const auto& [name, body] : kIcons)
        if (name == systemSymbol) return body;
    return {};
}

// The root element sets no fill and one stroke, which the shapes inherit, so most are outlines; a
// shape that needs a fill names COLOR itself. The colour is written without its alpha, which the
// caller applies separately.
QByteArray documentOf(std::string_view body, const QColor& color) {
    const QByteArray colour = color.name(QColor::HexRgb).toLatin1();
    QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke=")" + colour +
                     R"(" stroke-width="1.35" stroke-linecap="round" stroke-linejoin="round">)";
    // The byte array is a copy of the body, so the replacement leaves the table untouched.
    svg += QByteArray(body.data(), static_cast<qsizetype>(body.size())).replace("COLOR", colour);
    svg += "</svg>";
    return svg;
}

// Parsed once per symbol and colour: the rows repaint on every hover and page change.
QSvgRenderer& rendererFor(std::string_view systemSymbol, std::string_view body, const QColor& color) {
    // Entries are never removed, so the map grows by one for each new pair: one symbol in two
    // colours takes two. Each renderer has its own allocation, so a returned reference stays valid
    // as others are added.
    static std::map<std::pair<std::string, QRgb>, std::unique_ptr<QSvgRenderer>> renderers;
    // A missing key inserts a null pointer, which the next line fills. The name is copied into the
    // key because the caller's view may not live as long as the map.
    auto& slot = renderers[{std::string(systemSymbol), color.rgba()}];
    if (!slot) slot = std::make_unique<QSvgRenderer>(documentOf(body, color));
    return *slot;
}

}  // namespace

bool hasSymbolIcon(std::string_view systemSymbol) {
    return !bodyOf(systemSymbol).empty();
}

void paintSymbolIcon(QPainter& painter, const QRectF& box, std::string_view systemSymbol, const QColor& color) {
    const std::string_view body = bodyOf(systemSymbol);
    if (body.empty()) return;
    // The shorter side decides the size: a box of 20 by 16 gives a square of 16 that starts 2 in
    // from the left, so the icon is not stretched.
    const qreal side = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    // The document holds the opaque colour; its alpha is the painter's opacity, so strokes
    // and fills where they overlap are not darkened twice.
    QColor opaque = color;
    // Also makes the key in rendererFor() independent of alpha, so colours that differ only in
    // transparency share one renderer.
    opaque.setAlpha(255);
    painter.save();
    // Multiplied with the opacity already set, not put in its place: a painter at 0.5 and a colour
    // at 0.8 draw at 0.4. The restore below gives the caller its own value back.
    painter.setOpacity(painter.opacity() * color.alphaF());
    rendererFor(systemSymbol, body, opaque).render(&painter, square);
    painter.restore();
}

}  // namespace quillon::ui::widgets
