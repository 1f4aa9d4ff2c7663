#include "termmemory/MemorySnapshotCompiler.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "base/KeyedStringHash.h"
#include "base/Text.h"
#include "termmemory/TermMemoryText.h"

namespace quillon::MemorySnapshotCompiler {
namespace {

// A form with its comparison key (trimmed text and its NFC form).
struct Form {
    std::string key;
    std::string text;
};

// A term with the keys it is compared by, so that no comparison normalises again.
struct Work {
    CompiledTerm term;
    std::string canonicalKey;
    int score = 0;                // term.priorityScore(), kept for sorting
    std::uint64_t keyPrefix = 0;  // the first 8 bytes of canonicalKey, big-endian
    std::vector<Form> aliases;
    std::vector<Form> wrongForms;
};

// Trims, drops empty forms and those equal to `excludedKey`, keeps the first of equal
// forms, sorts ascending.
std::vector<Form> normalize(std::vector<Form> forms, const std::string* excludedKey) {
    std::vector<Form> out;
    if (forms.empty()) return out;
    out.reserve(forms.size());
    // Terms have a handful of forms at most, merged groups a few more: a scan of the kept
    // ones beats hashing until the list grows long.
    constexpr std::size_t kScanLimit = 16;
    std::unordered_set<std::string_view> seen;  // keys of `out`, which the reservation keeps in place
    for (auto& f : forms) {
        if (f.key.empty()) continue;
        if (excludedKey && f.key == *excludedKey) continue;
        if (forms.size() <= kScanLimit) {
            if (std::any_of(out.begin(), out.end(), [&](const Form& o) { return o.key == f.key; })) continue;
            out.push_back(std::move(f));
        } else {
            if (seen.count(f.key)) continue;
            out.push_back(std::move(f));
            seen.insert(out.back().key);
        }
    }
    std::sort(out.begin(), out.end(), [](const Form& a, const Form& b) { return a.key < b.key; });
    return out;
}

std::vector<Form> formsOf(const std::vector<std::string>& raw) {
    std::vector<Form> out;
    out.reserve(raw.size());
    for (const auto& r : raw) {
        std::string t = text::trim(r);
        std::string k = termtext::nfcKey(t);
        out.push_back({std::move(k), std::move(t)});
    }
    return out;
}

std::vector<std::string> textsOf(const std::vector<Form>& forms) {
    std::vector<std::string> out;
    out.reserve(forms.size());
    for (const auto& f : forms) out.push_back(f.text);
    return out;
}

bool isLive(const TermMemoryEntry& e) {
    if (e.sync && e.sync->deleted) return false;
    if (e.userOverride == TermMemoryUserOverride::disabled) return false;
    return e.status == TermMemoryStatus::provisional || e.status == TermMemoryStatus::active ||
           e.status == TermMemoryStatus::pinned;
}

// Eight bytes of `key` from `offset` on, big-endian and padded with zeros: unequal values
// order as the texts do.
std::uint64_t prefixOf(const std::string& key, std::size_t offset = 0) {
    std::uint64_t p = 0;
    for (std::size_t i = offset; i < offset + 8; ++i)
        p = (p << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    return p;
}

bool workPrecedes(const Work& a, const Work& b) {
    if (a.score != b.score) return a.score < b.score;
    if (a.term.evidenceCount != b.term.evidenceCount) return a.term.evidenceCount > b.term.evidenceCount;
    if (a.term.lastUsedAt != b.term.lastUsedAt) {
        if (!a.term.lastUsedAt) return false;  // no date counts as the most distant past
        if (!b.term.lastUsedAt) return true;
        return *a.term.lastUsedAt > *b.term.lastUsedAt;
    }
    if (a.keyPrefix != b.keyPrefix) return a.keyPrefix < b.keyPrefix;
    if (const int c = a.canonicalKey.compare(b.canonicalKey); c != 0) return c < 0;
    // Upper-case hexadecimal text orders exactly as the 128-bit value does.
    return a.term.id < b.term.id;
}

void fillWork(Work& w, const TermMemoryEntry& e) {
    w.term.canonical = text::trim(e.canonical);
    w.canonicalKey = termtext::nfcKey(w.term.canonical);
    w.aliases = normalize(formsOf(e.aliases), &w.canonicalKey);
    w.wrongForms = normalize(formsOf(e.wrongForms), &w.canonicalKey);
    w.term.scope = e.scope;
    w.term.kind = e.kind;
    w.term.status = e.status;
    w.term.source = e.source;
    w.term.userOverride = e.userOverride;
    w.term.evidenceCount = std::max<std::int64_t>(e.evidenceCount, 0);
    w.term.lastUsedAt = e.lastUsedAt;
    w.term.policies = e.policies;
    w.term.id = e.id;
    w.score = w.term.priorityScore();
    w.keyPrefix = prefixOf(w.canonicalKey);
}

// Merges a group of terms sharing one canonical; `members` is sorted, the first is primary.
Work mergeGroup(std::vector<Work>& members) {
    Work merged = std::move(members.front());
    if (members.size() == 1) {
        merged.term.policies.normalize = merged.term.policies.normalize && !merged.wrongForms.empty();
        return merged;
    }
    std::vector<Form> aliases = std::move(merged.aliases);
    std::vector<Form> wrongForms = std::move(merged.wrongForms);
    bool normalizeAny = merged.term.policies.normalize;
    for (std::size_t i = 1; i < members.size(); ++i) {
        Work& m = members[i];
        for (auto& f : m.aliases) aliases.push_back(std::move(f));
        for (auto& f : m.wrongForms) wrongForms.push_back(std::move(f));
        merged.term.evidenceCount = std::max(merged.term.evidenceCount, m.term.evidenceCount);
        if (m.term.lastUsedAt && (!merged.term.lastUsedAt || *m.term.lastUsedAt > *merged.term.lastUsedAt))
            merged.term.lastUsedAt = m.term.lastUsedAt;
        merged.term.policies.asrBoost = merged.term.policies.asrBoost || m.term.policies.asrBoost;
        merged.term.policies.protect = merged.term.policies.protect || m.term.policies.protect;
        merged.term.policies.t3ShadowCheck = merged.term.policies.t3ShadowCheck || m.term.policies.t3ShadowCheck;
        normalizeAny = normalizeAny || m.term.policies.normalize;
    }
    merged.aliases = normalize(std::move(aliases), &merged.canonicalKey);
    merged.wrongForms = normalize(std::move(wrongForms), &merged.canonicalKey);
    merged.term.policies.normalize = normalizeAny && !merged.wrongForms.empty();
    return merged;
}

ASRBoostItem itemOf(const Work& w) {
    return ASRBoostItem{w.term.canonical, textsOf(w.aliases), w.term.scope, w.term.kind};
}

}  // namespace

int CompiledTerm::priorityScore() const {
    int score = 0;
    switch (status) {
        case TermMemoryStatus::pinned: score += 0; break;
        case TermMemoryStatus::active: score += 10; break;
        case TermMemoryStatus::provisional: score += 20; break;
        default: score += 90; break;
    }
    score += userOverride == TermMemoryUserOverride::enabled ? 0 : 10;
    switch (source) {
        case TermMemorySource::explicitUser:
        case TermMemorySource::legacyUser: score += 0; break;
        case TermMemorySource::observedCorrection: score += 1; break;
        case TermMemorySource::imported: score += 2; break;
        case TermMemorySource::presetPack: score += 3; break;
        case TermMemorySource::legacyAuto: score += 4; break;
    }
    return score;
}

bool precedes(const CompiledTerm& a, const CompiledTerm& b) {
    Work wa, wb;
    wa.term = a;
    wb.term = b;
    wa.canonicalKey = termtext::nfcKey(a.canonical);
    wb.canonicalKey = termtext::nfcKey(b.canonical);
    wa.score = a.priorityScore();
    wb.score = b.priorityScore();
    wa.keyPrefix = prefixOf(wa.canonicalKey);
    wb.keyPrefix = prefixOf(wb.canonicalKey);
    return workPrecedes(wa, wb);
}

std::vector<std::string> normalizedForms(const std::vector<std::string>& forms) {
    return textsOf(normalize(formsOf(forms), nullptr));
}

namespace {

// 64-bit FNV-1a, fed piece by piece so the version needs no copy of the fingerprint text.
struct Fnv1a64 {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    void operator()(std::string_view bytes) {
        for (unsigned char c : bytes) {
            hash ^= c;
            hash *= 0x100000001b3ULL;
        }
    }
    std::string hex() const {
        char buffer[17];
        std::snprintf(buffer, sizeof buffer, "%016" PRIx64, hash);
        return buffer;
    }
};

// Emits the fingerprint text in pieces: header lines, then one line per item of each list.
template <typename Sink>
void emitFingerprint(const MemorySnapshot& s, Sink& sink) {
    sink("schema=" + std::to_string(s.schemaVersion) + "\nrevision=" + std::to_string(s.documentRevision) +
         "\nconflicts=" + std::to_string(s.conflictedWrongFormCount));
    const auto scopeKey = [&](const TermMemoryScope& scope) {
        sink(rawValue(scope.kind));
        sink(":");
        if (scope.id) sink(*scope.id);
    };
    const auto itemLine = [&](std::string_view tag, const ASRBoostItem& item) {
        sink("\n");
        sink(tag);
        sink("|");
        sink(item.canonical);
        sink("|");
        for (std::size_t i = 0; i < item.aliases.size(); ++i) {
            if (i) sink(",");
            sink(item.aliases[i]);
        }
        sink("|");
        scopeKey(item.scope);
        sink("|");
        sink(rawValue(item.kind));
    };
    for (const auto& item : s.asrBoostSet) itemLine("asr", item);
    for (const auto& m : s.correctionMap) {
        sink("\nt1|");
        sink(m.wrong);
        sink("|");
        sink(m.canonical);
        sink("|");
        scopeKey(m.scope);
    }
    for (const auto& item : s.rewriteContext) itemLine("t2", item);
    for (const auto& item : s.protectionManifest) itemLine("t3", item);
}

}  // namespace

std::string fnv1a64Hex(std::string_view bytes) {
    Fnv1a64 h;
    h(bytes);
    return h.hex();
}

std::string fingerprintText(const MemorySnapshot& s) {
    std::string out;
    auto sink = [&](std::string_view piece) { out += piece; };
    emitFingerprint(s, sink);
    return out;
}

std::string versionText(const MemorySnapshot& s) {
    Fnv1a64 h;
    emitFingerprint(s, h);
    return "memory-v" + std::to_string(s.schemaVersion) + "-r" + std::to_string(s.documentRevision) + "-" + h.hex();
}

namespace {

MemorySnapshot compileValid(const TermMemoryDocument& document) {
    // Live terms, built in place; the reservation keeps them there, so keys may point into them.
    std::vector<Work> works;
    works.reserve(document.terms.size());
    for (const auto& entry : document.terms) {
        if (!isLive(entry)) continue;
        Work& w = works.emplace_back();
        fillWork(w, entry);
        if (w.canonicalKey.empty()) works.pop_back();  // validation refuses these; kept as a guard
    }

    // Group by canonical: the groups in order of first appearance, members chained. The keys are
    // the words' own text, imported lists among them, hence the keyed hash.
    constexpr std::uint32_t kNone = UINT32_MAX;
    std::unordered_map<std::string_view, std::uint32_t, KeyedStringHash> groupOf;
    groupOf.reserve(works.size());
    std::vector<std::uint32_t> head, tail, next(works.size(), kNone);
    for (std::uint32_t i = 0; i < works.size(); ++i) {
        auto [it, inserted] = groupOf.try_emplace(works[i].canonicalKey, static_cast<std::uint32_t>(head.size()));
        if (inserted) {
            head.push_back(i);
            tail.push_back(i);
        } else {
            next[tail[it->second]] = i;
            tail[it->second] = i;
        }
    }

    // Each group's merged term takes the place of its first member. The members of larger
    // groups are moved out of `works` for merging, which leaves keys of `groupOf` dangling;
    // it is not used after this point.
    std::vector<const Work*> merged;
    merged.reserve(head.size());
    std::vector<Work> members;
    for (std::uint32_t first : head) {
        Work& slot = works[first];
        if (next[first] == kNone) {
            slot.term.policies.normalize = slot.term.policies.normalize && !slot.wrongForms.empty();
        } else {
            members.clear();
            for (std::uint32_t i = first; i != kNone; i = next[i]) members.push_back(std::move(works[i]));
            std::sort(members.begin(), members.end(), workPrecedes);
            slot = mergeGroup(members);
        }
        merged.push_back(&slot);
    }
    // Sorted by copies of the leading keys, so that most comparisons touch only this array
    // rather than the terms; the full comparison breaks the remaining ties.
    struct SortKey {
        int score;
        std::int64_t evidenceCount;
        std::optional<Date> lastUsedAt;
        std::uint64_t keyPrefix;
        std::uint64_t keyPrefix2;  // the next eight bytes: pack terms often share the first
        std::uint32_t index;
        TermMemoryPolicies policies;  // read in sorted order below without visiting the term
    };
    std::vector<SortKey> keys;
    keys.reserve(merged.size());
    for (std::uint32_t i = 0; i < merged.size(); ++i) {
        const Work& w = *merged[i];
        keys.push_back({w.score, w.term.evidenceCount, w.term.lastUsedAt, w.keyPrefix, prefixOf(w.canonicalKey, 8), i,
                        w.term.policies});
    }
    std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
        if (a.score != b.score) return a.score < b.score;
        if (a.evidenceCount != b.evidenceCount) return a.evidenceCount > b.evidenceCount;
        if (a.lastUsedAt != b.lastUsedAt) return workPrecedes(*merged[a.index], *merged[b.index]);
        if (a.keyPrefix != b.keyPrefix) return a.keyPrefix < b.keyPrefix;
        if (a.keyPrefix2 != b.keyPrefix2) return a.keyPrefix2 < b.keyPrefix2;
        return workPrecedes(*merged[a.index], *merged[b.index]);
    });

