// The Volcengine and Orvane recognisers over the real WebSocket client, TLS on loopback,
// against scripted doubles of both services: the frames and messages that go over the wire,
// the texts that come back and every failure the one-shot recogniser records.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "SpeechTestFixture.h"
#include "TestAuthorityFile.h"
#include "base/EndingThreads.h"
#include "base/Json.h"
#include "platform/linux/BeastWebSocketTransport.h"
#include "speech/LiveASR.h"
#include "speech/LiveVolcASR.h"
#include "speech/OrvaneMessages.h"
#include "speech/RecogniserEndpoint.h"
#include "speech/VolcASR.h"
#include "speech/VolcProtocol.h"
#include "support/FakeBackend.h"
#include "support/ScriptedWebSocketEndpoint.h"

namespace quillon::testing {
namespace {

using platform::WebSocketMessage;
using platform::linux_impl::BeastWebSocketTransport;
using test::FakeBackend;
using test::ScriptedWebSocketEndpoint;
using test::ServerAction;

// Runs the one-shot and live recognisers against a scripted double that serves both services on
// loopback. Each test hands serve a responder, which turns every message the double receives into
// the actions it answers with; the engine is then built from the ports serve filled in, so serve
// has to come first. The live tests feed the simulated microphone through speak, which counts
// level callbacks and therefore needs countLevels beforehand. The checks compare what the double
// recorded, upgrades and messages per connection, with what the engine returned.
constexpr const char* kHost = "speech.quillon.test";
const std::string kVolcEndpoint = std::string("wss://") + kHost + "/api/v3/sauc/bigmodel";
const std::string kOrvaneEndpoint = std::string("wss://") + kHost + "/ws/v1/asr";

// Most significant byte first: 320 becomes 00 00 01 40. The braces build the string from a list of
// four characters, so zero bytes are kept as data.
std::string be32(std::uint32_t v) {
    return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

// A Volcengine result frame (flags: 0x2 last).
std::string resultFrame(const std::string& text, bool last) {
    // Four header bytes, the payload's length in four bytes, then the JSON. The length counts
    // bytes, not characters, so Chinese text takes three per character here.
    const std::string payload = Json{{"result", {{"text", text}}}}.dump();
    return std::string{0x11, char(last ? 0x92 : 0x90), 0x10, 0x00} + be32(std::uint32_t(payload.size())) + payload;
}

// Unlike a result frame, this one has the error code between the header and the length, and the
// message is bare text instead of JSON. Code 45000001 goes out as 02 AE A5 41.
std::string errorFrame(std::uint32_t code, const std::string& message) {
    return std::string{0x11, char(0xF0), 0x10, 0x00} + be32(code) + be32(std::uint32_t(message.size())) + message;
}

// Returns -1 for text messages and for binaries too short to have a second byte. The cast to an
// unsigned byte keeps 0xFF from turning into that same -1 where char is signed.
int byte1(const WebSocketMessage& m) {
    return m.kind == WebSocketMessage::Kind::binary && m.data.size() >= 2 ? static_cast<std::uint8_t>(m.data[1]) : -1;
}

std::vector<std::string> binariesOf(const std::vector<WebSocketMessage>& messages) {
    std::vector<std::string> out;
    // Arrival order is kept, so a comparison with an expected list also proves the order on the
    // wire.
    for (const auto& m : messages)
        if (m.kind == WebSocketMessage::Kind::binary) out.push_back(m.data);
    return out;
}

// Distinct bytes per chunk, so order and completeness show.
std::string chunkOf(std::size_t bytes, int index) {
    // The + 1 makes chunk 0 consist of 0x01 bytes, so no recorded chunk can be mistaken for zeros.
    return std::string(bytes, static_cast<char>(index + 1));
}

class AlternateRecognisersOverWssTest : public ::testing::Test {
protected:
    // Replaces the double and the transport, so a test may call it once per case. Engines created
    // afterwards take the new transport from ports; the microphone stays the same one throughout.
    void serve(ScriptedWebSocketEndpoint::Responder responder, const std::string& certificateHost = kHost) {
        backend = std::make_unique<FakeBackend>(certificateHost);
        endpoint = std::make_unique<ScriptedWebSocketEndpoint>(*backend, std::move(responder));
        ports.transport = std::make_shared<BeastWebSocketTransport>(
            BeastWebSocketTransport::Options{authorityFile(), "127.0.0.1", std::to_string(backend->port())});
        ports.capture = capture;
        // Kept as a weak pointer on purpose: a strong one would hold the transport alive and the
        // expiry check in TearDown could not succeed.
        served.push_back(ports.transport);
    }
    void TearDown() override {
        // The endpoint was built on a reference to the backend, so it goes first.
        endpoint.reset();
        backend.reset();
        // An engine let go by one of its own steps ends on that queue's thread, which joins
        // the transport's network thread. The test lasts until that is done, or the join could
        // still run while the process exits. The queue hands its thread over before the engine
        // lets its transport go (the queues are an engine's last members), so once every
        // transport is gone, joining the handed-over threads waits for the rest.
        ports.transport.reset();
        for (const auto& transport : served)
            EXPECT_TRUE(eventually([&] { return transport.expired(); })) << "an engine outlived its test";
        EndingThreads::joinAll();
    }
    // Hands the microphone `chunk` and waits until the engine took it (its level arrived).
    void speak(const std::string& chunk) {
        // Read before the chunk is delivered; a level that arrived between delivery and a later
        // reading would be missed and the wait would time out.
        const int before = levels.load();
        capture->deliver(chunk);
        capture->drain();
        // A failed assertion here leaves only this helper, and the calling test runs on.
        ASSERT_TRUE(eventually([&] { return levels.load() > before; }));
    }
    template <typename Engine>
    void countLevels(Engine& engine) {
        // The callback captures the fixture, so the engine must not report levels after the test
        // object is gone.
        engine->setOnLevel([this](const Uuid&, float) { ++levels; });
    }

    std::shared_ptr<SimAudioCapture> capture = std::make_shared<SimAudioCapture>();
    RecogniserPorts ports;
    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<ScriptedWebSocketEndpoint> endpoint;
    std::vector<std::weak_ptr<platform::WebSocketTransport>> served;
    // Atomic because the engine's callback raises it while the test thread polls it. It is not
    // reset, which is why speak compares with an earlier value.
    std::atomic<int> levels{0};
};

// A Volcengine double: results while audio arrives, the last one at the last-audio frame.
std::vector<ServerAction> volcService(const WebSocketMessage& m, const std::string& finalText) {
    // One interim result per audio frame. The configuration frame matches neither value and gets
    // no answer, so five audio frames and the closing one give exactly six texts.
    if (byte1(m) == 0x20) return {ServerAction::binary(resultFrame("部分", false))};
    if (byte1(m) == 0x22) return {ServerAction::binary(resultFrame(finalText, true))};
    return {};
}

TEST_F(AlternateRecognisersOverWssTest, OneShotRecognitionOutcomes) {
    // 12802 bytes make two full frames of 6400 and a last one of 2, which covers the short
    // remainder. The same number appears in the expected timeout message.
    const std::size_t pcmBytes = 6401 * 2;
    const struct {
        const char* name;
        std::string endpoint;
        ScriptedWebSocketEndpoint::Responder responder;
        std::string certificateHost;
        Millis timeout;
        std::string text;
        std::optional<std::string> failure;  // exact; a prefix when ending in "…", a part when starting with it
        bool connects;
    } cases[] = {
        {"success", kVolcEndpoint, [](const auto& m, std::size_t) { return volcService(m, "你好世界"); }, kHost,
         Millis{10000}, "你好世界", std::nullopt, true},
        {"server error after a result", kVolcEndpoint,
         [](const WebSocketMessage& m, std::size_t) {
             // Only the last frame is answered, with a text and then an error, to show that the
             // text already received is still returned while the failure is recorded beside it.
             if (byte1(m) != 0x22) return std::vector<ServerAction>{};
             return std::vector<ServerAction>{ServerAction::binary(resultFrame("部分", false)),
                                              ServerAction::binary(errorFrame(45000001, "invalid audio"))};
         },
         kHost, Millis{10000}, "部分", "服务端错误码 45000001: invalid audio", true},
        {"abnormal close", kVolcEndpoint,
         [](const WebSocketMessage&, std::size_t) {
             // The close answers the very first message, so no text can have arrived and the
             // result stays empty.
             return std::vector<ServerAction>{ServerAction::close(4001, "bye")};
         },
         kHost, Millis{10000}, "", "WebSocket 关闭 code=4001 reason=bye", true},
        {"no answer", kVolcEndpoint, {}, kHost, Millis{1000}, "", "等待结果超时(1s), pcmBytes=12802", true},
        {"endpoint that is not a URL",
         "not a url",
         {},
         kHost,
         Millis{10000},
         "",
         "备用 endpoint 无效: not a url",
         false},
        {"plain ws to another host",
         std::string("ws://") + kHost + "/x",
         {},
         kHost,
         Millis{10000},
         "",
         std::string("备用 endpoint 无效: ws://") + kHost + "/x",
         false},
        // Reported by the failed receive or the close, whichever the transport hands over first.
        {"certificate for another host",
         kVolcEndpoint,
         {},
         "other.quillon.test",
         Millis{10000},
         "",
         "…certificate verify failed",
         false},
    };
    std::string pcm;
    // 251 does not divide 6400, so the frames start at different values: 0, then 125, then 250.
    // Swapped or repeated frames would therefore differ from the expected ones.
    for (std::size_t i = 0; i < pcmBytes; ++i) pcm.push_back(static_cast<char>(i % 251));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.responder, c.certificateHost);
        auto volc =
            VolcASR::create(volc::Settings{"volc-key", "volc.bigasr.sauc.duration", c.endpoint, "en-US"}, ports);
        // The text and the failure are checked apart, because recognize reports trouble only
        // through failure() and may return a text all the same.
        EXPECT_EQ(volc->recognize(pcm, c.timeout), c.text);
        const auto failure = volc->failure();
        if (c.failure && c.failure->ends_with("…")) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->rfind(c.failure->substr(0, c.failure->size() - 3), 0), 0u) << *failure;
        } else if (c.failure && c.failure->starts_with("…")) {
            ASSERT_TRUE(failure);
            // The ellipsis takes three bytes in UTF-8, so substr(3) leaves "certificate verify
            // failed", which may stand anywhere in the message.
            EXPECT_NE(failure->find(c.failure->substr(3)), std::string::npos) << *failure;
            EXPECT_EQ(failure->find("volc-key"), std::string::npos);
        } else {
            // Compares two optionals: in the success case both must be empty, so an unexpected
            // failure is caught here too.
            EXPECT_EQ(failure, c.failure);
        }
        // A rejected URL and a refused certificate both leave the count at zero, since neither
        // gets as far as a WebSocket connection.
        EXPECT_EQ(endpoint->connections(), c.connects ? 1u : 0u);
        if (std::string(c.name) != "success") continue;

