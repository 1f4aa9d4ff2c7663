#include "termmemory/SnapshotTextIndex.h"

#include <unicode/utf8.h>

#include <climits>

#include "base/Text.h"
#include "termmemory/MemorySnapshot.h"
#include "termmemory/SnapshotTextIndexCache.h"
#include "termmemory/T3ShadowReport.h"
#include "termmemory/TermMemoryText.h"

namespace quillon {
namespace {

constexpr std::uint64_t kAlone = 0xFFFFFFFFu;  // second half of the bucket of a one-scalar key

// The scalar at `pos` (-1 when ill-formed), advancing `pos` past it.
UChar32 nextScalar(std::string_view s, std::size_t& pos) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    auto i = static_cast<int32_t>(pos);
    UChar32 c;
    U8_NEXT(p, i, static_cast<int32_t>(std::min<std::size_t>(s.size(), INT32_MAX)), c);
    pos = static_cast<std::size_t>(i);
    return c;
}

std::uint64_t bucket(UChar32 first, std::uint64_t second) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(first)) << 32) | second;
}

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
        for (const auto& form : t.acceptedForms) t.foldedKeys.push_back(keyOf(form));
        protectedTerms_.push_back(std::move(t));
    }

    std::vector<std::string> personal;
    for (const auto& item : snapshot.asrBoostSet)
        if (item.scope.kind != TermMemoryScopeKind::industry) personal.push_back(item.canonical);
    nearPhonetic_ = NearPhoneticCandidates(personal);
}

std::uint32_t SnapshotTextIndex::keyOf(std::string_view form) {
    std::string folded = text::foldCaseAndDiacritics(form);
    if (folded.empty()) return kNoKey;  // nothing is no occurrence
    auto [it, inserted] = keyNumbers_.try_emplace(folded, static_cast<std::uint32_t>(keys_.size()));
    if (!inserted) return it->second;
    std::size_t pos = 0;
    const UChar32 first = nextScalar(folded, pos);
    const std::uint64_t second = pos < folded.size() ? static_cast<std::uint32_t>(nextScalar(folded, pos)) : kAlone;
    byStart_[bucket(first, second)].push_back(it->second);
    keys_.push_back(std::move(folded));
    return it->second;
}

std::vector<char> SnapshotTextIndex::keysPresentIn(std::string_view folded) const {
    std::vector<char> present(keys_.size(), 0);
    if (keys_.empty()) return present;
    const auto markFrom = [&](std::size_t at, std::uint64_t key) {
        const auto it = byStart_.find(key);
        if (it == byStart_.end()) return;
        for (std::uint32_t k : it->second)
            if (!present[k] && folded.compare(at, keys_[k].size(), keys_[k]) == 0) present[k] = 1;
    };
    std::size_t pos = 0;
    while (pos < folded.size()) {
        const std::size_t at = pos;
        const UChar32 first = nextScalar(folded, pos);
        markFrom(at, bucket(first, kAlone));
        if (pos < folded.size()) {
            std::size_t after = pos;
            markFrom(at, bucket(first, static_cast<std::uint32_t>(nextScalar(folded, after))));
        }
    }
    return present;
}

std::shared_ptr<const SnapshotTextIndex> SnapshotTextIndexCache::get(const MemorySnapshot& snapshot) const {
    std::lock_guard lock(mutex_);
    if (!index_) index_ = std::make_shared<const SnapshotTextIndex>(snapshot);
    return index_;
}

}  // namespace quillon
