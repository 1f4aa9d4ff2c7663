#pragma once
// A snapshot's term forms folded once for searches that ignore case and diacritics: the
// rewrite-context forms, the protected terms of the shadow check and the near-phonetic
// candidates, with an index that finds every form present in an utterance in one pass.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "termmemory/NearPhoneticMatcher.h"
#include "termmemory/TextKeySet.h"

namespace quillon {

struct MemorySnapshot;

class SnapshotTextIndex {
public:
    static constexpr std::uint32_t kNoKey = TextKeySet::kNoKey;

    // One form of a rewrite-context item as the literal phase uses it.
    struct RewriteForm {
        std::uint32_t foldedKey = kNoKey;  // key of the form as stored; kNoKey when it folds to nothing
        std::string text;                  // trimmed
        std::string seenKey;               // NFC of `text`
        std::size_t length = 0;            // characters of `text`
    };
    // A protection-manifest item: its accepted forms (canonical, then aliases; trimmed, empty
    // and repeated ones dropped) and their keys.
    struct ProtectedTerm {
        std::string canonical;
        std::vector<std::string> acceptedForms;
        std::vector<std::uint32_t> foldedKeys;
    };

    explicit SnapshotTextIndex(const MemorySnapshot& snapshot);

    // Per rewrite-context item, in snapshot order: canonical first, then the aliases.
    const std::vector<std::vector<RewriteForm>>& rewriteForms() const { return rewriteForms_; }
    const std::vector<ProtectedTerm>& protectedTerms() const { return protectedTerms_; }
    // Canonicals of the boost items outside industry scopes, in boost-set order.
    const NearPhoneticCandidates& nearPhoneticCandidates() const { return nearPhonetic_; }

    // Which folded keys occur in `folded` (a text folded by text::FoldedText), by key number.
    std::vector<char> keysPresentIn(std::string_view folded) const { return keys_.presentIn(folded); }

private:
    std::uint32_t keyOf(std::string_view form);

    std::vector<std::vector<RewriteForm>> rewriteForms_;
    std::vector<ProtectedTerm> protectedTerms_;
    NearPhoneticCandidates nearPhonetic_;

    TextKeySet keys_;  // the distinct folded forms
};

}  // namespace quillon
