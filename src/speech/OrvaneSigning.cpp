/*
 * Produces the authorization headers for a request in two HMAC steps: the secret key signs a
 * prefix of tag, app id, region, timestamp and validity, and the result signs the canonical
 * request. That request joins method, path, query and the app id header in a fixed order.
 * liveSignatureInput fills the input from the configuration and leaves the timestamp open, so the
 * clock is read at signing.
 */
#include "speech/OrvaneSigning.h"

#include <chrono>

#include "backend/Url.h"
#include "storage/HmacSHA256.h"

namespace quillon::orvane {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == '~';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns "%41" into 4 * 16 + 1 = 65, 'A'. A malformed or cut-off escape such as "%zz" or "%2" is
// kept literally instead of failing.
std::string percentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hexValue(s[i + 1]);
            const int lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

std::string upperASCII(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string replacePrefix(const std::string& s, std::string_view from, std::string_view to) {
    if (s.rfind(from, 0) != 0) return s;
    return std::string(to) + s.substr(from.size());
}

}  // namespace

std::string percentEncode(std::string_view text, std::string_view extra) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up are escaped whatever `extra` holds, so UTF-8 text is encoded byte by
        // byte: "é" becomes "%C3%A9".
        if (c < 0x80 && (isUnreserved(c) || extra.find(ch) != std::string_view::npos)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::string canonicalURI(std::string_view url) {
    const auto parsed = Url::parse(url);
    if (!parsed) return "/";
    // Decoded first so that existing escapes are not escaped again and their letter case evens
    // out: "%c3%a9" and "%C3%A9" both end as "%C3%A9".
    const std::string path = percentDecode(parsed->path);
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = path.find('/', from);
        // For the last segment slash is npos, and substr cuts the oversized count down to what
        // remains. Slashes are copied outside the encoding, so empty segments and a trailing slash
        // survive.
        out += percentEncode(std::string_view(path).substr(from, slash - from), kPathExtras);
        if (slash == std::string::npos) break;
        out.push_back('/');
        from = slash + 1;
    }
    return out;
}

std::map<std::string, std::string> orvaneAuthorization(const SignatureInput& in) {
    const std::string timestamp = in.timestamp ? *in.timestamp
                                               : std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                                    std::chrono::system_clock::now().time_since_epoch())
                                                                    .count());
    // The same string keys the signature and opens the Authorization value, so the two must stay
    // identical for the signature to be recomputed from the header.
    const std::string prefix = std::string(kAuthTag) + in.appId + "/" + in.region + "/" + timestamp + "/" + in.validity;
    const std::string signingKey = hmacSHA256Hex(in.secretKey, prefix);
    const std::string signedHeaders = "x-app-id";
    const std::string canonicalHeaders = "x-app-id:" + percentEncode(in.appId);
    // Every byte here is signed, including the order of the parts and the lack of a final newline.
    const std::string canonicalRequest =
        upperASCII(in.method) + "\n" + canonicalURI(in.url) + "\n" + in.canonicalQuery + "\n" + canonicalHeaders;
    const std::string signature = hmacSHA256Hex(signingKey, canonicalRequest);
    return {{"Authorization", prefix + "/" + signedHeaders + "/" + signature}, {"X-APP-ID", in.appId}};
}

SignatureInput liveSignatureInput(const ASRConfig& cfg) {
    const std::string url = replacePrefix(replacePrefix(cfg.endpoint, "wss://", "https://"), "ws://", "https://");
    return SignatureInput{cfg.appId.value_or(""),
                          resolveSecretReference(cfg.appKey),
                          cfg.region.value_or(kDefaultRegion),
                          "GET",
                          url,
                          "",
                          std::nullopt,
                          kValidity};
}

}  // namespace quillon::orvane