    MemorySnapshot s;
    s.schemaVersion = document.schemaVersion;
    s.documentRevision = document.revision;
    s.selectedIndustryPackIDs = document.selectedIndustryPackIDs;

    // Correction map: a wrong form maps only when exactly one term claims it and it is not
    // itself some term's canonical; anything else would make T1 guess.
    struct Claim {
        std::size_t claimants = 0;
        const Work* term = nullptr;
        const Form* form = nullptr;
        bool isCanonical = false;
    };
    // Keys point into the merged terms, which no longer change (the grouping keys are stale by now).
    std::unordered_map<std::string_view, Claim> claims;
    std::vector<std::string_view> claimOrder;
    for (const SortKey& k : keys) {
        if (!k.policies.normalize) continue;
        const Work& w = *merged[k.index];
        for (const auto& f : w.wrongForms) {
            if (f.key == w.canonicalKey) continue;
            auto [it, inserted] = claims.try_emplace(f.key);
            if (inserted) claimOrder.push_back(f.key);
            if (++it->second.claimants == 1) {
                it->second.term = &w;
                it->second.form = &f;
            }
        }
    }
    // Marking the claimed forms that are canonicals looks up every canonical in the few
    // claims, rather than building a set of all canonicals.
    if (!claims.empty())
        for (const Work* w : merged)
            if (auto it = claims.find(w->canonicalKey); it != claims.end()) it->second.isCanonical = true;
    struct Mapping {
        std::size_t length;
        std::string_view wrongKey;
        std::string_view canonicalKey;
        CorrectionMapItem item;
    };
    std::vector<Mapping> mappings;
    mappings.reserve(claimOrder.size());
    for (std::string_view key : claimOrder) {
        const Claim& c = claims.at(key);
        if (c.claimants != 1 || c.isCanonical) {
            ++s.conflictedWrongFormCount;
            continue;
        }
        mappings.push_back({text::characterCount(c.form->text), c.form->key, c.term->canonicalKey,
                            CorrectionMapItem{c.form->text, c.term->term.canonical, c.term->term.scope}});
    }
    std::vector<std::uint32_t> mapOrder(mappings.size());
    for (std::uint32_t i = 0; i < mapOrder.size(); ++i) mapOrder[i] = i;
    std::sort(mapOrder.begin(), mapOrder.end(), [&](std::uint32_t ia, std::uint32_t ib) {
        const Mapping& a = mappings[ia];
        const Mapping& b = mappings[ib];
        if (a.length != b.length) return a.length > b.length;
        if (a.wrongKey != b.wrongKey) return a.wrongKey < b.wrongKey;
        return a.canonicalKey < b.canonicalKey;
    });
    s.correctionMap.reserve(mappings.size());
    for (std::uint32_t i : mapOrder) s.correctionMap.push_back(std::move(mappings[i].item));

