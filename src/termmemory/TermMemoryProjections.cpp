#include "termmemory/TermMemoryProjections.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bitset>
#include <climits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/Text.h"
#include "termmemory/TermMemoryText.h"

namespace quillon {
namespace {

bool isHotwordCandidate(const std::string& t) {
    const std::size_t length = text::characterCount(t);
    if (length < 2 || length > 20) return false;
    for (const auto& character : text::characters(t))
        if (termtext::startsWithSpaceOrPunctuation(character)) return false;
    return true;
}

// Canonicals of all items first, then their aliases; trimmed, valid, each text once.
std::vector<std::string> pickHotwords(const std::vector<const ASRBoostItem*>& items, std::size_t limit) {
    std::vector<std::string> out;
    if (limit == 0) return out;
    std::unordered_set<std::string> taken;
    const auto consider = [&](const std::string& raw) {
        std::string t = text::trim(raw);
        if (!isHotwordCandidate(t)) return;
        if (!taken.insert(termtext::nfcKey(t)).second) return;
        out.push_back(std::move(t));
    };
    for (const auto* item : items) {
        if (out.size() >= limit) return out;
        consider(item->canonical);
    }
    for (const auto* item : items)
        for (const auto& alias : item->aliases) {
            if (out.size() >= limit) return out;
            consider(alias);
        }
    return out;
}

// The scalar starting at `pos`; -1 for ill-formed bytes. Advances `next` past it.
UChar32 scalarAt(const std::string& s, std::size_t pos, std::size_t& next) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = static_cast<int32_t>(pos);
    UChar32 c;
    U8_NEXT(p, i, static_cast<int32_t>(s.size()), c);
    next = static_cast<std::size_t>(i);
    return c;
}

// Finds wrong forms only where they start and end at user-perceived character edges, so a
// mapping never takes a letter from its combining accent or one person out of a family emoji
// or a flag. The edges are worked out once per text, and only when a byte match is found.
class CharacterEdges {
public:
    explicit CharacterEdges(const std::string& s) : s_(s) {}

    // The first occurrence at or after `from` that is a whole run of characters.
    std::size_t findWhole(const std::string& needle, std::size_t from) {
        for (std::size_t at = s_.find(needle, from); at != std::string::npos; at = s_.find(needle, at + 1))
            if (isEdge(at) && isEdge(at + needle.size())) return at;
        return std::string::npos;
    }

private:
    bool isEdge(std::size_t offset) {
        if (offset == 0 || offset == s_.size()) return true;
        // A byte match in ASCII text next to more ASCII needs no break rules (CR LF aside).
        const auto before = static_cast<unsigned char>(s_[offset - 1]);
        const auto after = static_cast<unsigned char>(s_[offset]);
        if (before < 0x80 && after < 0x80 && !(before == '\r' && after == '\n')) return true;
        // Between two characters that join nothing (Han, most letters, controls) the break
        // rules always break; only marks, joiners, jamo and flags need the whole text.
        if (breaksBetween(offset)) return true;
        if (!edgesKnown_) {
            edges_ = text::characterBoundaries(s_);
            edgesKnown_ = true;
        }
        return std::binary_search(edges_.begin(), edges_.end(), offset);
    }

    bool breaksBetween(std::size_t offset) const {
        const auto* p = reinterpret_cast<const uint8_t*>(s_.data());
        int32_t i = static_cast<int32_t>(offset);
        UChar32 before = 0, after = 0;
        U8_PREV(p, 0, i, before);
        i = static_cast<int32_t>(offset);
        U8_NEXT(p, i, static_cast<int32_t>(s_.size()), after);
        if (before < 0 || after < 0 || (before == '\r' && after == '\n')) return false;
        return joinsNothing(before) && joinsNothing(after);
    }

    static bool joinsNothing(UChar32 c) {
        switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
            case U_GCB_OTHER:
            case U_GCB_CONTROL:
            case U_GCB_CR:
            case U_GCB_LF: return true;
            default: return false;
        }
    }

    const std::string& s_;
    // A flag beside a plain vector rather than an optional one: GCC 12 cannot follow the
    // optional's engaged state through the inlined search and warns of uninitialised use.
    std::vector<std::size_t> edges_;
    bool edgesKnown_ = false;
};

}  // namespace

ASRHotwordProjection MemorySnapshot::asrHotwordProjection(int limit) const {
    const std::size_t effective = static_cast<std::size_t>(std::clamp(limit, 0, ASRHotwordProjection::kMaxLimit));
    ASRHotwordProjection p;
    p.snapshotVersion = version;

    if (selectedIndustryPackIDs) {
        p.enabledPackIDs = *selectedIndustryPackIDs;
    } else {
        std::vector<std::pair<std::string, std::string>> ids;  // key, text
        std::unordered_set<std::string> seen;
        for (const auto& item : asrBoostSet) {
            if (item.scope.kind != TermMemoryScopeKind::industry || !item.scope.id) continue;
            std::string id = text::trim(*item.scope.id);
            if (id.empty()) continue;
            std::string key = termtext::nfcKey(id);
            if (!seen.insert(key).second) continue;
            ids.emplace_back(std::move(key), std::move(id));
        }
        std::sort(ids.begin(), ids.end());
        for (auto& [key, id] : ids) p.enabledPackIDs.push_back(std::move(id));
    }

    std::vector<const ASRBoostItem*> all, personal;
    all.reserve(asrBoostSet.size());
    for (const auto& item : asrBoostSet) {
        all.push_back(&item);
        if (item.scope.kind != TermMemoryScopeKind::industry) personal.push_back(&item);
    }
    p.terms = pickHotwords(all, effective);
    p.personalTerms = pickHotwords(personal, effective);
    return p;
}

