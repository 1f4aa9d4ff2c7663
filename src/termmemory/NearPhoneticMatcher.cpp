#include "termmemory/NearPhoneticMatcher.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <optional>

#include "base/EditDistance.h"
#include "base/Text.h"
#include "termmemory/TermMemoryText.h"

namespace quillon {
namespace {

constexpr std::size_t kMaxKeyLetters = 11;
constexpr int kLengthShift = 56;
// No reading of a single ideograph comes near 11 letters (the longest are 6); a longer key is
// kept apart as one that matches nothing.
constexpr std::uint64_t kOverlong = std::uint64_t{15} << kLengthShift;

struct Letters {
    std::array<char, kMaxKeyLetters> letters{};
    std::size_t size = 0;
    std::string_view view() const { return {letters.data(), size}; }
};

LatinKey encode(std::string_view letters) {
    if (letters.size() > kMaxKeyLetters) return kOverlong;
    std::uint64_t key = std::uint64_t{letters.size()} << kLengthShift;
    for (std::size_t i = 0; i < letters.size(); ++i) key |= std::uint64_t(letters[i] - 'a' + 1) << (5 * i);
    return key;
}

bool isOverlong(LatinKey key) {
    return key == kOverlong;
}

Letters decode(LatinKey key) {
    Letters out;
    out.size = std::min<std::size_t>(key >> kLengthShift, kMaxKeyLetters);
    for (std::size_t i = 0; i < out.size; ++i) out.letters[i] = static_cast<char>('a' - 1 + ((key >> (5 * i)) & 31));
    return out;
}

// Distance clipped to what matching needs: 0, 1, or 2 for anything further.
std::uint8_t keyDistance(LatinKey a, LatinKey b) {
    if (isOverlong(a) || isOverlong(b)) return 2;
    if (a == b) return 0;
    return static_cast<std::uint8_t>(std::min<std::size_t>(levenshteinDistance(decode(a).view(), decode(b).view()), 2));
}

// The key itself and each of its one-letter deletions.
template <typename F>
void forEachVariant(LatinKey key, F&& f) {
    f(key);
    if (isOverlong(key)) return;
    const Letters l = decode(key);
    for (std::size_t i = 0; i < l.size; ++i) {
        std::string shorter(l.view());
        shorter.erase(i, 1);
        f(encode(shorter));
    }
}

constexpr char32_t kCacheFirst = 0x3400;
constexpr char32_t kCacheLast = 0x9FFF;

LatinKey computeLatinFolded(char32_t scalar) {
    std::string utf8;
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, U8_MAX_LENGTH, static_cast<UChar32>(scalar), error);
    if (error) return 0;
    return encode(text::tonelessLatinKey(std::string_view(buffer, static_cast<std::size_t>(length))));
}

// The one scalar of a character, or nothing when it has several or is ill-formed.
std::optional<char32_t> singleScalar(std::string_view character) {
    const auto* p = reinterpret_cast<const uint8_t*>(character.data());
    const auto n = static_cast<int32_t>(std::min<std::size_t>(character.size(), INT32_MAX));
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0 || i != n) return std::nullopt;
    return static_cast<char32_t>(c);
}

}  // namespace

LatinKey latinFolded(char32_t scalar) {
    if (scalar < kCacheFirst || scalar > kCacheLast) return computeLatinFolded(scalar);
    // Transliteration costs microseconds per character; an utterance of thousands of them
    // draws on a few hundred distinct ideographs, so each is transliterated once. Slot values
    // carry bit 63 once filled; racing writers store the same value.
    static std::array<std::atomic<std::uint64_t>, kCacheLast - kCacheFirst + 1> cache{};
    constexpr std::uint64_t kFilled = std::uint64_t{1} << 63;
    auto& slot = cache[scalar - kCacheFirst];
    std::uint64_t value = slot.load(std::memory_order_relaxed);
    if (value == 0) {
        value = computeLatinFolded(scalar) | kFilled;
        slot.store(value, std::memory_order_relaxed);
    }
    return value & ~kFilled;
}

std::string latinKeyText(LatinKey key) {
    return std::string(decode(key).view());
}

std::size_t levenshteinDistance(std::string_view a, std::string_view b) {
    // The shorter one spans the row.
    if (a.size() < b.size()) std::swap(a, b);
    return editDistance(a, b);
}

bool isNonCJKScalar(char32_t c) {
    return !((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF));
}

bool containsNonCJKScalar(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0 || isNonCJKScalar(static_cast<char32_t>(c))) return true;
    }
    return false;
}

NearPhoneticCandidates::NearPhoneticCandidates(const std::vector<std::string>& texts) {
    std::unordered_map<LatinKey, std::uint32_t> syllableIndex;
    for (const auto& raw : texts) {
        Candidate c;
        c.text = text::trim(raw);
        const auto characters = text::characters(c.text);
        if (characters.size() < 2 || characters.size() > 8) continue;
        bool usable = true;
        for (const auto& character : characters) {
            const auto scalar = singleScalar(character);
            if (!scalar || isNonCJKScalar(*scalar)) {
                usable = false;
                break;
            }
            const LatinKey key = latinFolded(*scalar);
            if (key == 0 || isOverlong(key)) {  // an empty key can never be compared
                usable = false;
                break;
            }
            auto [it, inserted] = syllableIndex.try_emplace(key, static_cast<std::uint32_t>(syllables_.size()));
            if (inserted) syllables_.push_back(key);
            c.syllables.push_back(it->second);
        }
        if (!usable) continue;
        c.key = termtext::nfcKey(c.text);
        c.length = characters.size();
        candidates_.push_back(std::move(c));
    }
    for (std::uint32_t s = 0; s < syllables_.size(); ++s)
        forEachVariant(syllables_[s], [&](LatinKey v) {
            auto& list = byVariant_[v];
            if (list.empty() || list.back() != s) list.push_back(s);
        });
}

