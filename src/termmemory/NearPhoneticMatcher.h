#pragma once
// Near-phonetic matching of Chinese terms: a term matches a stretch of an utterance when the
// toneless pinyin of its characters differs from that stretch's by one letter edit in one or
// two characters ("银河" yin he against "英河" ying he). Candidates are prepared once per
// snapshot; an utterance is keyed once per call.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillon {

namespace text {
class FoldedText;
}

// The folded key of one character packed in 64 bits: up to 11 letters a-z of 5 bits each, the
// length in bits 56-59. Equal keys are equal integers.
using LatinKey = std::uint64_t;

// Toneless Latin key of one scalar: Any-Latin (Han gives pinyin), diacritics dropped,
// lower-cased, only a-z kept; the empty key when it has no Latin letters. Keys of CJK
// ideographs are remembered for the life of the process. Any thread.
LatinKey latinFolded(char32_t scalar);
std::string latinKeyText(LatinKey key);

// Insertions, deletions and substitutions of characters, each costing 1.
std::size_t levenshteinDistance(std::string_view a, std::string_view b);

// True for a scalar outside CJK Unified Ideographs (U+4E00..U+9FFF) and Extension A
// (U+3400..U+4DBF).
bool isNonCJKScalar(char32_t scalar);
// True when the text has a scalar outside those two blocks.
bool containsNonCJKScalar(std::string_view text);

// Near-phonetic candidates prepared once: only texts of 2 to 8 characters, all ideographs with
// a non-empty key, in the order given.
class NearPhoneticCandidates {
public:
    struct Candidate {
        std::string text;                      // trimmed
        std::string key;                       // NFC of the text, for the seen record
        std::size_t length = 0;                // characters
        std::vector<std::uint32_t> syllables;  // indices into syllables()
    };

    NearPhoneticCandidates() = default;
    explicit NearPhoneticCandidates(const std::vector<std::string>& texts);

    const std::vector<Candidate>& candidates() const { return candidates_; }

    // `fuzzyContains`: the candidates, in order, that do not occur literally in the utterance,
    // are not in `seen` (NFC keys) and match some stretch of it; at most `limit`.
    std::vector<const Candidate*> fuzzyContains(const text::FoldedText& utterance,
                                                const std::unordered_set<std::string>& seen, std::size_t limit) const;

private:
    struct UtteranceKeys;
    UtteranceKeys keysOf(const text::FoldedText& utterance) const;

    std::vector<Candidate> candidates_;
    std::vector<LatinKey> syllables_;  // distinct keys of the candidates' characters
    // Each syllable under itself and under every one-letter deletion of it: two keys within
    // one edit of each other always share one of these.
    std::unordered_map<LatinKey, std::vector<std::uint32_t>> byVariant_;
};

}  // namespace quillon
