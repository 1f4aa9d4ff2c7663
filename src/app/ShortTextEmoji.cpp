/*
 * Tidies a short dictated text and decides whether one emoji goes at its end. The rule first tries
 * fixed replies to the raw words, then repairs the cleaned text, then runs a chain of filters in
 * which the first match returns. The helpers keep no state between calls; the rule object's one
 * piece of state is its window of recent decisions. Applying the rule reads that window and
 * recording an outcome changes it, so an outcome has to be recorded before the next text is judged
 * for the limit to count it.
 */
#include "app/ShortTextEmoji.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "app/RouteHeuristics.h"
#include "base/Text.h"
#include "storage/AppLog.h"

namespace quillon {

namespace {

using namespace std::string_view_literals;

// Counted in user-perceived characters and inclusive: a text of exactly 40 still qualifies.
constexpr std::size_t kMaxCharacters = 40;
// A text of 26 characters already goes without a smile, laugh or thinking emoji; one of 25 may
// still get it.
constexpr std::size_t kLongForSmallEmoji = 26;
// Three scalars joined by U+200D, 11 bytes in UTF-8 but one visible character. It begins with the
// bytes of "😵", so a search for that emoji finds this one too.
constexpr std::string_view kDizzy = "\U0001F635\u200D\U0001F4AB";

// Compared as whole texts, so a run of five "哈" is not a bare laugh here and goes on to the
// category rules.
constexpr std::array<std::string_view, 3> laughWords = {"哈哈", "哈哈哈", "哈哈哈哈"};
constexpr std::array<std::string_view, 3> latinLaughWords = {"haha", "hahaha", "hahahaha"};
constexpr std::array<std::string_view, 13> repeatedAffirmations = {
    "好好",   "好好好", "对对",   "对对对",   "行行",     "行行行",  "是是",
    "是是是", "嗯嗯",   "嗯嗯嗯", "可以可以", "没错没错", "谢谢谢谢"};

struct BracketWord {
    std::string_view word;
    std::string_view emoji;
};
// The order matters: when a text holds several of these words, the one listed earliest here
// supplies the emoji, wherever it stands in the text.
constexpr std::array<BracketWord, 9> bracketEmojiWords = {{{"微笑", "😊"},
                                                           {"笑脸", "😊"},
                                                           {"开心", "😄"},
                                                           {"哈哈", "😄"},
                                                           {"思考", "🤔"},
                                                           {"疑问", "🤔"},
                                                           {"晕", kDizzy},
                                                           {"无奈", kDizzy},
                                                           {"加油", "💪"}}};
constexpr std::array<std::string_view, 8> knownEmoji = {"😊", "😄", "🤔", kDizzy, "😵", "💪", "🙂", "👌"};
constexpr std::array<std::string_view, 7> trailingEmoji = {kDizzy, "😊", "😄", "🤔", "😵", "💪", "🙂"};

constexpr std::array<std::string_view, 3> okayPhrases = {"收到了", "收到啦", "收到"};
constexpr std::array<std::string_view, 3> cheerPhrases = {"加油", "继续冲", "搞定它"};
constexpr std::array<std::string_view, 17> dizzyPhrases = {
    "真是麻烦", "真麻烦", "太麻烦",   "好麻烦", "麻烦死", "麻烦了好吗", "太烦", "好烦", "烦死",
    "烦死了",   "烦人",   "太离谱了", "搞晕了", "有点晕", "我有点晕",   "头大", "麻了"};
constexpr std::array<std::string_view, 5> laughPhrases = {"哈哈", "嘿嘿", "可以可以", "太好了", "不错呀"};
// Looked up in text that still has its marks, hence "哦不用" both with and without the comma.
constexpr std::array<std::string_view, 18> thanksPhrases = {
    "谢谢",   "谢谢你", "太谢谢", "感谢",     "非常感谢", "多谢",     "辛苦啦", "辛苦了", "好呀",
    "好的呀", "可以呀", "没问题", "没问题呀", "哦不用",   "哦，不用", "放心",   "我记着", "记着你"};
constexpr std::array<std::string_view, 6> puzzledPhrases = {"怎么办", "怎么弄", "为啥", "为什么", "啥情况", "怎么回事"};
// Written without punctuation because they are compared with the output of norm; a phrase added
// with a comma could never match.
constexpr std::array<std::string_view, 6> casualPhrases = {"算了先这样", "举个例子",     "举个例子吧",
                                                           "我等你一下", "截图给我就行", "截图给我就行了"};
constexpr std::array<std::string_view, 8> structureCues = {"：", ":", "；", ";", "如下", "以上", "请确认", "麻烦确认"};
constexpr std::array<std::string_view, 8> lightChatPhrases = {"没问题",   "没问题呀", "放心我记着", "加油",
                                                              "加油加油", "收到了",   "收到啦",     "收到"};
constexpr std::array<std::string_view, 12> lightChatWords = {
    "谢谢", "感谢", "辛苦啦", "辛苦了", "太好了", "好呀", "好的呀", "啥情况", "为啥会这样", "有点晕", "太离谱", "头大"};
constexpr std::array<std::string_view, 42> workishWords = {
    "项目", "周报", "汇报", "会议", "纪要", "客户", "合同", "报价", "金额", "付款", "验收", "测试", "上线", "部署",
    "接口", "API",  "问题", "故障", "日志", "bug",  "Bug",  "BUG",  "需求", "方案", "领导", "材料", "文档", "评审",
    "确认", "流程", "结算", "采购", "发票", "工单", "中台", "技术", "定位", "排查", "报错", "音频", "截图", "标完"};
constexpr std::array<std::string_view, 10> focusApps = {"Xcode",    "Code", "Cursor", "Terminal",   "终端",
                                                        "飞书文档", "Word", "Excel",  "PowerPoint", "Keynote"};
// "举个例子" and "截图给我" also begin casual phrases; apply lets a whole casual phrase through in spite
// of these cues.
constexpr std::array<std::string_view, 11> formalCues = {
    "闲得慌",     "音频无声", "举个例子", "截图给我", "超过", "报价", "是不是现在已经标完",
    "接口又报错", "麻烦你",   "麻烦确认", "麻烦您"};

// What \s matches in the rule's patterns: tab, line feed, form feed, carriage return and
// the separators.
bool isRegexSpace(UChar32 c) {
    // The Z mask covers the space, line and paragraph separators, so the full-width space U+3000
    // counts as well.
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

// True when `s` has more than `n` user-perceived characters; looks at no more of it than needed.
bool longerThan(std::string_view s, std::size_t n) {
    // The prefix is shorter in bytes exactly when characters are left over, so a text of exactly
    // `n` characters gives false.
    return text::prefixCharacters(s, n).size() < s.size();
}

template <std::size_t N>
bool isOneOf(std::string_view s, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

bool containsAny(std::string_view text, KeywordList list) {
    return containsAnyKeyword(text, list);
}

// `from` must not be empty, or the search would match at every step and never end. Searching
// resumes after the inserted text, so a `to` that contains `from` is not replaced again.
void replaceEvery(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
}

// Byte length of the last Unicode scalar of a well-formed UTF-8 text.
std::size_t lastScalarLength(std::string_view s) {
    // Steps back over continuation bytes (10xxxxxx): "。" is E3 80 82 and gives 3, "!" gives 1. An
    // empty text gives 1 too, so the caller must check for that first.
    std::size_t n = 1;
    while (n < s.size() && (static_cast<unsigned char>(s[s.size() - n]) & 0xC0) == 0x80) ++n;
    return n;
}

// The space is in the list so that marks and spaces in any mixture come off in one loop. Commas
// are not, so a text ending in one keeps it.
bool isClosingMark(std::string_view scalar) {
    static constexpr std::array<std::string_view, 9> marks = {"。", "！", "？", ".", "!", "?", "~", "～", " "};
    return isOneOf(scalar, marks);
}

// Unlike isClosingMark this takes commas, colons and semicolons, but neither the tildes nor the
// space.
bool isPunctuationForParticle(std::string_view character) {
    static constexpr std::array<std::string_view, 13> marks = {"，", "。", "！", "？", "、", "；", "：",
                                                               ",",  ".",  "!",  "?",  ";",  ":"};
    return isOneOf(character, marks);
}

// What may close a sentence after its punctuation: the punctuation itself and closing quotes
// and brackets. A restored particle goes in front of the whole run ("好了啦！！", "好了啦！”").
bool closesSentence(std::string_view character) {
    static constexpr std::array<std::string_view, 12> closers = {"”", "’",  "」", "』", "）", ")",
                                                                 "]", "】", "》", "〉", "\"", "'"};
    return isPunctuationForParticle(character) || isOneOf(character, closers);
}

// `chars` without the particle-punctuation, space, line feed and tab at both ends, joined.
std::string core(const std::vector<std::string>& chars) {
    auto trimmed = [](const std::string& c) {
        return isPunctuationForParticle(c) || c == " " || c == "\n" || c == "\t";
    };
    auto first = std::find_if_not(chars.begin(), chars.end(), trimmed);
    // The backward search stops at `first`, so a list of nothing but marks gives an empty range
    // and an empty result instead of crossing over.
    auto last = std::find_if_not(chars.rbegin(), std::make_reverse_iterator(first), trimmed).base();
    std::string out;
    for (auto it = first; it < last; ++it) out += *it;
    return out;
}

}  // namespace

namespace ShortTextEmoji {

std::string_view emojiFor(EmojiCategory category) {
    switch (category) {
        case EmojiCategory::smile: return "😊";
        case EmojiCategory::laugh: return "😄";
        case EmojiCategory::thinking: return "🤔";
        case EmojiCategory::dizzy: return kDizzy;
        case EmojiCategory::cheer: return "💪";
        case EmojiCategory::okay: return "👌";
        case EmojiCategory::none: return "";
    }
    return "";
}

// Makes texts comparable with the phrase lists: "好的， 呀！" becomes "好的呀". Marks go from the middle
// as well as from the ends.
std::string norm(std::string_view s) {
    static constexpr std::u32string_view marks = U"，,、。！？.!?~～；;：:";
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        // Advances `i` past one scalar and sets `c` negative for ill-formed bytes. Those bytes are
        // then copied unchanged, not dropped.
        U8_NEXT(p, i, length, c);
        if (c >= 0 && (isRegexSpace(c) || marks.find(static_cast<char32_t>(c)) != std::u32string_view::npos))
            continue;
        out.append(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

std::optional<std::string> laughReply(std::string_view raw) {
    const std::string n = norm(raw);
    if (n.empty() || longerThan(n, 12)) return std::nullopt;
    // The whole text must be a laugh: "Ha ha!" normalises to "Haha" and matches in lower case,
    // while "哈哈你好" does not.
    if (isOneOf(n, laughWords) || isOneOf(text::lowercased(n), latinLaughWords)) return std::string("哈哈哈 😄");
    return std::nullopt;
}

std::optional<std::string> repeatedAffirmation(std::string_view raw) {
    std::string n = norm(raw);
    // An exact match again, so "好好休息" is left alone although it starts with a listed word.
    if (n.empty() || longerThan(n, 8) || !isOneOf(n, repeatedAffirmations)) return std::nullopt;
    return n;
}

std::pair<std::string, std::optional<std::string>> extractBracketEmoji(std::string_view input) {
    std::string s(input);
    std::optional<std::string> emoji;
    for (const auto& [word, wordEmoji] : bracketEmojiWords) {
        const std::string w(word);
        // Both brackets must be of the same kind; a form such as "[微笑】" stays in the text.
        for (const std::string& form : {"[" + w + "]", "【" + w + "】", "（" + w + "）", "(" + w + ")"}) {
            if (s.find(form) == std::string::npos) continue;
            replaceEvery(s, form, "");
            // Later words are still removed but no longer change the emoji: "好的[加油][微笑]" gives
            // "好的" and 😊, because 微笑 comes first in the table.
            if (!emoji) emoji = std::string(wordEmoji);
        }
    }
    // One pass: three spaces in a row leave two.
    std::string joined;
    // Cutting out a word that stood between two spaces leaves a pair, which this closes up. Going
    // byte by byte works because 0x20 never occurs inside a longer UTF-8 character.
    for (std::size_t i = 0; i < s.size(); ++i) {
        joined += s[i];
        if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') ++i;
    }
    return {text::trim(joined), emoji};
}

// Acts when the particle is the sole difference between the two texts, apart from marks and spaces
// at their ends. Raw "好了啦" with cleaned "好了！！" gives "好了啦！！"; in the other cases the trimmed input
// comes back.
std::string restoreTrailingParticle(std::string_view input, std::string_view rawInput) {
    std::string t = text::trim(input);
    if (t.empty() || longerThan(t, kMaxCharacters)) return t;
    const std::string raw = text::trim(rawInput);
    if (raw.empty() || longerThan(raw, kMaxCharacters)) return t;
    const auto rawChars = text::characters(core(text::characters(raw)));
    // Raw text made only of marks has an empty core, and back() below needs at least one
    // character.
    if (rawChars.empty()) return t;
    const std::string& particle = rawChars.back();
    if (particle != "啦" && particle != "呀") return t;
    std::string rawRest;
    for (std::size_t i = 0; i + 1 < rawChars.size(); ++i) rawRest += rawChars[i];
    auto textChars = text::characters(t);
    // If the clean-up reworded something, or kept the particle, the two sides differ and nothing
    // is inserted. This is what prevents a doubled "啦啦".
    if (rawRest.empty() || rawRest != core(textChars)) return t;
    auto closingRun = textChars.end();
    while (closingRun != textChars.begin() && closesSentence(*(closingRun - 1))) --closingRun;
    textChars.insert(closingRun, particle);
    std::string out;
    for (const auto& c : textChars) out += c;
    return out;
}

bool containsKnownEmoji(std::string_view s) {
    return std::any_of(knownEmoji.begin(), knownEmoji.end(),
                       [&](std::string_view e) { return s.find(e) != std::string_view::npos; });
}

// `w` is the cleaned text and `s` the raw one. A bracketed word the user spoke outranks all phrase
// lists.
EmojiCategory emojiCategory(std::string_view w, std::string_view s, const std::optional<std::string>& bracket) {
    if (bracket) {
        if (*bracket == "😊") return EmojiCategory::smile;
        if (*bracket == "😄") return EmojiCategory::laugh;
        if (*bracket == "🤔") return EmojiCategory::thinking;
        if (*bracket == kDizzy || *bracket == "😵") return EmojiCategory::dizzy;
        if (*bracket == "💪") return EmojiCategory::cheer;
        if (*bracket == "👌") return EmojiCategory::okay;
    }
    // Only the bare word counts here; "可以呀" is in the thanks list and gets a smile instead.
    if (norm(w) == "可以" || norm(s) == "可以") return EmojiCategory::laugh;
    // The line feed keeps a phrase from being found across the seam, half at the end of one text
    // and half at the start of the other.
    const std::string c = std::string(s) + "\n" + std::string(w);
    // The first list that matches wins, so the order of these checks sets the priority: "收到，谢谢" is
    // okay, not smile.
    if (containsAny(c, okayPhrases)) return EmojiCategory::okay;
    if (containsAny(c, cheerPhrases)) return EmojiCategory::cheer;
    if (containsAny(c, dizzyPhrases)) return EmojiCategory::dizzy;
    if (containsAny(c, laughPhrases)) return EmojiCategory::laugh;
    if (containsAny(c, thanksPhrases)) return EmojiCategory::smile;
    if (containsAny(c, puzzledPhrases)) return EmojiCategory::thinking;
    return EmojiCategory::none;
}

bool isCasualPhrase(std::string_view s) {
    const std::string n = norm(s);
    return !longerThan(n, 18) && isOneOf(n, casualPhrases);
}

bool looksStructured(std::string_view s) {
    // A number counts only at the start or after white space and directly before a mark: "1. 买菜"
    // matches, "买3.5斤" does not.
    static const text::Regex numbered(R"((^|\s)(\d+|[一二三四五六七八九十]+)[、.．)])");
    return s.find('\n') != std::string_view::npos || numbered.search(s) || containsAny(s, structureCues);
}

bool isLightChatPhrase(std::string_view s) {
    const std::string n = norm(s);
    if (longerThan(n, 24)) return false;
    // The phrases must be the whole text, whereas the words may stand anywhere in it. Both are
    // tested without punctuation.
    return isOneOf(n, lightChatPhrases) || containsAny(n, lightChatWords);
}

std::string prepareEmojiBase(std::string_view s) {
    static const text::Regex cheer(R"(加油\s*[，,、]\s*加油)");
    static const text::Regex noWorries(R"(放心\s*[，,、]\s*我记着)");
    // The pairs are joined before the marks are stripped: "加油，加油！" becomes "加油加油". Matches do not
    // overlap, so a third "加油" keeps the comma before it.
    return stripTrailingMarks(noWorries.replaceAll(cheer.replaceAll(text::trim(s), "加油加油"), "放心我记着"));
}

std::string stripTrailingMarks(std::string_view s) {
    std::string t = text::trim(s);
    while (!t.empty()) {
        // Whole scalars are removed, so a multi-byte mark is never cut in half. "好的 ！~" loses "~",
        // "！" and the space in turn; a text of marks alone ends up empty.
        const std::size_t n = lastScalarLength(t);
        if (!isClosingMark(std::string_view(t).substr(t.size() - n))) break;
        t.resize(t.size() - n);
    }
    return text::trim(t);
}

std::string spaceBeforeTrailingEmoji(std::string_view s) {
    const std::string t = text::trim(s);
    for (std::string_view emoji : trailingEmoji) {
        if (!t.ends_with(emoji)) continue;
        // Marks between text and emoji go as well: "好呀！😊" becomes "好呀 😊".
        return stripTrailingMarks(text::trim(std::string_view(t).substr(0, t.size() - emoji.size()))) + " " +
               std::string(emoji);
    }
    return stripTrailingMarks(t);
}

}  // namespace ShortTextEmoji

EmojiOutcome ShortTextEmojiRule::apply(std::string_view text, std::string_view raw, std::string_view appName,
                                       bool generated, const std::optional<PolishConfig>& polish) const {
    using namespace ShortTextEmoji;
    // Comes before the configuration check, so a bare laugh is answered even with emotion turned
    // off. It counts as an append but is not held back by the limit.
    if (auto laugh = laughReply(raw)) return {*laugh, true, std::nullopt};
    // Without a decision in the outcome, recording it leaves the window as it was.
    if (auto affirmation = repeatedAffirmation(raw)) return {*affirmation, std::nullopt, std::nullopt};
    const auto [w0, bracket] = extractBracketEmoji(text);
    const std::string w = restoreTrailingParticle(text::trim(w0), raw);
    // The removal of bracketed words and the restored particle above take effect even when this
    // returns; only the emoji depends on the setting.
    if (!polish || !polish->keepEmotion || generated) return {w, std::nullopt, std::nullopt};
    if (w.empty() || longerThan(w, kMaxCharacters)) return {w, std::nullopt, std::nullopt};

    // With no raw text the cleaned one stands in for it, so the checks below have something to
    // compare.
    const std::string_view s = raw.empty() ? std::string_view(w) : raw;
    const bool hasEmoji = containsKnownEmoji(w);
    const EmojiCategory category = emojiCategory(w, s, bracket);
    const bool casual = isCasualPhrase(w) || isCasualPhrase(s);
    // From here on a refusal is recorded as false rather than left out. Such entries push older
    // appends out of the window and so ease the limit.
    if (!hasEmoji && category == EmojiCategory::none && !casual) return {w, false, std::nullopt};
    if (looksStructured(w) || looksStructured(raw)) return {w, false, std::nullopt};
    const bool light = isLightChatPhrase(w) || isLightChatPhrase(s) || casual;
    const bool workish = containsAny(w, workishWords) || containsAny(raw, workishWords) ||
                         (!appName.empty() && containsAny(appName, focusApps));
    // Light chat outweighs a work word or a work application: "谢谢，合同收到" may still get an emoji.
    if (workish && !light) return {w, false, std::nullopt};
    // Being light is not enough here, only a whole casual phrase is: "麻烦你，谢谢" is refused, "举个例子"
    // goes on.
    if ((containsAny(w, formalCues) || containsAny(raw, formalCues)) && !casual) return {w, false, std::nullopt};

    // The results below build on `base`, so they lose their closing marks even when no emoji is
    // added.
    const std::string base = prepareEmojiBase(w);
    // An emoji already in the text is recorded as an append, though nothing new was added, and so
    // counts towards the limit for later texts.
    if (hasEmoji) return {spaceBeforeTrailingEmoji(base), true, std::nullopt};
    // Only a casual phrase gets this far without a category: "算了先这样。" is delivered as "算了先这样".
    if (category == EmojiCategory::none) return {base, false, std::nullopt};
    const bool smallEmoji =
        category == EmojiCategory::smile || category == EmojiCategory::laugh || category == EmojiCategory::thinking;
    if (text::characterCount(w) >= kLongForSmallEmoji && smallEmoji) return {base, false, std::nullopt};
    // Checked last, so the log line appears only for a text that would otherwise have received its
    // emoji.
    if (rateLimited()) return {base, false, std::string("[emoji] 短文本轻表情限频，跳过追加")};
    const std::string emoji = bracket ? *bracket : std::string(emojiFor(category));
    return {base + " " + emoji, true, "[emoji] 短文本轻聊天追加 " + emoji};
}

bool ShortTextEmojiRule::rateLimited() const {
    // With the window true, false, true, false, true the next emoji is held back. Recording that
    // refusal drops the oldest true, which leaves two and lets the following one through.
    return static_cast<std::size_t>(std::count(window_.begin(), window_.end(), true)) >= kAppendsThatLimit;
}

void ShortTextEmojiRule::record(const EmojiOutcome& outcome) {
    if (outcome.logLine) AppLog::write(*outcome.logLine);
    // An absent decision is different from false: it adds no entry, so it does not age the earlier
    // ones.
    if (outcome.appended) recordEmojiDecision(*outcome.appended);
}

void ShortTextEmojiRule::recordEmojiDecision(bool appended) {
    // The newest entry goes to the back and the oldest leave from the front, which keeps at most
    // kWindow decisions.
    window_.push_back(appended);
    while (window_.size() > kWindow) window_.pop_front();
}

}  // namespace quillon
