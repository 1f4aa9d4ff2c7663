#pragma once
// The replacement analyser: decides whether one hand edit of delivered text is a learnable
// correction, and the one filter every learned wrong/correct pair passes before it may become
// a term. Pure functions of their arguments; any thread. Lengths and offsets count
// user-perceived characters (extended grapheme clusters).
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/JsonFwd.h"

namespace quillon {

// One learnable correction: the form recognition produced and the form the user wanted.
struct ReplacementCandidate {
    std::string wrong;
    std::string correct;

    bool operator==(const ReplacementCandidate&) const = default;
    // {"correct": ..., "wrong": ...}; fromJson throws DecodeError when a key is missing.
    Json toJson() const;
    static ReplacementCandidate fromJson(const Json& j);
};

// Why an edit taught nothing; the raw values are what the diagnostic log shows.
enum class ReplacementSkipReason {
    noChange,
    changeTooLarge,
    pureInsertion,
    pureDeletion,
    formattingOnly,
    mixedNonReplacement,
    noEligibleCandidate,
    multipleEligibleCandidates,
    unverifiedInsertedRange,
};
std::string_view rawValue(ReplacementSkipReason reason);
// Nothing for an unknown raw value.
std::optional<ReplacementSkipReason> replacementSkipReasonFromRaw(std::string_view raw);

// Exactly one of the two is present.
struct ReplacementAnalysis {
    std::optional<ReplacementCandidate> candidate;
    std::optional<ReplacementSkipReason> skippedReason;

    static ReplacementAnalysis accepted(ReplacementCandidate c) { return {std::move(c), std::nullopt}; }
    static ReplacementAnalysis skipped(ReplacementSkipReason r) { return {std::nullopt, r}; }
};

// Half-open range [lower, upper) of character offsets.
struct CharacterRange {
    std::size_t lower = 0;
    std::size_t upper = 0;

    bool overlaps(const CharacterRange& other) const { return lower < other.upper && other.lower < upper; }
    bool operator==(const CharacterRange&) const = default;
};

// One maximal run of non-equal alignment steps; the ranges index the whole old and new texts.
struct ReplacementEditHunk {
    CharacterRange oldRange;
    CharacterRange newRange;
    std::string deleted;
    std::string inserted;

    bool operator==(const ReplacementEditHunk&) const = default;
};

namespace ReplacementDiffAnalyzer {

// One step of the character alignment of two texts.
struct EditOperation {
    enum class Kind { equal, deletion, insertion };
    Kind kind;
    std::string character;

    bool operator==(const EditOperation&) const = default;
};

// Known terms, person names and project names; callers without names pass empty sets.
using TermSet = std::set<std::string>;

// One edit of delivered text: a single learnable candidate, or why nothing is learned.
// `baseline` is the field value right after delivery (blank falls back to `delivered`),
// `observed` the value the user left.
ReplacementAnalysis analyze(std::string_view delivered, std::string_view baseline, std::string_view observed,
                            const TermSet& knownTerms, const TermSet& personNames, const TermSet& projectNames);

// Zero-width space, byte-order mark and object-replacement character removed, then trimmed.
std::string normalize(std::string_view s);

// Longest-common-subsequence alignment of two character sequences; on ties a deletion
// comes before an insertion. Callers keep both sides at 160 characters or fewer.
std::vector<EditOperation> align(const std::vector<std::string>& oldChars, const std::vector<std::string>& newChars);

// Whether `wrong` -> `correct` looks like a misrecognition rather than a rewrite. `loose`
// admits different spellings (similar length, or Chinese words close in toneless pinyin).
bool isPlausibleReplacement(std::string_view wrong, std::string_view correct, bool loose);
// Lower-cased, only ASCII letters and digits kept.
std::string asciiFolded(std::string_view s);
// Toneless pinyin (any script transliterated to Latin), lower-case letters only.
std::string phoneticKey(std::string_view s);
// Edit distance between the characters of two texts.
std::size_t levenshteinDistance(std::string_view a, std::string_view b);

// White space, line breaks and the 31 edge punctuation marks, removed at both ends.
std::string trimmedAtEdges(std::string_view s);
// True for one of the 31 edge punctuation scalars.
bool isEdgePunctuation(char32_t scalar);

// A user-perceived character all of whose scalars are CJK unified ideographs (base block or
// extension A).
bool isCJKCharacter(std::string_view character);
// A user-perceived character that is a single ASCII letter.
bool isASCIILetter(std::string_view character);
bool containsASCIILetter(std::string_view s);
// True when some scalar has a Unicode numeric type (digits, Chinese numerals such as 三, ...).
bool containsNumericScalar(std::string_view s);

// The filter of every learned pair: no punctuation-only text, credentials, contact details,
// account numbers, mere changes of numerals or phrases of the wrong shape.
bool isLearnableTerm(std::string_view wrong, std::string_view correct);
// Keys, passwords, codes, URLs, mail addresses, phone/identity numbers and long tokens.
bool looksSensitive(std::string_view s);
// "三点" vs "3点", "一百" vs "100": the same amount or time written differently.
bool isNumericEquivalent(std::string_view a, std::string_view b);

}  // namespace ReplacementDiffAnalyzer

// The last `n` user-perceived characters (the whole text when it is shorter).
std::string lastCharacters(std::string_view s, std::size_t n);

}  // namespace quillon
