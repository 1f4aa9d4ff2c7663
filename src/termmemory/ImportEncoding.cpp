#include "termmemory/ImportEncoding.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/Text.h"

namespace quillon::ImportEncoding {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";

// The UTF-16 charset a document's first bytes announce: a byte-order mark (dropped from
// `bytes`) or, unless `markOnly`, a "<" with its zero byte, which XML parsers also take for
// UTF-16. Nothing when they announce neither.
std::optional<const char*> utf16Announced(std::string_view& bytes, bool markOnly) {
    if (bytes.starts_with(kUtf16LittleMark)) {
        bytes.remove_prefix(kUtf16LittleMark.size());
        return "UTF-16LE";
    }
    if (bytes.starts_with(kUtf16BigMark)) {
        bytes.remove_prefix(kUtf16BigMark.size());
        return "UTF-16BE";
    }
    if (markOnly) return std::nullopt;
    if (bytes.starts_with(std::string_view("<\0", 2))) return "UTF-16LE";
    if (bytes.starts_with(std::string_view("\0<", 2))) return "UTF-16BE";
    return std::nullopt;
}

// Text in any encoding holds no NUL: NULs are what a wider encoding (UTF-16 without its mark,
// UTF-32) or a binary file leaves. Other control characters are text a file may carry (a trailing
// Ctrl-Z, a stray BEL or C1 character): they decide neither the encoding nor the refusal, and no
// hotword keeps them (ImportedRows).
Result<std::string, HotwordImportFailure> asText(std::optional<std::string> decoded) {
    if (!decoded || decoded->find('\0') != std::string::npos)
        return HotwordImportFailure{HotwordImportError::unsupportedEncoding};
    return std::move(*decoded);
}

// Every byte decodes in Latin-1, so only what text holds can tell it from other encodings.
// Latin-1 text holds no byte from 0x80 to 0x9F: those are C1 controls in Latin-1, but the
// quotes, dashes and euro sign of Windows-1252 and most continuation bytes of UTF-8, whose
// reading as Latin-1 loses or garbles the user's words. Nor does it hold a well-formed UTF-8
// sequence of three or four bytes (a letter from à to ô, then two or three of the symbols
// from NBSP to ¿): those are UTF-8 characters, Chinese ones among them, in a file that a
// stray byte keeps from being UTF-8.
bool isLatin1Text(std::string_view bytes) {
    const auto byte = [bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = byte(i);
        if (c >= 0x80 && c <= 0x9F) return false;
        const std::size_t length = c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (length > 0 && i + length <= bytes.size() && text::isValidUtf8(bytes.substr(i, length))) return false;
    }
    return true;
}

// Whether bytes that are not UTF-8 throughout are UTF-8 with a few damaged characters, and if
// so the first line (from 1) that holds one.
//
// Chinese text in UTF-8 is made of well-formed sequences of three bytes (four for the rarest
// characters and emoji). GBK and GB18030 text forms one only by chance, where the second byte
// of a character and the next character happen to fit, for one or two in a hundred of its
// characters and always beside bytes that fit nothing. So the bytes are damaged UTF-8 when
// their well-formed sequences of three or four bytes are at least twice their damaged places
// (maximal ill-formed subparts, each of which a decoder replaces by one U+FFFD). Read as GB18030
// they would come out as garbage: a CJK line of even length pairs up into GB18030 characters.
// Lists of common two- and four-character words in GBK measure one or two such sequences to a
// hundred damaged places, and any one or two of those words alone at most one to one; a word of
// three characters whose last lost a byte measures two to one, a list holding it more. Latin-1
// text holds no such sequence at all (isLatin1Text).
std::optional<std::size_t> damagedUtf8Line(std::string_view bytes) {
    // Never reached: a text file is read only up to a few megabytes.
    if (bytes.size() > INT32_MAX) return std::nullopt;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    std::size_t wide = 0;
    std::size_t damaged = 0;
    std::size_t line = 1;
    std::size_t firstDamagedLine = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(p, i, length, c);
        if (c < 0) {
            if (damaged++ == 0) firstDamagedLine = line;
        } else if (i - start >= 3) {
            ++wide;
        } else if (c == '\n' || (c == '\r' && (i == length || p[i] != '\n'))) {
            // Lines as an editor counts them: a CR LF pair ends one, and so does a CR alone.
            ++line;
        }
    }
    if (damaged == 0 || wide < 2 * damaged) return std::nullopt;
    return firstDamagedLine;
}

bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value of the declaration's encoding pseudo-attribute: "" when it names none, nothing
// when it is not written as one.
std::optional<std::string_view> declaredEncoding(std::string_view declaration) {
    const std::size_t name = declaration.find("encoding");
    if (name == std::string_view::npos) return std::string_view();
    std::size_t at = name + std::string_view("encoding").size();
    const auto skipSpace = [&] {
        while (at < declaration.size() && isXmlSpace(declaration[at])) ++at;
    };
    skipSpace();
    if (at >= declaration.size() || declaration[at] != '=') return std::nullopt;
    ++at;
    skipSpace();
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return std::nullopt;
    const char quote = declaration[at++];
    const std::size_t end = declaration.find(quote, at);
    if (end == std::string_view::npos) return std::nullopt;
    return declaration.substr(at, end - at);
}

