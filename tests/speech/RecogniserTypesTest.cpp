// Result and role values, the input level, and the microphone recorder on the simulated capture.
#include <gtest/gtest.h>

#include <cmath>
#include <future>

#include "SpeechTestFixture.h"
#include "speech/LiveASRResult.h"
#include "speech/PCMStreamRecorderCore.h"

namespace quillon::testing {
namespace {

TEST(LiveASRAttemptRoleTest, RawValuesRoundTripAndOthersGiveNothing) {
    EXPECT_EQ(liveASRAttemptRoleFromRaw("primary"), LiveASRAttemptRole::primary);
    EXPECT_EQ(liveASRAttemptRoleFromRaw("backup"), LiveASRAttemptRole::backup);
    EXPECT_EQ(rawValue(LiveASRAttemptRole::backup), "backup");
    // Only the exact lower-case word matches: other case, a leading space and the empty string
    // give nothing.
    for (const char* other : {"Primary", "", "BACKUP", " primary"})
        EXPECT_FALSE(liveASRAttemptRoleFromRaw(other)) << other;
}

TEST(LiveASRResultTest, TextIsTrimmedOfSpacesAndLineBreaks) {
    const Uuid id = Uuid::random();
    EXPECT_EQ(LiveASRResult("  你好\n", id, LiveASRAttemptRole::primary).text(), "你好");
    // U+3000 is the ideographic space, so trimming reaches beyond ASCII; a text of nothing but
    // white space ends up empty.
    EXPECT_EQ(LiveASRResult(" \t\r\n\u3000", id, LiveASRAttemptRole::primary).text(), "");
    EXPECT_EQ(LiveASRResult("a b", id, LiveASRAttemptRole::primary).attemptID(), id);
}

// Packs values as 16-bit little-endian PCM, low byte first: 1000 is 0x03E8 and becomes E8 03.
// Going through an unsigned type keeps sign bits out of the shift, so -32768 becomes 00 80. Values
// must fit a signed 16-bit integer.
std::string samples(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

TEST(RmsLevelTest, Table) {
    struct Case {
        const char* name;
        std::string chunk;
        float expected;
    };
    // The level is the root mean square over 32768, times 4.5, capped at 1. For 7282 that is 32769
    // / 32768, just past the cap; for 1000 and -3000 it is 2236 / 32768 * 4.5, about 0.307. A lone
    // byte holds no whole sample and gives 0.
    const Case cases[] = {
        {"one byte", std::string(1, '\x7f'), 0.0F},
        {"three bytes measure the first sample only", samples({1000}) + "\x7f",
         static_cast<float>(1000 / 32768.0 * 4.5)},
        {"silence", samples({0, 0, 0, 0}), 0.0F},
        {"full negative scale caps", samples({-32768, -32768}), 1.0F},
        {"rms of 1/4.5 full scale reaches the cap", samples({7282, -7282}), 1.0F},
        {"mixed samples", samples({1000, -3000}), static_cast<float>(std::sqrt((1e6 + 9e6) / 2) / 32768.0 * 4.5)},
    };
    for (const auto& c : cases) EXPECT_NEAR(PCMStreamRecorderCore::rmsLevel(c.chunk), c.expected, 1e-4) << c.name;
}

class RecorderTest : public SpeechFixture {
protected:
    // start() can block on the virtual clock, so it runs on a worker while this thread moves time,
    // and only while somebody waits. The 400 ms wait for a device therefore takes four steps of
    // 100 ms and leaves the clock exactly 400 ms on.
    PCMStreamRecorderCore::StartResult startRecorder(PCMStreamRecorderCore& recorder) {
        auto started = std::async(std::launch::async, [&] { return recorder.start(); });
        while (started.wait_for(1ms) != std::future_status::ready)
            if (timing->waiterCount() > 0) timing->advance(100ms);
        return started.get();
    }
    std::shared_ptr<PCMStreamRecorderCore> recorder = std::make_shared<PCMStreamRecorderCore>(capture, timing);
    // Guards received and levels: the handlers may run on another thread than the test body, so
    // both sides lock it.
    std::mutex got;
    std::string received;
    std::vector<float> levels;
    void collect() {
        recorder->setOnPCM([this](const std::string& chunk) {
            std::lock_guard lock(got);
            received += chunk;
        });
        recorder->setOnLevel([this](float level) {
            std::lock_guard lock(got);
            levels.push_back(level);
        });
    }
};

TEST_F(RecorderTest, StartFailuresCarryTheirErrorsAndLeaveNothingRunning) {
    capture->setAuthorized(false);
    auto denied = startRecorder(*recorder);
    ASSERT_TRUE(denied.error);
    EXPECT_EQ(*denied.error, (SpeechError{"quillon", 2, "麦克风权限未授予"}));

    capture->setAuthorized(true);
    capture->setDevice(std::nullopt);
    const auto before = timing->elapsed();
    auto missing = startRecorder(*recorder);
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(*missing.error, (SpeechError{"quillon", 3, "未找到麦克风设备"}));
    EXPECT_EQ(timing->elapsed() - before, 400ms);  // asked once more after 0.4 s

    // With permission and a device back in place, start() gets as far as the capture, whose own
    // message is passed on.
    capture->setDevice(platform::AudioInputDevice{"mic", "Mic"});
    capture->setStartError("Connection refused");
    auto refused = startRecorder(*recorder);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->message, "Connection refused");
    EXPECT_FALSE(capture->isCapturing());
}

TEST_F(RecorderTest, ADeviceAppearingWithinTheWaitIsUsed) {
    // The first question gets no device, the one after the wait gets this one.
    capture->scriptDeviceAnswers({std::nullopt, platform::AudioInputDevice{"late", "Late Mic"}});
    auto started = startRecorder(*recorder);
    ASSERT_FALSE(started.error);
    EXPECT_EQ(started.device->name, "Late Mic");
    EXPECT_EQ(capture->lastStartedDevice()->id, "late");
}

TEST_F(RecorderTest, FedAudioArrivesInTwentyMillisecondChunksWithLevels) {
    collect();
    ASSERT_FALSE(startRecorder(*recorder).error);
    // 4 + 1000 bytes: one full chunk of 640, which is 20 ms of 16 kHz 16-bit mono, and a rest of
    // 364 that must still be delivered.
    capture->feed(samples({1000, -1000}) + pcm(1000));
    capture->advance(60ms);
    capture->drain();
    recorder->stopAfterDrain();
    std::lock_guard lock(got);
    EXPECT_EQ(received.size(), 1004u);
    ASSERT_EQ(levels.size(), 2u);  // 640 + 364 bytes
    EXPECT_GT(levels[0], 0.0F);
}

TEST_F(RecorderTest, StopDiscardsWhileStopAfterDrainDelivers) {
    collect();
    ASSERT_FALSE(startRecorder(*recorder).error);
    for (int i = 0; i < 50; ++i) capture->deliver(pcm(640));
    recorder->stopAfterDrain();
    {
        std::lock_guard lock(got);
        EXPECT_EQ(received.size(), 50u * 640);  // everything captured before the stop
    }

    auto second = std::make_shared<PCMStreamRecorderCore>(capture, timing);
    std::atomic<std::size_t> after{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> lateChunk{false};
    second->setOnPCM([&](const std::string& c) {
        // The flag is set once stop() has returned, so chunks handed over while stop() still runs
        // are allowed and only later ones count as late.
        if (stopped) lateChunk = true;
        after += c.size();
    });
    ASSERT_FALSE(startRecorder(*second).error);
    for (int i = 0; i < 200; ++i) capture->deliver(pcm(640));
    second->stop();
    stopped = true;
    // Gives callbacks still queued their chance to run before the check.
    capture->drain();
    EXPECT_FALSE(lateChunk);
    EXPECT_FALSE(capture->isCapturing());
}

}  // namespace
}  // namespace quillon::testing
