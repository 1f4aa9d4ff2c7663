/*
 * Chooses the memory terms to send along with an utterance, under one budget of terms and one of
 * characters. The literal pass runs first, and the near-phonetic pass follows only if term budget
 * is left. Both write through the same Selection, so the keys seen and characters spent by the
 * first also bind the second.
 */
#include "termmemory/RewriteContextProjection.h"

#include <algorithm>
#include <unordered_set>

#include "base/Text.h"
#include "termmemory/MemorySnapshot.h"
#include "termmemory/SnapshotTextIndex.h"

namespace quillon {
namespace {

struct Selection {
    RewriteContextProjection& projection;
    std::size_t termBudget;
    std::size_t characterBudget;
    std::unordered_set<std::string> seen;  // NFC keys of the texts taken or passed over
    std::size_t charactersUsed = 0;

    bool fits(std::size_t length) const { return charactersUsed + length <= characterBudget; }
    std::size_t taken() const { return projection.terms.size() + projection.nearPhoneticTerms.size(); }
};

// Every form of every item, canonical before aliases, that occurs in the utterance. Returns
// false once the term budget is spent.
bool selectLiteral(Selection& s, const SnapshotTextIndex& index, const std::vector<char>& present) {
    // Forms are taken in snapshot order, so earlier items win when a budget runs short.
    for (const auto& forms : index.rewriteForms())
        for (const auto& form : forms) {
            // The kNoKey test must come first, because that value is no index into `present`.
            if (form.foldedKey == SnapshotTextIndex::kNoKey || !present[form.foldedKey]) continue;
            if (form.text.empty() || form.length > RewriteContextProjection::kMaxLiteralCharacters) continue;
            if (!s.seen.insert(form.seenKey).second) continue;  // a form over budget stays seen
            // Skips rather than stops, since a shorter form may still fit: with 1990 of 2000
            // characters used, 12 more are refused but a later 10 are taken.
            if (!s.fits(form.length)) continue;
            s.projection.terms.push_back(form.text);
            s.charactersUsed += form.length;
            if (s.projection.terms.size() >= s.termBudget) return false;
        }
    return true;
}

void selectNearPhonetic(Selection& s, const SnapshotTextIndex& index, const text::FoldedText& utterance) {
    // Cannot wrap: this runs only after selectLiteral returned true, which means fewer terms than
    // the budget. With a budget of 50 and 45 literal terms, min(5, 8) gives 5.
    const std::size_t remaining =
        std::min(s.termBudget - s.projection.terms.size(), RewriteContextProjection::kMaxNearPhoneticTerms);
    const auto matches = index.nearPhoneticCandidates().fuzzyContains(utterance, s.seen, remaining);
    for (const auto* m : matches) {
        if (!s.fits(m->length)) continue;
        s.projection.nearPhoneticTerms.push_back(m->text);
        s.seen.insert(m->key);
        s.charactersUsed += m->length;
        if (s.taken() >= s.termBudget ||
            s.projection.nearPhoneticTerms.size() >= RewriteContextProjection::kMaxNearPhoneticTerms)
            break;
    }
}

}  // namespace

RewriteContextProjection MemorySnapshot::rewriteContextFor(std::string_view utterance, int maxTerms,
                                                           int maxCharacters) const {
    return rewriteContextFor(text::FoldedText(utterance), maxTerms, maxCharacters);
}

RewriteContextProjection MemorySnapshot::rewriteContextFor(const text::FoldedText& folded, int maxTerms,
                                                           int maxCharacters) const {
    RewriteContextProjection projection;
    projection.snapshotVersion = version;
    // Also protects the casts below, where a negative limit would turn into a huge budget. The
    // empty result still carries the snapshot version.
    if (maxTerms <= 0 || maxCharacters < 1) return projection;

    Selection s{projection,
                static_cast<std::size_t>(std::min(maxTerms, RewriteContextProjection::kMaxTerms)),
                static_cast<std::size_t>(std::min(maxCharacters, RewriteContextProjection::kMaxCharacters)),
                {}};
    // Holding the shared_ptr keeps the forms alive through both passes, even if the cache drops
    // its own reference.
    const auto index = textIndex.get(*this);
    if (selectLiteral(s, *index, index->keysPresentIn(folded.folded()))) selectNearPhonetic(s, *index, folded);
    projection.literalCount = projection.terms.size();
    projection.nearPhoneticCount = projection.nearPhoneticTerms.size();
    return projection;
}

}  // namespace quillon
