/*
 * Turns one edit hunk into a wrong/correct pair by reading the text around it, since a hunk often
 * covers only part of the corrected word. Each strategy finds the full term in the new text; the
 * known-term and name strategies then map its position back through the hunk's offsets and cut an
 * equally long window from the old text, while the Latin one widens each side separately.
 * Comparisons are plain string equality, which works because texts, terms and phrases are all
 * split by charactersOf() into NFC characters. KnownTerms is built once per analysis and only read
 * afterwards.
 */
#include "termmemory/ReplacementStrategies.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "base/Text.h"

namespace quillon::replacement {

namespace {

using ReplacementDiffAnalyzer::isCJKCharacter;
using ReplacementDiffAnalyzer::isLearnableTerm;

// Splits each phrase by the same function as the texts, so the two can be compared character by
// character. The order within a list has no effect: markers compete by position, and the other
// lists are only asked whether any phrase matches.
std::vector<Characters> phraseList(std::initializer_list<const char*> phrases) {
    std::vector<Characters> out;
    for (const char* p : phrases) out.push_back(charactersOf(p));
    return out;
}

// Latin product names, known in every analysis (already NFC; none of them is a CJK term).
constexpr std::array<std::string_view, 7> kProtectedTerms{"Quillon",     "TypeLess", "FastAPI", "OpenAI",
                                                          "Claude Code", "Codex",    "GitHub"};

const std::vector<Characters>& personContextMarkers() {
    static const auto list =
        phraseList({"同步给", "问一下", "请联系", "叫一下", "叫上", "叫来", "负责人", "联系", "发给", "告诉", "同事",
                    "老师",   "经理",   "主任",   "客户",   "领导", "让",   "问",     "找",   "请",   "由"});
    return list;
}

// These are the markers that call for a person directly. The titles and roles of
// personContextMarkers(), such as 老师 or 客户, are absent, so after them a name must open with a
// surname character.
const std::vector<Characters>& personLeadPhrases() {
    static const auto list = phraseList(
        {"同步给", "问一下", "请联系", "叫一下", "叫上", "叫来", "联系", "发给", "告诉", "让", "问", "找", "请", "由"});
    return list;
}

const std::vector<Characters>& personTrailPhrases() {
    static const auto list =
        phraseList({"确认一下", "沟通一下", "看一下", "回复一下", "跟进一下", "确认", "沟通", "负责", "处理", "参加",
                    "开会", "同步", "回复", "跟进", "老师", "经理", "主任", "同事"});
    return list;
}

const std::vector<Characters>& nameIntroMarkers() {
    static const auto list = phraseList(
        {"项目名为", "产品名为", "系统名为", "平台名为", "品牌名为", "模型名为", "应用名为", "项目叫", "产品叫",
         "系统叫",   "平台叫",   "品牌叫",   "模型叫",   "应用叫",   "方案叫",   "工程叫",   "计划叫", "项目是",
         "产品是",   "系统是",   "平台是",   "公司是",   "品牌是",   "模型是",   "应用是",   "名字叫", "名为"});
    return list;
}

const std::vector<Characters>& projectTrailPhrases() {
    static const auto list = phraseList(
        {"测试通过", "很好用", "确认一下", "看一下", "上线", "部署", "负责", "处理", "发布", "验证", "确认", "安排"});
    return list;
}

// Asked only from the third character of a name on, so a character that is also a surname, such as
// 和, can still open one.
bool isNameBoundaryParticle(const std::string& ch) {
    static const Characters set = charactersOf("的了是在和与把将给看要");
    return std::find(set.begin(), set.end(), ch) != set.end();
}

bool isSurnameCharacter(const std::string& ch) {
    static const Characters set = charactersOf(
        "赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦尤许何吕施张孔曹严华金魏陶姜戚谢邹喻柏水窦章云苏潘葛奚范彭郎鲁韦昌马"
        "苗凤花方俞任袁柳鲍史唐费廉岑薛雷贺倪汤滕殷罗毕郝邬安常乐于傅皮卞齐康伍余元顾孟平黄和穆萧尹姚邵汪");
    return std::find(set.begin(), set.end(), ch) != set.end();
}

bool startsAt(const Characters& text, std::size_t at, const Characters& phrase) {
    // The first test must precede the subtraction, which would wrap if `at` lay beyond the text. A
    // phrase that would run past the end simply does not match.
    if (at > text.size() || phrase.size() > text.size() - at) return false;
    return std::equal(phrase.begin(), phrase.end(), text.begin() + static_cast<std::ptrdiff_t>(at));
}

// Here `end` is exclusive: the phrase's last character is text[end - 1].
bool endsAt(const Characters& text, std::size_t end, const Characters& phrase) {
    return end >= phrase.size() && startsAt(text, end - phrase.size(), phrase);
}

bool anyStartsAt(const Characters& text, std::size_t at, const std::vector<Characters>& phrases) {
    return std::any_of(phrases.begin(), phrases.end(), [&](const Characters& p) { return startsAt(text, at, p); });
}

bool anyEndsAt(const Characters& text, std::size_t end, const std::vector<Characters>& phrases) {
    return std::any_of(phrases.begin(), phrases.end(), [&](const Characters& p) { return endsAt(text, end, p); });
}

// Every scalar of the character is White_Space (line breaks included).
bool isWhitespaceCharacter(const std::string& ch) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(ch.data());
    const auto n = static_cast<int32_t>(ch.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
    }
    return n > 0;
}

// ASCII letters, digits, space, "-", "_", "." and "+": the characters of product tokens.
bool isTokenCharacter(const std::string& ch) {
    if (ch.size() != 1) return false;
    const char c = ch[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '_' || c == '.' || c == '+';
}

// A single space or tab (horizontal white space; line breaks are not).
bool isSpaceOrTab(const std::string& ch) {
    if (ch.empty()) return false;
    UChar32 c;
    int32_t i = 0;
    const auto n = static_cast<int32_t>(ch.size());
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(ch.data()), i, n, c);
    // Requiring i == n means the character is one scalar, which excludes CR LF and a space
    // carrying a combining mark.
    return i == n && c >= 0 && u_isblank(c);
}

std::string trimmedOfSpaces(const Characters& chars, std::size_t begin, std::size_t end) {
    while (begin < end && isSpaceOrTab(chars[begin])) ++begin;
    while (end > begin && isSpaceOrTab(chars[end - 1])) --end;
    return joined(chars, begin, end);
}

// Needs at least two capitals and one small letter: "OpenAI" qualifies, "Codex" and "API" do not
// and pass only as known terms. The byte counts are valid because the token test has already
// limited the text to ASCII.
bool looksLikeMixedCaseProduct(const std::string& token) {
    const Characters chars = charactersOf(token);
    if (chars.empty() || chars.size() > 32) return false;
    if (!std::all_of(chars.begin(), chars.end(), isTokenCharacter)) return false;
    const auto upper = std::count_if(token.begin(), token.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    const bool lower = std::any_of(token.begin(), token.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    return upper > 1 && lower;
}

// The rules that tell a name after a context word; persons and projects differ only in these.
struct NameRules {
    const std::vector<Characters>& markers;
    const std::vector<Characters>& trailPhrases;
    std::size_t maxGap;     // characters allowed between the marker and the edit
    std::size_t maxLength;  // longest name
    bool needsPersonLead;   // a surname or a lead phrase must open the name
};

// The largest start q of a name after a marker ending at or before `newStart` (spaces skipped),
// no more than `maxGap` characters before `newStart`.
std::optional<std::size_t> nameStart(const Characters& text, std::size_t newStart, const NameRules& rules) {
    // Searches every marker and keeps the start closest to the edit. The result can lie beyond
    // `newStart` when skipped white space reaches past it; nameCandidate() turns that case down.
    std::optional<std::size_t> best;
    for (const auto& marker : rules.markers) {
        for (std::size_t u : occurrences(text, marker)) {
            const std::size_t end = u + marker.size();
            // Occurrences come in ascending order, so no later one of this marker can end in time.
            if (end > newStart) break;
            std::size_t q = end;
            while (q < text.size() && isWhitespaceCharacter(text[q])) ++q;
            // Written as a sum because newStart - q would wrap when q lies past the edit. With a
            // gap of 3, a name starting at 2 covers an edit at 5 but not one at 6.
            if (q + rules.maxGap >= newStart && (!best || q > *best)) best = q;
        }
    }
    return best;
}

// Reads text[e] without a check, so callers must make sure that e is inside the text.
bool endsName(const Characters& text, std::size_t e, const NameRules& rules) {
    return !isCJKCharacter(text[e]) || isNameBoundaryParticle(text[e]) || anyStartsAt(text, e, rules.trailPhrases);
}

// Takes the name as [q, e) in the new text and the same span, shifted, in the old one. When
// "项目叫轻竹上线" becomes "项目叫青竹上线", the hunk is [3, 4) on both sides and the marker 项目叫 ends at 3, so q
// = 3. The end starts at 5, where 上线 is a trail phrase, and the pair is "轻竹" and "青竹".
std::optional<ReplacementCandidate> nameCandidate(const HunkView& view, const NameRules& rules) {
    const Characters& text = view.newText;
    const std::size_t newStart = view.hunk.newRange.lower;
    const std::size_t newEnd = view.hunk.newRange.upper;

    const auto start = nameStart(text, newStart, rules);
    if (!start || *start >= text.size() || !isCJKCharacter(text[*start])) return std::nullopt;
    const std::size_t q = *start;
    if (q > newStart) return std::nullopt;
    // A lead phrase has to end exactly at q. If white space was skipped after it, only the surname
    // test can succeed.
    if (rules.needsPersonLead && !isSurnameCharacter(text[q]) && !anyEndsAt(text, q, personLeadPhrases()))
        return std::nullopt;

    // Starts at two characters, the shortest name, or at the end of the edit if that is further,
    // so the whole change lies inside the name.
    std::size_t e = std::max(q + 2, newEnd);
    // A name that would run past the end of the text is no name: never read beyond it.
    if (e > q + rules.maxLength || e > text.size()) return std::nullopt;
    while (e - q < rules.maxLength && e < text.size() && !endsName(text, e, rules)) ++e;
    // The loop may have stopped on length alone. If the next character still belongs to the run,
    // this is a longer word or phrase rather than a name; the end of the text counts as a proper
    // end.
    if (e < text.size() && !endsName(text, e, rules)) return std::nullopt;

    const std::size_t length = e - q;
    const std::size_t oldStart = view.hunk.oldRange.lower;
    // Maps q to the old text by its distance from the edit, which takes account of length changes
    // in earlier hunks. This test keeps the subtraction below from wrapping, and the next one
    // keeps the window inside the old text.
    if (oldStart + q < newStart) return std::nullopt;
    const std::size_t w = oldStart + q - newStart;
    if (w + length > view.oldText.size()) return std::nullopt;

    ReplacementCandidate c{joined(view.oldText, w, w + length), joined(text, q, e)};
    if (!isLearnableTerm(c.wrong, c.correct)) return std::nullopt;
    return c;
}

}  // namespace

Characters charactersOf(std::string_view s) {
    // ASCII text is split without the break iterator: every byte is a character, except that
    // CR LF stays one.
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        Characters chars;
        chars.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            const bool crlf = s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n';
            chars.emplace_back(s.substr(i, crlf ? 2 : 1));
            if (crlf) ++i;
        }
        return chars;
    }
    // Normalising before the split gives equal strings for canonically equal characters. Offsets
    // into the result therefore count characters of the NFC text, not bytes of the input.
    return text::isNfc(s) ? text::characters(s) : text::characters(text::nfc(s));
}

