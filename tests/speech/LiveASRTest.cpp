// The live recogniser's decisions on the simulated microphone and connection with virtual
// time: the text it chooses, its reconnect budget, how long stop waits and when it asks
// for the backup.
#include <gtest/gtest.h>

#include <future>

#include "SpeechTestFixture.h"
#include "base/Json.h"
#include "platform/sim/SimPowerSource.h"
#include "speech/LiveASR.h"
#include "speech/OrvaneMessages.h"
#include "speech/RecogniserEndpoint.h"

namespace quillon::testing {
namespace {

// Checks the recogniser's choices first as plain tables on static functions, then in whole
// sessions driven by the LiveASRTest fixture. There the simulated server answers each start
// message as ready, and the test plays the server's later messages, the microphone and the clock.
// Blocking calls such as stop() run on a worker while drive() moves virtual time. The helpers
// serverSays() and speak() return only after the engine's partial or level callback has counted
// up, so that the steps of a test reach the engine in order.
TEST(LiveASRChoiceTest, PrimaryTextRules) {
    const struct {
        std::string segments, partial, best;
        std::string text, rule;
    } cases[] = {
        {"你好", "世界", "你好世界", "你好世界", "primary_final_plus_partial"},
        {"", "你好", "你好", "你好", "primary_partial_promoted"},
        {"你好", " ", "你好", "你好", "primary_final"},
        {"你", "", "你好世界啊", "你好世界啊", "primary_best_candidate"},
        {"你好世界", "", "你好", "你好世界", "primary_final"},
        {"", "好", "好", "", "empty"},
        {"", "", "", "", "empty"},
        {" 你好 ", "", "", " 你好 ", "primary_final"},
        {"", " 你好 ", "", " 你好 ", "primary_partial_promoted"},
        {"一", "二", "", "一二", "primary_final_plus_partial"},
        {"你好世界", "啊", "", "你好世界啊", "primary_final_plus_partial"},
    };
    // With no segments a lone character is dropped: partial "好" gives "empty", while "你好" is
    // promoted. After a segment even one character is appended, as in "一" + "二". The best
    // candidate replaces a shorter text (five characters against one) but not a longer one (two
    // against four). Outer spaces are kept, yet a partial of one space counts as nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segments + "|" + c.partial + "|" + c.best);
        const auto choice = LiveASR::choosePrimaryText(c.segments, c.partial, c.best);
        EXPECT_EQ(choice.text, c.text);
        EXPECT_EQ(choice.rule, c.rule);
    }
}

TEST(LiveASRChoiceTest, BackupWinsUnlessShorterThanANonEmptyPrimary) {
    const struct {
        std::string primary, backup;
        bool backupWins;
    } cases[] = {
        {"", "你好", true},         {"你好世界", "你好", false}, {"你好", "你好", true},
        {"你好", "你好世界", true}, {"你好", "", false},         {"", "", true},
        {" ", " 你 ", true},
    };
    // Equal length goes to the backup, and so does the case where both are empty. Two characters
    // against four lose, and an empty backup never replaces "你好".
    for (const auto& c : cases) EXPECT_EQ(LiveASR::preferBackup(c.primary, c.backup), c.backupWins) << c.primary;
}

TEST(LiveASRChoiceTest, BackupTimeoutGrowsWithTheRecordingWithinBounds) {
    // The argument is a byte count at 32000 bytes a second. The limit is a tenth of the duration
    // plus 8 s, held between 12 s and 60 s: no audio gives 0 + 8 = 8 s, raised to 12 s, and 1000 s
    // give 108 s, cut to 60 s.
    EXPECT_EQ(LiveASR::backupTimeout(0), Millis{12000});
    EXPECT_EQ(LiveASR::backupTimeout(32000 * 60), Millis{14000});    // 60 s of audio: 6 + 8
    EXPECT_EQ(LiveASR::backupTimeout(32000 * 300), Millis{38000});   // 30 + 8
    EXPECT_EQ(LiveASR::backupTimeout(32000 * 1000), Millis{60000});  // capped
}

// Builds a server message with a single result; result(3, "你好") has the shape
// {"res_stat":3,"data":{"results":[{"text":"你好"}]}}. In these tests 3 adds a finished segment,
// while 2 carries a partial that the next one replaces.
std::string result(int resStat, const std::string& text) {
    return Json{{"res_stat", resStat}, {"data", {{"results", {{{"text", text}}}}}}}.dump();
}

class LiveASRTest : public ::testing::Test {
protected:
    // Also called in the middle of a test after transport was replaced, so it must stay
    // repeatable: it installs the responder on the current transport and points ports at it.
    void SetUp() override {
        // Ready at every start message; nothing else unless a test says so.
        transport->setResponder([](const platform::WebSocketMessage& m) -> std::vector<std::string> {
            // The default -1 keeps a message without rec_status from passing as a start message,
            // which is 0.
            if (m.kind == platform::WebSocketMessage::Kind::text && Json::parse(m.data).value("rec_status", -1) == 0)
                return {R"({"code":10000})"};
            return {};
        });
        ports.transport = transport;
        ports.capture = capture;
        ports.timing = timing;
        ports.power = power;
        cfg.endpoint = "wss://asr.orvane.test/ws/v1";
        cfg.appId = "app";
        cfg.appKey = "secret";
    }
    // An engine may let the transport go on one of its own threads after the test.
    void TearDown() override {
        // ports holds a second reference to the same transport; it goes first, so that the
        // fixture's own is the one handed to releaseTransportLast.
        ports.transport.reset();
        releaseTransportLast(transport);
    }

