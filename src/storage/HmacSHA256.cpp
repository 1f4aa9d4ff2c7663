/*
 * Computes SHA-256 digests through OpenSSL, keyed or plain, and passes the raw bytes to one shared
 * helper that turns them into lower-case hexadecimal. Both public functions report a failure on
 * stderr and return an empty string, which cannot be confused with a digest because a successful
 * result has 64 digits.
 */
#include "storage/HmacSHA256.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstdio>

namespace quillon {

namespace {

std::string lowerHex(const unsigned char* bytes, unsigned int length) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so the byte 0x3F becomes "3f" and leading zeros are kept.
        out.push_back(hex[bytes[i] >> 4]);
        out.push_back(hex[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace

std::string hmacSHA256Hex(std::string_view key, std::string_view message) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    // OpenSSL writes the real size here: 32 of the buffer's bytes for SHA-256.
    unsigned int length = 0;
    // An empty key is a valid HMAC key; OpenSSL wants a non-null pointer for it.
    static const unsigned char noKey = 0;
    const void* keyBytes = key.empty() ? static_cast<const void*>(&noKey) : key.data();
    const auto* data = reinterpret_cast<const unsigned char*>(message.data());
    if (!HMAC(EVP_sha256(), keyBytes, static_cast<int>(key.size()), data, message.size(), digest.data(), &length)) {
        std::fprintf(stderr, "quillon: HMAC-SHA256 failed\n");
        return {};
    }
    return lowerHex(digest.data(), length);
}

std::string sha256Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr)) {
        std::fprintf(stderr, "quillon: SHA-256 failed\n");
        return {};
    }
    return lowerHex(digest.data(), length);
}

}  // namespace quillon
