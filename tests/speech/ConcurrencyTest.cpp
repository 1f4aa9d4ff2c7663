// The backend recogniser under capture, sends, server events, stop and cancel from several
// threads at once (run under TSan), and the scriptable fake engine the session core uses.
#include <gtest/gtest.h>

#include <thread>

#include "SpeechTestFixture.h"
#include "support/FakeLiveASREngine.h"

namespace quillon::testing {
namespace {

// Puts a backend engine under load from competing threads for twenty rounds, then checks the
// scripted fake engine on its own. In each round one thread delivers audio, one sends fifty
// partial results and one moves virtual time by 5 x 15 s = 75 s. The test thread ends the round by
// cancelling, in even rounds while stop() runs as well. Threads are joined before the final
// checks, so capture state is read when nothing feeds it.
class ConcurrencyTest : public SpeechFixture {};

TEST_F(ConcurrencyTest, CaptureSendEventsAndCancelRaceWithoutHarm) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        serveCooperatively("并发");
        auto engine = makeEngine();
        std::atomic<int> levels{0};
        engine->setOnLevel([&](const Uuid&, float) { ++levels; });
        ASSERT_FALSE(startRecording(engine));
        auto task = transport->lastTask();
        std::atomic<bool> go{true};
        // The chunk size changes with the round, from 100 in round 0 to 100 + 19 * 7 = 233 in
        // round 19.
        std::thread microphone([&] {
            while (go) capture->deliver(pcm(100 + static_cast<std::size_t>(round) * 7));
        });
        std::thread server([&] {
            for (int i = 0; i < 50; ++i)
                task->serverSendText(Json{{"type", "partial"}, {"text", std::to_string(i)}}.dump());
        });
        std::thread keepalive([&] {
            for (int i = 0; i < 5; ++i) timing->advance(15s);
        });
        ASSERT_TRUE(eventually([&] { return levels.load() > 20; }));
        if (round % 2 == 0) {
            std::thread canceller([&] { engine->cancel(); });
            auto stopped = std::async(std::launch::async, [&] { return engine->stop(); });
            canceller.join();
            go = false;
            microphone.join();
            // stop() can wait on virtual time, which stands still unless someone moves it. The
            // loop polls for 1 ms of real time and advances only when a waiter is registered.
            while (stopped.wait_for(1ms) != std::future_status::ready)
                if (timing->waiterCount() > 0) timing->advance(100ms);
            (void)stopped.get();
        } else {
            engine->cancel();
            go = false;
            microphone.join();
        }
        server.join();
        keepalive.join();
        capture->drain();
        EXPECT_FALSE(capture->isCapturing());
        transport->drain();
    }
}

TEST(FakeLiveASREngineTest, ScriptsStartAndStopAndRecordsCalls) {
    FakeLiveASREngine engine;
    engine.setStartError(SpeechError{"quillon", 2, "麦克风权限未授予"});
    EXPECT_EQ(engine.start()->code, 2);
    engine.setStartError(std::nullopt);
    EXPECT_FALSE(engine.start());
    engine.setResult("  结果 ", "BACKEND_FINAL_TIMEOUT");
    // Must come before stop() is called. waitForStop() then tells that the call has arrived, so
    // the 20 ms check below sees a held stop and not a thread that has yet to start.
    engine.holdStop();
    auto stopped = std::async(std::launch::async, [&] { return engine.stop(); });
    engine.waitForStop();
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    engine.releaseStop();
    EXPECT_EQ(stopped.get().text(), "结果");
    EXPECT_EQ(engine.failureCode(), "BACKEND_FINAL_TIMEOUT");
    engine.cancel();
    // The start that failed with code 2 counts too.
    EXPECT_EQ(engine.startCount(), 2);
    EXPECT_EQ(engine.cancelCount(), 1);
}

}  // namespace
}  // namespace quillon::testing
