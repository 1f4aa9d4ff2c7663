// Stopping the backend recogniser: the tail, the last frame, the bounded waits, the result
// it returns, and the one replay of an empty, failed recording. Also the mended races.
#include <gtest/gtest.h>

#include "SpeechTestFixture.h"
#include "base/Json.h"

namespace quillon::testing {
namespace {

// A stop waits on virtual time, so the test thread has to move the clock while another thread is
// inside the stop. driveStop does that, and asks settled whether the engine, the server and a
// possible retry have done what they can before it lets a deadline come nearer. answer builds the
// scripted server for both connections. Tests that check an exact limit, such as 24.008 s or 5 s,
// advance the clock by hand instead, because driveStop picks its own steps.
class BackendLiveASRStopTest : public SpeechFixture {
protected:
    // Moves virtual time while the stop waits, until it returns. A sleep (the tail, the replay's
    // pace) ends as soon as it begins; a bounded wait runs out only once the engine has settled,
    // so that no deadline passes while its event is still on its way on another thread.
    LiveASRResult driveStop(const std::shared_ptr<BackendLiveASR>& engine) {
        // The stop blocks until virtual time passes, so it runs on another thread while this one
        // moves the clock. The 1 ms wait in the loop is real time and keeps it from spinning.
        auto stopped = stopInBackground(engine);
        while (stopped.wait_for(1ms) != std::future_status::ready) {
            if (auto wake = timing->untilNextWake()) {
                timing->advance(*wake);
            } else if (timing->waiterCount() > 0 && settled(engine)) {
                // The wait is worn down in steps of 50 ms, with settled asked again before each
                // one. A single large step could pass the deadline while an answer was still being
                // handled.
                timing->advance(50ms);
            }
        }
        return stopped.get();
    }
    // True once only the clock can move the stop on: the engine's sends have gone out, the
    // server's answers to them have been handled, and a retry has replayed up to its end message.
    bool settled(const std::shared_ptr<BackendLiveASR>& engine) {
        // The order matters: the server can answer a message only once it has been sent, so the
        // sends are flushed before the transport is drained.
        engine->waitForQueuedSends();
        transport->drain();
        const auto tasks = transport->tasks();
        // With one connection there is no replay to wait for. With two, the last one is the retry,
        // and until its end message is out the result is false, so driveStop looks again without
        // moving a bounded wait.
        if (tasks.size() < 2) return true;
        const auto types = sentTypes(tasks.back());
        if (std::find(types.begin(), types.end(), "end") == types.end()) return false;
        // The end message may have gone out after the first drain, so the answer to it needs a
        // drain of its own.
        transport->drain();
        return true;
    }
    // Scripts a server that opens the session on "start" and plays onEnd on "end". An empty onEnd
    // gives a session that starts but never ends by itself; a "cancel" or a keepalive gets no
    // answer.
    static SimWebSocketTask::Responder answer(std::vector<std::string> onEnd) {
        return [onEnd](const platform::WebSocketMessage& m) -> std::vector<std::string> {
            // Audio frames are binary and are not JSON, so they must be turned away before the
            // parse.
            if (m.kind != platform::WebSocketMessage::Kind::text) return {};
            const std::string type = Json::parse(m.data)["type"];
            if (type == "start") return {R"({"type":"session_started"})"};
            if (type == "end") return onEnd;
            return {};
        };
    }
};

// Runs one whole recording for each row and checks the text, the failure code and the number of
// connections together. The three belong together: a successful or empty replay clears the first
// failure's code, while a replay that fails puts its own code in place of it.
TEST_F(BackendLiveASRStopTest, WhatStopReturnsTable) {
    enum class Break { none, connectionDuringCapture, cancel, neverStarted };
    struct Case {
        const char* name;
        std::vector<std::string> onEnd;  // the first connection's answer to "end"
        Break breaks;
        // At 32000 bytes a second, 32000 is one second of audio. 1600 lies below the 3200 bytes
        // that a retry needs, so that row keeps the code of its first failure.
        std::size_t audioBytes;
        std::vector<std::string> retryOnEnd;  // the retry connection's answer; empty: no retry server
        bool retryConnects;
        std::string text;
        std::optional<std::string> code;
        // Counts connections that were really opened. A retry without a token fails before it
        // opens one, so that row expects 1 although a retry was tried.
        std::size_t connections;
    };
    const std::string ended = R"({"type":"session_ended"})";
    const Case cases[] = {
        {"final, no failure",
         {R"({"type":"final","text":" 最终 "})", ended},
         Break::none,
         32000,
         {},
         true,
         "最终",
         {},
         1},
        {"no final, clean end gives the partial",
         {R"({"type":"partial","text":"部分\n"})", ended},
         Break::none,
         32000,
         {},
         true,
         "部分",
         {},
         1},
        {"final before a failure",
         {R"({"type":"final","text":"先到"})", R"({"type":"error","code":"E1"})"},
         Break::none,
         32000,
         {},
         true,
         "先到",
         "E1",
         1},
        {"error event is not retried",
         {R"({"type":"error","code":"ASR_QUOTA"})"},
         Break::none,
         32000,
         {},
         true,
         "",
         "ASR_QUOTA",
         1},
        {"retryable failure is replayed",
         {},
         Break::connectionDuringCapture,
         32000,
         {R"({"type":"final","text":"重试"})", ended},
         true,
         "重试",
         {},
         2},
        {"retry that is empty leaves no code", {}, Break::connectionDuringCapture, 32000, {ended}, true, "", {}, 2},
        {"retry that cannot connect",
         {},
         Break::connectionDuringCapture,
         32000,
         {},
         false,
         "",
         "BACKEND_RETRY_FAILED",
         1},
        {"retry whose session never ends",
         {},
         Break::connectionDuringCapture,
         32000,
         {R"({"type":"final","text":"迟到"})"},
         true,
         "迟到",
         "BACKEND_RETRY_TIMEOUT",
         2},
        {"too little audio is not retried",
         {},
         Break::connectionDuringCapture,
         1600,
         {},
         true,
         "",
         "BACKEND_CONNECTION_CLOSED",
         1},
        {"cancelled before stop", {}, Break::cancel, 32000, {}, true, "", {}, 1},
        {"no session_started: final timeout", {}, Break::neverStarted, 3200, {}, true, "", "BACKEND_FINAL_TIMEOUT", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new transport for each row makes the connection count start from zero; the services
        // must point to it before the engine is made.
        transport = std::make_shared<SimWebSocketTransport>();
        services->transport = transport;
        // With an empty responder the server never sends session_started, which is what the final
        // timeout row needs.
        transport->setResponder(c.breaks == Break::neverStarted ? SimWebSocketTask::Responder{} : answer(c.onEnd));
        setToken("tok-123");
        auto engine = makeEngine();
        countLevels(engine);
        *levelCount = 0;
        levelsBefore = 0;
        ASSERT_FALSE(startRecording(engine));
        auto first = transport->lastTask();
        if (c.breaks != Break::neverStarted) {
            ASSERT_TRUE(first->waitForReceiveArmed());
        }
        // Chunks of 320 bytes are the smallest that leave as a frame of their own, so 32000 bytes
        // give 100 frames and 1600 give 5. The sizes in the table are multiples of 320, so the
        // division loses nothing.
        std::vector<std::size_t> chunks(c.audioBytes / 320, 320);
        // The connection fails before any speech, so the recording exists only in the engine's own
        // store and a replayed text must come from there. Waiting for the terminal state keeps the
        // audio from racing the failure.
        if (c.breaks == Break::connectionDuringCapture) {
            first->serverFail("connection reset by peer");
            ASSERT_TRUE(eventually([&] { return engine->isTerminal(); }));
        }
        speak(engine, chunks);
        if (c.breaks == Break::cancel) engine->cancel();
        // From here on the script is the retry's. The rows without a break still expect the
        // answers in onEnd after this change, so it must not reach the connection that is already
        // open.
        transport->setResponder(c.retryOnEnd.empty() ? SimWebSocketTask::Responder{} : answer(c.retryOnEnd));
        // Without a token the new connection is refused on the client's side, which gives
        // BACKEND_RETRY_FAILED.
        if (!c.retryConnects) setToken(std::nullopt);

        const LiveASRResult result = driveStop(engine);
        EXPECT_EQ(result.text(), c.text);
        EXPECT_EQ(result.attemptID(), attempt);
        EXPECT_EQ(result.role(), LiveASRAttemptRole::primary);
        EXPECT_EQ(engine->failureCode(), c.code);
        EXPECT_EQ(transport->tasks().size(), c.connections);
        EXPECT_EQ(first->closeCode(), 1000);  // the stop always closes
        const auto types = sentTypes(first);
        const bool endSent = std::find(types.begin(), types.end(), "end") != types.end();
        // The row whose session never started expects no end message either, since its break is
        // not none.
        EXPECT_EQ(endSent, c.breaks == Break::none) << "no end message after a failure or a cancel";
    }
}

// Pins the retry decision without a connection. A retry needs an empty text once blanks are cut,
// no cancel, a recording of 3200 to 19 200 000 bytes (0.1 s to 10 minutes, both ends included) and
// one of the codes for a broken connection. Codes the server sends, a final timeout and malformed
// events do not qualify.
TEST_F(BackendLiveASRStopTest, RetryConditionsTable) {
    // One frame holds the whole size, since the table varies the total and not the cutting. Zero
    // bytes give an empty list rather than an empty frame.
    auto frames = [](std::size_t bytes) {
        BackendLiveASR::Frames f;
        if (bytes) f.push_back({std::string(bytes, '\0'), MonoTime{}});
        return f;
    };
    struct Case {
        std::size_t bytes;
        std::string text;
        bool cancelled;
        std::optional<std::string> code;
        bool retry;
    };
    const Case cases[] = {
        {3199, "", false, "BACKEND_CONNECTION_CLOSED", false},
        {3200, "", false, "BACKEND_CONNECTION_CLOSED", true},
        {19'200'000, "", false, "BACKEND_SEND_FAILED", true},
        {19'200'001, "", false, "BACKEND_SEND_FAILED", false},
        {0, "", false, "BACKEND_PREMATURE_END", false},
        {32000, "", false, "BACKEND_SEND_TIMEOUT", true},
        {32000, "", false, "BACKEND_KEEPALIVE_TIMEOUT", true},
        {32000, "", false, "BACKEND_PREMATURE_END", true},
        {32000, " \n", false, "BACKEND_PREMATURE_END", true},
        {32000, "有字", false, "BACKEND_PREMATURE_END", false},
        {32000, "", true, "BACKEND_PREMATURE_END", false},
        {32000, "", false, std::nullopt, false},
        {32000, "", false, "ASR_QUOTA", false},
        {32000, "", false, "BACKEND_FINAL_TIMEOUT", false},
        {32000, "", false, "BACKEND_ASR_ERROR", false},
        {32000, "", false, "INVALID_BACKEND_EVENT", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackendLiveASR::shouldRetryWithFreshConnection(c.text, frames(c.bytes), c.cancelled, c.code), c.retry)
            << c.bytes << " " << c.code.value_or("none") << " cancelled=" << c.cancelled;
}

// Checks that the replay covers audio from before and after the break, and that the wait for its
// result grows with the length of the recording. The text stays empty because the second server
// never speaks.
TEST_F(BackendLiveASRStopTest, BrokenConnectionReplaysTheWholeRecordingWithItsWaitLimit) {
    transport->setResponder(answer({}));
    auto engine = makeEngine(ASRHotwordProjection{"v1", {}, {"原词"}, {}});
    auto first = streamingEngine(engine);
    speak(engine, std::vector<std::size_t>(100, 640));  // 2 s
    first->serverFail("connection reset by peer");
    ASSERT_TRUE(eventually([&] { return engine->isTerminal(); }));
    speak(engine, std::vector<std::size_t>(150, 640));  // 3 s more: capture goes on
    // 100 bytes are below the 320 byte minimum, so they wait and are padded at the stop. The total
    // is 64000 + 96000 + 320 = 160 320 bytes, or 5010 ms, the figure in the log line below.
    speak(engine, {100});
    // The shared hotwords change between the two attempts, so that a retry which read them afresh
    // would send the new word and fail the last check.
    BackendLiveASR::setSharedHotwordProjection({"v2", {}, {"新词"}, {}});
    transport->setResponder({});  // the retry's server stays silent

    auto stopped = stopInBackground(engine);
    passTail();
    ASSERT_TRUE(transport->waitForTasks(2));
    // The retry's start message leaves on its own queue: the wait limit runs from then on.
    ASSERT_TRUE(transport->lastTask()->waitForSent(1));
    // The clock may move only after the stop has begun its wait; an earlier advance would not
    // count towards the limit and the measured time would be wrong.
    ASSERT_TRUE(timing->waitForWaiters(1));
    const auto waitStart = timing->elapsed();
    timing->advance(24007ms);  // 160 320 bytes / 32000 / 1.25 + 8 + 12 s = 24.008 s
    // The 50 ms are real time, giving a stop that returns 1 ms too early the chance to show
    // itself.
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
    timing->advance(1ms);
    const auto result = stopped.get();
    EXPECT_EQ(timing->elapsed() - waitStart, 24008ms);
    EXPECT_EQ(engine->failureCode(), "BACKEND_RETRY_TIMEOUT");
    EXPECT_EQ(result.text(), "");
    EXPECT_TRUE(logged("空 T0 自动重试 fresh=true warmReuse=false audioMs=5010"));
    EXPECT_TRUE(logged("空 T0 自动重试仍为空"));
    // The broken connection got neither an end message nor a frame of the later audio: its text
    // messages stop at the start.
    EXPECT_EQ(sentTypes(first), (std::vector<std::string>{"start"}));
    // The retry sends the hotwords of the first attempt.
    auto retry = transport->lastTask();
    EXPECT_EQ(sentJson(retry).at(0)["hotwords"], Json({"原词"}));
}

// The frames are captured after the break, so none of them has gone out on the first connection.
// Five frames of 3200 bytes make 16000 bytes, well over the 3200 that a retry needs.
TEST_F(BackendLiveASRStopTest, RetryReplaysEveryFrameAtPaceThenEnds) {
    transport->setResponder(answer({}));
    auto engine = makeEngine();
    auto first = streamingEngine(engine);
    first->serverFail("reset");
    ASSERT_TRUE(eventually([&] { return engine->isTerminal(); }));
    for (int i = 0; i < 5; ++i) {
        speak(engine, {3200});
        // The step gives each frame its own capture time. The replay turns a gap of 100 ms into a
        // pause of 80 ms, which driveStop then has to pass.
        timing->advance(100ms);
    }
    transport->setResponder(answer({R"({"type":"final","text":"重放"})", R"({"type":"session_ended"})"}));
    const auto result = driveStop(engine);
    EXPECT_EQ(result.text(), "重放");
    EXPECT_FALSE(engine->failureCode());
    auto retry = transport->lastTask();
    EXPECT_EQ(retry->sentBinaries().size(), 5u);
    EXPECT_EQ(sentTypes(retry), (std::vector<std::string>{"start", "end"}));
    // The log counts characters and not bytes: the two characters of the text take six bytes in
    // UTF-8.
    EXPECT_TRUE(logged("空 T0 自动重试成功 chars=2"));
    EXPECT_EQ(retry->closeCode(), 1000);
}

// A stop on the main thread must not block, so it returns the text known at that moment and leaves
// the tail, the end message and the close to the background.
TEST_F(BackendLiveASRStopTest, StopOnTheMainThreadReturnsAtOnceAndFinishesInTheBackground) {
    ManualMainLoop loop;
    MainQueue::setShared(&loop);
    serveCooperatively("后台");
    auto engine = makeEngine();
    auto task = streamingEngine(engine);
    speak(engine, {640});
    serverEvent(task, R"({"type":"partial","text":"已知"})");
    // Nothing moves the virtual clock during this call, so a stop that waited for its tail here
    // would never return. The result is the partial, not the final that the server gives later.
    const auto result = engine->stop();
    EXPECT_EQ(result.text(), "已知");
    ASSERT_TRUE(timing->waitForWaiters(1));
    // The tail is a sleep on virtual time; only after it may the end message go out and the
    // connection close.
    timing->advance(300ms);
    EXPECT_TRUE(eventually([&] { return task->closeCode() == 1000; }));
    EXPECT_EQ(sentTypes(task), (std::vector<std::string>{"start", "end"}));
    // The queue was given a pointer to a local loop, so the pointer is taken back before that loop
    // is destroyed.
    MainQueue::setShared(nullptr);
}

TEST_F(BackendLiveASRStopTest, OutstandingSendsTimeOutAfterFiveSeconds) {
    transport->setResponder(answer({}));
    auto engine = makeEngine();
    auto task = streamingEngine(engine);
    task->holdSendCompletions();
    // 640 bytes are too few for a retry. With 3200 or more the send timeout would start a replay,
    // and the code checked below could be replaced.
    speak(engine, {640});
    auto stopped = stopInBackground(engine);
    // The tail comes before the wait for the sends, so it is passed first; the 5 s then count from
    // the start of that wait.
    passTail();
    ASSERT_TRUE(timing->waitForWaiters(1));
    timing->advance(5s);
    stopped.get();
    EXPECT_EQ(engine->failureCode(), "BACKEND_SEND_TIMEOUT");
}

// Mended: a failure that came while the microphone was starting used to stop the recording.
TEST_F(BackendLiveASRStopTest, FailureWhileMicrophoneStartsKeepsTheRecording) {
    transport->setResponder(answer({}));
    auto engine = makeEngine();
    countLevels(engine);
    // The hook runs inside the microphone's start and holds it until the engine has handled the
    // failure, so the failure surely falls within the start and not after it.
    capture->setOnStart([&] {
        transport->lastTask()->serverFail("reset while starting");
        ASSERT_TRUE(eventually([&] { return engine->isTerminal(); }));
    });
    ASSERT_FALSE(startRecording(engine));
    capture->setOnStart(nullptr);
    speak(engine, std::vector<std::size_t>(10, 3200));
    EXPECT_EQ(engine->recordedBytes(), 32000u);
    EXPECT_TRUE(capture->isCapturing());
    // The audio was recorded after the break, so the text can only come from a replay on a second
    // connection.
    transport->setResponder(answer({R"({"type":"final","text":"保住了"})", R"({"type":"session_ended"})"}));
    EXPECT_EQ(driveStop(engine).text(), "保住了");
}

// Mended: a failure between the reconnect and the recording's reset used to be wiped.
TEST_F(BackendLiveASRStopTest, ConnectionRefusedAtOnceKeepsItsFailureCode) {
    // With inline callbacks the refusal arrives during the connect call itself, the earliest
    // moment at which a failure can be recorded.
    transport->setInlineCallbacks(true);
    transport->setConnectError("connection refused");
    auto engine = makeEngine();
    countLevels(engine);
    // A refused connection does not fail the start: the recording goes on and its code waits for
    // the stop to decide on a retry.
    ASSERT_FALSE(startRecording(engine));
    EXPECT_EQ(engine->failureCode(), "BACKEND_CONNECTION_CLOSED");
    speak(engine, std::vector<std::size_t>(10, 3200));
    // The transport works again before the stop, so the retry can connect. Ten chunks of 3200
    // bytes are enough audio for it.
    transport->setInlineCallbacks(false);
    transport->setConnectError("");
    transport->setResponder(answer({R"({"type":"final","text":"第二次"})", R"({"type":"session_ended"})"}));
    EXPECT_EQ(driveStop(engine).text(), "第二次");
}

// Mended: cancelling a finished engine used to leave its connection and its pool slot taken.
TEST_F(BackendLiveASRStopTest, CancellingATerminalEngineClosesItAndFreesThePool) {
    pool->enable();
    pool->waitForQueuedSteps();
    transport->setResponder(answer({}));
    auto engine = makeEngine();
    pool->activate(engine);
    ASSERT_EQ(pool->activeEngine(), engine);
    auto task = streamingEngine(engine);
    // The failure makes the engine terminal before the cancel, so the cancel has to close and
    // release although there is no live session left to cancel.
    task->serverFail("reset");
    ASSERT_TRUE(eventually([&] { return engine->isTerminal(); }));
    engine->cancel();
    EXPECT_EQ(task->closeCode(), 1000);
    timing->advance(1s);
    EXPECT_TRUE(eventually([&] { return pool->activeEngine() == nullptr; }));
}

// Mended: a cancel the server never answers used to keep the connection open for good.
TEST_F(BackendLiveASRStopTest, UnansweredCancelClosesAfterABoundedWait) {
    // This script has no answer to "cancel", so only the engine's own limit can close the
    // connection.
    transport->setResponder(answer({}));
    auto engine = makeEngine();
    auto task = streamingEngine(engine);
    engine->cancel();
    ASSERT_TRUE(task->waitForSent(2));
    EXPECT_EQ(sentTypes(task).back(), "cancel");
    timing->advance(11999ms);
    // The drain lets an early close be handled first; without it the check could pass merely
    // because it looked too soon. The limit is 12 s exactly: open at 11 999 ms, closed 1 ms later.
    transport->drain();
    EXPECT_FALSE(task->closeCode());
    timing->advance(1ms);
    EXPECT_TRUE(eventually([&] { return task->closeCode() == 1000; }));
}

// Mended: reconnecting used to leave the replaced connection open.
TEST_F(BackendLiveASRStopTest, ReconnectClosesTheReplacedConnection) {
    serveCooperatively();
    auto engine = makeEngine();
    ASSERT_FALSE(engine->connect());
    auto warm = transport->lastTask();
    // The keepalive timer shows that the warm session is ready, so the failure that follows hits
    // an idle, working connection.
    ASSERT_TRUE(eventually([&] { return engine->hasKeepaliveTimer(); }));
    warm->serverFail("reset");
    ASSERT_TRUE(eventually([&] { return engine->isTerminal(); }));
    countLevels(engine);
    ASSERT_FALSE(startRecording(engine));
    auto fresh = transport->lastTask();
    ASSERT_NE(fresh, warm);
    EXPECT_EQ(warm->closeCode(), 1000);
    ASSERT_TRUE(fresh->waitForSent(1));
    // A new request_id keeps the sessions apart: events that carry another id are ignored, so a
    // late one from the old session cannot touch the new recording.
    EXPECT_NE(sentJson(fresh).at(0)["request_id"], sentJson(warm).at(0)["request_id"]);
    speak(engine, {640});
    EXPECT_EQ(stopNow(engine).text(), "你好世界");
}

}  // namespace
}  // namespace quillon::testing
