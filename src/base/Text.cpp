/*
 * Works on UTF-8 text through ICU: checks and repairs it, normalises and folds it, cuts it by
 * grapheme cluster or UTF-16 unit, and searches it. Many functions convert to a UnicodeString,
 * work there and encode the result again, while the scanning ones read the bytes in place.
 * Normalisers, the transliterator and a break iterator for each thread are made on first use and
 * kept. FoldedText first builds a folded copy with two offset tables, through which its searches
 * map a hit back to whole original characters.
 */
#include "base/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "base/UniqueHandle.h"

namespace quillon::text {
namespace {

using icu::UnicodeString;

// Ill-formed bytes come out as U+FFFD, so text that passes through here can differ from the input
// even where nothing else changes it.
UnicodeString fromUtf8(std::string_view s) {
    // UnicodeString cannot hold more than INT32_MAX units; longer input is cut
    // rather than wrapped.
    const auto n = static_cast<int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
    return UnicodeString::fromUTF8(icu::StringPiece(s.data(), n));
}

std::string utf8Of(const UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// ICU builds its normaliser singletons lazily behind its own atomics. Fetching each one
// once behind a C++ static makes every later reader see the finished instance.
const icu::Normalizer2* fetchNormalizer(const icu::Normalizer2* (*get)(UErrorCode&)) {
    // A failed fetch yields null, and the static in the calling function keeps that null, so it is
    // not tried again; users of a normaliser have to handle it.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = get(status);
    return U_SUCCESS(status) ? n : nullptr;
}

const icu::Normalizer2* nfcInstance() {
    static const icu::Normalizer2* const instance = fetchNormalizer(&icu::Normalizer2::getNFCInstance);
    return instance;
}

const icu::Normalizer2* nfdInstance() {
    static const icu::Normalizer2* const instance = fetchNormalizer(&icu::Normalizer2::getNFDInstance);
    return instance;
}

const icu::Normalizer2* nfkdInstance() {
    static const icu::Normalizer2* const instance = fetchNormalizer(&icu::Normalizer2::getNFKDInstance);
    return instance;
}

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Returns the normalised text, or the input unchanged when normalisation is
// unavailable.
UnicodeString normalized(const icu::Normalizer2* normalizer, const UnicodeString& u) {
    if (normalizer == nullptr) return u;
    UErrorCode status = U_ZERO_ERROR;
    UnicodeString out = normalizer->normalize(u, status);
    return U_SUCCESS(status) ? out : u;
}

UnicodeString nfcOf(std::string_view s) {
    return normalized(nfcInstance(), fromUtf8(s));
}

// Decomposes and drops non-spacing marks (accents, tone marks, combining dots).
UnicodeString withoutDiacritics(const UnicodeString& u) {
    // In the canonical decomposition "é" (U+00E9) is "e" plus U+0301, and only the mark is
    // dropped. The result stays decomposed, with Hangul syllables as separate jamo for instance,
    // which is why foldCaseAndDiacritics() recomposes it.
    const UnicodeString decomposed = normalized(nfdInstance(), u);
    UnicodeString out;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
        i += U16_LENGTH(c);
    }
    return out;
}

// BreakIterator instances are not thread-safe; each thread keeps its own.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

// Calls `boundary(end)` for the end offset of every grapheme cluster; stops
// when it returns false.
template <typename F>
void forEachCharacterEnd(const UnicodeString& u, F&& boundary) {
    // The iterator is shared by the whole thread, so `boundary` must not call anything that gives
    // it another text, such as characterCount(): the walk would go on in the wrong string.
    icu::BreakIterator* it = characterIterator();
    if (it == nullptr) {
        // Without break data, fall back to code points so the text is still counted
        // sensibly.
        for (int32_t i = 0; i < u.length();) {
            i += U16_LENGTH(u.char32At(i));
            if (!boundary(i)) return;
        }
        return;
    }
    it->setText(u);
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
        if (!boundary(end)) return;
    }
}

// True when [location, location+length) lies inside `u` and neither end falls
// inside a surrogate pair.
bool validUtf16Range(const UnicodeString& u, std::size_t location, std::size_t length) {
    const auto size = static_cast<std::size_t>(u.length());
    // Comparing with size - location avoids adding two caller values that could wrap. In "a" plus
    // U+1F600 (3 units), location 2 with length 1 fits, but it starts between the two halves of
    // the pair and is refused below.
    if (location > size || length > size - location) return false;
    auto splitsPair = [&](std::size_t at) {
        return at > 0 && at < size && U16_IS_LEAD(u.charAt(static_cast<int32_t>(at - 1))) &&
               U16_IS_TRAIL(u.charAt(static_cast<int32_t>(at)));
    };
    return !splitsPair(location) && !splitsPair(location + length);
}

// White_Space covers every line break as well (LF, VT, FF, CR, NEL, U+2028,
// U+2029).
bool isTrimmable(UChar32 c) {
    // A negative value is how the U8 macros report an ill-formed sequence; it counts as text, so
    // trimming stops there.
    return c >= 0 && u_isUWhiteSpace(c);
}

struct LatinTransliterator {
    std::mutex mutex;  // Transliterator::transliterate is not documented as safe
                       // for concurrent use
    std::unique_ptr<icu::Transliterator> transliterator;

