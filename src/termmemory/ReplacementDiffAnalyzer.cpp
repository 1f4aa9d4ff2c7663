/*
 * Compares the text as delivered with the text the user left and reduces the edit to one
 * wrong/correct pair, or to a reason for learning nothing. analyze() drives it: normalise both
 * texts, gate their sizes, cut the common prefix and suffix, align the middle, group the steps
 * into hunks, then ask the replacement strategies for a pair. The pairs it accepts have passed
 * isPlausibleReplacement(), which itself starts with isLearnableTerm(). Offsets count the NFC
 * characters made by replacement::charactersOf(), so ranges from different steps can be compared
 * directly. The only shared state is constant tables, some of them built on first use.
 */
#include "termmemory/ReplacementDiffAnalyzer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

#include "base/EditDistance.h"
#include "base/Json.h"
#include "base/Text.h"
#include "termmemory/ReplacementStrategies.h"

namespace quillon {

namespace {

// Calls `f` with every scalar of a UTF-8 text; ill-formed bytes come through as negative values.
template <typename F>
void forEachScalar(std::string_view s, F&& f) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    // U8_NEXT indexes with int32_t and moves `i` by at least one byte even on ill-formed input, so
    // the loop ends for any bytes.
    const int32_t n = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < n) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        f(c);
    }
}

// Ill-formed bytes become U+FFFD, so a text rebuilt from these scalars can differ from its source.
// Callers that change nothing therefore return the original string.
std::vector<char32_t> scalars(std::string_view s) {
    std::vector<char32_t> out;
    forEachScalar(s, [&](UChar32 c) { out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c)); });
    return out;
}

// Encodes the half-open range [begin, end) back to UTF-8; an empty range gives an empty string,
// and `end` must not exceed v.size().
std::string fromScalars(const std::vector<char32_t>& v, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        char buf[4];
        int32_t len = 0;
        UBool err = false;
        // Four bytes hold any scalar. A value that has no UTF-8 form, such as a surrogate, sets
        // `err` and is left out.
        U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), len, 4, static_cast<UChar32>(v[i]), err);
        if (!err) out.append(buf, static_cast<std::size_t>(len));
    }
    return out;
}

