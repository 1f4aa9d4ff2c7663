// The backend recogniser's wire protocol on the simulated WebSocket: the start message,
// frame cutting, server events, buffering and paced replay, keepalive, cancel and close.
#include <gtest/gtest.h>

#include "SpeechTestFixture.h"
#include "base/Json.h"
#include "speech/BackendASRProtocol.h"

namespace quillon::testing {
namespace {

using BackendLiveASRTest = SpeechFixture;

// Compares the whole message with the expected one, so an extra key fails as surely as a missing
// one. The request_id is random and is therefore read from the message first and put into the
// expectation.
TEST_F(BackendLiveASRTest, StartMessageCarriesTheFixedKeysAndTheProjection) {
    auto engine =
        makeEngine(ASRHotwordProjection{"memory-v2-abc", {"a", "b", "c"}, {"阿里云", "Quillon"}, {"pack.law"}});
    // The blanks and the newline around the token must be gone in the header: a newline would
    // break the header line.
    setToken("  tok-123 \n");
    ASSERT_FALSE(startRecording(engine));
    auto task = transport->lastTask();
    ASSERT_TRUE(task->waitForSent(1));
    const Json start = sentJson(task).at(0);
    const Uuid requestID = *Uuid::parse(start["request_id"].get<std::string>());
    EXPECT_EQ(start["request_id"], requestID.text());  // upper-case canonical form
    EXPECT_EQ(start, expectedStartMessage(requestID.text(), {"阿里云", "Quillon"}, {"pack.law"}));
    EXPECT_EQ(task->request().url, "wss://backend.quillon.test/api/asr/stream");
    EXPECT_EQ(task->request().headers.at(0).second, "Bearer tok-123");
    // The checked log line gives the snapshot's name and the counts, here two hotwords and one
    // pack.
    EXPECT_TRUE(logged("Backend start memorySnapshot=memory-v2-abc personalHotwords=2 selectedPacks=1"));
    EXPECT_TRUE(logged("采集设备已就绪 name=Simulated Microphone"));
    EXPECT_TRUE(logged("前导边界采集完成 ms=80"));
    EXPECT_TRUE(logged("[attempt=" + attempt.text() + "] "));
    engine->cancel();
}

// A missing token and one made of blanks are treated alike. The check comes before the connection
// and the microphone, so neither has been touched when the error is returned.
TEST_F(BackendLiveASRTest, SignedOutStartRaisesTheSessionErrorAndOpensNothing) {
    for (std::optional<std::string> t : {std::optional<std::string>{}, std::optional<std::string>{" \n"}}) {
        setToken(t);
        auto engine = makeEngine();
        const auto error = startRecording(engine);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, (SpeechError{"quillon.backend.asr", 401, "登录已失效，请重新登录"}));
        engine->cancel();  // a failed start still accepts a cancel
    }
    EXPECT_TRUE(transport->tasks().empty());
    EXPECT_EQ(capture->startCount(), 0);
}

// The connection is opened before the microphone starts, so a microphone that refuses leaves a
// connection behind which the failed start itself has to close.
TEST_F(BackendLiveASRTest, MicrophoneFailureClosesTheConnectionAndRaises) {
    capture->setAuthorized(false);
    auto engine = makeEngine();
    const auto error = startRecording(engine);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 2);
    EXPECT_EQ(transport->lastTask()->closeCode(), 1000);
    EXPECT_TRUE(engine->isTerminal());
}