    LatinTransliterator() {
        UErrorCode status = U_ZERO_ERROR;
        transliterator.reset(icu::Transliterator::createInstance("Any-Latin", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) transliterator.reset();
    }

    static LatinTransliterator& shared() {
        static LatinTransliterator instance;  // creation is expensive: done once
        return instance;
    }
};

}  // namespace

std::string validUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
    std::string out;
    // The end of the input already dealt with. For the bytes 61 FF 62, the bad byte at 1 makes the
    // loop append "a" and U+FFFD and set this to 2; the tail "b" follows after the loop.
    int32_t copied = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(p, i, length, c);
        if (c >= 0) continue;
        out.append(s.substr(static_cast<std::size_t>(copied), static_cast<std::size_t>(start - copied)));
        out.append("\xEF\xBF\xBD");
        copied = i;
    }
    // An ill-formed sequence moves `i` on by at least one byte, so 0 here means that none was
    // found.
    if (copied == 0) return std::string(s);
    out.append(s.substr(static_cast<std::size_t>(copied)));
    return out;
}

std::vector<std::size_t> characterBoundaries(std::string_view s) {
    // Offsets are bytes into `s`, from 0 up to its end: "é" as two bytes followed by "a" gives 0,
    // 2, 3. Empty input gives just 0.
    std::vector<std::size_t> out{0};
    if (s.empty()) return out;
    icu::BreakIterator* it = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    // A UText over the UTF-8 makes the iterator report byte offsets directly, so nothing has to be
    // mapped back from UTF-16.
    UniqueCPtr<UText, utext_close> ut(utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status));
    if (it != nullptr && ut && U_SUCCESS(status)) it->setText(ut.get(), status);
    if (it == nullptr || !ut || U_FAILURE(status)) {
        // Without break data: every scalar is a character.
        const auto* p = reinterpret_cast<const uint8_t*>(s.data());
        for (int32_t i = 0; i < static_cast<int32_t>(s.size());) {
            UChar32 c = 0;
            U8_NEXT(p, i, static_cast<int32_t>(s.size()), c);
            out.push_back(static_cast<std::size_t>(i));
        }
        return out;
    }
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next())
        out.push_back(static_cast<std::size_t>(end));
    // The iterator keeps a shallow clone that points into `s`: leave it on an empty text.
    it->setText(UnicodeString());
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    if (bytes.size() > INT32_MAX) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(p, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::optional<std::string> decodeCharset(std::string_view bytes, const char* charset) {
    if (bytes.size() > INT32_MAX) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UniqueCPtr<UConverter, ucnv_close> converter(ucnv_open(charset, &status));
    if (U_FAILURE(status) || !converter) return std::nullopt;
    // Stop at the first byte sequence the charset does not define instead of substituting.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const UnicodeString u(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), status);
    if (U_FAILURE(status)) return std::nullopt;
    return utf8Of(u);
}

std::u16string toUtf16(std::string_view utf8) {
    const UnicodeString u = fromUtf8(utf8);
    return std::u16string(u.getBuffer(), static_cast<std::size_t>(u.length()));
}

std::string toUtf8(std::u16string_view utf16) {
    const auto n = static_cast<int32_t>(std::min<std::size_t>(utf16.size(), INT32_MAX));
    return utf8Of(UnicodeString(false, utf16.data(), n));  // read-only alias, no copy
}

bool isNfc(std::string_view s) {
    if (isAscii(s)) return true;
    const icu::Normalizer2* n = nfcInstance();
    if (n == nullptr || s.size() >= INT32_MAX) return false;
    UErrorCode status = U_ZERO_ERROR;
    const UBool done = n->isNormalizedUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), status);
    return U_SUCCESS(status) && done;
}

