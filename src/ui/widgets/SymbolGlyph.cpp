/*
 * Looks the name up in a small constant table and returns its glyph decoded from UTF-8, or a null
 * string when the name is absent.
 */
#include "ui/widgets/SymbolGlyph.h"

#include <array>
#include <utility>

namespace quillon::ui::widgets {

QString symbolGlyph(std::string_view systemSymbol) {
    static constexpr std::array<std::pair<std::string_view, const char*>, 1> kGlyphs{{
        {"lock.shield", "🔒"},
    }};
    for (const auto& [name, glyph] : kGlyphs) {
        if (name == systemSymbol) return QString::fromUtf8(glyph);
    }
    return {};
}

}  // namespace quillon::ui::widgets