    // Runs `call` on a worker, moving virtual time in 50 ms steps while it waits; returns
    // the virtual time it took.
    template <typename Call>
    Millis drive(Call call) {
        const Millis before = timing->elapsed();
        auto running = std::async(std::launch::async, call);
        // The 1 ms is real time in which the worker can reach its next wait. Time moves only while
        // somebody waits on it, so the time returned is a multiple of 50 ms unless another thread
        // advances the clock too.
        while (running.wait_for(1ms) != std::future_status::ready)
            if (timing->waiterCount() > 0) timing->advance(50ms);
        running.get();
        return timing->elapsed() - before;
    }
    std::shared_ptr<LiveASR> startedEngine() {
        auto engine = LiveASR::create(cfg, Uuid::random(), ports);
        engine->setOnPartial([this](const std::string&) { ++partials; });
        engine->setOnLevel([this](const Uuid&, float) { ++levels; });
        std::optional<SpeechError> error;
        // start() can wait on virtual time, for example 400 ms when no microphone is found, so it
        // must not run directly on the thread that moves the clock.
        drive([&] { error = engine->start(); });
        EXPECT_FALSE(error);
        EXPECT_TRUE(eventually([&] { return !engine->failure() && transport->lastTask()->sentTexts().size() == 1; }));
        // The server's ready answer is handled once the engine listens again with nothing left
        // to read: only then does audio stream and stop send its end message.
        EXPECT_TRUE(transport->lastTask()->waitForReceiveArmed());
        transport->drain();
        return engine;
    }
    // The server says `text`; waits until the engine took it.
    void serverSays(const std::string& text, bool isResult = true) {
        // Read before the message goes out. Read afterwards, it could already include the new
        // callback, and the wait below would never see a rise. Pass isResult = false for a message
        // that brings no partial text, such as res_stat 4.
        const int before = partials.load();
        transport->lastTask()->serverSendText(text);
        ASSERT_TRUE(transport->lastTask()->waitForReceiveArmed());
        transport->drain();
        if (isResult) {
            ASSERT_TRUE(eventually([&] { return partials.load() > before; }));
        }
    }
    void speak(std::size_t bytes) {
        // The count is taken before the delivery for the same reason as in serverSays().
        const int before = levels.load();
        capture->deliver(pcm(bytes));
        capture->drain();
        ASSERT_TRUE(eventually([&] { return levels.load() > before; }));
    }
    // Breaks the current connection and waits for the engine to react.
    void breakConnection(std::size_t tasksAfter) {
        transport->lastTask()->serverFail("connection reset");
        transport->drain();
        // tasksAfter is the total number of connections made on this transport, not the number of
        // new ones. 0 skips the wait, for a break after which no reconnect is expected.
        if (tasksAfter > transport->tasks().size()) {
            ASSERT_TRUE(transport->waitForTasks(tasksAfter));
        }
    }

