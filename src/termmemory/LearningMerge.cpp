/*
 * Turns an accepted correction into evidence on a word, and separately judges whether a learned
 * term is worth keeping. mergeLearnedCorrection() trims and checks the pair, finds or creates the
 * word, then updates both cases through the same counting steps and reports what changed. It does
 * not consult isEligibleLearnedTerm(), so a caller wanting that filter has to apply it itself.
 * Spellings are matched by canonical equivalence, which keeps composed and decomposed forms of one
 * text from becoming separate entries.
 */
#include "termmemory/LearningMerge.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/Saturating.h"
#include "base/Text.h"
#include "termmemory/ReplacementDiffAnalyzer.h"

namespace quillon::LearningMerge {

namespace {

// Words from the program's own vocabulary and everyday project talk that keep turning up
// as "corrections" but are not terms; compared exactly with the trimmed term.
const std::unordered_set<std::string>& learnedTermStopList() {
    // Built once, with entries in NFC because the set compares plain bytes; a lookup key must be
    // NFC as well.
    static const std::unordered_set<std::string> list = [] {
        std::unordered_set<std::string> s;
        for (const char* w : {"获得感",       "小结",         "今日小结",
                              "已办总结",     "总结",         "总结归纳",
                              "归纳",         "摘要",         "转写",
                              "润色",         "日志",         "附件",
                              "英雄卡",       "画像",         "小结卡片",
                              "卡片",         "知识库",       "热词",
                              "词典",         "结构化",       "灰度测试",
                              "部署",         "上下文",       "时延",
                              "并发",         "项目经理",     "需求",
                              "方案",         "功能",         "版本",
                              "测试",         "数据",         "内容",
                              "文本",         "记录",         "历史",
                              "模型",         "语义",         "边界",
                              "闭环",         "流程",         "提取",
                              "界面",         "按钮",         "页面",
                              "首页",         "设置",         "用户",
                              "产品",         "项目",         "时间",
                              "效果",         "成本",         "我常聊到的事情",
                              "我常聊到谁",   "我经常聊到谁", "我今天聊到了什么内容",
                              "UI",           "偏好卡片",     "决策卡片",
                              "代办事项卡片", "待办事项卡片", "项目卡片",
                              "项目小卡片",   "术语卡片",     "表达卡片",
                              "监听指示器",   "流光胶囊",     "声波",
                              "小卡片",       "代办事项",     "待办事项",
                              "润色风格",     "强规则",       "潜规则",
                              "Pi",           "热词库",       "工作记忆",
                              "数据飞轮"})
            s.insert(text::nfc(w));
        return s;
    }();
    return list;
}

// Matched anywhere in a term, unlike the name suffixes below, which count only at its end.
constexpr std::array<std::string_view, 8> kInterfaceMarkers{"卡片", "插件", "指示器", "按钮",
                                                            "界面", "页面", "选项",   "模块"};
constexpr std::array<std::string_view, 12> kNameSuffixes{"总", "老师", "姐", "哥", "工", "总监",
                                                         "部", "处",   "科", "局", "院", "厂"};

bool endsWithCharacters(const std::vector<std::string>& chars, std::string_view suffix) {
    const auto s = text::characters(suffix);
    // Must come before the iterator arithmetic, which would otherwise step back past the beginning
    // of `chars`.
    if (s.size() > chars.size()) return false;
    return std::equal(s.begin(), s.end(), chars.end() - static_cast<std::ptrdiff_t>(s.size()));
}

}  // namespace

bool isEligibleLearnedTerm(std::string_view rawTerm) {
    const std::string term = text::nfc(text::trim(rawTerm));
    const auto chars = text::characters(term);
    // Lengths are counted in characters, not bytes: "通信" is 2, although it takes six bytes in
    // UTF-8.
    if (chars.size() < 2 || chars.size() > 12) return false;
    if (learnedTermStopList().count(term)) return false;
    // Runs before the Latin-letter test, so "AI插件" is rejected for its marker although it contains
    // letters.
    for (auto marker : kInterfaceMarkers)
        if (term.find(marker) != std::string::npos) return false;
    // This test and the suffix test change the outcome only for 9 to 12 characters; shorter terms
    // that got this far pass anyway. A ten-character term ending in "局" is kept, while one with no
    // letter, numeral or listed suffix is dropped.
    if (ReplacementDiffAnalyzer::containsASCIILetter(term) || ReplacementDiffAnalyzer::containsNumericScalar(term))
        return true;
    for (auto suffix : kNameSuffixes)
        if (endsWithCharacters(chars, suffix)) return true;
    return chars.size() <= 8;
}

std::optional<DictionaryLearningResult> mergeLearnedCorrection(std::vector<Hotword>& words, std::string_view wrongIn,
                                                               std::string_view correctIn,
                                                               DictionaryLearningSource source, Date now) {
    const std::string wrong = ReplacementDiffAnalyzer::trimmedAtEdges(wrongIn);
    const std::string correct = ReplacementDiffAnalyzer::trimmedAtEdges(correctIn);
    // Checked before `words` is touched, so a refused pair leaves the list unchanged.
    if (!ReplacementDiffAnalyzer::isLearnableTerm(wrong, correct)) return std::nullopt;
    const std::string sourceName(dictionaryLearningSourceName(source));

    auto it = std::find_if(words.begin(), words.end(),
                           [&](const Hotword& w) { return text::canonicallyEqual(w.term, correct); });
    // Recorded now because `it` is redirected to the new word below, after which the two cases
    // look alike.
    const bool createdTerm = it == words.end();
    if (createdTerm) {
        Hotword h;
        h.id = Uuid::random();
        h.term = correct;
        h.autoLearned = true;
        h.added = now;
        h.source = sourceName;
        // Starts at zero because the shared path below adds the first piece of evidence; starting
        // at 1 would count this correction twice.
        h.evidenceCount = 0;
        h.lastSeenAt = now;
        h.wrongFormEvidence = std::map<std::string, std::int64_t>{};
        h.memoryKind = TermMemoryKind::unclassified;
        h.memoryStatus = TermMemoryStatus::provisional;
        h.memorySource = TermMemorySource::observedCorrection;
        h.memoryScopeKind = TermMemoryScopeKind::global;
        h.memoryUserOverride = TermMemoryUserOverride::enabled;
        words.insert(words.begin(), std::move(h));
        // The insertion invalidates iterators into the vector, so `it` is set again before a
        // reference is taken from it.
        it = words.begin();
    }

    Hotword& w = *it;
    // Only automatic words lacking a source receive one; a word that was not learned automatically
    // keeps its source as it is.
    if (!w.source && w.autoLearned) w.source = sourceName;
    // A missing count is treated as zero, and the saturating addition keeps a full counter from
    // overflowing.
    w.evidenceCount = saturatingAdd(w.evidenceCount.value_or(0), 1);
    w.lastSeenAt = now;
    auto forms = w.wrongForms.value_or(std::vector<std::string>{});
    // Tells whether this spelling is new to the word; a repeated one adds evidence but no second
    // list entry.
    const bool addedWrongForm = std::none_of(forms.begin(), forms.end(),
                                             [&](const std::string& f) { return text::canonicallyEqual(f, wrong); });
    if (addedWrongForm) forms.push_back(wrong);
    w.wrongForms = std::move(forms);
    // Counts each wrong form separately, while evidenceCount covers the whole word. Two different
    // wrong forms corrected once each to a new word leave evidenceCount at 2 and each form at 1.
    auto evidence = w.wrongFormEvidence.value_or(std::map<std::string, std::int64_t>{});
    // Count under the key already used for an equivalent spelling, so one form keeps one count.
    auto key = std::find_if(evidence.begin(), evidence.end(),
                            [&](const auto& kv) { return text::canonicallyEqual(kv.first, wrong); });
    if (key != evidence.end())
        key->second = saturatingAdd(key->second, 1);
    else
        evidence[wrong] = 1;
    w.wrongFormEvidence = std::move(evidence);

    DictionaryLearningResult result;
    // Identifies this learning event and is unrelated to the word's own id.
    result.id = Uuid::random();
    result.wrong = wrong;
    result.correct = correct;
    result.source = source;
    result.createdTerm = createdTerm;
    result.addedWrongForm = addedWrongForm;
    // The count after this correction; it was assigned above, so the optional holds a value here.
    result.evidenceCount = *w.evidenceCount;
    result.date = now;
    return result;
}

}  // namespace quillon::LearningMerge
