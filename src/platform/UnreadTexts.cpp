#include "platform/UnreadTexts.h"

#include <algorithm>

namespace quillon::platform {

void UnreadTexts::pinged(std::uint32_t text, std::uint64_t window, MonoTime at) {
    pinged_.push_back({text, window, at});
}

void UnreadTexts::answered(std::uint32_t text, std::uint64_t window) {
    // The last ping of that text there: numbers start again once the record of typed keys is cleared.
    const auto it = std::find_if(pinged_.rbegin(), pinged_.rend(),
                                 [&](const Ping& p) { return p.text == text && p.window == window; });
    if (it == pinged_.rend()) return;
    // A window reads its events in order: the pings sent to it before were read first.
    const auto answeredAt = std::next(it).base();
    const auto last =
        std::remove_if(pinged_.begin(), std::next(answeredAt), [&](const Ping& p) { return p.window == window; });
    pinged_.erase(last, std::next(answeredAt));
}

void UnreadTexts::windowGone(std::uint64_t window) {
    std::erase_if(pinged_, [&](const Ping& p) { return p.window == window; });
}

void UnreadTexts::expire(MonoTime now) {
    std::erase_if(pinged_, [&](const Ping& p) { return now - p.at >= kUnreadTextBound; });
}

std::set<std::uint64_t> UnreadTexts::windows() const {
    std::set<std::uint64_t> out;
    for (const auto& p : pinged_) out.insert(p.window);
    return out;
}

std::set<std::uint32_t> UnreadTexts::texts() const {
    std::set<std::uint32_t> out;
    for (const auto& p : pinged_) out.insert(p.text);
    return out;
}

bool UnreadTexts::unreadIn(std::uint64_t window) const {
    return std::any_of(pinged_.begin(), pinged_.end(), [&](const Ping& p) { return p.window == window; });
}

}  // namespace quillon::platform
