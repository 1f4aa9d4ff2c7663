// The observe-only shadow check: semantic anchors, facts, protected terms and the report.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "termmemory/MemorySnapshot.h"
#include "termmemory/T3SemanticAnchorCatalog.h"
#include "termmemory/T3ShadowReport.h"

namespace quillon {
namespace {

using Expectation = T3SemanticAnchorExpectation;

// Listed in full because an expectation that is not a phrase accepts any form of its group. The
// comparison is between vectors, so a form added to or moved in the catalogue's group has to be
// added or moved here too.
const std::vector<std::string> kExclusiveForms = {"只作为", "只使用", "只保留", "只能", "只需", "只需要",
                                                  "仅作为", "仅使用", "仅保留", "仅能", "仅需", "仅需要"};

TEST(T3SemanticAnchors, Expectations) {
    struct Case {
        std::string text;
        // The last member tells two kinds apart: true carries one phrase cut from the text, false
        // carries the interchangeable forms of the group. 我们只能 yields the second kind, because
        // nothing follows 只能 to make a phrase longer than the form itself.
        std::vector<Expectation> expected;
        const char* why;
    } cases[] = {
        {"只需要三个人。", {{"exclusive_scope", {"只需要三个人"}, true}}, "the longer form wins, cut at the mark"},
        {"至少三个", {{"minimum_bound", {"至少", "不低于"}, false}}, "a bound is no phrase"},
        {"不要删除，先备份", {{"negative_instruction", {"不要删除"}, true}}, "cut at the comma"},
        {"先不要动如果测试通过前", {{"negative_instruction", {"先不要动"}, true}}, "cut before a clause marker"},
        {"我们只能", {{"exclusive_scope", kExclusiveForms, false}}, "a phrase no longer than its form"},
        {"不要把所有的文件都一次性地删除掉然后再重新上传一遍吧",
         {{"negative_instruction", {"不要把所有的文件都一次性地删除掉"}, true}},
         "clause marker 然后 before 24 characters"},
        {"不要把所有的文件和目录全部都一次性地统统删除掉再重新上传",
         {{"negative_instruction", {"不要把所有的文件和目录全部都一次性地统统删除掉再"}, true}},
         "at most 24 characters"},
        {"结论：可能暂定下周，尚未通过",
         {{"uncertainty", {"可能", "也许", "或许", "大概"}, false},
          {"tentative_state", {"暂定下周"}, true},
          {"decision_state", {"结论", "判断", "决定"}, false},
          {"unresolved_state",
           {"尚未通过", "还没通过", "未通过", "尚未完成", "还没完成", "尚未解决", "还没解决"},
           false}},
         "several groups in catalogue order; 尚未通过 ends the text"},
        {"今天天气很好", {}, "no anchor"},
        {"", {}, "empty text"},
    };
    // Order counts here: 可能 is expected before 结论, although 结论 comes first in the text.
    for (const auto& c : cases) EXPECT_EQ(T3SemanticAnchorCatalog::expectations(c.text), c.expected) << c.why;
    EXPECT_EQ(T3SemanticAnchorCatalog::categories("最多可能不要"),
              (std::set<std::string>{"maximum_bound", "uncertainty", "negative_instruction"}));
}

TEST(T3SemanticAnchors, PhraseWithLatinLettersIsMetIgnoringCase) {
    // The phrase stops at the comma, so 谢谢 is not required of the output.
    const auto source = T3SemanticAnchorCatalog::expectations("不要删除README，谢谢");
    ASSERT_EQ(source, (std::vector<Expectation>{{"negative_instruction", {"不要删除README"}, true}}));
    EXPECT_EQ(T3ShadowReport::evaluate("v", {}, {}, source, "请不要删除readme。").missingSemanticAnchorCount, 0u);
    EXPECT_EQ(T3ShadowReport::evaluate("v", {}, {}, source, "不要删除Réadme").missingSemanticAnchorCount, 0u);
    // The letters match, but 文件 follows directly, so the phrase runs on and counts as missing.
    EXPECT_EQ(T3ShadowReport::evaluate("v", {}, {}, source, "不要删除readme文件").missingSemanticAnchorCount, 1u);
}

// A phrase is kept only where a mark, a line break or the end of the text follows it. With 就够了
// after the first occurrence the search must go on to the next one, or the output with two
// occurrences would be counted as missing.
TEST(T3SemanticAnchors, RightBoundaryOfThePhrase) {
    const std::vector<Expectation> source = T3SemanticAnchorCatalog::expectations("只需要三个人。");
    struct Case {
        std::string output;
        std::size_t missing;
    } cases[] = {
        {"只需要三个人就够了", 1},   {"只需要三个人。", 0},
        {"……只需要三个人", 0},       {"只需要三个人就够了，只需要三个人！", 0},  // a later occurrence counts
        {"只需要三个人\n下一行", 0}, {"", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(T3ShadowReport::evaluate("v", {}, {}, source, c.output).missingSemanticAnchorCount, c.missing)
            << c.output;

    // For a bound any form of the group will do and no right boundary is asked for: 不低于 stands in
    // for 至少 even though 三个 follows at once.
    const auto bound = T3SemanticAnchorCatalog::expectations("至少三个");
    EXPECT_EQ(T3ShadowReport::evaluate("v", {}, {}, bound, "不低于三个").missingSemanticAnchorCount, 0u);
    EXPECT_EQ(T3ShadowReport::evaluate("v", {}, {}, bound, "三个").missingSemanticAnchorCount, 1u);
}

TEST(T3Facts, ExtractionOverUtf16Positions) {
    struct Case {
        std::string text;
        // Facts come back sorted by bytes and without repeats, not in text order: 明天和今天 gives 今天
        // first, and 20% precedes 2024年3月5日 because the percent sign sorts before the digit 2.
        std::vector<std::string> facts;
        const char* why;
    } cases[] = {
        {"2024年3月5日 下午3:30 预算1.5万，增长20%",
         {"1.5万", "20%", "2024年3月5日", "3:30", "下午"},
         "3月5日 is claimed by the full date"},
        {"abc12345678", {}, "a letter precedes the number"},
        {"编号12345678", {"12345678"}, "a long number"},
        {"😀😀12:30和😀1.2.3", {"1.2.3", "12:30"}, "positions after characters of two UTF-16 units"},
        {"3天后再说3天", {"3天"}, "a repeated fact once"},
        {"版本2024-01-02和2024/1/2", {"2024-01-02", "2024/1/2"}, "dated years"},
        {"明天和今天", {"今天", "明天"}, "time words"},
        {"", {}, "empty"},
    };
    // In the emoji case 12:30 starts at UTF-16 unit 4 but at byte 8, so mixing the two kinds of
    // position would cut the wrong text.
    for (const auto& c : cases) EXPECT_EQ(T3ShadowReport::factStrings(c.text), c.facts) << c.why;
}

TEST(T3ShadowReport, Evaluate) {
    const std::vector<T3ProtectedTermExpectation> terms = {{"OKR", {"OKR", "目标关键结果"}}, {"Café", {"Café"}}};
    const auto sourceAnchors = T3SemanticAnchorCatalog::expectations("至少3天，不要延期");
    const auto r = T3ShadowReport::evaluate("memory-v2-r3-x", terms, {"3:30", "3天"}, sourceAnchors,
                                            "下周okr至少15:30和3天，可能延期");
    // Of two terms Café is missing; of two facts 3:30 is missing, since 15:30 does not count as
    // it. The output adds two facts, 下周 and 15:30. Of two anchors 不要延期 is missing, and 可能 adds
    // one.
    EXPECT_EQ(r, (T3ShadowReport{"memory-v2-r3-x", 2, 1, 2, 1, 2, 2, 1, 1}));
    EXPECT_FALSE(r.passes());

    // An output that keeps everything passes; the protected term matches ignoring case and diacritics.
    const auto kept =
        T3ShadowReport::evaluate("v", terms, {"3天"}, sourceAnchors, "CAFE的目标关键结果至少3天，不要延期。");
    // OKR is met through its alias 目标关键结果, so the canonical spelling need not appear.
    EXPECT_EQ(kept, (T3ShadowReport{"v", 2, 0, 1, 0, 0, 2, 0, 0}));
    EXPECT_TRUE(kept.passes());

    // An empty output misses every source item.
    EXPECT_EQ(T3ShadowReport::evaluate("v", terms, {"3天"}, sourceAnchors, ""),
              (T3ShadowReport{"v", 2, 2, 1, 1, 0, 2, 2, 0}));
}

TEST(T3ShadowReport, ProtectedTermExpectationsFromTheSnapshot) {
    MemorySnapshot s;
    const auto item = [](std::string canonical, std::vector<std::string> aliases) {
        return ProtectionManifestItem{std::move(canonical), std::move(aliases), {}, TermMemoryKind::product};
    };
    // The aliases cover trimming, a repeat that shows only after trimming, and a blank. 银河 does
    // not occur in the source and so yields no expectation.
    s.protectionManifest = {item("Quillon", {"  栗子输入 ", "栗子输入", ""}), item("OKR", {}), item("Café", {"咖啡馆"}),
                            item("银河", {})};
    const auto e = T3ShadowReport::protectedTermExpectations(s, "用栗子输入记下cafe和okr");
    // The canonical form leads the accepted forms even when the source used only an alias, as with
    // 栗子输入 for Quillon.
    EXPECT_EQ(e, (std::vector<T3ProtectedTermExpectation>{
                     {"Quillon", {"Quillon", "栗子输入"}}, {"OKR", {"OKR"}}, {"Café", {"Café", "咖啡馆"}}}));
    // The third argument caps the number of expectations; three terms match here.
    EXPECT_EQ(T3ShadowReport::protectedTermExpectations(s, "用栗子输入记下cafe和okr", 2).size(), 2u);

    MemorySnapshot many;
    std::string source;
    for (int i = 0; i < 60; ++i) {
        // Starting at 100 gives every term three digits, so none is contained in another and all
        // 60 occur in their own right. The default cap then leaves 50.
        many.protectionManifest.push_back(item("term" + std::to_string(100 + i), {}));
        source += "term" + std::to_string(100 + i) + " ";
    }
    EXPECT_EQ(T3ShadowReport::protectedTermExpectations(many, source).size(), 50u);
}

TEST(T3ShadowReport, NormalizedUniqueStrings) {
    // First-seen order is kept, unlike the sorted facts. The two spellings of é are canonically
    // equivalent, so they count as one, and the earlier, decomposed one stays.
    EXPECT_EQ(normalizedUniqueStrings({" b ", "a", "", "b", "e\u0301", "\u00e9", "  "}),
              (std::vector<std::string>{"b", "a", "e\u0301"}));
}

TEST(T3ShadowReport, ConstantsFromSeveralThreads) {
    // Sized before any thread starts, so the elements never move and each thread writes only its
    // own slot without a lock.
    std::vector<std::vector<std::string>> facts(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < facts.size(); ++i)
        threads.emplace_back([&, i] {
            facts[i] = T3ShadowReport::factStrings("下午3:30");
            (void)T3SemanticAnchorCatalog::expectations("不要删除，至少三个");
        });
    // Joining first makes the threads' writes visible to the checks below.
    for (auto& t : threads) t.join();
    for (const auto& f : facts) EXPECT_EQ(f, (std::vector<std::string>{"3:30", "下午"}));
}

}  // namespace
}  // namespace quillon
