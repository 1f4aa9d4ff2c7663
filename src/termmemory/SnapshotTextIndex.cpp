/*
 * Prepares a snapshot's terms for searching. The rewrite-context and protection forms register
 * their folded keys in one shared set, so a single pass over an utterance answers for both, while
 * the near-phonetic candidates are built separately from canonicals. The cache builds the index on
 * the first get and then hands out the same one.
 */
#include "termmemory/SnapshotTextIndex.h"

#include "base/Text.h"
#include "termmemory/MemorySnapshot.h"
#include "termmemory/SnapshotTextIndexCache.h"
#include "termmemory/T3ShadowReport.h"
#include "termmemory/TermMemoryText.h"

namespace quillon {
namespace {

std::vector<std::string> canonicalThenAliases(const ASRBoostItem& item) {
    std::vector<std::string> forms;
    forms.reserve(item.aliases.size() + 1);
    forms.push_back(item.canonical);
    forms.insert(forms.end(), item.aliases.begin(), item.aliases.end());
    return forms;
}

}  // namespace

SnapshotTextIndex::SnapshotTextIndex(const MemorySnapshot& snapshot) {
    rewriteForms_.reserve(snapshot.rewriteContext.size());
    for (const auto& item : snapshot.rewriteContext) {
        auto& forms = rewriteForms_.emplace_back();
        for (const auto& form : canonicalThenAliases(item)) {
            RewriteForm f;
            f.foldedKey = keyOf(form);
            f.text = text::trim(form);
            f.seenKey = termtext::nfcKey(f.text);
            f.length = text::characterCount(f.text);
            forms.push_back(std::move(f));
        }
    }

    protectedTerms_.reserve(snapshot.protectionManifest.size());
    for (const auto& item : snapshot.protectionManifest) {
        ProtectedTerm t;
        t.canonical = item.canonical;
        t.acceptedForms = normalizedUniqueStrings(canonicalThenAliases(item));
        // Keeps foldedKeys parallel to acceptedForms: the key at a position belongs to the form at
        // that position.
        for (const auto& form : t.acceptedForms) t.foldedKeys.push_back(keyOf(form));
        protectedTerms_.push_back(std::move(t));
    }

    std::vector<std::string> personal;
    // Only canonicals are collected here; aliases of boost items take no part in near-phonetic
    // matching.
    for (const auto& item : snapshot.asrBoostSet)
        if (item.scope.kind != TermMemoryScopeKind::industry) personal.push_back(item.canonical);
    nearPhonetic_ = NearPhoneticCandidates(personal);
}

std::uint32_t SnapshotTextIndex::keyOf(std::string_view form) {
    return keys_.add(text::foldCaseAndDiacritics(form));
}

std::shared_ptr<const SnapshotTextIndex> SnapshotTextIndexCache::get(const MemorySnapshot& snapshot) const {
    // Held while the index is built, so concurrent first callers wait and share one result. The
    // mutex is not recursive, so the constructor must not call get on the same snapshot.
    std::lock_guard lock(mutex_);
    if (!index_) index_ = std::make_shared<const SnapshotTextIndex>(snapshot);
    return index_;
}

}  // namespace quillon
