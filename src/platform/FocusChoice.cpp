/*
 * Finds the focused element in one pass, keeping the best on-screen candidate so far.
 */
#include "platform/FocusChoice.h"

#include <tuple>

namespace quillon::platform {

std::optional<std::size_t> chooseFocused(std::span<const FocusCandidate> candidates) {
    const auto rank = [](const FocusCandidate& c) {
        // Tuples compare left to right, false below true: editable text at depth 2 beats a frame
        // at depth 9.
        return std::tuple{c.windowActive, c.editableText, c.depth, c.announced};
    };
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!candidates[i].showing) continue;
        // The strict comparison keeps the earlier of two equal candidates.
        if (!best || rank(candidates[*best]) < rank(candidates[i])) best = i;
    }
    return best;
}

}  // namespace quillon::platform
