#pragma once
// Distinct lines of plain text that all share one std::hash<std::string_view> value, made here at
// run time: the kind of file that would put every key of a fixed-seed hash table in one bucket.
//
// libstdc++ hashes a string with its 64-bit MurmurHash2 variant (_Hash_bytes): each 8-byte block
// k is mixed into the state as h = (h ^ m(k)) * mul, with m(k) = shiftMix(k * mul) * mul. Flipping
// the top bit of the state survives both steps unchanged (mul is odd), so two blocks A and B
// whose m(A) and m(B) differ only in that bit can be swapped in any even number of positions
// without changing the hash. m is invertible, so B is found from a random A of plain text until
// it is plain text too.
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::test {

namespace stdhash {

inline constexpr std::uint64_t kMul = (std::uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;

constexpr std::uint64_t shiftMix(std::uint64_t v) {
    return v ^ (v >> 47);
}

// The inverse of an odd number modulo 2^64 (Newton's iteration doubles the correct bits).
constexpr std::uint64_t inverse(std::uint64_t odd) {
    std::uint64_t x = odd;
    for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
    return x;
}

// What a block of 8 bytes (little-endian) adds to the state.
constexpr std::uint64_t mixed(std::uint64_t block) {
    return shiftMix(block * kMul) * kMul;
}

// The block whose mix is `m`: shiftMix undoes itself for shifts of 32 and more.
constexpr std::uint64_t unmixed(std::uint64_t m) {
    constexpr std::uint64_t kInverse = inverse(kMul);
    return shiftMix(m * kInverse) * kInverse;
}

// Printable ASCII that no reader treats specially: no space to trim, no field separator, no
// markup, no quote, no start of an Excel escape.
inline bool isPlainAscii(unsigned c) {
    return c > ' ' && c < 0x7F && std::string_view(",<>&\"'_").find(static_cast<char>(c)) == std::string_view::npos;
}

inline unsigned byteOf(std::uint64_t block, int i) {
    return static_cast<unsigned>((block >> (8 * i)) & 0xFF);
}

// Whether the block is text on its own: plain ASCII and letters from U+00C0 to U+02FF (two
// bytes each, no combining mark among them). All-ASCII pairs do not exist: the top bit that
// tells A from B lands in the last byte, so one of the two always ends past ASCII.
inline bool isPlainBlock(std::uint64_t block) {
    for (int i = 0; i < 8;) {
        const unsigned c = byteOf(block, i);
        if (isPlainAscii(c)) {
            ++i;
        } else if (c >= 0xC3 && c <= 0xCB && i + 1 < 8 && (byteOf(block, i + 1) & 0xC0) == 0x80) {
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// A random block of plain text.
inline std::uint64_t randomPlainBlock(std::mt19937_64& random) {
    std::uint64_t block = 0;
    for (int i = 0; i < 8;) {
        if (i < 7 && random() % 2 == 0) {
            block |= (0xC3 + random() % 9) << (8 * i);
            block |= (0x80 + random() % 64) << (8 * (i + 1));
            i += 2;
        } else {
            unsigned c = 0;
            do c = static_cast<unsigned>(0x21 + random() % 94);
            while (!isPlainAscii(c));
            block |= std::uint64_t{c} << (8 * i);
            ++i;
        }
    }
    return block;
}

inline std::string blockText(std::uint64_t block) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((block >> (8 * i)) & 0xFF);
    return s;
}

}  // namespace stdhash

// `count` (at most 2^(blocks - 1)) distinct lines of `blocks` * 8 bytes of plain text (four to
// eight characters a block) that share one std::hash value: line i holds B where bit j of i is
// set and A elsewhere, and its last block makes the count of Bs even. The same lines for the
// same seed.
inline std::vector<std::string> stdHashCollidingLines(std::size_t count, int blocks, std::uint32_t seed = 1) {
    std::mt19937_64 random(seed);
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    do {  // a few hundred tries
        a = stdhash::randomPlainBlock(random);
        b = stdhash::unmixed(stdhash::mixed(a) ^ (std::uint64_t{1} << 63));
    } while (!stdhash::isPlainBlock(b));
    const std::string textA = stdhash::blockText(a);
    const std::string textB = stdhash::blockText(b);
    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string line;
        line.reserve(static_cast<std::size_t>(blocks) * 8);
        for (int j = 0; j + 1 < blocks; ++j) line += (i >> j) & 1 ? textB : textA;
        line += std::popcount(i) % 2 == 1 ? textB : textA;
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace quillon::test
