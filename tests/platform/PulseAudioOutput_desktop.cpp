// Cue-tone playback against the private PulseAudio server: what is played reaches the sink.
#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "base/UniqueHandle.h"
#include "platform/linux/PulseAudioOutput.h"

namespace quillon::platform::linux_impl {
namespace {

using RecordStream = UniqueCPtr<pa_simple, pa_simple_free>;

// Records from the monitor of the test sink ("vmic"), in the output's format.
RecordStream openMonitor() {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 44100, 1};
    int error = 0;
    return RecordStream(
        pa_simple_new(nullptr, "quillon-test", PA_STREAM_RECORD, "vmic", "monitor", &spec, nullptr, nullptr, &error));
}

TEST(PulseAudioOutputDesktop, PlayedSamplesReachTheSink) {
    RecordStream monitor = openMonitor();
    ASSERT_TRUE(monitor) << "no PulseAudio test server";
    PulseAudioOutput output;
    ASSERT_EQ(output.start(), std::nullopt);
    EXPECT_TRUE(output.isRunning());

    std::vector<float> tone(8820);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 44100));
    EXPECT_EQ(output.play(tone), std::nullopt);
    EXPECT_EQ(output.play(tone), std::nullopt);  // queued after the first

    // The monitor is read until the tone shows up in it: a slow machine may start playing
    // late, so what bounds the wait is the amount of sound read (10 s), not a moment.
    std::vector<float> heard(4410);
    float peak = 0;
    for (int block = 0; block < 100 && peak <= 0.1f; ++block) {
        int error = 0;
        ASSERT_EQ(pa_simple_read(monitor.get(), heard.data(), heard.size() * sizeof(float), &error), 0)
            << pa_strerror(error);
        for (float v : heard) peak = std::max(peak, std::abs(v));
    }
    EXPECT_GT(peak, 0.1f);
}

// The voluntary context switches of this process's threads named `name`, summed; -1 when
// there is no such thread.
long wakeupsOfThreads(const std::string& name) {
    long total = -1;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName != name) continue;
        total = std::max(total, 0L);
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atol(line.c_str() + 24);
    }
    return total;
}

TEST(PulseAudioOutputDesktop, AnOpenSilentStreamLeavesTheServerAlone) {
    // Between tones the stream stays open; its loop thread must then sleep, not exchange
    // timing information with the server every 1.5 s.
    PulseAudioOutput output;
    ASSERT_EQ(output.start(), std::nullopt) << "no PulseAudio test server";
    ASSERT_EQ(output.play(std::vector<float>(441)), std::nullopt);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the short tone is played out
    const long before = wakeupsOfThreads("threaded-ml");
    ASSERT_GE(before, 0) << "the stream's loop thread was not found";
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    EXPECT_LE(wakeupsOfThreads("threaded-ml") - before, 1);
}

TEST(PulseAudioOutputDesktop, AMissingServerIsReportedNotFatal) {
    const char* saved = std::getenv("PULSE_SERVER");
    const std::string restore = saved ? saved : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/quillon-no-pulse", 1);
    PulseAudioOutput output;
    const auto error = output.start();
    if (saved) {
        setenv("PULSE_SERVER", restore.c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    EXPECT_FALSE(output.isRunning());
    EXPECT_TRUE(output.play(std::vector<float>(10)).has_value());
}

}  // namespace
}  // namespace quillon::platform::linux_impl
