#pragma once
// The Orvane streaming recogniser's request signature: an HMAC-SHA256 chain over an
// authentication prefix and a canonical request, sent as "Authorization" and "X-APP-ID".
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "storage/Config.h"

namespace quillon::orvane {

inline constexpr const char* kAuthTag = "orvane-cloud-auth-v1/";
inline constexpr const char* kPathExtras = "~()*!'";
inline constexpr const char* kDefaultRegion = "QG";
inline constexpr const char* kValidity = "43200";

// Every UTF-8 byte that is not an unreserved ASCII character (letters, digits, "_.-~") or
// one of `extra` becomes "%XX" (upper-case hexadecimal).
std::string percentEncode(std::string_view text, std::string_view extra = {});
// The URL's decoded path with every segment percent-encoded again (extras "~()*!'");
// "/" when the text is not a URL, "" when it has no path.
std::string canonicalURI(std::string_view url);

struct SignatureInput {
    std::string appId;
    std::string secretKey;
    std::string region;
    std::string method;
    std::string url;
    std::string canonicalQuery;
    std::optional<std::string> timestamp;  // decimal seconds since 1970; none: now
    std::string validity;
};

// {"Authorization": prefix "/x-app-id/" signature, "X-APP-ID": the application identifier}.
std::map<std::string, std::string> orvaneAuthorization(const SignatureInput& input);

// How the live recogniser signs its connection: GET on the endpoint's https form, no query,
// the current time, 12 hours; the key resolved from the configuration.
SignatureInput liveSignatureInput(const ASRConfig& cfg);

}  // namespace quillon::orvane
