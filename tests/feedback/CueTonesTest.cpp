/*
 * Checks the synthesised cue sounds at two levels. The first tests call CueTones directly and
 * compare sample counts, peaks and single samples with values worked out for 44100 samples a
 * second. The fixture tests then send cues through FeedbackSound into a simulated output and look
 * at what arrived there. In those, waitUntilIdle has to come between play and reading the output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "feedback/FeedbackSound.h"
#include "platform/sim/SimAudioOutput.h"
#include "support/TempHome.h"

namespace quillon::feedback {
namespace {

float peak(const std::vector<float>& s) {
    float p = 0;
    for (float v : s) p = std::max(p, std::abs(v));
    return p;
}

TEST(CueTonesTest, SampleCountsAndPeaks) {
    struct Case {
        Cue cue;
        std::size_t samples;
        double peak;
    };
    // The lengths are 0.18 s, 0.26 s and 0.28 s of sound: 0.18 * 44100 = 7938.
    const Case cases[] = {
        {Cue::recordingStarted, 7938, 0.2014},
        {Cue::processingStarted, 11466, 0.1383},
        {Cue::error, 12348, 0.1140},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cue));
        const auto b = CueTones::toneBuffer(c.cue);
        EXPECT_EQ(b.size(), c.samples);
        EXPECT_NEAR(peak(b), c.peak, 5e-5);
        EXPECT_EQ(b.front(), 0.0f);  // every segment starts at envelope 0
        // A second call must give identical samples, so no state may carry over from one buffer to
        // the next.
        EXPECT_EQ(b, CueTones::toneBuffer(c.cue));
    }
    EXPECT_EQ(CueTones::samplesFor(0.105), 4630);
    // 0.018 * 44100 is 793.8, so the fraction is dropped, not rounded.
    EXPECT_EQ(CueTones::samplesFor(0.018), 793);
}

TEST(CueTonesTest, SegmentsEndAboveZeroAndStopAtTheBufferEnd) {
    std::vector<float> b(200, 0.0f);
    CueTones::addTone(b, 0, 100.0 / 44100, CueTones::Wave::sine, 1000, 1000, 1);
    // The last sample's envelope is (1 - 99/100) / 0.3, small but not 0.
    double phase = 100 * 2 * M_PI * 1000 / 44100;
    // Index 99 carries 100 phase steps because the phase moves on before the sample is taken.
    EXPECT_NEAR(b[99], std::sin(phase) * (0.01 / 0.3) * 0.38, 1e-6);
    EXPECT_EQ(b[100], 0.0f);
    // The tone asks for 100 samples but only 50 fit; writing must stop at the buffer's end.
    std::vector<float> shortBuffer(50, 0.0f);
    CueTones::addTone(shortBuffer, 0, 100.0 / 44100, CueTones::Wave::triangle, 1000, 1000, 1);  // no overrun
    // Each noise segment is seeded afresh: the same pattern every time.
    std::vector<float> n1(300, 0.0f), n2(300, 0.0f);
    CueTones::addNoise(n1, 0, 100.0 / 44100, 1);
    CueTones::addNoise(n2, 200.0 / 44100, 100.0 / 44100, 1);
    EXPECT_TRUE(std::equal(n1.begin(), n1.begin() + 100, n2.begin() + 200));
    // Without this, two silent buffers would also pass the comparison above.
    EXPECT_NE(n1[50], 0.0f);
}

class FeedbackSoundTest : public test::TempHomeTest {
protected:
    // Members are initialised before this body runs, so output already exists although it is
    // declared below.
    FeedbackSoundTest() { platform::setAudioOutput(output); }
    std::shared_ptr<platform::sim::SimAudioOutput> output = std::make_shared<platform::sim::SimAudioOutput>();
    std::shared_ptr<FeedbackSound> sound = std::make_shared<FeedbackSound>();
};

TEST_F(FeedbackSoundTest, CuesPlayInOrderThroughTheOutputStage) {
    sound->play(Cue::recordingStarted);
    sound->play(Cue::error);
    sound->waitUntilIdle();
    const auto played = output->played();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].size(), 7938u);
    EXPECT_EQ(played[1].size(), 12348u);
    EXPECT_FLOAT_EQ(played[0][100], CueTones::toneBuffer(Cue::recordingStarted)[100] * 0.82f);
    EXPECT_EQ(output->starts(), 1);  // started once, then kept
}

TEST_F(FeedbackSoundTest, AFailedStartDropsTheCueAndTheNextOneRetries) {
    output->setStartError("Connection refused");
    sound->play(Cue::processingStarted);
    sound->waitUntilIdle();
    EXPECT_TRUE(output->played().empty());
    output->setStartError(std::nullopt);
    sound->play(Cue::processingStarted);
    sound->waitUntilIdle();
    EXPECT_EQ(output->played().size(), 1u);
    // A stopped output is started again.
    output->stopRunning();
    sound->play(Cue::error);
    sound->waitUntilIdle();
    // Three plays made three start attempts: the refused one, the retry and the restart after
    // stopRunning.
    EXPECT_EQ(output->starts(), 3);
    EXPECT_EQ(output->played().size(), 2u);
    const std::string log = quillon::test::readText(home.root() + "/quillon.log");
    EXPECT_NE(log.find("[sound] 提示音启动失败: Connection refused"), std::string::npos);
}

}  // namespace
}  // namespace quillon::feedback
