/*
 * Sorts an endpoint into usable, unparseable or insecure by parsing it and, for the ws scheme,
 * testing whether its host is loopback.
 */
#include "speech/RecogniserEndpoint.h"

#include <algorithm>
#include <string>

#include "backend/Url.h"

namespace quillon {

namespace {

std::string lower(std::string s) {
    // The unsigned char parameter keeps bytes above 0x7F from reaching tolower as negative values,
    // which is undefined.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isLoopbackHost(const std::string& host) {
    const std::string h = lower(host);
    if (h == "localhost" || h == "[::1]") return true;
    // 127.0.0.0/8 written as an address, not a name that merely starts with "127.".
    return h.rfind("127.", 0) == 0 &&
           std::all_of(h.begin(), h.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

}  // namespace

EndpointCheck checkSignedEndpoint(std::string_view url) {
    const auto parsed = Url::parse(url);
    if (!parsed || parsed->scheme.empty() || !parsed->host || parsed->host->empty()) return EndpointCheck::unparseable;
    if (lower(parsed->scheme) == "ws" && !isLoopbackHost(*parsed->host)) return EndpointCheck::insecure;
    return EndpointCheck::ok;
}

SpeechError badEndpointError() {
    return SpeechError{"ASRError", 1, "ASRError.badResponse"};
}

}  // namespace quillon
