// The Volcengine and Orvane live recognisers with the microphone, the connection and the
// owner all busy at once (real threads, real time): audio leaves in capture order whatever
// the moment the connection becomes ready or breaks, and nothing follows the end. Run under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "SpeechTestFixture.h"
#include "base/Json.h"
#include "speech/LiveASR.h"
#include "speech/LiveVolcASR.h"
#include "speech/OrvaneMessages.h"
#include "speech/VolcProtocol.h"

namespace quillon::testing {
namespace {

constexpr int kChunks = 150;

std::string indexedChunk(int i) {
    std::string chunk(64, static_cast<char>(i & 0x7F));
    chunk[0] = static_cast<char>(i >> 8);
    chunk[1] = static_cast<char>(i & 0xFF);
    return chunk;
}

class AlternateRecognisersConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ports.transport = transport;
        ports.capture = capture;
        ports.timing = SpeechTiming::system();
    }
    // The engines run on threads of their own and may let the transport go on one of them.
    void TearDown() override {
        ports.transport.reset();
        releaseTransportLast(transport);
    }
    // Feeds every chunk from another thread, racing whatever else happens. (Start first: a
    // recorder drops chunks until its start returned.)
    std::thread feeder(std::function<void(int)> afterChunk = {}) {
        return std::thread([this, afterChunk] {
            for (int i = 0; i < kChunks; ++i) {
                capture->deliver(indexedChunk(i));
                if (afterChunk) afterChunk(i);
            }
            capture->drain();
        });
    }

    std::shared_ptr<SimAudioCapture> capture = std::make_shared<SimAudioCapture>();
    std::shared_ptr<SimWebSocketTransport> transport = std::make_shared<SimWebSocketTransport>();
    RecogniserPorts ports;
};

TEST_F(AlternateRecognisersConcurrencyTest, LiveVolcengineKeepsCaptureOrderAcrossReadiness) {
    ASRConfig cfg;
    cfg.backupKey = "volc-key";
    cfg.backupEndpoint = "wss://volc.test/api";
    auto engine = LiveVolcASR::create(cfg, Uuid::random(), ports);
    std::atomic<int> levels{0};
    // The level handler may ask the engine about itself: it is not called under the engine's lock.
    engine->setOnLevel([&](const Uuid&, float) {
        (void)engine->sentChunks();
        ++levels;
    });
    ASSERT_FALSE(engine->start());
    std::thread feed = feeder();
    feed.join();
    ASSERT_TRUE(eventually([&] { return levels.load() == kChunks; })) << levels.load();

    // Stopping before the connection is ready would send nothing at all.
    auto task = transport->lastTask();
    ASSERT_TRUE(task->waitForSent(kChunks + 1));
    auto stopping = std::async(std::launch::async, [&] { return engine->stop(); });
    ASSERT_TRUE(eventually([&] {
        const auto sent = task->sentBinaries();
        return !sent.empty() && sent.back() == volc::endOfAudioFrame();
    }));
    const std::string payload = R"({"result":{"text":"好"}})";
    task->serverSend({platform::WebSocketMessage::Kind::binary,
                      std::string{0x11, char(0x92), 0x10, 0x00, 0, 0, 0, char(payload.size())} + payload});
    EXPECT_EQ(stopping.get().text(), "好");

    const auto sent = task->sentBinaries();
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(kChunks + 2));
    EXPECT_EQ(sent.front(), volc::configurationFrame(std::nullopt));
    for (int i = 0; i < kChunks; ++i) ASSERT_EQ(sent[i + 1], volc::audioFrame(indexedChunk(i), false)) << i;
    EXPECT_EQ(engine->sentChunks(), kChunks);
}

TEST_F(AlternateRecognisersConcurrencyTest, LiveRecogniserKeepsCaptureOrderThroughReconnectsAndStop) {
    transport->setResponder([](const platform::WebSocketMessage& m) -> std::vector<std::string> {
        const int status = Json::parse(m.data).value("rec_status", -1);
        if (status == 0) return {R"({"code":10000})"};
        if (status == 1) return {R"({"res_stat":2,"data":{"results":[{"text":"听到了"}]}})"};
        if (status == 2) return {R"({"res_stat":3,"data":{"results":[{"text":"听到了"}]}})", R"({"res_stat":4})"};
        return {};
    });
    ASRConfig cfg;
    cfg.endpoint = "wss://asr.orvane.test/ws";
    cfg.appKey = "secret";
    auto engine = LiveASR::create(cfg, Uuid::random(), ports);
    std::atomic<int> partials{0};
    engine->setOnPartial([&](const std::string&) { ++partials; });
    // The connection breaks twice while audio flows.
    ASSERT_FALSE(engine->start());
    std::thread feed = feeder([this](int i) {
        if (i == kChunks / 3 || i == 2 * kChunks / 3) transport->lastTask()->serverFail("connection reset");
    });
    feed.join();
    const LiveASRResult result = engine->stop();
    EXPECT_EQ(result.role(), LiveASRAttemptRole::primary);
    EXPECT_FALSE(result.text().empty());

    // On every connection the audio went out in capture order.
    for (const auto& task : transport->tasks()) {
        int last = -1;
        for (const auto& text : task->sentTexts()) {
            const Json m = Json::parse(text);
            if (m.value("rec_status", -1) != 1) continue;
            const std::string b64 = m["audio_stream"];
            int index = -1;
            for (int i = 0; i < kChunks && index < 0; ++i)
                if (orvane::base64(indexedChunk(i)) == b64) index = i;
            ASSERT_GT(index, last);
            last = index;
        }
    }
}

}  // namespace
}  // namespace quillon::testing
