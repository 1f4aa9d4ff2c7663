#pragma once
// Counters that stop at their limits: a crafted or very old file must not push an
// addition into signed overflow.
#include <cstdint>
#include <limits>

namespace quillon {

// a + b, held at the 64-bit limits instead of wrapping.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_add_overflow(a, b, &out)) return out;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace quillon