// What is wrong with an encoding label in a document decoded as UTF-16 (`utf16`) or UTF-8, if
// anything: only those two are allowed in a workbook. A UTF-16 document that calls itself
// UTF-8 is read as it is, as parsers do; an 8-bit document that calls itself UTF-16 is malformed.
std::optional<HotwordImportError> labelFault(std::string_view label, bool utf16) {
    if (label.empty()) return std::nullopt;
    const std::string name = text::lowercased(label);
    const bool names8 = name == "utf-8" || name == "utf8";
    const bool names16 = name == "utf-16" || name == "utf16" || name == "utf-16le" || name == "utf-16be";
    if (!names8 && !names16) return HotwordImportError::unsupportedEncoding;
    if (names16 && !utf16) return HotwordImportError::damaged;
    return std::nullopt;
}

// A declaration is short; one that does not end within this much is not one.
constexpr std::size_t kMaxDeclarationBytes = 1024;

bool startsWithDeclaration(std::string_view text) {
    constexpr std::string_view kOpen = "<?xml";
    return text.starts_with(kOpen) && text.size() > kOpen.size() && isXmlSpace(text[kOpen.size()]);
}

// Drops the XML declaration from the start of UTF-8 `text` after checking the encoding it
// names; the fault when it cannot be dropped. A document has one declaration: a second one
// would become the first once this one is gone, and the parser would take its encoding.
std::optional<HotwordImportError> dropDeclaration(std::string& text, bool utf16) {
    if (!startsWithDeclaration(text)) return std::nullopt;
    const std::size_t close = std::string_view(text).substr(0, kMaxDeclarationBytes).find("?>");
    if (close == std::string::npos) return HotwordImportError::damaged;
    const auto label = declaredEncoding(std::string_view(text).substr(0, close));
    if (!label) return HotwordImportError::damaged;
    if (const auto fault = labelFault(*label, utf16)) return fault;
    text.erase(0, close + 2);
    const auto first = std::ranges::find_if_not(text, isXmlSpace);
    if (startsWithDeclaration(std::string_view(first, text.end()))) return HotwordImportError::damaged;
    return std::nullopt;
}

}  // namespace

Result<std::string, HotwordImportFailure> decodeTextFile(std::string_view bytes) {
    if (const auto charset = utf16Announced(bytes, true)) return asText(text::decodeCharset(bytes, *charset));
    // Bytes that are UTF-8 are read as UTF-8, whatever else they could be read as.
    if (text::isValidUtf8(bytes)) {
        if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
        return asText(std::string(bytes));
    }
    // Nor is UTF-8 with a few damaged characters read as anything else; the user is told where.
    if (const auto line = damagedUtf8Line(bytes))
        return HotwordImportFailure{HotwordImportError::damagedUtf8, line};
    // Spreadsheet programs on Chinese systems save CSV as GB18030. A NUL byte is a NUL in
    // Latin-1 too: GB18030 text with one is no text in any encoding read.
    if (auto gb = text::decodeCharset(bytes, "GB18030")) return asText(std::move(gb));
    if (!isLatin1Text(bytes)) return HotwordImportFailure{HotwordImportError::unsupportedEncoding};
    return asText(text::decodeCharset(bytes, "ISO-8859-1"));
}

Result<std::string, HotwordImportError> xmlPartAsUtf8(std::string bytes) {
    std::string_view view(bytes);
    const auto utf16 = utf16Announced(view, false);
    std::string text;
    if (utf16) {
        auto decoded = text::decodeCharset(view, *utf16);
        if (!decoded) return HotwordImportError::unsupportedEncoding;
        text = std::move(*decoded);
    } else {
        if (bytes.starts_with(kUtf8Mark)) bytes.erase(0, kUtf8Mark.size());
        text = std::move(bytes);
    }
    if (const auto fault = dropDeclaration(text, utf16.has_value())) return *fault;
    // Past here the parser must find UTF-8 and nothing to guess an encoding from. A NUL is never
    // XML: it is what a wider encoding (UTF-32, UCS-4, with or without a mark) leaves, and it
    // could announce UTF-16 to the parser again. A document starts with markup.
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) return HotwordImportError::unsupportedEncoding;
    // Bytes in neither UTF-8 nor UTF-16 (GBK written without a declaration, say) hold words the
    // user can see in the spreadsheet program: say why none came, never that there were none.
    if (!utf16 && !text::isValidUtf8(text)) return HotwordImportError::unsupportedEncoding;
    const auto first = std::ranges::find_if_not(text, isXmlSpace);
    if (first != text.end() && *first != '<') return HotwordImportError::damaged;
    return text;
}

}  // namespace quillon::ImportEncoding