std::string joined(const Characters& chars, std::size_t begin, std::size_t end) {
    std::string out;
    // An `end` past the last character is cut to the size, and a range that is empty or reversed
    // gives an empty string.
    for (std::size_t i = begin; i < end && i < chars.size(); ++i) out += chars[i];
    return out;
}

// Returns every start in ascending order, overlapping ones included. Callers rely on the order to
// stop early and to take the first match. An empty needle matches nowhere rather than everywhere.
std::vector<std::size_t> occurrences(const Characters& text, const Characters& needle) {
    std::vector<std::size_t> out;
    if (needle.empty() || needle.size() > text.size()) return out;
    for (std::size_t u = 0; u + needle.size() <= text.size(); ++u)
        if (startsAt(text, u, needle)) out.push_back(u);
    return out;
}

KnownTerms::KnownTerms(const ReplacementDiffAnalyzer::TermSet& terms, const ReplacementDiffAnalyzer::TermSet& people,
                       const ReplacementDiffAnalyzer::TermSet& projects) {
    // Product names go in first, so they are present even when all three sets are empty. Terms,
    // people and projects are then merged; which set a term came from is not kept. The set also
    // removes duplicates, so an ideograph term enters the scan list once.
    for (auto t : kProtectedTerms) nfcTerms_.emplace(t);
    auto add = [&](const std::string& term) {
        if (term.empty()) return;
        auto [it, inserted] = nfcTerms_.insert(text::isNfc(term) ? term : text::nfc(term));
        // Text made only of CJK ideographs is made only of CJK characters; split just those.
        if (inserted && isCJKCharacter(*it)) cjkTerms_.push_back(charactersOf(*it));
    };
    for (const auto* set : {&terms, &people, &projects})
        for (const auto& t : *set) add(t);
    // Equal lengths keep the set's order, so the scan is deterministic.
    std::stable_sort(cjkTerms_.begin(), cjkTerms_.end(),
                     [](const Characters& a, const Characters& b) { return a.size() > b.size(); });
}

