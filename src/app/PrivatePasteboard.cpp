/*
 * Implements the pasteboard port on a vector of items, where reads search the type and bytes pairs
 * in order and text writes go through replaceItems, which advances the change count.
 */
#include "app/PrivatePasteboard.h"

namespace quillon {

std::vector<std::vector<std::string>> PrivatePasteboard::itemTypes() {
    std::vector<std::vector<std::string>> types;
    for (const auto& item : items_) {
        auto& names = types.emplace_back();
        for (const auto& [type, bytes] : item) names.push_back(type);
    }
    return types;
}

// The first pair of that type wins; the timeout is ignored because nothing here waits.
std::optional<std::string> PrivatePasteboard::data(std::size_t item, const std::string& type, Millis) {
    if (item >= items_.size()) return std::nullopt;
    for (const auto& [name, bytes] : items_[item])
        if (name == type) return bytes;
    return std::nullopt;
}

std::optional<std::string> PrivatePasteboard::string() {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (auto text = data(i, kTextType, Millis{0})) return text;
    return std::nullopt;
}

// Writes one item carrying two types, the text and the concealed marker, in place of all former
// items.
bool PrivatePasteboard::writeConcealedText(const std::string& text) {
    return replaceItems({{{kTextType, text}, {kConcealedType, kConcealedValue}}});
}

bool PrivatePasteboard::replaceItems(const std::vector<platform::PasteboardItem>& items) {
    items_ = items;
    ++changeCount_;
    return true;
}

}  // namespace quillon
