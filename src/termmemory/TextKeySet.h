#pragma once
// A fixed set of texts, all of which one pass over a subject finds: the terms of a snapshot,
// the anchor words, the time words. Keys are compared byte for byte, so callers fold keys and
// subjects alike. Immutable once filled; any thread may then search it.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/KeyedStringHash.h"

namespace quillon {

class TextKeySet {
public:
    static constexpr std::uint32_t kNoKey = UINT32_MAX;

    // The number of `key` (the same for an equal key added before); kNoKey for the empty text,
    // which occurs nowhere.
    std::uint32_t add(std::string key);
    std::size_t size() const { return keys_.size(); }

    // Which keys occur in `subject`, by number.
    std::vector<char> presentIn(std::string_view subject) const;
    // True when key `k` is a key and present[k] is set.
    static bool isPresent(const std::vector<char>& present, std::uint32_t k) { return k != kNoKey && present[k] != 0; }

private:
    // The keys starting with one pair of scalars (a one-scalar key under its scalar alone).
    struct Bucket {
        std::uint64_t start = kNoStart;
        std::vector<std::uint32_t> keys;
    };
    static constexpr std::uint64_t kNoStart = ~std::uint64_t{0};

    const Bucket* find(std::uint64_t start) const;
    Bucket& insert(std::uint64_t start);

    std::vector<std::string> keys_;
    // Keyed: the keys may come from a file the user imported.
    std::unordered_map<std::string, std::uint32_t, KeyedStringHash, std::equal_to<>> numbers_;
    // Open addressing over a power-of-two table: a search looks up two buckets per scalar of
    // the subject, and this is where its time goes.
    std::vector<Bucket> buckets_;
    std::size_t used_ = 0;
};

}  // namespace quillon
