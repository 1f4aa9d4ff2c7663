#pragma once
// Levenshtein distance over any two sequences: insertions, deletions and substitutions of
// elements, each costing 1. One row of work; rows of short sequences (pinyin keys, short
// words) stay on the stack.
#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace quillon {

template <typename Sequence>
std::size_t editDistance(const Sequence& a, const Sequence& b) {
    constexpr std::size_t kStackRow = 32;
    std::array<std::size_t, kStackRow> stackRow;
    std::vector<std::size_t> heapRow;
    std::size_t* row = stackRow.data();
    if (b.size() + 1 > kStackRow) {
        heapRow.resize(b.size() + 1);
        row = heapRow.data();
    }
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace quillon
