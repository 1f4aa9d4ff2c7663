/*
 * Splits a URL into components by cutting pieces off a view, and joins them again. Characters are
 * checked first; then the fragment, query, scheme and authority are taken off in that order, and
 * what remains is the path. Absent and empty parts are kept apart through the optionals, which
 * lets the text be written back as it was. Percent escapes are checked but not decoded.
 */
#include "backend/Url.h"

#include <cctype>

namespace quillon {

namespace {

bool isUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(unsigned char c) {
    return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}
bool isGenDelim(unsigned char c) {
    return std::string_view(":/?#[]@").find(static_cast<char>(c)) != std::string_view::npos;
}

// Only characters a URL may hold, and every "%" starts a two-digit escape.
bool wellFormedCharacters(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            // Both digits must be inside the text: "%4" fails here, while "%41" passes.
            if (i + 2 >= s.size()) return false;
            if (!std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
                return false;
            i += 2;
            continue;
        }
        if (!(isUnreserved(c) || isSubDelim(c) || isGenDelim(c))) return false;
    }
    return true;
}

bool validScheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return false;
    }
    return true;
}

// Takes the text between "//" and the next slash, for example "u:p@[::1]:8080", which gives user
// u, password p, host [::1] and port 8080. It may have filled some fields of url before it returns
// false, so parse drops the whole object then.
bool parseAuthority(std::string_view a, Url& url) {
    if (const auto at = a.rfind('@'); at != std::string_view::npos) {
        const std::string_view info = a.substr(0, at);
        a = a.substr(at + 1);
        if (info.find('@') != std::string_view::npos) return false;
        // The first colon splits, so "u:p:q" gives the password "p:q".
        if (const auto colon = info.find(':'); colon != std::string_view::npos) {
            url.user = std::string(info.substr(0, colon));
            url.password = std::string(info.substr(colon + 1));
        } else {
            url.user = std::string(info);
        }
    }
    std::string_view host = a;
    // A bracketed host holds colons of its own, so the port is looked for only after the closing
    // bracket.
    if (!a.empty() && a[0] == '[') {
        const auto close = a.find(']');
        if (close == std::string_view::npos) return false;
        host = a.substr(0, close + 1);
        a = a.substr(close + 1);
        if (!a.empty()) {
            if (a[0] != ':') return false;
            url.port = std::string(a.substr(1));
        }
    } else if (const auto colon = a.rfind(':'); colon != std::string_view::npos) {
        host = a.substr(0, colon);
        url.port = std::string(a.substr(colon + 1));
    }
    // The split above was at the last colon, so "a:b:80" leaves the host "a:b" and is refused
    // here.
    if (host.find_first_of("[]:") != std::string_view::npos && host.front() != '[') return false;
    if (url.port)
        for (const char c : *url.port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    url.host = std::string(host);
    return true;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (!wellFormedCharacters(text)) return std::nullopt;
    Url url;
    std::string_view rest = text;
    // The fragment goes first because it may hold "?" and "/", which would otherwise be taken for
    // the start of a query or path.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (url.fragment && url.fragment->find('#') != std::string::npos) return std::nullopt;
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        url.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    const auto colon = rest.find(':');
    const auto slash = rest.find('/');
    // A colon after the first slash belongs to the path: "a/b:c" is relative, whereas "a:b/c" has
    // the scheme a.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        if (!validScheme(rest.substr(0, colon))) return std::nullopt;
        url.scheme = std::string(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        const auto end = rest.find('/');
        if (!parseAuthority(rest.substr(0, end), url)) return std::nullopt;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    if (rest.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    url.path = std::string(rest);
    return url;
}

std::string Url::text() const {
    std::string out;
    if (!scheme.empty()) out += scheme + ":";
    // User, password and port are written only along with a host.
    if (host) {
        out += "//";
        if (user) {
            out += *user;
            if (password) out += ":" + *password;
            out += "@";
        }
        out += *host;
        if (port) out += ":" + *port;
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

// Works byte by byte: the UTF-8 bytes C3 A9 become "%C3%A9" and "/" becomes "%2F", so a segment
// cannot split the path. "%" turns into "%25", so pass the raw segment, not one already escaped.
std::string Url::escapePathComponent(std::string_view segment) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : segment) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace quillon
