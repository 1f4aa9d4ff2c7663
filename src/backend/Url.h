#pragma once
// An absolute or relative URL taken apart into its components (RFC 3986), without
// resolving it against a base. Text with characters a URL may not hold does not parse.
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

struct Url {
    std::string scheme;  // as written; empty for a relative reference
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;  // as written (brackets kept for IPv6 literals)
    std::optional<std::string> port;  // digits as written, possibly empty ("host:")
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Nothing when the text is not a well-formed URL reference.
    static std::optional<Url> parse(std::string_view text);
    // The URL written back from its components.
    std::string text() const;
    // `segment` percent-escaped for use as one path component.
    static std::string escapePathComponent(std::string_view segment);
};

}  // namespace quillon
