#pragma once
// Unicode text helpers over ICU. Strings are UTF-8 unless the name says UTF-16.
// "Characters" means user-perceived characters (extended grapheme clusters).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::text {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);
// Decodes bytes of a legacy character set ("GB18030", "ISO-8859-1", ...) to UTF-8. Nothing when
// the charset is unknown or the bytes are not well-formed in it (no replacement characters).
std::optional<std::string> decodeCharset(std::string_view bytes, const char* charset);

// UTF-8 <-> UTF-16. Ill-formed input is converted with U+FFFD replacements.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

// Unicode normalisation form C.
std::string nfc(std::string_view s);
// True when the text is already in NFC (a quick check; nothing is copied).
bool isNfc(std::string_view s);
// True when both texts have the same NFC form (canonical equivalence).
bool canonicallyEqual(std::string_view a, std::string_view b);
// Ascending order by the Unicode scalar values of the NFC forms: <0, 0, >0.
int compareCanonical(std::string_view a, std::string_view b);
inline bool canonicalLess(std::string_view a, std::string_view b) {
    return compareCanonical(a, b) < 0;
}

// Number of user-perceived characters.
std::size_t characterCount(std::string_view s);
// The user-perceived characters, in order.
std::vector<std::string> characters(std::string_view s);
// The first `n` user-perceived characters (the whole text when it has fewer).
std::string prefixCharacters(std::string_view s, std::size_t n);

// Removes White_Space characters and line breaks at both ends.
std::string trim(std::string_view s);
// True for text that is empty after trim().
bool isBlank(std::string_view s);

// Length in UTF-16 code units.
std::size_t utf16Length(std::string_view s);
// Replaces the UTF-16 range [location, location+length) with `replacement`.
// Nothing when the range lies outside the text or splits a surrogate pair.
std::optional<std::string> replaceUtf16Range(std::string_view s, std::size_t location, std::size_t length,
                                             std::string_view replacement);
// The UTF-16 range [location, location+length) as UTF-8; nothing when invalid as above.
std::optional<std::string> substringUtf16(std::string_view s, std::size_t location, std::size_t length);

// Locale-independent lower and upper case.
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);
// Case-folded, diacritics removed (NFD, marks dropped, NFC): the key for searches that ignore both.
std::string foldCaseAndDiacritics(std::string_view s);
// True when `needle` occurs in `haystack` ignoring case and diacritics, with no locale.
// An empty needle is contained in every text.
bool containsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle);

// Toneless Latin key: Any-Latin transliteration, diacritics stripped, lower-cased, only a-z kept.
// "银河" gives "yinhe".
std::string tonelessLatinKey(std::string_view s);

// A regular expression in ICU syntax, compiled once and usable from several threads at once.
class Regex {
public:
    struct Match {
        std::size_t location = 0;  // UTF-16 offset
        std::size_t length = 0;    // UTF-16 units
        std::string text;          // the matched text, UTF-8
    };

    // Compiles `pattern`; an invalid pattern yields a Regex whose isValid() is false and that matches nothing.
    explicit Regex(std::string_view pattern, bool caseInsensitive = false);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool isValid() const;
    bool search(std::string_view s) const;                 // some match anywhere
    bool fullMatch(std::string_view s) const;              // the whole text matches
    std::vector<Match> matches(std::string_view s) const;  // every match, left to right
    // Replaces every match; `replacement` uses ICU's $1 syntax.
    std::string replaceAll(std::string_view s, std::string_view replacement) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillon::text
