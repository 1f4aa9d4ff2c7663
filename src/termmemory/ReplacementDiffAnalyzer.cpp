#include "termmemory/ReplacementDiffAnalyzer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/Text.h"

namespace quillon {

namespace {

// Calls `f` with every scalar of a UTF-8 text; ill-formed bytes come through as negative values.
template <typename F>
void forEachScalar(std::string_view s, F&& f) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < n) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        f(c);
    }
}

std::vector<char32_t> scalars(std::string_view s) {
    std::vector<char32_t> out;
    forEachScalar(s, [&](UChar32 c) { out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c)); });
    return out;
}

std::string fromScalars(const std::vector<char32_t>& v, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        char buf[4];
        int32_t len = 0;
        UBool err = false;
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

bool isNumeral(std::string_view s) {
    const auto chars = text::characters(withoutSpaces(s));
    if (chars.empty()) return false;
    return std::all_of(chars.begin(), chars.end(), isNumeralCharacter);
}

bool endsWithCharacters(const std::vector<std::string>& chars, const std::vector<std::string>& suffix) {
    if (suffix.size() > chars.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (!text::canonicallyEqual(chars[chars.size() - suffix.size() + i], suffix[i])) return false;
    return true;
}

std::string joined(const std::vector<std::string>& chars, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += chars[i];
    return out;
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

std::string trimmedAtEdges(std::string_view s) {
    const auto v = scalars(s);
    std::size_t begin = 0, end = v.size();
    auto trimmable = [](char32_t c) { return isWhitespaceOrNewline(c) || isEdgePunctuation(c); };
    while (begin < end && trimmable(v[begin])) ++begin;
    while (end > begin && trimmable(v[end - 1])) --end;
    if (begin == 0 && end == v.size()) return std::string(s);
    return fromScalars(v, begin, end);
}

bool isCJKCharacter(std::string_view character) {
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

    auto stripUnit = [&](const std::vector<std::string>& chars) {
        for (const auto& unit : kUnitsLongestFirst)
            if (endsWithCharacters(chars, unit)) return joined(chars, chars.size() - unit.size());
        return joined(chars, chars.size());
    };
    return isNumeral(stripUnit(ca)) && isNumeral(stripUnit(cb));
}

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
    if (containsNumericScalar(correct)) return false;
    if (!std::all_of(correctChars.begin(), correctChars.end(), [](const auto& ch) { return isCJKCharacter(ch); }))
        return false;
    return correctChars.size() >= 2 && correctChars.size() <= 6;
}

}  // namespace ReplacementDiffAnalyzer
}  // namespace quillon