std::string nfc(std::string_view s) {
    return utf8Of(nfcOf(s));
}

std::size_t longestNonStarterRun(std::string_view s) {
    const icu::Normalizer2* nfkd = nfkdInstance();
    if (nfkd == nullptr) return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
    // Counts marks as they would stand in the NFKD form, without building it. Canonical ordering
    // only rearranges marks between two starters, so a run is as long before it as after. U+00E9
    // followed by U+0301 gives "e", U+0301, U+0301: a run of 2.
    std::size_t run = 0;
    std::size_t longest = 0;
    UnicodeString decomposition;
    for (int32_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {  // ASCII: starters that decompose to themselves
            run = 0;
            ++i;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // Almost every character is its own NFKD form, a starter or a mark: two table lookups.
        // Only one that decomposes is taken apart, its leading marks adding to the run and its
        // trailing ones starting the next.
        if (c < 0 || nfkd->isInert(c)) {
            run = 0;
        } else if (nfkd->getCombiningClass(c) != 0 && u_getIntPropertyValue(c, UCHAR_NFKD_QUICK_CHECK) == UNORM_YES) {
            ++run;
        } else {
            if (!nfkd->getDecomposition(c, decomposition)) decomposition.setTo(c);
            for (int32_t k = 0; k < decomposition.length();) {
                const UChar32 d = decomposition.char32At(k);
                k += U16_LENGTH(d);
                run = nfkd->getCombiningClass(d) != 0 ? run + 1 : 0;
                // Taken inside the loop because a starter later in the same decomposition sets
                // `run` back to 0.
                longest = std::max(longest, run);
            }
        }
        longest = std::max(longest, run);
    }
    return longest;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    // Equal bytes spare both normalisations. Otherwise "é" as U+00E9 and as "e" plus U+0301 meet
    // in the same NFC form.
    if (a == b) return true;
    return nfcOf(a) == nfcOf(b);
}

int compareCanonical(std::string_view a, std::string_view b) {
    // UTF-8 byte order is code-point order; UTF-16 order is not (surrogates sort
    // below U+E000..U+FFFF).
    const int r = nfc(a).compare(nfc(b));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

std::size_t characterCount(std::string_view s) {
    std::size_t count = 0;
    forEachCharacterEnd(fromUtf8(s), [&](int32_t) {
        ++count;
        return true;
    });
    return count;
}

std::vector<std::string> characters(std::string_view s) {
    const UnicodeString u = fromUtf8(s);
    std::vector<std::string> out;
    int32_t start = 0;
    forEachCharacterEnd(u, [&](int32_t end) {
        out.push_back(utf8Of(u.tempSubStringBetween(start, end)));
        start = end;
        return true;
    });
    return out;
}

std::string prefixCharacters(std::string_view s, std::size_t n) {
    // The callback raises the count before comparing it, so n == 0 would otherwise still yield the
    // first cluster.
    if (n == 0) return {};
    const UnicodeString u = fromUtf8(s);
    std::size_t count = 0;
    // Stays at the full length when the text has fewer than n clusters; the input is then returned
    // byte for byte, not re-encoded. With "abc" and n = 2 the second boundary sets it to 2.
    int32_t cut = u.length();
    forEachCharacterEnd(u, [&](int32_t end) {
        if (++count < n) return true;
        cut = end;
        return false;
    });
    if (cut >= u.length()) return std::string(s);
    return utf8Of(u.tempSubString(0, cut));
}

std::string suffixCharacters(std::string_view s, std::size_t n) {
    if (n == 0) return {};
    const UnicodeString u = fromUtf8(s);
    icu::BreakIterator* it = characterIterator();
    int32_t cut = u.length();
    if (it == nullptr) {
        for (std::size_t count = 0; cut > 0 && count < n; ++count) cut -= U16_LENGTH(u.char32At(cut - 1));
    } else {
        it->setText(u);
        // Starts behind the last cluster and steps back once for each one wanted: "abcd" with n =
        // 2 goes from 4 to 3 to 2 and returns "cd".
        cut = it->last();
        for (std::size_t count = 0; count < n && cut > 0; ++count) cut = it->previous();
        if (cut == icu::BreakIterator::DONE) cut = 0;
    }
    if (cut <= 0) return std::string(s);
    return utf8Of(u.tempSubString(cut));
}

std::string trim(std::string_view s) {
    return std::string(trimmed(s));
}

std::string_view trimmed(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(p, next, length, c);
        if (!isTrimmable(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        // `begin` is the lower limit, so the backward scan cannot enter the part already trimmed.
        // Text of white space alone never gets here: begin has reached the end, and the view is
        // empty.
        U8_PREV(p, begin, previous, c);
        if (!isTrimmable(c)) break;
        end = previous;
    }
    return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool isBlank(std::string_view s) {
    return trimmed(s).empty();
}

std::string_view withoutLeadingByteOrderMark(std::string_view s) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    return s.starts_with(kByteOrderMark) ? s.substr(kByteOrderMark.size()) : s;
}

std::string withoutNul(std::string_view s) {
    std::string out(s);
    std::erase(out, '\0');
    return out;
}

std::size_t utf16Length(std::string_view s) {
    return static_cast<std::size_t>(fromUtf8(s).length());
}

std::optional<std::string> replaceUtf16Range(std::string_view s, std::size_t location, std::size_t length,
                                             std::string_view replacement) {
    UnicodeString u = fromUtf8(s);
    // A length of 0 inserts, and a location equal to the length of the text appends.
    if (!validUtf16Range(u, location, length)) return std::nullopt;
    u.replace(static_cast<int32_t>(location), static_cast<int32_t>(length), fromUtf8(replacement));
    return utf8Of(u);
}

std::optional<std::string> substringUtf16(std::string_view s, std::size_t location, std::size_t length) {
    const UnicodeString u = fromUtf8(s);
    if (!validUtf16Range(u, location, length)) return std::nullopt;
    return utf8Of(u.tempSubString(static_cast<int32_t>(location), static_cast<int32_t>(length)));
}

std::string lowercased(std::string_view s) {
    // The root locale keeps the result independent of the user's language: under Turkish rules "I"
    // would become a dotless i.
    return utf8Of(fromUtf8(s).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view s) {
    return utf8Of(fromUtf8(s).toUpper(icu::Locale::getRoot()));
}

std::string foldCase(std::string_view s) {
    UnicodeString u = fromUtf8(s);
    // Full folding can lengthen the text: "ß" becomes "ss" and so equals a folded "SS". It can
    // also leave a base letter and its mark apart; the NFC step joins them, so that equal texts
    // get equal bytes.
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return utf8Of(normalized(nfcInstance(), u));
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    const std::string key = foldCase(needle);
    if (key.empty()) return true;
    return foldCase(haystack).find(key) != std::string::npos;
}

std::string foldCaseAndDiacritics(std::string_view s) {
    UnicodeString u = fromUtf8(s);
    // Folding may itself produce marks: U+0130 becomes "i" plus U+0307, and the dot is then
    // dropped with the others. The last step joins what withoutDiacritics() left apart.
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return utf8Of(normalized(nfcInstance(), withoutDiacritics(u)));
}

bool containsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle) {
    const std::string key = foldCaseAndDiacritics(needle);
    if (key.empty()) return true;
    // Both keys are well-formed UTF-8, so a byte match always starts and ends on
    // code-point boundaries.
    return foldCaseAndDiacritics(haystack).find(key) != std::string::npos;
}

// ---------------------------------------------------------------- FoldedText

namespace {

// True when folding leaves the scalar as it is: no case folding, no decomposition, not a
// mark. Most scalars of Chinese text take this path, which needs no ICU string work.
bool foldsToItself(UChar32 c) {
    // Among ASCII only A to Z change. The ranges below have deliberate ends: tone marks begin at
    // U+302A and the full-width capitals, which do have case, at U+FF21.
    if (c < 0x80) return c < u'A' || c > u'Z';
    // Ideographs and the common CJK and full-width punctuation have no case, no canonical
    // decomposition and are no marks.
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x3000 && c <= 0x3029) ||
        (c >= 0xFF01 && c <= 0xFF20))
        return true;
    const icu::Normalizer2* nfd = nfdInstance();
    return nfd != nullptr && nfd->isInert(c) && !u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED) &&
           u_charType(c) != U_NON_SPACING_MARK;
}

void appendUtf8(std::string& out, UChar32 c) {
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, U8_MAX_LENGTH, c, error);
    if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace

FoldedText::FoldedText(std::string_view original) {
    // Both copies grow cluster by cluster, and the tables note where each cluster starts in them.
    // "Éa" gives original starts 0, 2, 3 and folded starts 0, 1, 2, so folded offset 1 leads to
    // original offset 2. Offsets refer to `original_`, where ill-formed input bytes have become
    // U+FFFD.
    const UnicodeString u = fromUtf8(original);
    original_.reserve(original.size());
    folded_.reserve(original.size());
    int32_t start = 0;
    const auto addCharacter = [&](int32_t end) {
        originalStarts_.push_back(original_.size());
        foldedStarts_.push_back(folded_.size());
        const UChar32 first = u.char32At(start);
        if (start + U16_LENGTH(first) == end) {
            appendUtf8(original_, first);
            if (foldsToItself(first)) {
                appendUtf8(folded_, first);
            } else if (first < 0x80) {
                folded_.push_back(static_cast<char>(first - u'A' + u'a'));
            } else {
                // The scalar was just appended to `original_`, so the tail from its start is
                // exactly this one cluster.
                folded_ += foldCaseAndDiacritics(original_.substr(originalStarts_.back()));
            }
        } else {
            const std::string piece = utf8Of(u.tempSubStringBetween(start, end));
            original_ += piece;
            folded_ += foldCaseAndDiacritics(piece);
        }
        start = end;
        return true;
    };
    forEachCharacterEnd(u, addCharacter);
    // One entry past the last character, so that the length of that character and the end of a
    // match there need no special case.
    originalStarts_.push_back(original_.size());
    foldedStarts_.push_back(folded_.size());
}

std::string_view FoldedText::character(std::size_t i) const {
    return std::string_view(original_).substr(originalStarts_[i], originalStarts_[i + 1] - originalStarts_[i]);
}

std::optional<FoldedText::Occurrence> FoldedText::findFrom(std::string_view needle, std::size_t from) const {
    // `needle` is compared as given, so it has to be folded the same way as the text; `from` is a
    // byte offset in `folded_`.
    if (needle.empty()) return std::nullopt;
    for (std::size_t at = folded_.find(needle, from); at != std::string::npos; at = folded_.find(needle, at + 1)) {
        // A folded character can be longer than one scalar ("ß" folds to "ss"): a match has to
        // cover whole characters.
        const auto first = std::lower_bound(foldedStarts_.begin(), foldedStarts_.end(), at);
        // For the text "ß" the folded starts are 0 and 2. The needle "s" matches at 0 but would
        // end at 1, then matches at 1, which is no start, so both are passed over; "ss" is found.
        if (first == foldedStarts_.end() || *first != at) continue;
        const auto last = std::lower_bound(first, foldedStarts_.end(), at + needle.size());
        if (last == foldedStarts_.end() || *last != at + needle.size()) continue;
        // A lone mark folds to nothing and shares its folded start with the character after it.
        // lower_bound() takes the first of the two, so such a mark is included before a match and
        // left out behind it.
        const auto firstIndex = static_cast<std::size_t>(first - foldedStarts_.begin());
        const auto endIndex = static_cast<std::size_t>(last - foldedStarts_.begin());
        return Occurrence{originalStarts_[firstIndex], originalStarts_[endIndex], firstIndex, endIndex};
    }
    return std::nullopt;
}

std::optional<FoldedText::Occurrence> FoldedText::firstOccurrence(std::string_view needle) const {
    return findFrom(needle, 0);
}

std::vector<FoldedText::Occurrence> FoldedText::occurrences(std::string_view needle) const {
    std::vector<Occurrence> out;
    std::size_t from = 0;
    while (auto o = findFrom(needle, from)) {
        // Going on behind the match keeps hits from overlapping: "aaa" holds "aa" once. A hit
        // covers at least one folded byte, so `from` grows and the loop ends.
        from = foldedStarts_[o->endCharacter];
        out.push_back(*o);
    }
    return out;
}

std::string tonelessLatinKey(std::string_view s) {
    UnicodeString u = fromUtf8(s);
    {
        LatinTransliterator& latin = LatinTransliterator::shared();
        if (!latin.transliterator) return {};
        std::lock_guard lock(latin.mutex);
        latin.transliterator->transliterate(u);
    }
    // By now "北京 2" has become "běi jīng 2". Dropping the tone marks, lowering the case and
    // keeping only a to z leaves "beijing"; spaces, digits and letters outside that range do not
    // reach the key.
    u = withoutDiacritics(u);
    u.toLower(icu::Locale::getRoot());
    std::string key;
    for (int32_t i = 0; i < u.length(); ++i) {
        const char16_t c = u.charAt(i);
        if (c >= u'a' && c <= u'z') key.push_back(static_cast<char>(c));
    }
    return key;
}

// ---------------------------------------------------------------- Regex

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;  // immutable after compilation, shared by all threads

    // A matcher belongs to one call; `input` must outlive it.
    std::unique_ptr<icu::RegexMatcher> matcher(const UnicodeString& input) const {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input, status));
        if (U_FAILURE(status)) m.reset();
        return m;
    }

    // Appends every further match of `m` over `input`, left to right.
    static void collect(icu::RegexMatcher& m, const UnicodeString& input, std::vector<Match>& out) {
        // find() moves on by itself after a match of length zero, so a pattern such as "x*" cannot
        // hold the loop in one place; such matches are kept too.
        while (m.find()) {
            UErrorCode status = U_ZERO_ERROR;
            const int32_t start = m.start(status);
            const int32_t end = m.end(status);
            if (U_FAILURE(status)) break;
            // Position and length count UTF-16 units while the text is UTF-8, so they suit
            // substringUtf16() but are no byte offsets.
            out.push_back(Match{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start),
                                utf8Of(input.tempSubStringBetween(start, end))});
        }
    }
};

