#pragma once
// A string hash keyed with a secret of its own: SipHash-2-4 (through OpenSSL) under a random
// key. For hash tables whose keys come from a file the user picked or from another program:
// std::hash has a fixed seed and known multicollisions, and even without them strings can be
// searched offline for ones that share a bucket, so a crafted file could put every key in one
// bucket and make each lookup compare them all. Without the key nobody can pick such strings.
// Copies share the key; any thread may hash.
#include <array>
#include <cstddef>
#include <string_view>

namespace quillon {

class KeyedStringHash {
public:
    using Key = std::array<unsigned char, 16>;
    using is_transparent = void;

    // A fresh random key.
    KeyedStringHash();
    explicit KeyedStringHash(const Key& key) : key_(key) {}

    // Not noexcept on purpose: libstdc++'s hash tables then keep each node's hash, so neither a
    // rehash nor the walk along a bucket hashes a stored key again.
    std::size_t operator()(std::string_view text) const;

private:
    Key key_;
};

}  // namespace quillon
