#pragma once
// The four ways the replacement analyser reads one replaced span of an edit as a term: a known
// term covering it, a Latin product token, a person's name after a context word, and a project
// name after an introducing phrase. Internal to the analyser; pure functions, any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "termmemory/ReplacementDiffAnalyzer.h"

namespace quillon::replacement {

// A text as its user-perceived characters, each in NFC so that equal bytes mean canonically
// equal characters.
using Characters = std::vector<std::string>;

Characters charactersOf(std::string_view s);
std::string joined(const Characters& chars, std::size_t begin, std::size_t end);
// Every start of `needle` in `text`, overlapping starts included, ascending.
std::vector<std::size_t> occurrences(const Characters& text, const Characters& needle);

// The caller's three sets and the built-in protected terms, as one set of known terms.
class KnownTerms {
public:
    KnownTerms(const ReplacementDiffAnalyzer::TermSet& terms, const ReplacementDiffAnalyzer::TermSet& people,
               const ReplacementDiffAnalyzer::TermSet& projects);

    // An exact (canonically equal) match of one known term.
    bool contains(std::string_view s) const;
    // The non-empty terms made only of CJK characters, longest first.
    const std::vector<Characters>& cjkTermsLongestFirst() const { return cjkTerms_; }

private:
    ReplacementDiffAnalyzer::TermSet nfcTerms_;
    std::vector<Characters> cjkTerms_;
};

// One replacement hunk seen inside the two whole texts.
struct HunkView {
    const Characters& oldText;
    const Characters& newText;
    const ReplacementEditHunk& hunk;
};

// The first CJK known term (longest first) whose occurrence in the new text covers the hunk and
// whose old window of the same length is learnable against it.
std::optional<ReplacementCandidate> knownTermCandidate(const HunkView& view, const KnownTerms& known);
// The hunk widened to whole ASCII tokens, when the new token is known or looks like a
// mixed-case product name.
std::optional<ReplacementCandidate> latinTokenCandidate(const HunkView& view, const KnownTerms& known);
// A name of two to four characters after a person-context word ("请联系", "问", ...).
std::optional<ReplacementCandidate> personNameCandidate(const HunkView& view);
// A name of two to six characters after a name-introducing phrase ("项目叫", "名为", ...).
std::optional<ReplacementCandidate> projectNameCandidate(const HunkView& view);

}  // namespace quillon::replacement