        // The upgrade carries the key, the resource and a connection identifier, to the right host.
        const auto upgrade = backend->requests().at(0);
        EXPECT_EQ(upgrade.target, "/api/v3/sauc/bigmodel");
        EXPECT_EQ(upgrade.sni, kHost);
        EXPECT_EQ(upgrade.header("X-Api-Key"), "volc-key");
        EXPECT_EQ(upgrade.header("X-Api-Resource-Id"), "volc.bigasr.sauc.duration");
        // The identifier differs from run to run, so the test can only ask that it parses as a
        // UUID; an absent header is turned into an empty string and fails the same check.
        EXPECT_TRUE(Uuid::parse(upgrade.header("X-Api-Connect-Id").value_or("")));
        // The configuration frame, then the recording in 6400-byte frames.
        std::vector<std::string> expected{volc::configurationFrame("en-US")};
        // The expected frames come from the production helpers, so this comparison proves order
        // and completeness on the wire, not the encoding itself.
        for (auto& f : volc::audioFrames(pcm)) expected.push_back(f);
        EXPECT_EQ(binariesOf(endpoint->messages(0)), expected);
    }
}

TEST_F(AlternateRecognisersOverWssTest, LiveVolcengineSendsHeldBackAudioFirstAndReturnsTheLastTextUntrimmed) {
    serve([](const WebSocketMessage& m, std::size_t) { return volcService(m, "  你好世界 "); });
    ASRConfig cfg;
    cfg.backupKey = "volc-key";
    cfg.backupEndpoint = kVolcEndpoint;
    auto engine = LiveVolcASR::create(cfg, Uuid::random(), ports);
    countLevels(engine);
    std::vector<std::string> partials;
    std::mutex partialsMutex;
    engine->setOnPartial([&](const std::string& text) {
        std::lock_guard lock(partialsMutex);
        partials.push_back(text);
    });

    // Must come before start. While the upgrade is held the connection cannot become ready, and
    // the engine has to keep the first three chunks itself.
    endpoint->holdUpgrades();
    // start returns an error or nothing, so false means success, even though the connection is not
    // up yet.
    ASSERT_FALSE(engine->start());
    for (int i = 0; i < 3; ++i) speak(chunkOf(320 + i, i));  // before the connection is ready
    endpoint->releaseUpgrades();
    // Four messages are the configuration frame and the three chunks held back. Waiting for them
    // puts the next two chunks after the backlog.
    ASSERT_TRUE(endpoint->waitFor(0, [](const auto& m) { return m.size() == 4; }));
    for (int i = 3; i < 5; ++i) speak(chunkOf(320 + i, i));
    ASSERT_TRUE(endpoint->waitFor(0, [](const auto& m) { return m.size() == 6; }));

    const LiveASRResult result = engine->stop();
    EXPECT_EQ(result.text(), "  你好世界 ");
    EXPECT_EQ(result.role(), LiveASRAttemptRole::primary);
    EXPECT_EQ(result.attemptID(), engine->attemptID());
    // Counts audio chunks only; the configuration and end-of-audio frames are not included.
    EXPECT_EQ(engine->sentChunks(), 5);

    std::vector<std::string> expected{volc::configurationFrame(std::nullopt)};
    // Each chunk travels as a frame of its own, with lengths of 320 to 324 bytes, so merged or
    // split chunks would show.
    for (int i = 0; i < 5; ++i) expected.push_back(volc::audioFrame(chunkOf(320 + i, i), false));
    expected.push_back(volc::endOfAudioFrame());
    EXPECT_EQ(binariesOf(endpoint->messages(0)), expected);
    // The last text may reach onPartial just after stop took it.
    EXPECT_TRUE(eventually([&] {
        // Six texts are one per audio chunk plus the final one.
        std::lock_guard lock(partialsMutex);
        return partials.size() == 6 && partials.back() == "  你好世界 ";
    }));
    std::lock_guard lock(partialsMutex);
    EXPECT_EQ(partials.front(), "部分");
}

