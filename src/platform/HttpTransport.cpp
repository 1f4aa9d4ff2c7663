/*
 * Matches, replaces and checks HTTP headers, and keeps two independent transport slots, one for
 * the backend and one for general use. Setting a header does not check its text, so
 * headersAreSendable has to be asked separately before sending.
 */
#include "platform/HttpTransport.h"

#include <algorithm>

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
bool sameHeaderName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Folds ASCII letters only, so the result does not depend on the locale.
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

PortSlot<HttpTransport>& backendSlot() {
    static PortSlot<HttpTransport> s("HttpTransport (backend)");
    return s;
}
PortSlot<HttpTransport>& defaultSlot() {
    static PortSlot<HttpTransport> s("HttpTransport (default)");
    return s;
}
}  // namespace

bool headersAreSendable(const HttpHeaders& headers) {
    // The explicit length 3 keeps the NUL in the search set; without it the view would end before
    // the NUL.
    const auto breaksLine = [](std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; };
    return std::none_of(headers.begin(), headers.end(),
                        [&](const auto& h) { return breaksLine(h.first) || breaksLine(h.second); });
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (sameHeaderName(k, name)) return v;
    return std::nullopt;
}

void HttpRequest::setHeader(const std::string& name, const std::string& value) {
    // Removing first and appending after leaves one entry, at the end: setting "accept" drops both
    // "Accept" and "ACCEPT". The arguments must not refer into headers, since the removal would
    // change them before they are copied.
    std::erase_if(headers, [&](const auto& h) { return sameHeaderName(h.first, name); });
    headers.emplace_back(name, value);
}

HttpTransport& backendHttpTransport() {
    return backendSlot().get();
}
void setBackendHttpTransport(std::shared_ptr<HttpTransport> instance) {
    backendSlot().set(std::move(instance));
}
bool hasBackendHttpTransport() {
    return backendSlot().has();
}

HttpTransport& defaultHttpTransport() {
    return defaultSlot().get();
}
void setDefaultHttpTransport(std::shared_ptr<HttpTransport> instance) {
    defaultSlot().set(std::move(instance));
}
bool hasDefaultHttpTransport() {
    return defaultSlot().has();
}

}  // namespace quillon::platform