bool isWhitespaceOrNewline(char32_t c) {
    // Unicode White_Space already includes the line breaks (LF, CR, NEL, LS, PS, VT, FF).
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// Every scalar of the text is a space, line break, punctuation mark or symbol.
bool hasContentScalar(std::string_view s) {
    // Becomes true at the first scalar that is neither white space, punctuation, symbol nor
    // separator, and stays true. Ill-formed bytes do not count as content, so empty text and text
    // of broken bytes both give false.
    bool found = false;
    forEachScalar(s, [&](UChar32 c) {
        if (found || c < 0) return;
        if (isWhitespaceOrNewline(static_cast<char32_t>(c))) return;
        const auto mask = U_GET_GC_MASK(c);
        if (mask & (U_GC_P_MASK | U_GC_S_MASK | U_GC_Z_MASK)) return;
        found = true;
    });
    return found;
}

// Works on bytes, which is sound in UTF-8 because 0x20 is never part of a longer sequence. Only
// U+0020 goes; tabs and full-width spaces stay.
std::string withoutSpaces(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s)
        if (ch != ' ') out.push_back(ch);
    return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// The numeral characters: Chinese and Arabic numerals plus the units spoken with them.
bool isNumeralCharacter(const std::string& ch) {
    static const std::vector<std::string> set =
        text::characters("零〇洞一幺二两三四五六七八九十百千万亿0123456789点号年月日时分秒");
    return std::find(set.begin(), set.end(), ch) != set.end();
}

// The numeral set holds unit characters too, so "三点" and "1 0 0" both count as numerals, while
// "三点钟" does not because 钟 is missing from the set. Text that is empty once its spaces are gone is
// not a numeral.
bool isNumeral(std::string_view s) {
    const auto chars = text::characters(withoutSpaces(s));
    if (chars.empty()) return false;
    return std::all_of(chars.begin(), chars.end(), isNumeralCharacter);
}

bool endsWithCharacters(const std::vector<std::string>& chars, const std::vector<std::string>& suffix) {
    // Checked first because the index below subtracts the suffix length from chars.size(), which
    // would wrap for a longer suffix.
    if (suffix.size() > chars.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (!text::canonicallyEqual(chars[chars.size() - suffix.size() + i], suffix[i])) return false;
    return true;
}

}  // namespace

Json ReplacementCandidate::toJson() const {
    return Json{{"wrong", wrong}, {"correct", correct}};
}

ReplacementCandidate ReplacementCandidate::fromJson(const Json& j) {
    json::requireObject(j, "replacement candidate");
    return {json::requireString(j, "wrong"), json::requireString(j, "correct")};
}

namespace {
// One table serves both directions, so the two lookups cannot disagree. A new enum member needs a
// row here; without one rawValue() returns an empty view for it.
const std::array<std::pair<std::string_view, ReplacementSkipReason>, 9> kSkipReasons{{
    {"no_change", ReplacementSkipReason::noChange},
    {"change_too_large", ReplacementSkipReason::changeTooLarge},
    {"pure_insertion", ReplacementSkipReason::pureInsertion},
    {"pure_deletion", ReplacementSkipReason::pureDeletion},
    {"formatting_only", ReplacementSkipReason::formattingOnly},
    {"mixed_non_replacement", ReplacementSkipReason::mixedNonReplacement},
    {"no_eligible_candidate", ReplacementSkipReason::noEligibleCandidate},
    {"multiple_eligible_candidates", ReplacementSkipReason::multipleEligibleCandidates},
    {"unverified_inserted_range", ReplacementSkipReason::unverifiedInsertedRange},
}};
}  // namespace

std::string_view rawValue(ReplacementSkipReason reason) {
    for (const auto& [raw, r] : kSkipReasons)
        if (r == reason) return raw;
    return {};
}

std::optional<ReplacementSkipReason> replacementSkipReasonFromRaw(std::string_view raw) {
    for (const auto& [name, r] : kSkipReasons)
        if (name == raw) return r;
    return std::nullopt;
}

std::string lastCharacters(std::string_view s, std::size_t n) {
    const auto chars = text::characters(s);
    // Short text goes back byte for byte. Past this test the subtraction in the loop cannot wrap,
    // and n == 0 yields an empty string.
    if (chars.size() <= n) return std::string(s);
    std::string out;
    for (std::size_t i = chars.size() - n; i < chars.size(); ++i) out += chars[i];
    return out;
}

namespace ReplacementDiffAnalyzer {

bool isEdgePunctuation(char32_t c) {
    static constexpr std::u32string_view kEdge = U"，。！？、；：,.!?;:'“”‘’（）()[]【】<>《》\"";
    return kEdge.find(c) != std::u32string_view::npos;
}

// Moves inward from both ends over any mix of white space and edge marks, so "“ 你好！”" becomes
// "你好"; marks inside the text stay. Text made only of such scalars becomes empty, which
// isLearnableTerm() rejects.
std::string trimmedAtEdges(std::string_view s) {
    const auto v = scalars(s);
    std::size_t begin = 0, end = v.size();
    auto trimmable = [](char32_t c) { return isWhitespaceOrNewline(c) || isEdgePunctuation(c); };
    while (begin < end && trimmable(v[begin])) ++begin;
    while (end > begin && trimmable(v[end - 1])) --end;
    // Nothing to cut: returning the input keeps its exact bytes, including ill-formed ones that
    // fromScalars() would write as U+FFFD.
    if (begin == 0 && end == v.size()) return std::string(s);
    return fromScalars(v, begin, end);
}

bool isCJKCharacter(std::string_view character) {
    // Without this test the fold below would answer true for an empty string. Ill-formed bytes
    // arrive negative, fall outside both ranges and give false.
    if (character.empty()) return false;
    bool all = true;
    forEachScalar(character, [&](UChar32 c) {
        const bool cjk = (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF);
        all = all && cjk;
    });
    return all;
}

bool isASCIILetter(std::string_view character) {
    return character.size() == 1 &&
           ((character[0] >= 'A' && character[0] <= 'Z') || (character[0] >= 'a' && character[0] <= 'z'));
}

bool containsASCIILetter(std::string_view s) {
    for (const auto& ch : text::characters(s))
        if (isASCIILetter(ch)) return true;
    return false;
}

bool containsNumericScalar(std::string_view s) {
    bool found = false;
    forEachScalar(s, [&](UChar32 c) {
        if (c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE) found = true;
    });
    return found;
}

bool looksSensitive(std::string_view s) {
    static constexpr std::array<std::string_view, 5> kKeywords{"api_key", "apikey", "token", "secret", "password"};
    static constexpr std::array<std::string_view, 5> kWords{"密码", "验证码", "邀请码", "订单号", "银行卡"};
    static constexpr std::array<std::string_view, 2> kPrefixes{"sk-", "ak-"};
    static constexpr std::array<std::string_view, 3> kFragments{"http://", "https://", "@"};
    static const std::array<text::Regex, 5> kPatterns{
        text::Regex(R"(^1[3-9]\d{9}$)"),          // mainland mobile number
        text::Regex(R"(^\d{17}[\dXx]$)"),         // identity number
        text::Regex(R"(^\d{4,8}$)"),              // short code
        text::Regex(R"(\d{6,})"),                 // any long run of digits
        text::Regex(R"(^[A-Za-z0-9_\-]{16,}$)"),  // long token
    };

    // Spaces go first so that a number typed in groups is seen as one run. This also joins the
    // words of a Latin phrase, which then counts as a long token from 16 letters on. The
    // lower-cased copy serves the keyword, prefix and fragment tests; the patterns run on the copy
    // with its case kept.
    const std::string c = withoutSpaces(s);
    const std::string l = text::lowercased(c);
    for (auto k : kKeywords)
        if (contains(l, k)) return true;
    for (auto w : kWords)
        if (contains(c, w)) return true;
    for (auto p : kPrefixes)
        if (l.starts_with(p)) return true;
    for (auto f : kFragments)
        if (contains(l, f)) return true;
    for (const auto& re : kPatterns)
        if (re.search(c)) return true;
    return false;
}

// Two steps. Text made wholly of numeral characters matches at once, which covers "三点" and "3点".
// Otherwise both sides must end in the same unit and be numerals without it: "三点钟" and "3点钟" share
// 点钟 and leave "三" and "3". "三点钟" against "3点" shares no unit and gives false. The values
// themselves are not compared, so "三点" and "5点" also match.
bool isNumericEquivalent(std::string_view a, std::string_view b) {
    if (isNumeral(a) && isNumeral(b)) return true;

    static const std::vector<std::vector<std::string>> kUnits = [] {
        std::vector<std::vector<std::string>> units;
        for (auto u : {"点", "点钟", "时", "分钟", "分", "秒", "号", "日", "月", "年"})
            units.push_back(text::characters(u));
        return units;
    }();
    static const std::vector<std::vector<std::string>> kUnitsLongestFirst = [] {
        auto units = kUnits;
        std::stable_sort(units.begin(), units.end(), [](const auto& x, const auto& y) { return x.size() > y.size(); });
        return units;
    }();

    const auto ca = text::characters(a);
    const auto cb = text::characters(b);
    const bool sharedUnit = std::any_of(kUnits.begin(), kUnits.end(), [&](const auto& unit) {
        return endsWithCharacters(ca, unit) && endsWithCharacters(cb, unit);
    });
    if (!sharedUnit) return false;

    // A side that consists of the unit alone strips to an empty string, which isNumeral() refuses,
    // so a bare unit is never equivalent to anything by this route.
    auto stripUnit = [&](const std::vector<std::string>& chars) {
        for (const auto& unit : kUnitsLongestFirst)
            if (endsWithCharacters(chars, unit)) return replacement::joined(chars, 0, chars.size() - unit.size());
        return replacement::joined(chars, 0, chars.size());
    };
    return isNumeral(stripUnit(ca)) && isNumeral(stripUnit(cb));
}

// Both sides are trimmed at the edges first, so an edit that differs only in surrounding quotes or
// full stops ends at the equality test. Length, content, sensitivity and numeral checks apply to
// both sides; the script and shape rules after them look at `correct` alone, as that is the form
// to be learned.
bool isLearnableTerm(std::string_view wrongIn, std::string_view correctIn) {
    const std::string wrong = trimmedAtEdges(wrongIn);
    const std::string correct = trimmedAtEdges(correctIn);
    if (wrong.empty() || correct.empty()) return false;
    if (text::canonicallyEqual(wrong, correct)) return false;

    const auto correctChars = text::characters(correct);
    if (text::characterCount(wrong) > 32 || correctChars.size() > 32) return false;
    if (!hasContentScalar(wrong) || !hasContentScalar(correct)) return false;
    if (looksSensitive(wrong) || looksSensitive(correct)) return false;
    if (isNumericEquivalent(wrong, correct)) return false;

    // Latin terms may be longer; Chinese terms must be short words of ideographs only.
    if (containsASCIILetter(correct)) return correctChars.size() >= 2 && correctChars.size() <= 32;
    // Reached only without ASCII letters, so digits remain possible inside Latin terms. The
    // ideograph test below would let 三 through, since it lies in the CJK block; its Unicode
    // numeric type is what stops it here.
    if (containsNumericScalar(correct)) return false;
    if (!std::all_of(correctChars.begin(), correctChars.end(), [](const auto& ch) { return isCJKCharacter(ch); }))
        return false;
    return correctChars.size() >= 2 && correctChars.size() <= 6;
}

namespace {

using replacement::Characters;

constexpr std::size_t kMaxMiddleLength = 160;  // bounds the alignment table to 161 x 161

bool isInvisibleScalar(char32_t c) {
    return c == 0x200B || c == 0xFEFF || c == 0xFFFC;
}

// Unlike hasContentScalar(), symbols are not covered: a changed "+" is a real edit here, a changed
// comma is not. Ill-formed bytes also count as a real edit, and empty text gives true.
bool isWhitespaceOrPunctuationOnly(std::string_view s) {
    bool only = true;
    forEachScalar(s, [&](UChar32 c) {
        if (c < 0 || !(isWhitespaceOrNewline(static_cast<char32_t>(c)) || (U_GET_GC_MASK(c) & U_GC_P_MASK)))
            only = false;
    });
    return only;
}

// 60 % of the old length must survive (two characters of a very short text), and the lengths
// may not drift apart by more than 80 characters.
bool passesSizeGates(std::size_t n, std::size_t m) {
    // The first branch covers n of 3 or less, where 60 % would round down to a single character or
    // none. From n = 4 the integer quotient applies: 4 needs 2, 5 needs 3, and 10 needs 6.
    if (6 * n <= 19) {
        if (m < 2) return false;
    } else if (m < 6 * n / 10) {
        return false;
    }
    return (m > n ? m - n : n - m) <= 80;
}

// Walks the steps with one cursor per text: an equal step moves both, a deletion only the old one,
// an insertion only the new one. Both start at `offset`, the length of the cut prefix, so ranges
// index the whole texts. With offset 3, one deletion followed by one insertion gives old [3, 4)
// and new [3, 4).
std::vector<ReplacementEditHunk> hunksOf(const std::vector<ReplacementDiffAnalyzer::EditOperation>& ops,
                                         std::size_t offset) {
    using Kind = ReplacementDiffAnalyzer::EditOperation::Kind;
    std::vector<ReplacementEditHunk> hunks;
    std::size_t i = offset, j = offset;
    std::optional<ReplacementEditHunk> open;
    // Must run before the cursors move past the equal character, since their current values are
    // the exclusive upper ends. It does nothing when no hunk is open, so it may be called after
    // every equal step and once more at the end.
    auto close = [&] {
        if (!open) return;
        open->oldRange.upper = i;
        open->newRange.upper = j;
        hunks.push_back(std::move(*open));
        open.reset();
    };
    for (const auto& op : ops) {
        if (op.kind == Kind::equal) {
            close();
            ++i;
            ++j;
            continue;
        }
        if (!open) open = ReplacementEditHunk{{i, i}, {j, j}, {}, {}};
        if (op.kind == Kind::deletion) {
            open->deleted += op.character;
            ++i;
        } else {
            open->inserted += op.character;
            ++j;
        }
    }
    close();
    return hunks;
}

// Where the delivered text sits in the old text: its only occurrence, or nothing.
std::optional<CharacterRange> deliveredRange(std::string_view delivered, const Characters& oldText) {
    // Text that is blank after trimming gives an empty needle, for which occurrences() reports no
    // match, so the result is empty.
    const Characters needle = replacement::charactersOf(text::trim(delivered));
    const auto starts = replacement::occurrences(oldText, needle);
    if (starts.empty()) return std::nullopt;
    const std::size_t a = starts.front();
    const std::size_t b = a + needle.size();
    // Only a second occurrence clear of the first makes the place ambiguous; overlapping starts
    // are accepted. For "aa" in "aaa" the starts 0 and 1 both lie before b = 2 and the range is
    // [0, 2), while in "aaaa" start 2 gives nothing.
    if (std::any_of(starts.begin(), starts.end(), [&](std::size_t u) { return u >= b; })) return std::nullopt;
    return CharacterRange{a, b};
}

// The strategies in their order of trust; the first plausible pair is the hunk's candidate.
std::optional<ReplacementCandidate> candidateForHunk(const replacement::HunkView& view,
                                                     const replacement::KnownTerms& known) {
    using ReplacementDiffAnalyzer::isPlausibleReplacement;
    auto plausible = [](const std::optional<ReplacementCandidate>& c, bool loose) {
        return c && isPlausibleReplacement(c->wrong, c->correct, loose);
    };
    if (auto c = replacement::knownTermCandidate(view, known); plausible(c, true)) return c;
    // A Latin letter on either side commits the hunk to the token strategy; the name strategies
    // accept only ideographs and are not tried as a fallback.
    if (ReplacementDiffAnalyzer::containsASCIILetter(view.hunk.deleted) ||
        ReplacementDiffAnalyzer::containsASCIILetter(view.hunk.inserted)) {
        auto c = replacement::latinTokenCandidate(view, known);
        // A known term may replace a differently spelled form. An unknown one is held to strict
        // mode, where both sides must be equal after ASCII folding, as with "my tool" and
        // "MyTool".
        if (c && plausible(c, known.contains(c->correct))) return c;
        return std::nullopt;
    }
    if (auto c = replacement::personNameCandidate(view); plausible(c, true)) return c;
    if (auto c = replacement::projectNameCandidate(view); plausible(c, true)) return c;
    return std::nullopt;
}

// A whole replaced middle that is a known Latin term (a product name typed over its
// misrecognition) is taken as it stands, whatever smaller hunks the alignment found inside it.
std::optional<ReplacementCandidate> wholeMiddleCandidate(const std::string& oldMiddle, const std::string& newMiddle,
                                                         const replacement::KnownTerms& known) {
    // Both middles are trimmed so that a mark typed along with the name does not hide it from the
    // exact lookup in `known`.
    std::string wrong = ReplacementDiffAnalyzer::trimmedAtEdges(oldMiddle);
    std::string correct = ReplacementDiffAnalyzer::trimmedAtEdges(newMiddle);
    if (!ReplacementDiffAnalyzer::containsASCIILetter(correct) || !known.contains(correct)) return std::nullopt;
    if (!ReplacementDiffAnalyzer::isPlausibleReplacement(wrong, correct, true)) return std::nullopt;
    return ReplacementCandidate{std::move(wrong), std::move(correct)};
}

ReplacementAnalysis classifyHunks(const std::vector<ReplacementEditHunk>& hunks, const Characters& oldText,
                                  const Characters& newText, CharacterRange delivered,
                                  const replacement::KnownTerms& known) {
    using R = ReplacementSkipReason;
    std::size_t insertions = 0, deletions = 0;
    // No hunk has both sides empty, because one opens only on a deletion or insertion. Each hunk
    // is thus counted at most once, and any surplus of hunks over the two counts is the number of
    // real replacements.
    for (const auto& h : hunks) {
        if (h.deleted.empty()) ++insertions;
        if (h.inserted.empty()) ++deletions;
    }
    const bool anyReplacement = insertions + deletions < hunks.size();
    if (!anyReplacement) {
        if (deletions == 0) return ReplacementAnalysis::skipped(R::pureInsertion);
        if (insertions == 0) return ReplacementAnalysis::skipped(R::pureDeletion);
        return ReplacementAnalysis::skipped(R::mixedNonReplacement);
    }
    // One pure insertion or deletion beside a replacement is enough to refuse the edit, since it
    // then reads as rewriting rather than as correcting a single term.
    if (insertions + deletions > 0) return ReplacementAnalysis::skipped(R::mixedNonReplacement);

    std::vector<ReplacementCandidate> candidates;
    for (const auto& h : hunks) {
        // Replacements outside the delivered text are the user's own words and yield no candidate.
        if (!h.oldRange.overlaps(delivered)) continue;
        auto c = candidateForHunk({oldText, newText, h}, known);
        // Hunks inside one term often widen to the same pair and must count once. Changing "git
        // hub" to "GitHub" leaves the hunks g/G and " h"/H around the equal "it", and both produce
        // the full pair.
        if (c && std::find(candidates.begin(), candidates.end(), *c) == candidates.end())
            candidates.push_back(std::move(*c));
    }
    if (candidates.empty()) return ReplacementAnalysis::skipped(R::noEligibleCandidate);
    if (candidates.size() > 1) return ReplacementAnalysis::skipped(R::multipleEligibleCandidates);
    return ReplacementAnalysis::accepted(std::move(candidates.front()));
}

}  // namespace

std::string normalize(std::string_view s) {
    // U+200B, U+FEFF and U+FFFC in UTF-8; most texts hold none of them.
    constexpr std::array<std::string_view, 3> kInvisible{"\xE2\x80\x8B", "\xEF\xBB\xBF", "\xEF\xBF\xBC"};
    if (std::none_of(kInvisible.begin(), kInvisible.end(), [&](auto i) { return contains(s, i); }))
        return text::trim(s);
    // Removal comes before trimming, since an invisible scalar at an end would otherwise shield
    // the white space behind it.
    const auto v = scalars(s);
    std::vector<char32_t> kept;
    kept.reserve(v.size());
    std::copy_if(v.begin(), v.end(), std::back_inserter(kept), [](char32_t c) { return !isInvisibleScalar(c); });
    return text::trim(kept.size() == v.size() ? std::string(s) : fromScalars(kept, 0, kept.size()));
}

// Fills the table from the ends backwards, then walks forwards from the start, so the steps come
// out in text order. For "AB" against "BA" the first characters differ and both neighbours hold 1;
// the tie deletes A, B is equal, and A is inserted. Characters are compared byte for byte, so both
// sides must already be in the same normal form.
std::vector<EditOperation> align(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t rows = a.size() + 1, cols = b.size() + 1;
    // L[i][j]: length of the longest common subsequence of a[i...] and b[j...].
    std::vector<std::uint16_t> table(rows * cols, 0);
    auto L = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return table[i * cols + j]; };
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            L(i, j) =
                a[i] == b[j] ? static_cast<std::uint16_t>(L(i + 1, j + 1) + 1) : std::max(L(i + 1, j), L(i, j + 1));

    using Kind = EditOperation::Kind;
    std::vector<EditOperation> ops;
    ops.reserve(a.size() + b.size());
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] == b[j]) {
            ops.push_back({Kind::equal, a[i]});
            ++i;
            ++j;
        } else if (L(i + 1, j) < L(i, j + 1)) {
            ops.push_back({Kind::insertion, b[j++]});
        } else {
            ops.push_back({Kind::deletion, a[i++]});
        }
    }
    while (i < a.size()) ops.push_back({Kind::deletion, a[i++]});
    while (j < b.size()) ops.push_back({Kind::insertion, b[j++]});
    return ops;
}

