#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/KeyedStringHash.h"
#include "support/StdHashCollisions.h"

namespace quillon {
namespace {

// The reference vectors of SipHash-2-4 with 64-bit output, key 00 01 .. 0f: the hash is
// SipHash itself, under the key it was given.
TEST(KeyedStringHash, IsSipHashUnderItsKey) {
    KeyedStringHash::Key key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
    const KeyedStringHash hash(key);
    std::string fifteen;
    for (char c = 0; c < 15; ++c) fifteen += c;
    EXPECT_EQ(hash(""), 0x726fdb47dd0e0e31u);
    EXPECT_EQ(hash(std::string(1, '\0')), 0x74f839c593dc67fdu);
    EXPECT_EQ(hash(fifteen), 0xa129ca6149be45e5u);
}

// Each hash draws a key of its own; copies hash alike, on any thread.
TEST(KeyedStringHash, EachHashHasItsOwnKeyAndCopiesShareIt) {
    const KeyedStringHash first;
    const KeyedStringHash second;
    EXPECT_NE(first("澜湾塔"), second("澜湾塔"));
    const KeyedStringHash copy = first;
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i) texts.push_back("词" + std::to_string(i));
    std::vector<std::size_t> expected;
    for (const auto& t : texts) expected.push_back(first(t));
    std::vector<std::vector<std::size_t>> found(4);
    std::vector<std::thread> threads;
    for (auto& f : found)
        threads.emplace_back([&] {
            for (const auto& t : texts) f.push_back(copy(t));
        });
    for (auto& t : threads) t.join();
    for (const auto& f : found) EXPECT_EQ(f, expected);
}

// Strings made to share one std::hash value, which a table with the standard hash keeps in a
// single bucket, spread over the buckets as any strings do.
TEST(KeyedStringHash, StringsCraftedAgainstTheStandardHashSpreadOut) {
    const auto lines = test::stdHashCollidingLines(4096, 13);
    const auto longestBucket = [](const auto& set) {
        std::size_t longest = 0;
        for (std::size_t b = 0; b < set.bucket_count(); ++b) longest = std::max(longest, set.bucket_size(b));
        return longest;
    };
    const std::unordered_set<std::string> standard(lines.begin(), lines.end());
    ASSERT_EQ(longestBucket(standard), lines.size()) << "the fixture no longer collides";
    const std::unordered_set<std::string, KeyedStringHash> keyed(lines.begin(), lines.end());
    EXPECT_EQ(keyed.size(), lines.size());
    EXPECT_LE(longestBucket(keyed), 16u);
}

}  // namespace
}  // namespace quillon