TEST_F(AlternateRecognisersOverWssTest, LiveVolcengineStartRefusesMissingKeyAndPlainWebSocket) {
    serve({});
    ASRConfig cfg;
    // A key that names a keychain entry which cannot be found counts as a missing key.
    cfg.backupKey = "keychain:quillon.test.absent";
    EXPECT_EQ(LiveVolcASR::create(cfg, Uuid::random(), ports)->start(),
              (SpeechError{"quillon", 4, "未配置火山 X-Api-Key"}));
    cfg.backupKey = "volc-key";
    cfg.backupEndpoint = std::string("ws://") + kHost + "/api";
    EXPECT_EQ(LiveVolcASR::create(cfg, Uuid::random(), ports)->start(), badEndpointError());
    // Both refusals happen before anything starts: the microphone stays off and no upgrade request
    // reaches the double.
    EXPECT_EQ(capture->startCount(), 0);
    EXPECT_TRUE(backend->requests().empty());
}

// An Orvane double: ready at the start message, a final segment per audio message unless told
// otherwise; binary messages are the Volcengine backup's.
std::vector<ServerAction> ready() {
    return {ServerAction::text(R"({"code":10000})")};
}
// Status 3 carries a finished segment and status 2 an interim text that the next finished one
// replaces: "第二" followed by "第二段" leaves just "第二段".
std::vector<ServerAction> result(int resStat, const std::string& text) {
    return {ServerAction::text(Json{{"res_stat", resStat}, {"data", {{"results", {{{"text", text}}}}}}}.dump())};
}
// The tests use 0 for the start message, 1 for audio and 2 for the end. Binary messages and texts
// without the field give -1, so the backup's frames are not mistaken for Orvane messages.
int recStatus(const WebSocketMessage& m) {
    if (m.kind != WebSocketMessage::Kind::text) return -1;
    return Json::parse(m.data).value("rec_status", -1);
}
std::size_t audioCount(const std::vector<WebSocketMessage>& messages) {
    std::size_t n = 0;
    // The comparison adds 1 when true and 0 otherwise.
    for (const auto& m : messages) n += recStatus(m) == 1;
    return n;
}

