#include "platform/KeycodeChoice.h"

#include <algorithm>
#include <utility>

namespace quillon::platform {

namespace {

// Opens a record of the second format: above any keycode, which opened the first.
constexpr std::uint32_t kSecondFormat = 0x514b0002;

// The typed keycode among `spare` that names each keysym.
std::map<std::uint32_t, std::uint8_t> namedKeycodes(std::span<const std::uint8_t> spare, const TypedKeys& typed) {
    std::map<std::uint32_t, std::uint8_t> named;
    for (const auto code : spare)
        if (const auto it = typed.keys.find(code); it != typed.keys.end() && it->second.keysym != 0)
            named.emplace(it->second.keysym, code);
    return named;
}

// The keycodes `spare` may map anew, least recently used first: not the last text's or an
// `unread` one's, which may be unread, nor those this text presses as they are.
std::vector<std::uint8_t> remappable(std::span<const std::uint8_t> spare, const TypedKeys& typed,
                                     const std::map<std::uint32_t, std::uint8_t>& kept,
                                     const std::set<std::uint32_t>& unread) {
    std::vector<std::pair<std::uint32_t, std::uint8_t>> byUse;
    for (const auto code : spare) {
        const auto it = typed.keys.find(code);
        if (it == typed.keys.end()) {
            byUse.emplace_back(0, code);
            continue;
        }
        if (typed.lastText != 0 && it->second.text == typed.lastText) continue;
        if (unread.count(it->second.text)) continue;
        if (const auto keep = kept.find(it->second.keysym); keep != kept.end() && keep->second == code) continue;
        byUse.emplace_back(it->second.text, code);
    }
    std::sort(byUse.begin(), byUse.end());
    std::vector<std::uint8_t> out;
    for (const auto& [use, code] : byUse) out.push_back(code);
    return out;
}

}  // namespace

std::optional<KeycodeChoice> chooseKeycodes(std::span<const std::uint8_t> spare, const TypedKeys& typed,
                                            std::span<const std::uint32_t> keysyms,
                                            const std::set<std::uint32_t>& unread) {
    const auto named = namedKeycodes(spare, typed);
    std::map<std::uint32_t, std::uint8_t> keycodeOf;
    std::vector<std::uint32_t> unnamed;
    for (const auto sym : keysyms) {
        if (keycodeOf.count(sym)) continue;
        if (const auto it = named.find(sym); it != named.end())
            keycodeOf.emplace(sym, it->second);
        else if (std::find(unnamed.begin(), unnamed.end(), sym) == unnamed.end())
            unnamed.push_back(sym);
    }
    const auto free = remappable(spare, typed, keycodeOf, unread);
    if (unnamed.size() > free.size()) return std::nullopt;

    KeycodeChoice choice;
    for (std::size_t i = 0; i < unnamed.size(); ++i) {
        keycodeOf.emplace(unnamed[i], free[i]);
        choice.remap.emplace(free[i], unnamed[i]);
    }
    choice.typed = typed;
    choice.typed.lastText = typed.lastText + 1;
    choice.presses.reserve(keysyms.size());
    for (const auto sym : keysyms) {
        const auto code = keycodeOf.at(sym);
        choice.presses.push_back(code);
        choice.typed.keys[code] = {sym, choice.typed.lastText};
    }
    return choice;
}

std::vector<std::uint32_t> encodeTypedKeys(const TypedKeys& typed) {
    std::vector<std::uint32_t> values{kSecondFormat, typed.lastText};
    for (const auto& [code, key] : typed.keys) values.insert(values.end(), {code, key.keysym, key.text});
    return values;
}

TypedKeys decodeTypedKeys(std::span<const std::uint32_t> values) {
    TypedKeys typed;
    if (values.empty()) return typed;
    if (values[0] == kSecondFormat) {
        typed.lastText = values.size() > 1 ? values[1] : 0;
        // A text numbered past the last is taken for the last: its keys may be unread.
        for (std::size_t i = 2; i + 2 < values.size(); i += 3)
            if (values[i] <= 255)
                typed.keys[static_cast<std::uint8_t>(values[i])] = {values[i + 1],
                                                                    std::min(values[i + 2], typed.lastText)};
        return typed;
    }
    // The first format, or one not known: a keycode opens the first. Its keys are the last text's.
    if (values[0] > 255) return typed;
    for (std::size_t i = 0; i + 1 < values.size(); i += 2)
        if (values[i] <= 255) typed.keys[static_cast<std::uint8_t>(values[i])] = {values[i + 1], 1};
    if (!typed.keys.empty()) typed.lastText = 1;
    return typed;
}

}  // namespace quillon::platform