T1CorrectionProjection MemorySnapshot::t1CorrectionProjection() const {
    return T1CorrectionProjection::fromSnapshot(*this);
}

// --- T1 ---

// The mappings in NFC, and which of them can start at a given scalar, so that finding the
// mappings present in an utterance is one pass over the text instead of one per mapping.
struct T1CorrectionProjection::Index {
    std::vector<std::string> wrong;      // NFC
    std::vector<std::string> canonical;  // NFC
    std::size_t maxWrongBytes = 0;
    std::bitset<0x10000> bmpStarts;  // quick rejection for the common scalars
    std::unordered_map<UChar32, std::vector<std::uint32_t>> byFirstScalar;

    explicit Index(const std::vector<CorrectionMapItem>& mappings) {
        wrong.reserve(mappings.size());
        canonical.reserve(mappings.size());
        for (std::uint32_t i = 0; i < mappings.size(); ++i) {
            wrong.push_back(termtext::nfcKey(mappings[i].wrong));
            canonical.push_back(termtext::nfcKey(mappings[i].canonical));
            const std::string& w = wrong.back();
            if (w.empty()) continue;  // never matches
            maxWrongBytes = std::max(maxWrongBytes, w.size());
            std::size_t next = 0;
            const UChar32 c = scalarAt(w, 0, next);
            if (c >= 0 && c < 0x10000) bmpStarts.set(static_cast<std::size_t>(c));
            byFirstScalar[c].push_back(i);
        }
    }

    // Marks every mapping after `after` (all when `after` is npos) that occurs in `s`
    // starting within [from, to).
    void mark(const std::string& s, std::size_t from, std::size_t to, std::size_t after,
              std::vector<char>& present) const {
        std::size_t pos = from;
        while (pos < to) {
            std::size_t next = pos;
            const UChar32 c = scalarAt(s, pos, next);
            if (next <= pos) break;
            if (!(c >= 0 && c < 0x10000 && !bmpStarts.test(static_cast<std::size_t>(c)))) {
                auto it = byFirstScalar.find(c);
                if (it != byFirstScalar.end()) {
                    for (std::uint32_t i : it->second) {
                        if (present[i] || (after != std::string::npos && i <= after)) continue;
                        const std::string& w = wrong[i];
                        if (s.compare(pos, w.size(), w) == 0) present[i] = 1;
                    }
                }
            }
            pos = next;
        }
    }
};

T1CorrectionProjection::T1CorrectionProjection() : T1CorrectionProjection(MemorySnapshot::kEmptyVersion, {}) {}

T1CorrectionProjection::T1CorrectionProjection(std::string snapshotVersion, std::vector<CorrectionMapItem> mappings)
    : snapshotVersion_(std::move(snapshotVersion)),
      mappings_(std::move(mappings)),
      index_(std::make_shared<const Index>(mappings_)) {}

T1CorrectionProjection T1CorrectionProjection::fromSnapshot(const MemorySnapshot& snapshot) {
    return T1CorrectionProjection(snapshot.version, snapshot.correctionMap);
}

T1Application applyT1Corrections(const T1CorrectionProjection& projection, std::string_view input) {
    T1Application result;
    const auto& index = *projection.index_;
    const std::size_t count = index.wrong.size();
    if (count == 0 || input.empty()) {
        result.text = std::string(input);
        return result;
    }

    std::string current = termtext::nfcKey(input);
    std::vector<char> present(count, 0);
    index.mark(current, 0, current.size(), std::string::npos, present);

    std::string next;
    std::vector<std::pair<std::size_t, std::size_t>> inserted;  // [begin, end) in `next`
    for (std::size_t i = 0; i < count; ++i) {
        if (!present[i]) continue;
        const std::string& wrong = index.wrong[i];
        const std::string& canonical = index.canonical[i];
        CharacterEdges edges(current);
        std::size_t at = edges.findWhole(wrong, 0);
        if (at == std::string::npos) continue;  // an earlier replacement consumed it

        next.clear();
        next.reserve(current.size() + canonical.size());
        inserted.clear();
        std::size_t copied = 0;
        while (at != std::string::npos) {
            next.append(current, copied, at - copied);
            inserted.emplace_back(next.size(), next.size() + canonical.size());
            next += canonical;
            copied = at + wrong.size();
            at = edges.findWhole(wrong, copied);
        }
        next.append(current, copied, std::string::npos);
        current.swap(next);
        ++result.appliedMappings;
        result.appliedIndices.push_back(i);

        // A later mapping can only newly occur where it overlaps replaced text; look for it
        // in a window around each insertion.
        for (const auto& [begin, end] : inserted) {
            std::size_t from = begin > index.maxWrongBytes ? begin - index.maxWrongBytes : 0;
            while (from > 0 && (static_cast<unsigned char>(current[from]) & 0xC0) == 0x80) --from;
            index.mark(current, from, end, i, present);
        }
    }

    result.text = result.appliedMappings == 0 ? std::string(input) : termtext::nfcKey(current);
    return result;
}

}  // namespace quillon
