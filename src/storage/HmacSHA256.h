#pragma once
// HMAC-SHA256 for request signatures, written as lower-case hexadecimal.
#include <string>
#include <string_view>

namespace quillon {

// The HMAC-SHA256 of `message`'s bytes under `key`, as 64 lower-case hexadecimal digits.
std::string hmacSHA256Hex(std::string_view key, std::string_view message);

}  // namespace quillon