ReplacementAnalysis analyze(std::string_view delivered, std::string_view baseline, std::string_view observed,
                            const TermSet& knownTerms, const TermSet& personNames, const TermSet& projectNames) {
    using R = ReplacementSkipReason;
    // The fallback happens after normalising, so a baseline holding only spaces or invisible
    // scalars also counts as blank.
    std::string oldValue = normalize(baseline);
    if (oldValue.empty()) oldValue = normalize(delivered);
    const Characters oldText = replacement::charactersOf(oldValue);
    const Characters newText = replacement::charactersOf(normalize(observed));
    if (oldText.empty() || newText.empty() || oldText == newText) return ReplacementAnalysis::skipped(R::noChange);

    const std::size_t n = oldText.size(), m = newText.size();
    if (!passesSizeGates(n, m)) return ReplacementAnalysis::skipped(R::changeTooLarge);

    // Both scans stop at the shorter length, and the suffix scan counts the prefix in, so the two
    // never share a character. For "aa" and "aaa" the prefix takes 2 and the suffix 0, leaving an
    // empty old middle and one new character. This also keeps n - s - p and m - s - p from
    // wrapping.
    std::size_t p = 0;
    while (p < std::min(n, m) && oldText[p] == newText[p]) ++p;
    std::size_t s = 0;
    while (p + s < std::min(n, m) && oldText[n - 1 - s] == newText[m - 1 - s]) ++s;
    if (n - s - p > kMaxMiddleLength || m - s - p > kMaxMiddleLength)
        return ReplacementAnalysis::skipped(R::changeTooLarge);

    const Characters oldMiddle(oldText.begin() + static_cast<std::ptrdiff_t>(p),
                               oldText.end() - static_cast<std::ptrdiff_t>(s));
    const Characters newMiddle(newText.begin() + static_cast<std::ptrdiff_t>(p),
                               newText.end() - static_cast<std::ptrdiff_t>(s));
    // Formatting hunks are dropped before any classification, so a comma added next to a corrected
    // word does not turn the edit into a mixed one. The prefix length passed here shifts the hunks
    // to whole-text offsets, which the overlap tests and strategies depend on.
    auto hunks = hunksOf(align(oldMiddle, newMiddle), p);
    std::erase_if(hunks,
                  [](const ReplacementEditHunk& h) { return isWhitespaceOrPunctuationOnly(h.deleted + h.inserted); });
    if (hunks.empty()) return ReplacementAnalysis::skipped(R::formattingOnly);

    const auto range = deliveredRange(delivered, oldText);
    if (!range) return ReplacementAnalysis::skipped(R::unverifiedInsertedRange);

    const replacement::KnownTerms known(knownTerms, personNames, projectNames);
    // Tried before the separate hunks because letters shared by chance can split one typed name
    // into several hunks, some of them pure insertions, which classifyHunks() would refuse. An
    // empty middle on either side is no replacement and skips this step.
    if (!oldMiddle.empty() && !newMiddle.empty() && CharacterRange{p, n - s}.overlaps(*range)) {
        if (auto c = wholeMiddleCandidate(replacement::joined(oldMiddle, 0, oldMiddle.size()),
                                          replacement::joined(newMiddle, 0, newMiddle.size()), known))
            return ReplacementAnalysis::accepted(std::move(*c));
    }
    return classifyHunks(hunks, oldText, newText, *range, known);
}

