#pragma once
// The verdict types of the replacement analyser and the one filter every learned
// wrong/correct pair passes before it may become a term. Pure functions; any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"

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

namespace ReplacementDiffAnalyzer {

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
