// Comparing a field's text the way its application shows it.
#include <string>
#include <string_view>

#include "delivery/Injector.h"

namespace quillon::Injector {

namespace {

// UTF-8 of the characters concerned; UTF-8 never starts a character inside another's bytes,
// so matching bytes matches characters.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";       // U+FEFF, which Firefox puts after an emoji
constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";   // U+FFFC, an embedded object
constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";       // U+2028
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";  // U+2029

}  // namespace

std::string presentedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with(kByteOrderMark) || rest.starts_with(kObjectReplacement)) {
            i += kByteOrderMark.size();
        } else if (rest.starts_with(kLineSeparator) || rest.starts_with(kParagraphSeparator)) {
            out += '\n';
            i += kLineSeparator.size();
        } else if (rest.starts_with("\r\n")) {
            out += '\n';
            i += 2;
        } else {
            out += rest[0] == '\r' ? '\n' : rest[0];
            ++i;
        }
    }
    return out;
}

bool presentsSameText(std::string_view a, std::string_view b) {
    return presentedText(a) == presentedText(b);
}

}  // namespace quillon::Injector