bool isPlausibleReplacement(std::string_view wrongIn, std::string_view correctIn, bool loose) {
    static const std::set<std::string> kPhraseStopList{
        "我觉得",     "我建议",         "可以", "应该",     "看一下",   "确认一下",   "发给他",   "同步给他",
        "处理一下",   "推进一下",       "方案", "灰度方案", "上线",     "下周上线",   "这一轮",   "这个方案",
        "后面怎么做", "后面具体怎么做", "今天", "明天",     "可以发布", "可以发布了", "怎么处理", "怎么处理呢"};
    // The stop list is matched byte for byte and the characters below are compared with ==, so
    // both sides are brought to NFC first.
    const std::string w = text::nfc(trimmedAtEdges(wrongIn));
    const std::string c = text::nfc(trimmedAtEdges(correctIn));
    if (!isLearnableTerm(w, c)) return false;
    if (kPhraseStopList.count(w) || kPhraseStopList.count(c)) return false;

    const Characters wc = replacement::charactersOf(w);
    const Characters cc = replacement::charactersOf(c);
    if (containsASCIILetter(c)) {
        // Differences in case, spacing and punctuation vanish here, so "type-less" and "TypeLess"
        // both fold to "typeless" and pass even in strict mode.
        const std::string folded = asciiFolded(w);
        if (!folded.empty() && folded == asciiFolded(c)) return true;
        if (!loose) return false;
        // Bounds how much text a name may replace, as a misheard name can be longer than the real
        // one. A correct form of up to 5 characters allows 12, one of 6 also allows 12, and one of
        // 7 allows 14.
        return cc.size() <= 5 ? wc.size() <= 12 : wc.size() <= 2 * cc.size();
    }

    auto allCJK = [](const Characters& chars) {
        return std::all_of(chars.begin(), chars.end(), [](const auto& ch) { return isCJKCharacter(ch); });
    };
    // Chinese pairs must have equal length, which lets the loop below compare position by position
    // without running past either side.
    if (!allCJK(wc) || !allCJK(cc) || wc.size() < 2 || wc.size() > 6 || wc.size() != cc.size()) return false;
    if (!loose) return false;
    std::size_t differences = 0;
    for (std::size_t i = 0; i < wc.size(); ++i)
        if (wc[i] != cc[i]) ++differences;
    if (differences == 1) return true;
    if (differences != 2) return false;
    // With two characters changed, sound decides: "公式" and "攻势" differ in both positions but share
    // the pinyin gongshi, so the distance is 0 and the pair passes. An empty key means there is
    // nothing to compare and refuses the pair.
    const std::string key = phoneticKey(w);
    return !key.empty() && levenshteinDistance(key, phoneticKey(c)) < 3;
}

std::string asciiFolded(std::string_view s) {
    // Lower-cased first: a few non-ASCII capitals (the Kelvin sign, dotted I) fold to ASCII letters.
    std::string out;
    for (char ch : text::lowercased(s))
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) out.push_back(ch);
    return out;
}

std::string phoneticKey(std::string_view s) {
    return text::tonelessLatinKey(s);
}

std::size_t levenshteinDistance(std::string_view a, std::string_view b) {
    // Going through charactersOf() makes canonically equal spellings count as the same character.
    return editDistance(replacement::charactersOf(a), replacement::charactersOf(b));
}

}  // namespace ReplacementDiffAnalyzer
}  // namespace quillon