bool KnownTerms::contains(std::string_view s) const {
    if (s.empty()) return false;
    // The lookup is exact apart from normalisation: case and inner spaces must match the stored
    // term.
    return nfcTerms_.count(text::isNfc(s) ? std::string(s) : text::nfc(s)) > 0;
}

std::optional<ReplacementCandidate> knownTermCandidate(const HunkView& view, const KnownTerms& known) {
    const std::size_t newStart = view.hunk.newRange.lower;
    const std::size_t newEnd = view.hunk.newRange.upper;
    const std::size_t oldStart = view.hunk.oldRange.lower;
    // Going from long to short lets a full term win over a shorter one contained in it.
    for (const Characters& term : known.cjkTermsLongestFirst()) {
        const std::size_t length = term.size();
        if (length < 2 || length > 32) continue;
        for (std::size_t u : occurrences(view.newText, term)) {
            // The term has to cover the whole edit in the new text: it may not start after the
            // edit, nor end before it. Later occurrences start further right, so the first
            // condition ends the loop while the second only skips.
            if (u > newStart) break;
            if (u + length < newEnd) continue;
            // The old window sits where the term sits, shifted by the hunk's own offset.
            if (oldStart < newStart - u) continue;
            // With the edit at 4 in the new text and at 6 in the old, a term starting at 3 gives a
            // window starting at 5. The test above guarantees that this does not wrap.
            const std::size_t w = oldStart - (newStart - u);
            if (w + length > view.oldText.size()) continue;
            std::string window = joined(view.oldText, w, w + length);
            std::string correct = joined(term, 0, length);
            if (isLearnableTerm(window, correct)) return ReplacementCandidate{std::move(window), std::move(correct)};
        }
    }
    return std::nullopt;
}

