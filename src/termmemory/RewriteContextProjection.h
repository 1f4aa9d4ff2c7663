#pragma once
// The terms the language model is told about for one utterance (T2): the rewrite-context forms
// that occur in it ignoring case and diacritics, then a few personal Chinese terms that sound
// almost like a stretch of it. Made by MemorySnapshot::rewriteContextFor; never changes the text.
#include <cstddef>
#include <string>
#include <vector>

namespace quillon {

struct RewriteContextProjection {
    static constexpr int kMaxTerms = 50;
    static constexpr int kMaxCharacters = 2000;
    static constexpr std::size_t kMaxLiteralCharacters = 64;
    static constexpr std::size_t kMaxNearPhoneticTerms = 8;

    std::string snapshotVersion;
    std::vector<std::string> terms;              // literal matches, as stored in the memory
    std::vector<std::string> nearPhoneticTerms;  // near-phonetic matches
    std::size_t literalCount = 0;
    std::size_t nearPhoneticCount = 0;

    bool operator==(const RewriteContextProjection&) const = default;
};

}  // namespace quillon
