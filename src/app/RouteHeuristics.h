#pragma once
// The pure text rules of a dictation: the sentence ending added to the T1 text, whether the
// text needs the language model at all (the route), and whether it asks the assistant, by its
// nickname 栗, to write something. Free functions without state; the keyword lists are
// constants and the wake-word expression is compiled once. Any thread.
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

using KeywordList = std::span<const std::string_view>;

inline constexpr std::array<std::string_view, 9> quickAskExclusions = {
    "这句话是什么意思", "这句话什么意思", "只是举例", "仅作举例", "是个例子",
    "会不会触发",       "是否会触发",     "不要触发", "不触发"};

inline constexpr std::array<std::string_view, 4> quickAskRefusalPrefixes = {"不要", "不用", "不需要", "别"};

inline constexpr std::array<std::string_view, 3> quickAskMailPhrases = {"发邮件", "发一封邮件", "发封邮件"};

inline constexpr std::array<std::string_view, 34> quickAskTaskPhrases = {
    "写邮件",         "写一封邮件",   "写封邮件",     "发邮件",     "发一封邮件", "发封邮件",   "写情况说明",
    "写一份情况说明", "写份情况说明", "写通知",       "写一个通知", "写份通知",   "写一份通知", "写公告",
    "写会议纪要",     "写提示词",     "写prompt",     "写 Prompt",  "写回复函",   "写发言稿",   "整理成邮件",
    "整理成通知",     "整理成公告",   "整理会议纪要", "总结成邮件", "总结成通知", "生成邮件",   "生成通知",
    "起草邮件",       "起草通知",     "起草公告",     "拟一份邮件", "拟一份通知", "拟一个公告"};

inline constexpr std::array<std::string_view, 14> quickAskRequestPhrases = {
    "帮我写",   "给我写",   "请你写",   "麻烦你写", "替我写",   "帮我们写", "帮我整理",
    "给我整理", "请你整理", "帮忙整理", "帮我总结", "给我总结", "帮我生成", "给我生成"};

inline constexpr std::array<std::string_view, 9> quickAskRequestPrefixes = {
    "帮我", "帮我们", "请你", "请帮我", "请帮忙", "麻烦你", "麻烦帮我", "替我", "给我"};

inline constexpr std::array<std::string_view, 19> quickAskActionVerbs = {
    "写",   "改写", "润色", "整理", "整理成", "总结", "总结成", "生成", "起草", "拟",
    "创作", "设计", "列",   "梳理", "归纳",   "分析", "想",     "做",   "发"};

inline constexpr std::array<std::string_view, 17> quickAskArtefacts = {
    "邮件",   "情况说明", "说明", "通知", "公告", "会议纪要", "提示词", "prompt", "Prompt",
    "回复函", "发言稿",   "日报", "周报", "汇报", "方案",     "诗",     "文案"};

inline constexpr std::array<std::string_view, 37> workRouteKeywords = {
    "项目", "工作", "领导", "同事", "客户", "会议",   "汇报", "流程", "申请", "审批",       "进度", "计划", "方案",
    "数据", "问题", "卡点", "风险", "待办", "负责人", "工号", "账号", "权限", "系统",       "接口", "模型", "算法",
    "研发", "测试", "上线", "部署", "产品", "需求",   "合同", "采购", "验收", "通知小伙伴", "反馈"};

inline constexpr std::array<std::string_view, 33> emotionRouteKeywords = {
    "我觉得", "我感觉", "我希望", "我担心", "我害怕", "我喜欢", "我讨厌", "我很开心", "太开心", "很难受", "太难受",
    "生气",   "着急",   "焦虑",   "郁闷",   "烦死",   "太烦",   "头大",   "无奈",     "委屈",   "激动",   "可惜",
    "遗憾",   "哈哈",   "嘿嘿",   "唉",     "哎呀",   "真的",   "太好了", "太离谱",   "受不了", "辛苦了", "谢谢"};

inline constexpr std::array<std::string_view, 10> forgottenNamePhrases = {
    "名字我忘了", "名称我忘了",     "名字忘了",       "名称忘了", "叫什么来着",
    "叫啥来着",   "名字是什么来着", "名称是什么来着", "那个什么", "哪一部来着"};

inline constexpr std::array<std::string_view, 5> forgettingWords = {"忘了", "忘记", "想不起来", "记不清", "记不得"};

inline constexpr std::array<std::string_view, 14> nameWords = {"名字",     "名称",   "叫什么",   "叫啥",   "什么书",
                                                               "什么电影", "什么歌", "什么项目", "哪一部", "哪一本",
                                                               "哪一首",   "第一个", "第一部",   "第一本"};

inline constexpr std::array<std::string_view, 3> recallCues = {"来着", "叫什么", "叫啥"};

inline constexpr std::array<std::string_view, 7> recallTargets = {"名字",   "名称",   "什么",  "哪一",
                                                                  "第一个", "第一部", "第一本"};

// The nickname at the start of the text or after a sentence end, after at most three fillers;
// group 1 is the request that follows it.
inline constexpr std::string_view quickAskWakeWordPattern =
    R"((?:^|[。！？!?；;\n])\s*(?:(?:嗯+|呓+|那个|就是|喂)[\s，,。、！!？?]*){0,3}(?:阿栗|啊栗|诶\s*栗|欸\s*栗|哎\s*栗|栗)[\s，,。、！!？?]*(.+)$)";

// A text longer than this many characters always goes to the language model.
inline constexpr std::size_t kMaxLocalRouteCharacters = 25;

// The marks after which no "。" is added.
inline constexpr std::string_view kSentenceEndings = "。！？，、；：,.!?;:";

// True when the text contains one of the keywords, ignoring case (canonically equivalent texts
// match); false for an empty list. Empty keywords match nothing.
bool containsAnyKeyword(std::string_view text, KeywordList keywords);

// A keyword list folded once, for lists tested against long texts again and again.
class FoldedKeywords {
public:
    explicit FoldedKeywords(KeywordList keywords);
    // containsAnyKeyword() for a text already folded with text::foldCase.
    bool foundIn(std::string_view foldedText) const;

private:
    using Searcher = std::boyer_moore_horspool_searcher<std::string::const_iterator>;
    std::vector<std::string> keys_;
    std::vector<Searcher> searchers_;
};

// The text trimmed of white space and line breaks, with "。" appended unless it is empty or its
// last character is one of kSentenceEndings.
std::string ensureSentenceEnding(std::string_view text);

// The trimmed request after the nickname; nothing when the text does not address the assistant.
std::optional<std::string> extractWakeWordRequest(std::string_view text);

// True when the text addresses the assistant by its nickname with a writing request.
bool isQuickAskRequest(std::string_view text);

// True when the text asks for a name the speaker has forgotten.
bool isForgottenNameQuestion(std::string_view text);

// True when the text goes to the language model ("semantic_llm"): longer than 25 characters, a
// writing request to the assistant or a forgotten-name question; false for "local".
bool isSemanticRoute(std::string_view text);

}  // namespace quillon