Regex::Regex(std::string_view pattern, bool caseInsensitive) : impl_(std::make_unique<Impl>()) {
    // A pattern that does not compile leaves a null pointer, which isValid() reports. The other
    // methods test that first and then find nothing or, in replaceAll(), return the text
    // unchanged.
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    impl_->pattern.reset(icu::RegexPattern::compile(fromUtf8(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0,
                                                    parseError, status));
    if (U_FAILURE(status)) impl_->pattern.reset();
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::isValid() const {
    // `impl_` itself is null once the object has been moved from.
    return impl_ && impl_->pattern;
}

bool Regex::search(std::string_view s) const {
    if (!isValid()) return false;
    const UnicodeString input = fromUtf8(s);
    auto m = impl_->matcher(input);
    return m && m->find();
}

bool Regex::fullMatch(std::string_view s) const {
    if (!isValid()) return false;
    const UnicodeString input = fromUtf8(s);
    auto m = impl_->matcher(input);
    if (!m) return false;
    UErrorCode status = U_ZERO_ERROR;
    // The pattern has to cover the whole text here, where search() accepts a hit anywhere: "b" is
    // found in "abc" but is no full match of it.
    const bool matched = m->matches(status);
    return U_SUCCESS(status) && matched;
}

std::vector<Regex::Match> Regex::matches(std::string_view s) const {
    std::vector<Match> out;
    if (!isValid()) return out;
    const UnicodeString input = fromUtf8(s);
    auto m = impl_->matcher(input);
    if (m) Impl::collect(*m, input, out);
    return out;
}

std::vector<Regex::Match> Regex::matchesWithin(std::string_view s,
                                               const std::vector<std::pair<std::size_t, std::size_t>>& ranges) const {
    std::vector<Match> out;
    if (!isValid() || ranges.empty()) return out;
    const UnicodeString input = fromUtf8(s);
    auto m = impl_->matcher(input);
    if (!m) return out;
    for (const auto& [first, second] : ranges) {
        // A range is start and end in UTF-16 units, not start and length. One that is reversed or
        // runs past the text is skipped, and the others still count.
        if (first > second || second > static_cast<std::size_t>(input.length())) continue;
        UErrorCode status = U_ZERO_ERROR;
        m->region(static_cast<int32_t>(first), static_cast<int32_t>(second), status);
        if (U_FAILURE(status)) continue;
        // Lookaround and \b may see beyond the range: in "abcd" with range 1 to 3, "\bbc" does not
        // match because of the "a" before it. Anchoring bounds keep ICU's default, so ^ and $
        // still match at the edges of the range.
        m->useTransparentBounds(true);
        Impl::collect(*m, input, out);
    }
    return out;
}

std::optional<std::vector<std::string>> Regex::firstMatchGroups(std::string_view s) const {
    if (!isValid()) return std::nullopt;
    const UnicodeString input = fromUtf8(s);
    auto m = impl_->matcher(input);
    if (!m || !m->find()) return std::nullopt;
    std::vector<std::string> groups;
    // Group 0 is the whole match, so there is one entry more than the pattern has groups. A group
    // that took no part starts at -1 and gives an empty string: "(a)|(b)" on "b" yields "b", "",
    // "b".
    for (int32_t g = 0; g <= m->groupCount(); ++g) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = m->start(g, status);
        const int32_t end = m->end(g, status);
        groups.push_back(U_SUCCESS(status) && start >= 0 ? utf8Of(input.tempSubStringBetween(start, end)) : "");
    }
    return groups;
}

std::string Regex::replaceAll(std::string_view s, std::string_view replacement) const {
    if (!isValid()) return std::string(s);
    const UnicodeString input = fromUtf8(s);
    auto m = impl_->matcher(input);
    if (!m) return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    // ICU reads $1 in the replacement as a group and a backslash as an escape: "(a)(b)" with
    // "$2$1" turns "xab" into "xba". A caller that wants these signs literally has to escape them.
    const UnicodeString result = m->replaceAll(fromUtf8(replacement), status);
    // A malformed replacement (such as a reference to a missing group) leaves the
    // text as it was.
    return U_SUCCESS(status) ? utf8Of(result) : std::string(s);
}

}  // namespace quillon::text
