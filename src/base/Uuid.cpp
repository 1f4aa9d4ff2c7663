/*
 * Converts between sixteen raw bytes and hyphenated hexadecimal text, and fills those bytes from
 * OpenSSL when a new identifier is needed. Text written here parses back to the same bytes.
 */
#include "base/Uuid.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace quillon {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid u;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // The length check and the hyphen positions leave digit groups of even size, so i + 1
        // stays below 36 and byte ends at 16.
        const int hi = hexValue(text[i]);
        const int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        u.bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return u;
}

Uuid Uuid::random() {
    Uuid u;
    if (RAND_bytes(u.bytes.data(), static_cast<int>(u.bytes.size())) != 1) {
        // Without a working random source no identifier can be trusted to be unique.
        std::fputs("quillon: the system random source failed\n", stderr);
        std::abort();
    }
    // Overwrites the high four bits of byte 6 with 4: 0xAB becomes 0x4B.
    u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
    // Sets the top two bits of byte 8 to 10: 0xC5 becomes 0x85.
    u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
    return u;
}

std::string Uuid::text() const {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace quillon