// The utterance's ideograph runs as syllable numbers of its own, and for each candidate
// syllable the utterance syllables within one edit of it.
struct NearPhoneticCandidates::UtteranceKeys {
    std::vector<std::uint32_t> sequence;                // one per ideograph of every run, runs concatenated
    std::vector<std::uint32_t> segmentEnd;              // per position: where its run ends
    std::vector<std::vector<std::uint32_t>> positions;  // per utterance syllable
    std::vector<std::vector<std::pair<std::uint32_t, std::uint8_t>>> near;  // per candidate syllable
    // The same as a table: candidate syllable x utterance syllable -> 0, 1 or 2 (further).
    std::vector<std::uint8_t> distance;
    std::size_t utteranceSyllables = 0;

    std::uint8_t distanceOf(std::uint32_t candidateSyllable, std::uint32_t utteranceSyllable) const {
        return distance[candidateSyllable * utteranceSyllables + utteranceSyllable];
    }
};

NearPhoneticCandidates::UtteranceKeys NearPhoneticCandidates::keysOf(const text::FoldedText& utterance) const {
    UtteranceKeys u;
    // Ideographs repeat far more often than they are distinct: each is keyed once per call.
    constexpr std::uint32_t kUnseen = UINT32_MAX;
    std::vector<std::uint32_t> byScalar(kCacheLast - kCacheFirst + 1, kUnseen);
    std::unordered_map<LatinKey, std::uint32_t> local;
    std::vector<LatinKey> localKeys;
    std::size_t runStart = 0;
    const auto closeRun = [&] {
        for (std::size_t p = runStart; p < u.sequence.size(); ++p)
            u.segmentEnd.push_back(static_cast<std::uint32_t>(u.sequence.size()));
        runStart = u.sequence.size();
    };
    for (std::size_t i = 0; i < utterance.characterCount(); ++i) {
        const auto scalar = singleScalar(utterance.character(i));
        if (!scalar || isNonCJKScalar(*scalar)) {
            closeRun();
            continue;
        }
        std::uint32_t& id = byScalar[*scalar - kCacheFirst];
        if (id == kUnseen) {
            const LatinKey key = latinFolded(*scalar);
            auto [it, inserted] = local.try_emplace(key, static_cast<std::uint32_t>(localKeys.size()));
            if (inserted) {
                localKeys.push_back(key);
                u.positions.emplace_back();
            }
            id = it->second;
        }
        u.positions[id].push_back(static_cast<std::uint32_t>(u.sequence.size()));
        u.sequence.push_back(id);
    }
    closeRun();

    u.near.resize(syllables_.size());
    for (std::uint32_t l = 0; l < localKeys.size(); ++l)
        forEachVariant(localKeys[l], [&](LatinKey v) {
            const auto it = byVariant_.find(v);
            if (it == byVariant_.end()) return;
            for (std::uint32_t s : it->second) {
                auto& near = u.near[s];
                if (!near.empty() && near.back().first == l) continue;  // reached through another variant
                const std::uint8_t d = keyDistance(localKeys[l], syllables_[s]);
                if (d <= 1) near.emplace_back(l, d);
            }
        });
    u.utteranceSyllables = localKeys.size();
    u.distance.assign(syllables_.size() * u.utteranceSyllables, 2);
    for (std::uint32_t s = 0; s < syllables_.size(); ++s)
        for (const auto& [l, d] : u.near[s]) u.distance[s * u.utteranceSyllables + l] = d;
    return u;
}

std::vector<const NearPhoneticCandidates::Candidate*> NearPhoneticCandidates::fuzzyContains(
    const text::FoldedText& utterance, const std::unordered_set<std::string>& seen, std::size_t limit) const {
    std::vector<const Candidate*> out;
    if (limit == 0 || candidates_.empty()) return out;
    const UtteranceKeys u = keysOf(utterance);

    // A window matches when every position is within one edit, at least one differs and the
    // distances add up to less than 3. Windows are found from the first position's neighbours.
    const auto matchesSomeWindow = [&](const Candidate& c) {
        const std::size_t n = c.syllables.size();
        for (const auto& [first, d0] : u.near[c.syllables[0]]) {
            for (std::uint32_t p : u.positions[first]) {
                if (p + n > u.segmentEnd[p]) continue;
                unsigned total = d0;
                bool ok = true;
                for (std::size_t i = 1; i < n && ok; ++i) {
                    const std::uint8_t d = u.distanceOf(c.syllables[i], u.sequence[p + i]);
                    ok = d <= 1 && (total += d) < 3;
                }
                if (ok && total > 0) return true;
            }
        }
        return false;
    };

    std::optional<std::string> caseFolded;  // made when the first candidate matches
    std::unordered_set<std::string> taken;
    for (const Candidate& c : candidates_) {
        if (!matchesSomeWindow(c)) continue;
        if (!caseFolded) caseFolded = text::foldCase(utterance.original());
        if (caseFolded->find(text::foldCase(c.text)) != std::string::npos) continue;  // occurs literally
        if (seen.count(c.key) || !taken.insert(c.key).second) continue;
        out.push_back(&c);
        if (out.size() >= limit) break;
    }
    return out;
}

}  // namespace quillon