std::optional<ReplacementCandidate> latinTokenCandidate(const HunkView& view, const KnownTerms& known) {
    // Grows the range over neighbouring token characters on both sides. The space is one of them,
    // so a name of several words such as "Claude Code" is taken whole, along with any Latin words
    // next to it; outer spaces are trimmed afterwards.
    auto widened = [](const Characters& text, CharacterRange r) {
        while (r.lower > 0 && isTokenCharacter(text[r.lower - 1])) --r.lower;
        while (r.upper < text.size() && isTokenCharacter(text[r.upper])) ++r.upper;
        return r;
    };
    const CharacterRange o = widened(view.oldText, view.hunk.oldRange);
    const CharacterRange n = widened(view.newText, view.hunk.newRange);
    ReplacementCandidate c{trimmedOfSpaces(view.oldText, o.lower, o.upper),
                           trimmedOfSpaces(view.newText, n.lower, n.upper)};
    // Checks the new form only. Whether the old form fits it is decided by the caller through
    // isPlausibleReplacement().
    if (known.contains(c.correct) || looksLikeMixedCaseProduct(c.correct)) return c;
    return std::nullopt;
}

std::optional<ReplacementCandidate> personNameCandidate(const HunkView& view) {
    // The gap is one less than the longest name, so an edit to the fourth character of a
    // four-character name is still reached. NameRules holds references, which stay valid because
    // the lists are function-local statics.
    static const NameRules rules{personContextMarkers(), personTrailPhrases(), 3, 4, true};
    return nameCandidate(view, rules);
}

std::optional<ReplacementCandidate> projectNameCandidate(const HunkView& view) {
    // The gap and length follow the same relation at 5 and 6. No surname or lead phrase is asked
    // for, as these markers already state that a name follows.
    static const NameRules rules{nameIntroMarkers(), projectTrailPhrases(), 5, 6, false};
    return nameCandidate(view, rules);
}

}  // namespace quillon::replacement
