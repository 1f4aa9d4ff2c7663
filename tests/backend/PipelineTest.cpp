// The task modes: transport and direct paths, the answer parsers, the term list cleaning
// and the built-in prompts.
#include <gtest/gtest.h>

#include <mutex>

#include "backend/BackendLLMClientError.h"
#include "backend/Pipeline.h"
#include "backend/PipelinePrompts.h"
#include "base/Json.h"
#include "base/Text.h"
#include "platform/sim/SimHttpTransport.h"
#include "support/TempHome.h"

namespace quillon::test {
namespace {

using platform::sim::SimHttpTransport;

// A transport that answers from a script and records what it was asked.
class ScriptedTransport final : public PolishTransport {
public:
    // Records the request and its timeout at the same index before looking at fail, so a failing
    // call leaves its trace too.
    std::string send(const PolishTransportRequest& request, double timeoutSeconds) override {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        timeouts.push_back(timeoutSeconds);
        if (fail) throw BackendLLMClientError(BackendLLMClientError::Code::timeout);
        return answer;
    }
    void prewarm() override {}

    std::mutex mutex;
    std::vector<PolishTransportRequest> requests;
    std::vector<double> timeouts;
    std::string answer;
    bool fail = false;
};

// A complete streamed body: one data line with the content, then the [DONE] line that ends it.
std::string sse(const std::string& content) {
    return R"(data: {"choices":[{"delta":{"content":)" + Json(content).dump() + "}}]}\ndata: [DONE]\n";
}

// All endpoints share one host and differ only in path, which is what the simulated transport's
// scripts and request lookups go by.
LLMConfig endpoint(const std::string& path) {
    LLMConfig c;
    c.endpoint = "https://llm.example" + path;
    c.model = "m";
    return c;
}

class PipelineTest : public TempHomeTest {
protected:
    // Makes the simulated transport the default one, since the pipelines here are not given an
    // HTTP transport of their own. Members are initialised before this body runs, so http is ready
    // although it is declared further down.
    PipelineTest() { platform::setDefaultHttpTransport(http); }