    s.asrBoostSet.reserve(merged.size());
    s.rewriteContext.reserve(merged.size());
    s.protectionManifest.reserve(merged.size());
    constexpr std::size_t kPrefetchAhead = 4;  // the terms are visited out of memory order
    for (std::size_t j = 0; j < keys.size(); ++j) {
        if (j + kPrefetchAhead < keys.size()) __builtin_prefetch(merged[keys[j + kPrefetchAhead].index]);
        const Work& w = *merged[keys[j].index];
        const TermMemoryPolicies& p = keys[j].policies;
        if (p.asrBoost) s.asrBoostSet.push_back(itemOf(w));
        if (p.protect) s.rewriteContext.push_back(itemOf(w));
        if (p.t3ShadowCheck) s.protectionManifest.push_back(itemOf(w));
    }

    s.version = versionText(s);
    return s;
}

}  // namespace

TermMemoryResult<MemorySnapshot> compile(const TermMemoryDocument& document) {
    if (auto error = document.validate()) return *error;
    return compileValid(document);
}

TermMemoryResult<std::shared_ptr<const MemorySnapshot>> compileShared(const TermMemoryDocument& document) {
    auto compiled = compile(document);
    if (!compiled) return compiled.error();
    return std::shared_ptr<const MemorySnapshot>(std::make_shared<MemorySnapshot>(std::move(compiled).value()));
}

std::shared_ptr<const MemorySnapshot> compileValidatedShared(const TermMemoryDocument& document) {
    return std::make_shared<const MemorySnapshot>(compileValid(document));
}

}  // namespace quillon::MemorySnapshotCompiler
