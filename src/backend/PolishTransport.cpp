/*
 * Maps the task modes to their wire names and back through one table, so both directions agree,
 * and supplies the shared empty context.
 */
#include "backend/PolishTransport.h"

#include <array>
#include <utility>

namespace quillon {

namespace {
// A new mode needs a row here and a larger array size; without the row, rawValue gives an empty
// view and the name does not parse. The views point at literals, so they stay valid.
constexpr std::array<std::pair<PolishTransportMode, std::string_view>, 8> kModes{{
    {PolishTransportMode::dictation, "dictation"},
    {PolishTransportMode::light, "light"},
    {PolishTransportMode::quickAnswer, "quick_answer"},
    {PolishTransportMode::quickRewrite, "quick_rewrite"},
    {PolishTransportMode::recall, "recall"},
    {PolishTransportMode::extractEntities, "extract_entities"},
    {PolishTransportMode::dailyDigest, "daily_digest"},
    {PolishTransportMode::projects, "projects"},
}};
}  // namespace

std::string_view rawValue(PolishTransportMode mode) {
    for (const auto& [m, name] : kModes)
        if (m == mode) return name;
    return {};
}

std::optional<PolishTransportMode> polishTransportModeFromString(std::string_view raw) {
    for (const auto& [m, name] : kModes)
        if (name == raw) return m;
    return std::nullopt;
}

const PolishTransportContext& PolishTransportContext::empty() {
    static const PolishTransportContext context;
    return context;
}

}  // namespace quillon