    // Sets up both routes, the transport and a direct endpoint, so that an unwanted fall back to
    // the direct one would show in http. The error callback captures the fixture, so the pipeline
    // must not outlive it.
    Pipeline withTransport() {
        Pipeline p;
        p.cfg.llm = endpoint("/llm");
        p.transport = transport;
        p.onTransportError = [this](std::exception_ptr) { ++errors; };
        return p;
    }

    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    std::shared_ptr<SimHttpTransport> http = std::make_shared<SimHttpTransport>();
    int errors = 0;
};

TEST_F(PipelineTest, TransportFailureReportsOnceAndSkipsDirectEndpoints) {
    transport->fail = true;
    const Pipeline p = withTransport();
    EXPECT_EQ(p.quickAnswer("问题", 30), std::nullopt);
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(p.extractEntities("文本").empty());
    EXPECT_EQ(p.dailyDigest("文本"), std::nullopt);
    // One report for each failed call: one from quickAnswer, then one each from extractEntities
    // and dailyDigest.
    EXPECT_EQ(errors, 3);
    // An llm endpoint is configured, but a failed transport must not lead to it being asked.
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(PipelineTest, TransportRequestsCarryModeTimeoutAndContext) {
    transport->answer = " \n 回答 \n";
    const Pipeline p = withTransport();
    EXPECT_EQ(p.quickAnswer("问题", 30), "回答");
    transport->answer = "   ";
    // A blank transport answer comes back as an empty string, not as nullopt as on the direct
    // path. The instruction of 2500 characters is there to be cut to 2000.
    EXPECT_EQ(p.quickRewrite("选中文字", std::string(2500, 'x'), 15), "");
    (void)p.quickRewrite("选中文字", "  \n", 15);
    transport->answer = "[]";
    (void)p.extractEntities("e");
    (void)p.summarizeProjects("p");
    (void)p.dailyDigest("d");

    const auto& r = transport->requests;
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].mode, PolishTransportMode::quickAnswer);
    EXPECT_EQ(r[0].locale, "zh-CN");
    EXPECT_EQ(r[1].mode, PolishTransportMode::quickRewrite);
    EXPECT_EQ(r[1].text, "选中文字");
    EXPECT_EQ(r[1].context.instruction, std::string(2000, 'x'));
    // An instruction of nothing but white space is left out of the context instead of being sent
    // empty.
    EXPECT_EQ(r[2].context.instruction, std::nullopt);
    EXPECT_EQ(r[3].mode, PolishTransportMode::extractEntities);
    EXPECT_EQ(r[4].mode, PolishTransportMode::projects);
    EXPECT_EQ(r[5].mode, PolishTransportMode::dailyDigest);
    // The first three timeouts are the ones the callers passed; the memory tasks take none, and
    // the pipeline sets 90, 30 and 30 seconds for them.
    EXPECT_EQ(transport->timeouts, (std::vector<double>{30, 15, 15, 90, 30, 30}));
}

TEST_F(PipelineTest, DirectPathTriesEndpointsInOrder) {
    // No transport is set, which is what sends the calls to the endpoints directly.
    Pipeline p;
    p.cfg.llm = endpoint("/llm");
    p.cfg.llmBackups = std::vector<LLMConfig>{endpoint("/backup1"), endpoint("/backup2")};
    http->script("/llm", SimHttpTransport::answer(500, "down"));
    http->script("/backup1", SimHttpTransport::answer(200, sse("  备用答案 ")));
    EXPECT_EQ(p.quickAnswer("问题", 30), "备用答案");
    // The 500 from llm moves on to the first backup, whose answer ends the search before the
    // second is asked.
    EXPECT_TRUE(http->requestsTo("/backup2").empty());
    EXPECT_EQ(Json::parse(*http->requestsTo("/backup1").at(0).body).at("messages").at(0).at("content"),
              PipelinePrompts::quickAnswer());

    // A blank answer moves on too; without backups only llm is asked.
    p.cfg.llmBackups.reset();
    http->script("/llm", SimHttpTransport::answer(200, sse("   ")));
    EXPECT_EQ(p.quickRewrite("原文", "改", 15), std::nullopt);
    // llm has been asked twice by now, so back() picks the rewrite request. Its user message
    // carries the original and the instruction under separate headings.
    EXPECT_EQ(Json::parse(*http->requestsTo("/llm").back().body).at("messages").at(1).at("content"),
              "【原文】\n原文\n\n【改写指令】\n改");
    // Two requests from the first question, llm and backup1, plus one from the rewrite.
    EXPECT_EQ(http->requests().size(), 3u);
}

TEST_F(PipelineTest, MemoryTasksUseOnlyTheOfflineEndpoint) {
    Pipeline p;
    p.cfg.llm = endpoint("/llm");
    p.cfg.llmBackups = std::vector<LLMConfig>{endpoint("/backup1")};
    p.cfg.offlineLLM = endpoint("/offline");
    // The three answers are used up in call order: entities, then projects, which gets the 500,
    // then the digest.
    http->script("/offline", SimHttpTransport::answer(200, sse(R"([{"name":"银河","type":"项目"}])")));
    http->script("/offline", SimHttpTransport::answer(500));
    http->script("/offline", SimHttpTransport::answer(200, sse(R"({"line":"推进发布"})")));
    EXPECT_EQ(p.extractEntities("t"), (std::vector<EntityTriple>{{"银河", "项目", ""}}));
    EXPECT_TRUE(p.summarizeProjects("t").empty());
    EXPECT_EQ(p.dailyDigest("t")->line, "推进发布");
    // One request per task: the failed project summary was not tried again on llm or its backup.
    EXPECT_EQ(http->requests().size(), 3u);
    EXPECT_EQ(Json::parse(*http->requests().at(0).body).at("messages").at(0).at("content"),
              PipelinePrompts::entityExtraction());
}

TEST(PipelineParsersTest, MemoryAnswers) {
    // The code fence is stripped, the entry without a name is dropped, a missing type becomes "术语"
    // and a missing note stays empty.
    EXPECT_EQ(Pipeline::parseEntities("```json\n[{\"name\":\"A\",\"note\":\"n\"},{\"type\":\"人\"},{\"name\":\"B\","
                                      "\"type\":\"人\"}]\n```"),
              (std::vector<EntityTriple>{{"A", "术语", "n"}, {"B", "人", ""}}));
    // An element that is no object voids the whole list, whereas an object without a name only
    // loses itself.
    EXPECT_TRUE(Pipeline::parseEntities(R"([{"name":"A"}, 3])").empty());
    EXPECT_TRUE(Pipeline::parseEntities(R"({"name":"A"})").empty());
    EXPECT_TRUE(Pipeline::parseEntities("").empty());
    // A fence without language or line breaks is stripped as well, and the number in next reads as
    // an empty string.
    EXPECT_EQ(Pipeline::parseProjects(R"(```[{"name":"P","status":"s","next":7}]```)"),
              (std::vector<ProjectTriple>{{"P", "s", ""}}));

    EXPECT_EQ(Pipeline::parseDigest("[]"), std::nullopt);
    EXPECT_EQ(Pipeline::parseDigest("oops"), std::nullopt);
    // An empty object is a valid digest with every field at its default; only an answer that is no
    // object gives nullopt.
    EXPECT_EQ(Pipeline::parseDigest(" {} "), DigestResult{});
    const auto d = Pipeline::parseDigest(R"({"line":"L","judgments":["a",1],"todos":["t1","t2"],"reusable":"r"})");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->line, "L");
    // One element that is no string empties the whole list: "a" is not kept on its own.
    EXPECT_TRUE(d->judgments.empty());
    EXPECT_EQ(d->todos, (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(d->reusable, "r");
}

TEST(PipelineTermsTest, SanitizedTerms) {
    // Terms are trimmed before duplicates are looked for, so " 银河 " and "银河" are one. Case counts,
    // and the first occurrence keeps its place.
    EXPECT_EQ(Pipeline::sanitizedTerms({" 银河 ", "银河", "", "Galaxy", "galaxy"}),
              (std::vector<std::string>{"银河", "Galaxy", "galaxy"}));
    // A term over 64 characters is dropped, not shortened, and the ones after it still pass.
    EXPECT_EQ(Pipeline::sanitizedTerms({std::string(65, 'a'), "next"}), std::vector<std::string>{"next"});
    // Characters, not bytes: 64 Chinese characters pass.
    std::string chinese;
    for (int i = 0; i < 64; ++i) chinese += "字";
    EXPECT_EQ(Pipeline::sanitizedTerms({chinese}).size(), 1u);

    std::vector<std::string> many;
    for (int i = 0; i < 301; ++i) many.push_back("t" + std::to_string(i));
    const auto first300 = Pipeline::sanitizedTerms(many);
    ASSERT_EQ(first300.size(), 300u);
    EXPECT_EQ(first300.back(), "t299");

    std::vector<std::string> long64;
    for (int i = 0; i < 140; ++i) {
        // The number keeps the terms distinct, and the padding brings each to exactly 64
        // characters: "7-" is followed by 62 times x.
        std::string term = std::to_string(i) + "-";
        term += std::string(64 - term.size(), 'x');
        long64.push_back(term);
    }
    const auto first128 = Pipeline::sanitizedTerms(long64);
    // A limit on the total size applies well before the 300 terms: 128 terms of 64 make 8192
    // characters, and the next one would make 8256.
    ASSERT_EQ(first128.size(), 128u);
    EXPECT_EQ(first128.back(), long64[127]);
}

TEST(PipelineTermsTest, LineOperations) {
    EXPECT_EQ(Pipeline::trimmedLine("  a b \n"), "a b");
    EXPECT_FALSE(Pipeline::isNonEmptyLine(""));
    // White space counts as content here, so a line must be trimmed first if blank ones are to be
    // caught.
    EXPECT_TRUE(Pipeline::isNonEmptyLine(" "));
    std::string line;
    for (int i = 0; i < 600; ++i) line += "字";
    // The cap counts characters, not bytes: each of these takes three bytes in UTF-8, and 500 of
    // the 600 remain.
    EXPECT_EQ(text::characterCount(Pipeline::cappedLine(line)), 500u);
    EXPECT_EQ(Pipeline::cappedLine("short"), "short");
}

TEST(PipelinePromptsTest, SizesInBytesCharactersAndLines) {
    struct Case {
        const std::string& prompt;
        std::size_t bytes, characters, lines;
    };
    // The sizes are exact, so any edit to a prompt has to update its row. Bytes exceed characters
    // because Chinese text takes several bytes per character.
    const std::vector<Case> cases = {{PipelinePrompts::quickAnswer(), 1130, 408, 9},
                                     {PipelinePrompts::quickRewrite(), 396, 144, 6},
                                     {PipelinePrompts::entityExtraction(), 422, 186, 3},
                                     {PipelinePrompts::projectSummary(), 405, 171, 3},
                                     {PipelinePrompts::dailyDigest(), 720, 300, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.prompt.size(), c.bytes);
        EXPECT_EQ(text::characterCount(c.prompt), c.characters);
        // Counting line breaks and adding one is right only without a trailing line break, which
        // the next check ensures.
        EXPECT_EQ(static_cast<std::size_t>(std::count(c.prompt.begin(), c.prompt.end(), '\n')) + 1, c.lines);
        EXPECT_NE(c.prompt.back(), '\n');
    }
    // Pins the single space before this key, which the size checks alone could not locate.
    EXPECT_NE(PipelinePrompts::dailyDigest().find("\n \"judgments\""), std::string::npos);
}

}  // namespace
}  // namespace quillon::test