// A frame leaves once at least 320 bytes (10 ms) have gathered, and it takes all that has
// gathered. For 640, 100, 300 the first chunk goes at once, 100 waits, and 100 + 300 leave
// together as 400.
TEST_F(BackendLiveASRTest, FrameCuttingTable) {
    struct Case {
        const char* name;
        std::vector<std::size_t> chunks;
        std::vector<std::size_t> frames;
    };
    const Case cases[] = {
        {"100 then 250 make one frame", {100, 250}, {350}},
        {"a lone 200 waits", {200}, {}},
        {"exactly 320", {320}, {320}},
        {"chunks are joined, never split", {640, 100, 300}, {640, 400}},
        {"an empty chunk is ignored", {0, 320}, {320}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = makeEngine();
        auto task = streamingEngine(engine);
        std::vector<std::size_t> nonEmpty;
        for (auto n : c.chunks)
            if (n) nonEmpty.push_back(n);
        speak(engine, nonEmpty);
        // Frames leave on the send queue, so the queue must be empty before they are counted;
        // otherwise a frame could be missed or a waiting rest be taken for one on its way.
        engine->waitForQueuedSends();
        std::vector<std::size_t> sizes;
        for (const auto& b : task->sentBinaries()) sizes.push_back(b.size());
        EXPECT_EQ(sizes, c.frames);
        engine->cancel();
    }
}

// A rest shorter than a frame is not lost at the stop: 150 bytes of speech get 170 zero bytes,
// which are silence in PCM, to reach 320. The frame must go out before the end message.
TEST_F(BackendLiveASRTest, LastFrameIsPaddedToMinimumSizeAtStop) {
    serveCooperatively();
    auto engine = makeEngine();
    auto task = streamingEngine(engine);
    speak(engine, {150});
    const auto result = stopNow(engine);
    EXPECT_EQ(result.text(), "你好世界");
    const auto binaries = task->sentBinaries();
    ASSERT_EQ(binaries.size(), 1u);
    EXPECT_EQ(binaries[0], pcm(150) + std::string(170, '\0'));
    EXPECT_EQ(sentTypes(task), (std::vector<std::string>{"start", "end"}));
}

// Feeds events to a running session and checks the failure and the text together. The first final
// and the first failure each win over later ones, a final outlives a failure, and an event whose
// request_id is neither empty nor this session's has no effect, even if it is an error.
TEST_F(BackendLiveASRTest, ServerEventTable) {
    struct Case {
        const char* name;
        std::vector<std::string> events;
        std::optional<std::string> failure;
        std::string text;  // the current result afterwards
    };
    const std::string otherID = Uuid::random().text();
    const Case cases[] = {
        {"partial replaces partial",
         {R"({"type":"partial","text":"你"})", R"({"type":"partial","text":"你好"})"},
         {},
         "你好"},
        {"first final wins", {R"({"type":"final","text":" 一 "})", R"({"type":"final","text":"二"})"}, {}, "一"},
        {"final without text ignored", {R"({"type":"final"})", R"({"type":"partial","text":"p"})"}, {}, "p"},
        {"other request_id ignored", {R"({"type":"final","text":"x","request_id":")" + otherID + "\"}"}, {}, ""},
        {"non-UUID request_id ignored", {R"({"type":"error","code":"E","request_id":"nope"})"}, {}, ""},
        {"empty request_id handled", {R"({"type":"final","text":"y","request_id":""})"}, {}, "y"},
        {"error code recorded", {R"({"type":"error","code":"ASR_QUOTA"})"}, "ASR_QUOTA", ""},
        {"error without code", {R"({"type":"error"})"}, "BACKEND_ASR_ERROR", ""},
        {"error with an empty code", {R"({"type":"error","code":""})"}, "BACKEND_ASR_ERROR", ""},
        {"error with a blank code", {R"({"type":"error","code":" \t"})"}, "BACKEND_ASR_ERROR", ""},
        {"error with a code that is not text", {R"({"type":"error","code":7})"}, "BACKEND_ASR_ERROR", ""},
        {"unknown type", {R"({"type":"hello"})"}, "INVALID_BACKEND_EVENT", ""},
        {"not an object", {R"([1,2])"}, "INVALID_BACKEND_EVENT", ""},
        {"not JSON", {"{"}, "INVALID_BACKEND_EVENT", ""},
        {"type not text", {R"({"type":5})"}, "INVALID_BACKEND_EVENT", ""},
        {"keepalive_ack with text sequence",
         {R"({"type":"keepalive_ack","sequence":"3"})"},
         "INVALID_KEEPALIVE_ACK",
         ""},
        {"second failure keeps the first",
         {R"({"type":"error","code":"FIRST"})", R"({"type":"error","code":"SECOND"})"},
         "FIRST",
         ""},
        {"final before a failure is kept",
         {R"({"type":"final","text":"留"})", R"({"type":"error","code":"E"})"},
         "E",
         "留"},
        {"partial after a failure ignored",
         {R"({"type":"error","code":"E"})", R"({"type":"partial","text":"z"})"},
         "E",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = makeEngine();
        auto task = streamingEngine(engine);
        for (const auto& e : c.events) {
            task->serverSendText(e);
            // Each event is handled before the next is sent, since several rows depend on which of
            // two came first.
            transport->drain();
        }
        EXPECT_EQ(engine->failureCode(), c.failure);
        EXPECT_EQ(engine->currentResult().text(), c.text);
        engine->cancel();
    }
}

TEST_F(BackendLiveASRTest, BinaryServerMessagesAreReadAsUtf8) {
    auto engine = makeEngine();
    auto task = streamingEngine(engine);
    task->serverSend({platform::WebSocketMessage::Kind::binary, R"({"type":"final","text":"二进制"})"});
    transport->drain();
    EXPECT_EQ(engine->currentResult().text(), "二进制");
    EXPECT_FALSE(engine->failureCode());
    // The bytes 0xff and 0xfe never occur in UTF-8, so the message fails as an invalid event. The
    // final received before it is not affected.
    task->serverSend({platform::WebSocketMessage::Kind::binary, "\xff\xfe{}"});
    transport->drain();
    EXPECT_EQ(engine->failureCode(), "INVALID_BACKEND_EVENT");
}

// Audio heard before the session is ready is kept with its capture times and then sent with the
// gaps shortened by 1.25, so the server is not flooded and yet catches up with the speaker.
TEST_F(BackendLiveASRTest, AudioBeforeSessionStartedIsBufferedThenReplayedAtPace) {
    auto engine = makeEngine();
    countLevels(engine);
    // No responder is set, so the session starts only when the test says so.
    ASSERT_FALSE(startRecording(engine));
    auto task = transport->lastTask();
    // Three frames 100 ms apart in capture time.
    for (int i = 0; i < 3; ++i) {
        speak(engine, {3200});
        timing->advance(100ms);
    }
    ASSERT_TRUE(task->waitForSent(1));
    EXPECT_TRUE(task->sentBinaries().empty());  // nothing before the session is ready

    const auto before = timing->elapsed();
    task->serverSendText(R"({"type":"session_started"})");
    // The replay sleeps 100 ms / 1.25 = 80 ms between frames.
    ASSERT_TRUE(eventually([&] { return task->sentBinaries().size() == 1; }));
    // The clock may move only once the replay is asleep; an advance before that would not shorten
    // its pause.
    ASSERT_TRUE(timing->waitForWaiters(1));
    timing->advance(79ms);
    EXPECT_EQ(task->sentBinaries().size(), 1u);
    timing->advance(1ms);
    ASSERT_TRUE(eventually([&] { return task->sentBinaries().size() == 2; }));
    ASSERT_TRUE(timing->waitForWaiters(1));
    timing->advance(80ms);
    ASSERT_TRUE(eventually([&] { return task->sentBinaries().size() == 3; }));
    // Three frames have two gaps, so the replay takes 2 x 80 = 160 ms. The first frame goes out
    // without a pause.
    EXPECT_EQ(timing->elapsed() - before, 160ms);
    // bufferedMs is the span between the first and last capture times, 0 to 200 ms, and not the
    // 300 ms of audio in the frames. handshakeMs is the 300 ms advanced above and the 80 ms of
    // lead-in before them.
    EXPECT_TRUE(eventually([&] { return logged("session_started handshakeMs=380 bufferedFrames=3 bufferedMs=200"); }));

    // Frames keep their order whether they join the replay's end or go out directly.
    speak(engine, {400});
    // The new frame may still join the replay and be held by its pause, so the clock is moved
    // whenever something waits on it.
    ASSERT_TRUE(eventually([&] {
        if (timing->waiterCount() > 0) timing->advance(100ms);
        return task->sentBinaries().size() == 4;
    }));
    EXPECT_EQ(task->sentBinaries().back().size(), 400u);
    engine->cancel();
}

// Audio held from the start, while the session cannot yet tell whether the focused field takes
// a password: nothing leaves before the release; then the held frames leave in the order they
// were heard and ahead of any later frame, whether the server's session started before the
// release or after it.
TEST_F(BackendLiveASRTest, HeldAudioLeavesOnlyOnItsReleaseAndInOrder) {
    // The two gates, the release and the session's start, can open in either order, and the frames
    // may leave only when both are open.
    for (const bool startedFirst : {true, false}) {
        SCOPED_TRACE(startedFirst ? "session started before the release" : "session started after the release");
        auto engine = makeEngine();
        countLevels(engine);
        // The hold is set before the recording starts, so there is no moment at which a first
        // frame could slip out.
        engine->holdAudio();
        ASSERT_FALSE(startRecording(engine));
        auto task = transport->lastTask();
        if (startedFirst) serverEvent(task, R"({"type":"session_started"})");
        speak(engine, {3200});
        timing->advance(100ms);
        speak(engine, {1600});
        // Flushing the queue gives a wrongly sent frame the time to appear, so that an empty list
        // means something.
        engine->waitForQueuedSends();
        EXPECT_TRUE(task->sentBinaries().empty());

        engine->releaseAudio();
        if (!startedFirst) serverEvent(task, R"({"type":"session_started"})");
        // This frame is heard after the release and could overtake the held ones if it were sent
        // directly while they are still being replayed.
        speak(engine, {640});
        ASSERT_TRUE(eventually([&] {
            if (timing->waiterCount() > 0) timing->advance(100ms);
            return task->sentBinaries().size() == 3;
        }));
        std::vector<std::size_t> sizes;
        for (const auto& frame : task->sentBinaries()) sizes.push_back(frame.size());
        // The three sizes differ, so the list proves the order as well as the number. It also
        // shows that held frames keep their own cuts and are not joined.
        EXPECT_EQ(sizes, (std::vector<std::size_t>{3200, 1600, 640}));
        engine->cancel();
    }
}

// A recording cancelled while its audio is held (the field takes a password) sends none of it.
TEST_F(BackendLiveASRTest, ACancelWhileAudioIsHeldSendsNoneOfIt) {
    auto engine = makeEngine();
    countLevels(engine);
    engine->holdAudio();
    ASSERT_FALSE(startRecording(engine));
    auto task = transport->lastTask();
    serverEvent(task, R"({"type":"session_started"})");
    // The session is already running, so the hold alone keeps these two chunks back, and the
    // cancel must drop them rather than release them.
    speak(engine, {3200, 640});
    engine->cancel();
    engine->waitForQueuedSends();
    EXPECT_EQ(sentTypes(task), (std::vector<std::string>{"start", "cancel"}));
    EXPECT_TRUE(task->sentBinaries().empty());
    EXPECT_FALSE(capture->isCapturing());
}

// A gap of 2 s would give 2000 / 1.25 = 1600 ms, but the pause is capped at 200 ms, so a long
// silence does not hold up the replay.
TEST_F(BackendLiveASRTest, ReplayPausesNeverExceedTwoHundredMilliseconds) {
    auto engine = makeEngine();
    countLevels(engine);
    ASSERT_FALSE(startRecording(engine));
    auto task = transport->lastTask();
    speak(engine, {320});
    timing->advance(2s);
    speak(engine, {320});
    task->serverSendText(R"({"type":"session_started"})");
    ASSERT_TRUE(eventually([&] { return task->sentBinaries().size() == 1; }));
    ASSERT_TRUE(timing->waitForWaiters(1));
    timing->advance(200ms);
    ASSERT_TRUE(eventually([&] { return task->sentBinaries().size() == 2; }));
    engine->cancel();
}

// The replay's pause for a capture gap is the gap / 1.25 to the nearest millisecond.
TEST(BackendReplayPaceTest, PauseIsTheGapAtOneAndAQuarterSpeedRounded) {
    using std::chrono::microseconds;
    // The gaps are finer than a millisecond because rounding comes after the division: 1.1 ms
    // gives 0.88 and so 1, 1.9 ms gives 1.52 and so 2, and 250.6 ms gives 200.48 and so 200. A gap
    // below zero gives no pause.
    const struct {
        MonoTime::duration gap;
        Millis pause;
    } cases[] = {
        {microseconds{62'500}, 50ms},  // cut to whole milliseconds first, this slept 49 ms
        {100ms, 80ms},
        {microseconds{1'100}, 1ms},
        {microseconds{1'900}, 2ms},
        {microseconds{250'600}, 200ms},
        {2s, 200ms},
        {0ms, 0ms},
        {-5ms, 0ms},
    };
    for (const auto& c : cases) {
        // The trace is in microseconds, since whole milliseconds would hide the fractions that set
        // these rows apart.
        SCOPED_TRACE(std::chrono::duration_cast<microseconds>(c.gap).count());
        EXPECT_EQ(backend_asr::replayPause(c.gap), c.pause);
    }
}

// A cancel before session_started cannot be sent yet. The engine remembers it, answers the
// session's start with "cancel" and drops the buffered audio instead of replaying it.
TEST_F(BackendLiveASRTest, CancelBeforeSessionStartedSendsCancelOnStartAndReplaysNothing) {
    auto engine = makeEngine();
    countLevels(engine);
    ASSERT_FALSE(startRecording(engine));
    auto task = transport->lastTask();
    speak(engine, {3200});
    engine->cancel();
    // The drain and the flush come before the check, so a cancel sent too early would be seen
    // here.
    transport->drain();
    engine->waitForQueuedSends();  // the start message leaves on the send queue
    EXPECT_EQ(sentTypes(task), (std::vector<std::string>{"start"}));
    serverEvent(task, R"({"type":"session_started"})");
    ASSERT_TRUE(task->waitForSent(2));
    EXPECT_EQ(sentTypes(task), (std::vector<std::string>{"start", "cancel"}));
    EXPECT_TRUE(task->sentBinaries().empty());
    EXPECT_FALSE(capture->isCapturing());
}

// A session that ends while the microphone is open counts as a failure, but the capture goes on:
// the engine keeps the audio so that the stop can replay it.
TEST_F(BackendLiveASRTest, SessionEndedDuringCaptureKeepsRecordingForTheRetry) {
    auto engine = makeEngine();
    std::atomic<int> poolTold{0};
    engine->setOnTransportTerminal([&] { ++poolTold; });
    auto task = streamingEngine(engine);
    speak(engine, {640});
    // Without this the session's end could overtake the frame, and the count of one frame at the
    // end would depend on timing.
    engine->waitForQueuedSends();  // the frame has left before the session ends
    serverEvent(task, R"({"type":"partial","text":"半句"})");
    task->serverSendText(R"({"type":"session_ended"})");
    ASSERT_TRUE(eventually([&] { return engine->isTerminal(); }));
    EXPECT_EQ(engine->failureCode(), "BACKEND_PREMATURE_END");
    // The partial is dropped with the session that gave it. An empty text is also what allows the
    // retry at the stop.
    EXPECT_EQ(engine->currentResult().text(), "");
    EXPECT_TRUE(eventually([&] { return logged("session_ended resultChars=0 duringCapture=true"); }));
    speak(engine, {640, 640});
    EXPECT_EQ(engine->recordedBytes(), 3u * 640);
    EXPECT_TRUE(capture->isCapturing());
    // The pool is not told while the recording still needs the engine. The idle engine in the
    // keepalive test below does report its end.
    EXPECT_EQ(poolTold, 0);
    engine->waitForQueuedSends();  // anything queued for the finished connection has had its chance
    const auto frames = task->sentBinaries().size();
    EXPECT_EQ(frames, 1u);  // nothing goes out on a finished connection
    engine->cancel();
}

// Shows when a silent server is given up: keepalives leave at 15 s and 30 s, and the third tick at
// 45 s finds two unanswered and fails the connection instead of sending another.
TEST_F(BackendLiveASRTest, KeepaliveTimelineOfASilentServer) {
    auto engine = makeEngine();
    std::atomic<int> poolTold{0};
    engine->setOnTransportTerminal([&] { ++poolTold; });
    // Connecting without a recording gives a warm session, the state in which the keepalive runs.
    ASSERT_FALSE(engine->connect());
    auto task = transport->lastTask();
    serverEvent(task, R"({"type":"session_started"})");
    EXPECT_TRUE(logged("长连接已就绪，keepalive=15s missLimit=2"));

    struct Step {
        Millis at;
        std::vector<std::string> types;
        bool failed;
    };
    const Step steps[] = {
        {14999ms, {"start"}, false},
        {15000ms, {"start", "keepalive"}, false},
        {30000ms, {"start", "keepalive", "keepalive"}, false},
        {44999ms, {"start", "keepalive", "keepalive"}, false},
        {45000ms, {"start", "keepalive", "keepalive"}, true},
    };
    Millis now{0};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at.count());
        // The times in the table count from the session's start, so the clock moves by the
        // difference: 14 999 ms first, then 1 ms to reach 15 000.
        timing->advance(s.at - now);
        now = s.at;
        if (s.failed) {
            ASSERT_TRUE(eventually([&] { return engine->isTerminal(); }));
        } else {
            ASSERT_TRUE(task->waitForSent(s.types.size()));
        }
        // The drain lets a message or a failure that came too early show up before the exact
        // comparison, which matters most for the steps 1 ms before a tick.
        transport->drain();
        EXPECT_EQ(sentTypes(task), s.types);
        EXPECT_EQ(engine->isTerminal(), s.failed);
    }
    const auto sent = sentJson(task);
    // The sequence starts at 1 and rises with each keepalive, while the request_id stays that of
    // the start message.
    EXPECT_EQ(sent[1]["sequence"], 1);
    EXPECT_EQ(sent[2]["sequence"], 2);
    EXPECT_EQ(sent[1]["request_id"], sent[0]["request_id"]);
    EXPECT_EQ(engine->failureCode(), "BACKEND_KEEPALIVE_TIMEOUT");
    EXPECT_TRUE(eventually([&] { return poolTold == 1; }));
}

TEST_F(BackendLiveASRTest, AcknowledgedKeepalivesKeepTheConnectionHealthy) {
    serveCooperatively();
    auto engine = makeEngine();
    ASSERT_FALSE(engine->connect());
    auto task = transport->lastTask();
    ASSERT_TRUE(eventually([&] { return engine->hasKeepaliveTimer(); }));
    // Six ticks make 90 s, twice the 45 s after which a silent server is given up, so the session
    // lives only because the answers reset the count of misses.
    for (int i = 1; i <= 6; ++i) {
        timing->advance(15s);
        ASSERT_TRUE(task->waitForSent(static_cast<std::size_t>(1 + i)));
        // The answer must be handled before the next tick, or it would count as a miss and the
        // test would depend on thread timing.
        ASSERT_TRUE(task->waitForReceiveArmed());
        transport->drain();
    }
    EXPECT_FALSE(engine->isTerminal());
    EXPECT_FALSE(engine->failureCode());
    // An acknowledgement of an old sequence changes nothing.
    EXPECT_TRUE(engine->isWarmSessionHealthy());
    // Six keepalives have gone out by now, so sequence 1 is long past. A late number is harmless,
    // whereas a sequence that is not a number is a failure.
    serverEvent(task, R"({"type":"keepalive_ack","sequence":1})");
    EXPECT_FALSE(engine->failureCode());
}

// A recording takes over the warm session instead of opening a second connection, which the count
// of one shows. The keepalive must stop at that moment, since the audio now has the connection.
TEST_F(BackendLiveASRTest, RecordingStopsTheKeepaliveAndStreamsOnTheWarmSession) {
    serveCooperatively("暖");
    auto engine = makeEngine();
    ASSERT_FALSE(engine->connect());
    ASSERT_TRUE(eventually([&] { return engine->hasKeepaliveTimer(); }));
    countLevels(engine);
    ASSERT_FALSE(startRecording(engine));
    EXPECT_FALSE(engine->hasKeepaliveTimer());
    EXPECT_TRUE(logged("使用已就绪的预热会话"));
    EXPECT_EQ(transport->tasks().size(), 1u);
    speak(engine, {640});
    EXPECT_EQ(stopNow(engine).text(), "暖");
}

// The code comes from the server, so control characters in it could forge log lines or colour a
// terminal. The stored code stays exactly as sent, because callers compare it; only the logged
// copy is cleaned and cut.
TEST_F(BackendLiveASRTest, ServerCodeIsStoredAsSentButLoggedWithoutControlsAndCapped) {
    auto engine = makeEngine();
    auto task = streamingEngine(engine);
    const std::string code = "BAD\x1b[31m\nCODE\u0085" + std::string(100, 'X');
    task->serverSendText(Json{{"type", "error"}, {"code", code}}.dump());
    ASSERT_TRUE(eventually([&] { return engine->isTerminal(); }));
    EXPECT_EQ(engine->failureCode(), code);
    // Without the escape, the newline and U+0085 the start reads BAD[31mCODE, 11 characters, which
    // leaves 64 - 11 = 53 of the 100 X before the cap.
    const std::string expected = "failed code=BAD[31mCODE" + std::string(64 - 11, 'X') + " duringCapture=true";
    EXPECT_TRUE(eventually([&] { return logged(expected); }));
    engine->cancel();
}

// Text that is not UTF-8 cannot be written as JSON. The engine turns that into a failure code of
// its own: connect returns no error, and the failure is read from the engine.
TEST_F(BackendLiveASRTest, HotwordsThatAreNotUtf8FailTheStartMessageInsteadOfThrowing) {
    auto engine = makeEngine(ASRHotwordProjection{"v", {}, {"ok", std::string("\xff\xfe")}, {}});
    ASSERT_FALSE(engine->connect());
    EXPECT_EQ(engine->failureCode(), "INVALID_CLIENT_MESSAGE");
    // The transport is drained before the check, so an empty list shows that not even a damaged
    // start message went out.
    transport->drain();
    EXPECT_TRUE(transport->lastTask()->sent().empty());
}

}  // namespace
}  // namespace quillon::testing
