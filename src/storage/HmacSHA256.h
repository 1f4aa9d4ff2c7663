#pragma once
// SHA-256 digests written as lower-case hexadecimal: HMAC-SHA256 for request signatures, the
// plain digest to recognise a file's exact bytes.
#include <string>
#include <string_view>

namespace quillon {

// The HMAC-SHA256 of `message`'s bytes under `key`, as 64 lower-case hexadecimal digits.
std::string hmacSHA256Hex(std::string_view key, std::string_view message);
// The SHA-256 of `bytes`, as 64 lower-case hexadecimal digits; empty when hashing failed.
std::string sha256Hex(std::string_view bytes);

}  // namespace quillon
