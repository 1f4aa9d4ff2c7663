#pragma once
// The observe-only check after the model polished a dictation: did it keep the protected
// terms, the facts (dates, times, amounts, numbers) and the semantic anchors of its source
// text? Counts only; the delivered text never depends on it. Any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "termmemory/T3SemanticAnchorCatalog.h"

namespace quillon {

struct MemorySnapshot;
namespace text {
class FoldedText;
}

struct T3ProtectedTermExpectation {
    std::string canonical;
    std::vector<std::string> acceptedForms;

    bool operator==(const T3ProtectedTermExpectation&) const = default;
};

// Each text trimmed, empty ones dropped, later repeats (canonically equal) dropped; first-seen order.
std::vector<std::string> normalizedUniqueStrings(const std::vector<std::string>& texts);

struct T3ShadowReport {
    static constexpr std::size_t kMaxProtectedTerms = 50;
    static constexpr std::size_t kMaxSourceFacts = 50;

    std::string snapshotVersion;
    std::size_t protectedTermCount = 0;
    std::size_t missingProtectedTermCount = 0;
    std::size_t sourceFactCount = 0;
    std::size_t missingFactCount = 0;
    std::size_t addedFactCount = 0;
    std::size_t sourceSemanticAnchorCount = 0;
    std::size_t missingSemanticAnchorCount = 0;
    std::size_t addedSemanticAnchorCount = 0;

    bool operator==(const T3ShadowReport&) const = default;

    // True when nothing is missing or added ("PASS"; otherwise "SOFT_RISK").
    bool passes() const;

    // Dates, times, percentages, amounts and long numbers (each match over UTF-16 positions
    // that no earlier pattern claimed), then the time words; distinct, sorted ascending.
    static std::vector<std::string> factStrings(std::string_view text);

    // The protection-manifest items of which some accepted form occurs in the source text,
    // ignoring case and diacritics; the first `limit` in snapshot order.
    static std::vector<T3ProtectedTermExpectation> protectedTermExpectations(const MemorySnapshot& snapshot,
                                                                             std::string_view sourceText,
                                                                             std::size_t limit = kMaxProtectedTerms);
    static std::vector<T3ProtectedTermExpectation> protectedTermExpectations(const MemorySnapshot& snapshot,
                                                                             const text::FoldedText& sourceText,
                                                                             std::size_t limit = kMaxProtectedTerms);

    static T3ShadowReport evaluate(std::string snapshotVersion,
                                   const std::vector<T3ProtectedTermExpectation>& protectedTerms,
                                   const std::vector<std::string>& sourceFacts,
                                   const std::vector<T3SemanticAnchorExpectation>& sourceAnchors,
                                   std::string_view output);
};

}  // namespace quillon
