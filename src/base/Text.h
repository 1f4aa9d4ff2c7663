#pragma once
// Unicode text helpers over ICU. Strings are UTF-8 unless the name says UTF-16.
// "Characters" means user-perceived characters (extended grapheme clusters).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::text {

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD (a copy when well formed).
std::string validUtf8(std::string_view s);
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
// The most non-starters (characters of a non-zero canonical combining class: the marks set on a
// base character) in a row in the text's NFKD form, as Unicode's stream-safe text format counts
// them; that format allows 30. One pass, and nothing is normalised: a cheap check ahead of NFC.
std::size_t longestNonStarterRun(std::string_view s);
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
// The byte offsets where user-perceived characters begin, and the text's size last
// (so 0 and s.size() are both included, an empty text gives {0}).
std::vector<std::size_t> characterBoundaries(std::string_view s);
// The first `n` user-perceived characters (the whole text when it has fewer).
std::string prefixCharacters(std::string_view s, std::size_t n);
// The last `n` user-perceived characters (the whole text when it has fewer); reads only the tail.
std::string suffixCharacters(std::string_view s, std::size_t n);

// Removes White_Space characters and line breaks at both ends.
std::string trim(std::string_view s);
// The same as a view into `s`, with nothing copied.
std::string_view trimmed(std::string_view s);
// True for text that is empty after trim().
bool isBlank(std::string_view s);
// `s` without a leading U+FEFF: a decoder takes one for a byte order mark and drops it (Qt's does).
std::string_view withoutLeadingByteOrderMark(std::string_view s);
// `s` without any U+0000.
std::string withoutNul(std::string_view s);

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
// Case-folded (full folding, no locale) and in NFC: the key for case-insensitive searches.
std::string foldCase(std::string_view s);
// True when `needle` occurs in `haystack` ignoring case; canonically equivalent texts match.
// An empty needle is contained in every text.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);
// Case-folded, diacritics removed (NFD, marks dropped, NFC): the key for searches that ignore both.
std::string foldCaseAndDiacritics(std::string_view s);
// True when `needle` occurs in `haystack` ignoring case and diacritics, with no locale.
// An empty needle is contained in every text.
bool containsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle);

// A text folded for searches that ignore case and diacritics, character by character, so that
// a match found in the folded text maps back to the characters of the original. Offsets are
// UTF-8 byte offsets.
class FoldedText {
public:
    struct Occurrence {
        std::size_t begin = 0;           // byte offset in original()
        std::size_t end = 0;             // byte offset in original(), exclusive
        std::size_t firstCharacter = 0;  // index of the first character
        std::size_t endCharacter = 0;    // index of the character after the match
    };

    explicit FoldedText(std::string_view original);

    // The text as given (ill-formed UTF-8 replaced by U+FFFD).
    const std::string& original() const { return original_; }
    // The concatenated foldCaseAndDiacritics() keys of its characters.
    const std::string& folded() const { return folded_; }
    std::size_t characterCount() const { return originalStarts_.size() - 1; }
    // Byte offset in original() where character `i` starts; characterCount() gives the end.
    std::size_t characterStart(std::size_t i) const { return originalStarts_[i]; }
    std::string_view character(std::size_t i) const;

    // Occurrences of `foldedNeedle` (a foldCaseAndDiacritics() key) that begin and end on
    // character boundaries, left to right, each search going on after the previous match.
    // An empty needle occurs nowhere.
    std::vector<Occurrence> occurrences(std::string_view foldedNeedle) const;
    std::optional<Occurrence> firstOccurrence(std::string_view foldedNeedle) const;

private:
    std::optional<Occurrence> findFrom(std::string_view foldedNeedle, std::size_t foldedFrom) const;

    std::string original_;
    std::string folded_;
    std::vector<std::size_t> originalStarts_;  // one per character, then the end
    std::vector<std::size_t> foldedStarts_;    // the same boundaries in folded_
};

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
    // Every match inside each UTF-16 range [first, second) of `s`, ranges in the order given,
    // left to right in each; look-around sees the text outside the range. Locations are
    // offsets in the whole text.
    std::vector<Match> matchesWithin(std::string_view s,
                                     const std::vector<std::pair<std::size_t, std::size_t>>& ranges) const;
    // The texts of the first match's groups (0: the whole match; a group that took no part is
    // empty); nothing without a match.
    std::optional<std::vector<std::string>> firstMatchGroups(std::string_view s) const;
    // Replaces every match; `replacement` uses ICU's $1 syntax.
    std::string replaceAll(std::string_view s, std::string_view replacement) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillon::text
