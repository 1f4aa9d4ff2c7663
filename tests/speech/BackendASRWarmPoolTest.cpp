// The warm-connection pool: health, hand-over, throttle, the active engine and hotword changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "SpeechTestFixture.h"
#include "base/Json.h"
#include "storage/AppLog.h"

namespace quillon::testing {
namespace {

// Drives the pool through its public calls on virtual time and a fake transport, and judges it by
// the connections opened, their close codes and the engines it holds. Pool steps run on a queue,
// so a test calls waitForQueuedSteps before it asserts that nothing happened. An engine goes from
// warm to active when it is taken for a recording, and the pool prepares a new one after that
// recording ends. warmUp and passKeepalives bring a session to a known state before the clock is
// moved further.
class BackendASRWarmPoolTest : public SpeechFixture {
protected:
    // Enabled with a warm engine idle on a started session.
    std::shared_ptr<BackendLiveASR> warmUp() {
        // Comes before enable, which starts connecting; without a responder the session would
        // never start.
        serveCooperatively();
        pool->enable();
        auto warm = pool->warmEngine();
        EXPECT_TRUE(warm);
        // The keepalive timer exists only once the session has started, so this wait tells a ready
        // engine from one still connecting.
        EXPECT_TRUE(eventually([&] { return warm && warm->hasKeepaliveTimer(); }));
        return warm;
    }
    // Lets keepalive rounds pass with the server acknowledging each.
    void passKeepalives(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            auto task = transport->lastTask();
            const auto before = task->sent().size();
            // Each step of 15 s triggers one keepalive. The waits that follow let its
            // acknowledgement be handled before the clock moves again; otherwise the session could
            // look unanswered and lose its health.
            timing->advance(15s);
            ASSERT_TRUE(task->waitForSent(before + 1));
            ASSERT_TRUE(task->waitForReceiveArmed());
            transport->drain();
        }
    }
};

TEST_F(BackendASRWarmPoolTest, TakeHandsOverAReusableSessionUnderTheNewAttempt) {
    auto warm = warmUp();
    const Uuid session = Uuid::random();
    auto taken = pool->takeWarmEngine(session);
    ASSERT_EQ(taken, warm);
    EXPECT_EQ(taken->attemptID(), session);
    EXPECT_EQ(pool->activeEngine(), warm);
    EXPECT_FALSE(pool->warmEngine());
    EXPECT_FALSE(pool->takeWarmEngine(Uuid::random())) << "one recording at a time";
    countLevels(taken);
    ASSERT_FALSE(startRecording(taken));
    // The only task is the one the pool opened, so the recording runs on the connection that was
    // already warm.
    EXPECT_EQ(transport->tasks().size(), 1u);  // no handshake on the recording's path
}

// Twelve acknowledged keepalives take 12 × 15 = 180 s, and the rest of the age is added on top: 0
// s is still adopted, 1 s more is not. As the keepalives were answered, age alone makes the
// difference.
TEST_F(BackendASRWarmPoolTest, SessionAgeDecidesWhetherTakeAdopts) {
    for (const auto& [age, adopts] : {std::pair{180s, true}, std::pair{181s, false}}) {
        SCOPED_TRACE(age.count());
        pool = BackendASRWarmPool::create(services);
        auto warm = warmUp();
        passKeepalives(12);
        timing->advance(age - 180s);
        // Fetched before the take, so that the close code is read from the warm connection.
        auto task = transport->lastTask();
        auto taken = pool->takeWarmEngine(Uuid::random());
        EXPECT_EQ(taken != nullptr, adopts);
        // A session that is too old is closed by the take itself, not left open.
        EXPECT_EQ(task->closeCode().has_value(), !adopts);
        if (taken) taken->cancel();
        pool->disable();
        pool->waitForQueuedSteps();
    }
}

TEST_F(BackendASRWarmPoolTest, TakeClosesAnEngineThatIsStillConnecting) {
    pool->enable();  // no responder: the session never starts
    auto warm = pool->warmEngine();
    ASSERT_TRUE(warm);
    // Healthy is not the same as reusable: an engine that is still connecting counts as healthy,
    // yet a recording cannot take it.
    EXPECT_TRUE(warm->isWarmSessionHealthy());
    EXPECT_FALSE(pool->takeWarmEngine(Uuid::random()));
    EXPECT_EQ(transport->lastTask()->closeCode(), 1000);
    EXPECT_FALSE(pool->warmEngine());
}

TEST_F(BackendASRWarmPoolTest, PrepareThrottleAndForce) {
    pool->enable();  // forced: engine 1, connecting
    pool->waitForQueuedSteps();
    timing->advance(9s);  // connecting for more than 8 s: unhealthy
    pool->prepareIfNeeded();
    pool->waitForQueuedSteps();
    // The unhealthy engine 1 was closed and engine 2 opened in its place at 9 s, which is also
    // when the throttle begins to count.
    ASSERT_EQ(transport->tasks().size(), 2u);
    EXPECT_EQ(transport->tasks()[0]->closeCode(), 1000);
    pool->prepareIfNeeded();  // engine 2 is healthy
    pool->waitForQueuedSteps();
    transport->lastTask()->serverFail("reset");  // engine 2 ends at 9 s
    ASSERT_TRUE(eventually([&] { return pool->warmEngine() && pool->warmEngine()->isTerminal(); }));
    timing->advance(1s);  // the pool forgets it; 1 s since the last attempt: throttled
    pool->prepareIfNeeded();
    pool->waitForQueuedSteps();
    EXPECT_FALSE(pool->warmEngine());
    EXPECT_EQ(transport->tasks().size(), 2u);
    // refresh ignores the throttle that stopped prepareIfNeeded at the same moment on the clock.
    pool->refresh();  // forced
    pool->waitForQueuedSteps();
    EXPECT_EQ(transport->tasks().size(), 3u);
    // Engine 3 has now been connecting for 5 s, less than the 8 s after which it would be
    // replaced.
    timing->advance(5s);
    pool->prepareIfNeeded();
    pool->waitForQueuedSteps();
    EXPECT_EQ(transport->tasks().size(), 3u) << "a healthy engine is kept";
}

TEST_F(BackendASRWarmPoolTest, WarmEngineFailingIdleIsReplacedASecondLater) {
    auto warm = warmUp();
    auto task = transport->lastTask();
    timing->advance(6s);  // beyond the throttle
    // Taken before the failure, so a higher count shows that the pool has set its timer. Moving
    // the clock earlier would start the second too late.
    const auto timers = timing->timerCount();
    task->serverFail("reset");
    ASSERT_TRUE(eventually([&] { return timing->timerCount() > timers; }));  // the pool's hook
    // 999 ms must open nothing and the next millisecond must, which pins the delay to exactly one
    // second.
    timing->advance(999ms);
    pool->waitForQueuedSteps();
    EXPECT_EQ(transport->tasks().size(), 1u);
    timing->advance(1ms);
    ASSERT_TRUE(transport->waitForTasks(2));
    pool->waitForQueuedSteps();
    EXPECT_NE(pool->warmEngine(), warm);
}

TEST_F(BackendASRWarmPoolTest, NoSecondConnectionWhileRecordingAndANewOneAfter) {
    auto warm = warmUp();
    auto engine = pool->takeWarmEngine(Uuid::random());
    ASSERT_TRUE(engine);
    // Well past the throttle, so only the recording in progress can be what holds back a second
    // connection.
    timing->advance(20s);
    pool->prepareIfNeeded();
    pool->waitForQueuedSteps();
    EXPECT_EQ(transport->tasks().size(), 1u);
    countLevels(engine);
    ASSERT_FALSE(startRecording(engine));
    speak(engine, {640});
    EXPECT_EQ(stopNow(engine).text(), "你好世界");
    timing->advance(1s);  // the stop closed it; a second later the pool prepares again
    ASSERT_TRUE(transport->waitForTasks(2));
    pool->waitForQueuedSteps();
    EXPECT_FALSE(pool->activeEngine());
    EXPECT_TRUE(pool->warmEngine());
}

TEST_F(BackendASRWarmPoolTest, DisableDuringRecordingForgetsWithoutClosing) {
    warmUp();
    auto engine = pool->takeWarmEngine(Uuid::random());
    ASSERT_TRUE(engine);
    auto task = transport->lastTask();
    pool->disable();
    pool->waitForQueuedSteps();
    EXPECT_FALSE(pool->activeEngine());
    // After the hand-over the connection belongs to the recording, and disabling the pool must
    // leave it open so that the text still arrives.
    EXPECT_FALSE(task->closeCode());
    countLevels(engine);
    ASSERT_FALSE(startRecording(engine));
    speak(engine, {640});
    EXPECT_EQ(stopNow(engine).text(), "你好世界");
    // Longer than the one-second delay after which an enabled pool would connect again.
    timing->advance(2s);
    pool->waitForQueuedSteps();
    EXPECT_EQ(transport->tasks().size(), 1u);
}

TEST_F(BackendASRWarmPoolTest, HotwordChangeRenewsTheWarmConnectionOnly) {
    // Set before warmUp, because an engine takes its hotwords when it is made, not when it
    // connects.
    BackendLiveASR::setSharedHotwordProjection({"v1", {}, {"旧词"}, {}});
    warmUp();
    auto recording = makeEngine();  // made before the change: keeps its hotwords
    BackendLiveASR::setSharedHotwordProjection({"v2", {}, {"新词"}, {"pack"}});
    auto old = transport->lastTask();
    pool->refresh();
    ASSERT_TRUE(transport->waitForTasks(2));
    auto renewed = transport->lastTask();
    ASSERT_TRUE(renewed->waitForSent(1));
    EXPECT_EQ(sentJson(renewed)[0]["hotwords"], Json({"新词"}));
    EXPECT_EQ(sentJson(renewed)[0]["hotword_packs"], Json({"pack"}));
    EXPECT_TRUE(eventually([&] { return old->closeCode() == 1000; }));
    // Connects only after the change and still sends "旧词", the word in force when it was made.
    ASSERT_FALSE(recording->connect());
    ASSERT_TRUE(transport->lastTask()->waitForSent(1));
    EXPECT_EQ(sentJson(transport->lastTask())[0]["hotwords"], Json({"旧词"}));
    recording->closeTransport();
}

TEST_F(BackendASRWarmPoolTest, ActivateWhileDisabledChangesNothing) {
    auto engine = makeEngine();
    // A disabled pool does not take note of the engine, so there is nothing to displace once it is
    // enabled.
    pool->activate(engine);
    EXPECT_FALSE(pool->activeEngine());
    pool->enable();
    pool->waitForQueuedSteps();
    auto warm = pool->warmEngine();
    ASSERT_TRUE(warm);
    auto other = makeEngine();
    pool->activate(other);  // displaces and closes the warm engine
    EXPECT_EQ(pool->activeEngine(), other);
    EXPECT_FALSE(pool->warmEngine());
    EXPECT_TRUE(warm->isTerminal());
}

TEST_F(BackendASRWarmPoolTest, SignedOutOrUnbuildableRequestPreparesNothing) {
    // Without a token even the forced attempt made by enable opens no connection.
    setToken(std::nullopt);
    pool->enable();
    pool->waitForQueuedSteps();
    EXPECT_TRUE(transport->tasks().empty());

    // The process ID keeps test processes running at the same time from writing to one log; the
    // remove clears what an earlier process with the same ID may have left.
    const std::string logPath = ::testing::TempDir() + "/warm-pool-" + std::to_string(::getpid()) + ".log";
    std::remove(logPath.c_str());
    AppLog::setLogFilePathForTesting(logPath);
    setToken("tok");
    // The token is valid now, so the request that cannot be built is the only thing that stops the
    // connection.
    services->webSocketRequest = [](const std::string&, const std::string&) {
        return BackendASRServices::RequestOrError{SpeechError{"quillon.backend", 5, "Quillon 服务地址配置无效"}};
    };
    pool->refresh();
    pool->waitForQueuedSteps();
    AppLog::setLogFilePathForTesting("");
    EXPECT_FALSE(pool->warmEngine());
    EXPECT_TRUE(transport->tasks().empty());
    std::stringstream log;
    log << std::ifstream(logPath).rdbuf();
    // The failed preparation is not reported to a caller, so the log line is how the test sees
    // that it was tried.
    EXPECT_NE(log.str().find("[prewarm] ASR long connection ready=false"), std::string::npos);
}

}  // namespace
}  // namespace quillon::testing
