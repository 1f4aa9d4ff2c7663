// The PulseAudio capture against the private test server of scripts/test: default source
// "vmic" is the monitor of the null sink "vsink", so what we play into vsink is what we hear.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/PulseAudioCapture.h"
#include "speech/PCMStreamRecorderCore.h"

extern char** environ;

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using platform::linux_impl::PulseAudioCapture;

// Runs a program by argv (never a shell) and waits; its exit status, or -1.
int run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Collector {
    std::mutex mutex;
    std::string bytes;
    platform::AudioCapture::ChunkHandler handler() {
        return [this](std::string chunk) {
            std::lock_guard lock(mutex);
            bytes += chunk;
        };
    }
    std::string take() {
        std::lock_guard lock(mutex);
        return bytes;
    }
};

// Sum of squared normalised samples divided by the rate: independent of the sample rate, so
// a file and its capture at another rate can be compared.
double energy(const std::string& s16le, double rate) {
    double sum = 0;
    for (std::size_t i = 0; i + 1 < s16le.size(); i += 2) {
        const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(s16le[i]) |
                                                 (static_cast<std::uint8_t>(s16le[i + 1]) << 8));
        sum += (v / 32768.0) * (v / 32768.0);
    }
    return sum / rate;
}

// The PCM data and rate of a 16-bit mono WAV file.
bool readWav(const std::string& path, std::string& data, std::uint32_t& rate) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string file = all.str();
    if (file.size() < 44 || file.compare(0, 4, "RIFF") != 0) return false;
    std::size_t pos = 12;
    while (pos + 8 <= file.size()) {
        const std::string id = file.substr(pos, 4);
        std::uint32_t size = 0;
        std::memcpy(&size, file.data() + pos + 4, 4);
        if (id == "fmt ") std::memcpy(&rate, file.data() + pos + 12, 4);
        if (id == "data") {
            data = file.substr(pos + 8, std::min<std::size_t>(size, file.size() - pos - 8));
            return true;
        }
        pos += 8 + size + (size & 1);
    }
    return false;
}

class PulseAudioCaptureDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the PulseAudio server of scripts/test";
    }
    PulseAudioCapture capture;
};

TEST_F(PulseAudioCaptureDesktopTest, CaptureDeliversThirtyTwoThousandBytesASecond) {
    ASSERT_TRUE(capture.isAuthorized());
    const auto device = capture.defaultDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->id, "vmic");
    EXPECT_FALSE(device->name.empty());
    // A first capture wakes the server up; the measured one follows.
    Collector warmup;
    capture.start(*device, warmup.handler()).stream->stop();

    // Bytes against arrival time, from the first chunk on: the stream's rate, whatever the
    // start-up latency of the server.
    std::mutex mutex;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::size_t>> arrivals;
    std::size_t total = 0;
    auto started = capture.start(*device, [&](std::string chunk) {
        std::lock_guard lock(mutex);
        total += chunk.size();
        arrivals.emplace_back(std::chrono::steady_clock::now(), total);
    });
    ASSERT_TRUE(started.stream) << started.error;
    std::this_thread::sleep_for(1500ms);
    started.stream->stop();
    std::lock_guard lock(mutex);
    ASSERT_GT(arrivals.size(), 10u);
    const auto& [firstAt, firstBytes] = arrivals.front();
    const auto& [lastAt, lastBytes] = arrivals.back();
    const double seconds = std::chrono::duration<double>(lastAt - firstAt).count();
    ASSERT_GT(seconds, 1.0);
    EXPECT_NEAR((lastBytes - firstBytes) / seconds, 32000.0, 1600.0);
    EXPECT_EQ(total % 2, 0u);
}

TEST_F(PulseAudioCaptureDesktopTest, SpokenFixtureArrivesWithItsLevel) {
    const std::string wav = ::testing::TempDir() + "/quillon-spoken.wav";
    ASSERT_EQ(run({"espeak-ng", "-v", "zh", "-a", "150", "-w", wav, "你好，今天天气很好"}), 0);
    std::string speech;
    std::uint32_t rate = 0;
    ASSERT_TRUE(readWav(wav, speech, rate));
    ASSERT_GT(rate, 0u);

    const auto device = capture.defaultDevice();
    ASSERT_TRUE(device);
    Collector collected;
    auto started = capture.start(*device, collected.handler());
    ASSERT_TRUE(started.stream) << started.error;
    ASSERT_EQ(run({"paplay", "--device=vsink", wav}), 0);
    std::this_thread::sleep_for(300ms);  // the last fragments
    started.stream->stop();

    const std::string heard = collected.take();
    const double expected = energy(speech, rate);
    ASSERT_GT(expected, 0.0);
    EXPECT_NEAR(energy(heard, 16000.0) / expected, 1.0, 0.25);
    // The meter shows speech, not silence.
    float loudest = 0.0F;
    for (std::size_t i = 0; i + 640 <= heard.size(); i += 640)
        loudest = std::max(loudest, PCMStreamRecorderCore::rmsLevel(std::string_view(heard).substr(i, 640)));
    EXPECT_GT(loudest, 0.2F);
}

TEST_F(PulseAudioCaptureDesktopTest, UnreachableServerIsNotAuthorised) {
    const std::string saved = std::getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", "unix:/nonexistent/quillon-pulse.sock", 1);
    PulseAudioCapture absent(500ms);
    EXPECT_FALSE(absent.isAuthorized());
    EXPECT_FALSE(absent.defaultDevice());
    const auto started = absent.start({"vmic", "vmic"}, [](std::string) {});
    EXPECT_FALSE(started.stream);
    EXPECT_FALSE(started.error.empty());
    setenv("PULSE_SERVER", saved.c_str(), 1);
}

}  // namespace
}  // namespace quillon::testing