    std::shared_ptr<VirtualSpeechTiming> timing = std::make_shared<VirtualSpeechTiming>();
    std::shared_ptr<SimAudioCapture> capture = std::make_shared<SimAudioCapture>();
    std::shared_ptr<SimWebSocketTransport> transport = std::make_shared<SimWebSocketTransport>();
    std::shared_ptr<platform::sim::SimPowerSource> power = std::make_shared<platform::sim::SimPowerSource>();
    RecogniserPorts ports;
    ASRConfig cfg;
    // Atomic because the engine's callbacks may count on its own threads while the test thread
    // compares.
    std::atomic<int> partials{0};
    std::atomic<int> levels{0};
};

TEST_F(LiveASRTest, ReconnectBudgetDependsOnThePowerSupply) {
    const struct {
        bool onAC;
        std::size_t breaksSurvived;
    } cases[] = {{false, 1}, {true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onAC ? "mains" : "battery");
        power->setOnACPower(c.onAC);
        auto engine = startedEngine();
        // Both cases use one transport, so its tasks add up. On battery first is 1 and the
        // reconnect makes 2; on mains first is 3 and two reconnects lead to 5.
        const std::size_t first = transport->tasks().size();
        for (std::size_t i = 1; i <= c.breaksSurvived; ++i) {
            breakConnection(first + i);
            ASSERT_TRUE(eventually([&] { return transport->lastTask()->sentTexts().size() == 1; }))
                << "the new connection opens with the start message";
        }
        EXPECT_FALSE(engine->failure());
        // This break exceeds the budget, so the engine must report a failure instead of opening a
        // connection.
        breakConnection(0);
        ASSERT_TRUE(eventually([&] { return engine->failure().has_value(); }));
        EXPECT_EQ(engine->failure(), "主链路连接中断: connection reset");
        EXPECT_EQ(transport->tasks().size(), first + c.breaksSurvived) << "no further connection";
        engine->cancel();
    }
}

TEST_F(LiveASRTest, ReconnectKeepsTheLongerTextAndSendsAudioCapturedMeanwhileInOrder) {
    auto engine = startedEngine();
    serverSays(result(3, "第一段"));
    serverSays(result(2, "第二段很长"));
    serverSays(result(2, "第二"));  // the accumulated text shrank; the best one is kept
    breakConnection(2);
    // Audio captured before the new session is ready waits for it.
    for (char fill = 1; fill <= 3; ++fill) {
        // Does the work of speak() with a chosen fill byte, so that the three chunks can be told
        // apart when their order is checked.
        const int before = levels.load();
        capture->deliver(std::string(100, fill));
        capture->drain();
        ASSERT_TRUE(eventually([&] { return levels.load() > before; }));
    }
    auto second = transport->lastTask();
    ASSERT_TRUE(eventually([&] { return second->sentTexts().size() >= 1; }));
    second->serverSendText(R"({"code":10000})");
    // One start message and three audio messages. The start message is at index 0, which is why
    // the loop below begins at 1.
    ASSERT_TRUE(second->waitForSent(4));
    std::string sent;
    for (std::size_t i = 1; i < 4; ++i) {
        const Json audio = Json::parse(second->sentTexts().at(i));
        EXPECT_EQ(audio["rec_status"], 1);
        // The separator makes message boundaries part of the comparison: three chunks merged into
        // one message would not match.
        sent += audio["audio_stream"].get<std::string>() + "|";
    }
    std::string expected;
    for (char fill = 1; fill <= 3; ++fill) expected += orvane::base64(std::string(100, fill)) + "|";
    EXPECT_EQ(sent, expected);

    serverSays(result(3, "第三段"));
    LiveASRResult r = LiveASRResult::untrimmed("", Uuid{}, LiveASRAttemptRole::primary);
    drive([&] { r = engine->stop(); });
    // The finished first segment, the longer of the two partials from the broken connection, then
    // the segment from the new one.
    EXPECT_EQ(r.text(), "第一段第二段很长第三段");
}

TEST_F(LiveASRTest, StopWaitsForTheEndOnlyAsLongAsItNeeds) {
    const struct {
        const char* name;
        std::vector<std::string> before;  // server messages before stop
        Millis quietBeforeStop;
        // Compared exactly, which works because only drive() moves time during stop(). Without
        // text the engine waits 6000 ms after the 300 ms tail, hence 6300 ms.
        Millis took;  // the 0.3 s tail included
        std::string text;
    } cases[] = {
        {"session already ended", {result(3, "你好"), R"({"res_stat":4})"}, 0ms, 450ms, "你好"},
        {"text stable for 0.9 s", {result(3, "你好")}, 1000ms, 450ms, "你好"},
        {"fresh text becomes stable", {result(3, "你好")}, 0ms, 900ms, "你好"},  // 0.9 s after it came
        {"no text at all", {}, 0ms, 6300ms, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = startedEngine();
        // The message with res_stat 4 has no text and raises no partial callback, so serverSays()
        // must not wait for one.
        for (const auto& m : c.before) serverSays(m, m.find("res_stat\":4") == std::string::npos);
        if (c.before.size() == 2) {
            ASSERT_TRUE(transport->lastTask()->waitForReceiveArmed());
        }
        transport->drain();
        // Time moves only after the text has been taken in, so the 1000 ms count as quiet after it
        // and exceed the 0.9 s that make a text stable.
        timing->advance(c.quietBeforeStop);
        LiveASRResult r = LiveASRResult::untrimmed("x", Uuid{}, LiveASRAttemptRole::primary);
        EXPECT_EQ(drive([&] { r = engine->stop(); }), c.took);
        EXPECT_EQ(r.text(), c.text);
        EXPECT_EQ(Json::parse(transport->lastTask()->sentTexts().back()), Json::parse(R"({"rec_status":2})"));
        EXPECT_EQ(transport->tasks().size(), 1u) << "no backup without a backup key";
        // A fresh transport starts the task count at zero for the next case. The clock runs on,
        // which does no harm as drive() returns a difference.
        transport = std::make_shared<SimWebSocketTransport>();
        SetUp();
    }
}

TEST_F(LiveASRTest, BackupNeedsAKeyAndMoreThanAQuarterSecondOfAudio) {
    cfg.backupKey = "volc-key";
    cfg.backupEndpoint = "wss://volc.test/api";
    auto engine = startedEngine();
    // 8000 bytes at 32000 bytes a second are exactly 0.25 s, the largest amount that is still too
    // little.
    speak(8000);
    serverSays(R"({"res_stat":4})", false);
    LiveASRResult r = LiveASRResult::untrimmed("x", Uuid{}, LiveASRAttemptRole::primary);
    drive([&] { r = engine->stop(); });
    EXPECT_EQ(r.text(), "");
    EXPECT_EQ(r.role(), LiveASRAttemptRole::primary);
    EXPECT_EQ(transport->tasks().size(), 1u) << "8000 bytes are too few for the backup";
}

TEST_F(LiveASRTest, CancelEndsTheWaitOfStopAndNeverRunsTheBackup) {
    cfg.backupKey = "volc-key";
    auto engine = startedEngine();
    // More than the 8000 bytes that rule out the backup, so the amount of audio is not what
    // prevents it here.
    speak(20000);
    auto stopping = std::async(std::launch::async, [&] { return engine->stop(); });
    // stop() must already be waiting, or the 300 ms would pass before its tail begins and the end
    // message would not follow.
    timing->waitForWaiters(1);
    timing->advance(300ms);                              // the tail
    ASSERT_TRUE(transport->lastTask()->waitForSent(3));  // start, audio, end
    engine->cancel();
    while (stopping.wait_for(1ms) != std::future_status::ready)
        if (timing->waiterCount() > 0) timing->advance(50ms);
    const LiveASRResult r = stopping.get();
    EXPECT_EQ(r.text(), "");
    EXPECT_EQ(r.role(), LiveASRAttemptRole::primary);
    EXPECT_EQ(engine->failure(), "已取消");
    EXPECT_EQ(transport->tasks().size(), 1u);
    // Without the cancel, a stop that gets no text takes 6300 ms, as in the test above.
    EXPECT_LT(timing->elapsed(), 6000ms);
}

TEST_F(LiveASRTest, StartFailsWithoutMicrophoneOrUsableEndpoint) {
    capture->setAuthorized(false);
    // Called without drive(): a refused permission has to be reported without waiting on virtual
    // time, which nobody moves here.
    EXPECT_EQ(LiveASR::create(cfg, Uuid::random(), ports)->start(), (SpeechError{"quillon", 2, "麦克风权限未授予"}));
    capture->setAuthorized(true);
    capture->setDevice(std::nullopt);
    std::optional<SpeechError> error;
    EXPECT_EQ(drive([&] { error = LiveASR::create(cfg, Uuid::random(), ports)->start(); }), 400ms);
    EXPECT_EQ(error, (SpeechError{"quillon", 3, "未找到麦克风设备"}));
    capture->setDevice(platform::AudioInputDevice{"mic", "Mic"});
    for (const char* endpoint : {"not a url", "ws://asr.orvane.test/ws"}) {
        cfg.endpoint = endpoint;
        EXPECT_EQ(LiveASR::create(cfg, Uuid::random(), ports)->start(), badEndpointError()) << endpoint;
    }
    EXPECT_TRUE(transport->tasks().empty());
    EXPECT_EQ(capture->startCount(), 0);
}

}  // namespace
}  // namespace quillon::testing