ASRConfig orvaneConfig() {
    ASRConfig cfg;
    cfg.endpoint = kOrvaneEndpoint;
    cfg.appId = "app-1";
    cfg.appKey = "orvane-secret";
    cfg.backupKey = "volc-key";
    cfg.backupEndpoint = kVolcEndpoint;
    return cfg;
}

TEST_F(AlternateRecognisersOverWssTest, LiveRecogniserReconnectsMidRecordingAndKeepsTheTextSoFar) {
    // Shared with the responder, which keeps its own reference and so does not depend on this
    // local variable.
    auto firstAudio = std::make_shared<std::atomic<int>>(0);
    serve([firstAudio](const WebSocketMessage& m, std::size_t connection) -> std::vector<ServerAction> {
        switch (recStatus(m)) {
            case 0: return ready();
            case 1:
                if (connection > 0) return result(2, "第二");
                // The first connection recognises one segment, then breaks.
                if ((*firstAudio)++ == 0) return result(3, "第一段");
                return {ServerAction::drop()};
            case 2: {
                // The last segment comes before the message with status 4 that ends the session,
                // so stop has to collect both segments.
                auto out = result(3, "第二段");
                out.push_back(ServerAction::text(R"({"res_stat":4})"));
                return out;
            }
            default: return {};
        }
    });
    auto engine = LiveASR::create(orvaneConfig(), Uuid::random(), ports);
    countLevels(engine);
    std::atomic<bool> sawFirstSegment{false};
    engine->setOnPartial([&](const std::string& text) {
        if (text == "第一段") sawFirstSegment = true;
    });
    ASSERT_FALSE(engine->start());
    ASSERT_TRUE(endpoint->waitFor(0, [](const auto& m) { return !m.empty(); }));
    ASSERT_TRUE(eventually([&] { return engine->reconnectsLeft() == 2; }));

    speak(chunkOf(640, 0));
    // The first segment must have reached the engine before the next chunk breaks the connection;
    // otherwise there would be no text to keep.
    ASSERT_TRUE(eventually([&] { return sawFirstSegment.load(); }));
    speak(chunkOf(640, 1));  // the connection breaks on this one
    ASSERT_TRUE(endpoint->waitFor(1, [](const auto& m) { return !m.empty(); }));
    // The break used up one of the two reconnects seen above.
    EXPECT_EQ(engine->reconnectsLeft(), 1);
    ASSERT_TRUE(eventually([&] { return !engine->failure(); }));  // the new session is ready
    speak(chunkOf(640, 2));
    // Makes sure the chunk went out on the second connection before stop ends the recording.
    ASSERT_TRUE(endpoint->waitFor(1, [](const auto& m) { return audioCount(m) >= 1; }));

    const LiveASRResult result = engine->stop();
    EXPECT_EQ(result.text(), "第一段第二段");
    EXPECT_EQ(result.role(), LiveASRAttemptRole::primary);
    EXPECT_EQ(result.attemptID(), engine->attemptID());

    // Each connection was signed on its own and opened with the start message.
    const auto upgrades = backend->requests();
    ASSERT_EQ(upgrades.size(), 2u);
    for (const auto& upgrade : upgrades) {
        EXPECT_EQ(upgrade.target, "/ws/v1/asr");
        EXPECT_EQ(upgrade.header("X-APP-ID"), "app-1");
        EXPECT_EQ(upgrade.header("Content-Type"), "application/json");
        // rfind with position 0 tests for a prefix. Only the fixed beginning is compared, and the
        // next check makes sure that the secret itself is not sent.
        EXPECT_EQ(upgrade.header("Authorization").value_or("").rfind("orvane-cloud-auth-v1/app-1/QG/", 0), 0u);
        EXPECT_EQ(upgrade.header("Authorization").value_or("").find("orvane-secret"), std::string::npos);
    }
    for (std::size_t connection = 0; connection < 2; ++connection)
        EXPECT_EQ(recStatus(endpoint->messages(connection).at(0)), 0);
    const auto second = endpoint->messages(1);
    // Message 0 is the start message and message 1 the first audio. It holds chunk 2, so chunk 1,
    // on which the first connection broke, is not sent again.
    EXPECT_EQ(Json::parse(second.at(1).data)["audio_stream"], orvane::base64(chunkOf(640, 2)));
    EXPECT_EQ(recStatus(second.back()), 2);
}

