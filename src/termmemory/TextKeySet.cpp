/*
 * Numbers distinct texts in order of first addition and finds which of them occur in a subject.
 * Adding a key files its number in a hash bucket chosen by its leading scalars. Searching steps
 * through the subject, looks up the buckets that could hold a key starting there, and compares
 * bytes only with those keys. Both paths must decode and pack scalars alike, or a lookup misses
 * the key's bucket.
 */
#include "termmemory/TextKeySet.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <climits>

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

// The first scalar takes the high 32 bits: U+0061 then U+0062 packs to 0x0000006100000062.
std::uint64_t bucket(UChar32 first, std::uint64_t second) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(first)) << 32) | second;
}

// The mask stands in for a modulo, which holds only while the table size is a power of two.
std::size_t slotOf(std::uint64_t start, std::size_t tableSize) {
    return static_cast<std::size_t>((start * 0x9E3779B97F4A7C15ULL) >> 32) & (tableSize - 1);
}

}  // namespace

const TextKeySet::Bucket* TextKeySet::find(std::uint64_t start) const {
    if (buckets_.empty()) return nullptr;
    // The probe ends because insert() keeps at least half the slots empty.
    for (std::size_t i = slotOf(start, buckets_.size());; i = (i + 1) & (buckets_.size() - 1)) {
        const Bucket& b = buckets_[i];
        if (b.start == start) return &b;
        if (b.start == kNoStart) return nullptr;
    }
}

TextKeySet::Bucket& TextKeySet::insert(std::uint64_t start) {
    // With 16 slots, the ninth start makes 2 * 9 exceed 16 and doubles the table to 32. Growing
    // moves the buckets, so references returned earlier dangle.
    if (2 * (used_ + 1) > buckets_.size()) {  // at most half full, so probes stay short
        std::vector<Bucket> old = std::move(buckets_);
        buckets_ = std::vector<Bucket>(std::max<std::size_t>(16, 2 * old.size()));
        for (Bucket& b : old)
            if (b.start != kNoStart) {
                std::size_t i = slotOf(b.start, buckets_.size());
                while (buckets_[i].start != kNoStart) i = (i + 1) & (buckets_.size() - 1);
                buckets_[i] = std::move(b);
            }
    }
    std::size_t i = slotOf(start, buckets_.size());
    while (buckets_[i].start != kNoStart && buckets_[i].start != start) i = (i + 1) & (buckets_.size() - 1);
    if (buckets_[i].start == kNoStart) {
        buckets_[i].start = start;
        ++used_;
    }
    return buckets_[i];
}

std::uint32_t TextKeySet::add(std::string key) {
    if (key.empty()) return kNoKey;
    // The number is the key's future index in keys_, so a new key must be pushed there exactly
    // once. The map copies `key`, which is still needed below.
    auto [it, inserted] = numbers_.try_emplace(key, static_cast<std::uint32_t>(keys_.size()));
    if (!inserted) return it->second;
    std::size_t pos = 0;
    const UChar32 first = nextScalar(key, pos);
    const std::uint64_t second = pos < key.size() ? static_cast<std::uint32_t>(nextScalar(key, pos)) : kAlone;
    insert(bucket(first, second)).keys.push_back(it->second);
    keys_.push_back(std::move(key));
    return it->second;
}

std::vector<char> TextKeySet::presentIn(std::string_view subject) const {
    std::vector<char> present(keys_.size(), 0);
    if (keys_.empty()) return present;
    const auto markFrom = [&](std::size_t at, std::uint64_t key) {
        const Bucket* b = find(key);
        if (b == nullptr) return;
        for (std::uint32_t k : b->keys)
            if (!present[k] && subject.compare(at, keys_[k].size(), keys_[k]) == 0) present[k] = 1;
    };
    std::size_t pos = 0;
    while (pos < subject.size()) {
        const std::size_t at = pos;
        const UChar32 first = nextScalar(subject, pos);
        markFrom(at, bucket(first, kAlone));
        if (pos < subject.size()) {
            // Peeks with a copy so the pass advances one scalar at a time and overlapping keys are
            // found: "abc" yields both "ab" and "bc".
            std::size_t after = pos;
            markFrom(at, bucket(first, static_cast<std::uint32_t>(nextScalar(subject, after))));
        }
    }
    return present;
}

}  // namespace quillon