TEST_F(AlternateRecognisersOverWssTest, BackupRecognisesTheWholeRecordingWhenTheOwnTextIsEmpty) {
    serve([](const WebSocketMessage& m, std::size_t) -> std::vector<ServerAction> {
        if (m.kind == WebSocketMessage::Kind::binary) return volcService(m, " 备用结果");
        if (recStatus(m) == 0) return ready();
        // The session ends in good order but without any text, which is what makes stop turn to
        // the backup. Audio messages get no answer at all.
        if (recStatus(m) == 2) return {ServerAction::text(R"({"res_stat":4})")};
        return {};
    });
    auto engine = LiveASR::create(orvaneConfig(), Uuid::random(), ports);
    countLevels(engine);
    ASSERT_FALSE(engine->start());
    ASSERT_TRUE(endpoint->waitFor(0, [](const auto& m) { return !m.empty(); }));
    std::string spoken;
    for (int i = 0; i < 3; ++i) {
        spoken += chunkOf(3200, i);
        speak(chunkOf(3200, i));
    }
    const LiveASRResult result = engine->stop();
    EXPECT_EQ(result.text(), " 备用结果") << "the backup's text as it came";
    EXPECT_EQ(result.role(), LiveASRAttemptRole::backup);
    // The backup's attempt has an identifier of its own, so the result can be told from the
    // engine's primary attempt.
    EXPECT_NE(result.attemptID(), engine->attemptID());

    // The backup heard every byte of the recording on a connection of its own.
    ASSERT_EQ(endpoint->connections(), 2u);
    const auto backupFrames = binariesOf(endpoint->messages(1));
    ASSERT_FALSE(backupFrames.empty());
    std::string heard;
    // Skips frame 0, the configuration, and cuts 8 bytes from each other frame: four of header and
    // four of length. Joining the payloads makes the check independent of how the backup splits
    // the recording.
    for (std::size_t i = 1; i < backupFrames.size(); ++i) heard += backupFrames[i].substr(8);
    EXPECT_EQ(heard, spoken);
    EXPECT_EQ(backend->requests().at(1).header("X-Api-Key"), "volc-key");
}

}  // namespace
}  // namespace quillon::testing
