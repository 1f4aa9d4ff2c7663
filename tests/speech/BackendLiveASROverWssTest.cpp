// The backend recogniser over the real WebSocket client, TLS on loopback, against the backend
// double: what actually goes over the wire (upgrade headers, start message, audio frames,
// keepalives) and that a certificate the client must not trust ends the connection at once.
// The recogniser's own time stays virtual; only the network is real.
#include <gtest/gtest.h>

#include "SpeechTestFixture.h"
#include "TestAuthorityFile.h"
#include "base/Json.h"
#include "platform/linux/BeastWebSocketTransport.h"
#include "support/FakeBackend.h"
#include "support/FakeWebSocketEndpoint.h"
#include "support/TestCertificates.h"
#include "support/UnsendableHeaders.h"

namespace quillon::testing {
namespace {

using platform::WebSocketMessage;
using platform::linux_impl::BeastWebSocketTransport;
using test::FakeBackend;
using test::FakeWebSocketEndpoint;

constexpr const char* kBackendHost = "backend.quillon.test";  // the host of the fixture's request rule

std::size_t countOfType(const std::vector<WebSocketMessage>& messages, const std::string& type) {
    std::size_t n = 0;
    for (const auto& m : messages)
        if (m.kind == WebSocketMessage::Kind::text && Json::parse(m.data)["type"] == type) ++n;
    return n;
}

class BackendLiveASROverWssTest : public SpeechFixture {
protected:
    // A double serving a certificate for `certificateHost`, reached over the real client.
    void serveFrom(const std::string& certificateHost, std::string caFile = authorityFile()) {
        backend = std::make_unique<FakeBackend>(certificateHost);
        endpoint = std::make_unique<FakeWebSocketEndpoint>(
            *backend, [](const WebSocketMessage& m) { return cooperativeServer(m, "你好世界"); });
        wss = std::make_shared<BeastWebSocketTransport>(
            BeastWebSocketTransport::Options{std::move(caFile), "127.0.0.1", std::to_string(backend->port())});
        services->transport = wss;
    }
    void TearDown() override {
        SpeechFixture::TearDown();
        // The double goes first: its connections end, and with them the client's.
        endpoint.reset();
        backend.reset();
    }

    // Hands the microphone one chunk per size, each of its own byte value; returns what it heard.
    std::string speakDistinct(const std::vector<std::size_t>& chunkSizes) {
        std::string heard;
        char fill = 1;
        for (auto n : chunkSizes) {
            capture->deliver(pcm(n, fill));
            heard += pcm(n, fill++);
        }
        capture->drain();
        EXPECT_TRUE(eventually([&] { return levelCount->load() >= levelsBefore + chunkSizes.size(); }));
        levelsBefore += chunkSizes.size();
        return heard;
    }

    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<FakeWebSocketEndpoint> endpoint;
    std::shared_ptr<BeastWebSocketTransport> wss;
};

TEST_F(BackendLiveASROverWssTest, RecordingStreamsTheStartMessageAudioFramesAndEnd) {
    serveFrom(kBackendHost);
    setToken("tok-123");
    auto engine = makeEngine(ASRHotwordProjection{"memory-v2-abc", {"a", "b"}, {"阿里云", "Quillon"}, {"pack.law"}});
    countLevels(engine);
    ASSERT_FALSE(startRecording(engine));

    // The upgrade request carries the bearer token, the path and the backend's name.
    ASSERT_TRUE(backend->waitForRequests(1));
    const auto upgrade = backend->requests().at(0);
    EXPECT_EQ(upgrade.method, "GET");
    EXPECT_EQ(upgrade.target, "/api/asr/stream");
    EXPECT_EQ(upgrade.header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(upgrade.header("Host"), kBackendHost);
    EXPECT_EQ(upgrade.sni, kBackendHost);

    ASSERT_TRUE(endpoint->waitFor([](const auto& m) { return !m.empty(); }));
    const auto first = endpoint->messages().at(0);
    ASSERT_EQ(first.kind, WebSocketMessage::Kind::text);
    const Json start = Json::parse(first.data);
    const auto requestID = Uuid::parse(start.at("request_id").get<std::string>());
    ASSERT_TRUE(requestID);
    EXPECT_EQ(start, expectedStartMessage(requestID->text(), {"阿里云", "Quillon"}, {"pack.law"}));

    // Captured audio arrives whole and in order, cut into frames of at least 320 bytes.
    ASSERT_TRUE(eventually([&] { return logged("Backend ASR session_started"); }));
    const std::string heard = speakDistinct({100, 250, 640, 640, 330, 200});
    const LiveASRResult result = stopNow(engine);
    EXPECT_EQ(result.text(), "你好世界");
    EXPECT_FALSE(engine->failureCode());

    ASSERT_TRUE(endpoint->waitFor([](const auto& m) { return countOfType(m, "end") == 1; }));
    const auto frames = endpoint->binaries();
    std::string arrived;
    std::vector<std::size_t> sizes;
    for (const auto& f : frames) {
        sizes.push_back(f.size());
        arrived += f;
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{350, 640, 640, 330, 320}));
    EXPECT_EQ(arrived, heard + std::string(120, '\0')) << "the last frame is padded with zeros";
    // Nothing but audio between the start and the end message.
    const auto messages = endpoint->messages();
    EXPECT_EQ(messages.size(), frames.size() + 2);
    EXPECT_EQ(Json::parse(messages.back().data), (Json{{"type", "end"}, {"request_id", requestID->text()}}));
}

TEST_F(BackendLiveASROverWssTest, IdleConnectionSendsKeepalivesWithRisingSequenceNumbers) {
    serveFrom(kBackendHost);
    auto engine = makeEngine();
    ASSERT_FALSE(engine->connect());
    ASSERT_TRUE(eventually([&] { return engine->hasKeepaliveTimer(); })) << "session_started was not handled";
    const std::string requestID = Json::parse(endpoint->texts().at(0))["request_id"];

    for (std::int64_t sequence = 1; sequence <= 3; ++sequence) {
        timing->advance(15s);
        ASSERT_TRUE(endpoint->waitFor(
            [&](const auto& m) { return static_cast<std::int64_t>(countOfType(m, "keepalive")) == sequence; }));
        // The acknowledgement renewed the connection's health at this very moment: only then is
        // the session still reusable a full health period from now.
        ASSERT_TRUE(eventually([&] { return engine->isReusableWarmSession(timing->now() + 45s); }))
            << "keepalive_ack " << sequence << " was not taken";
    }
    const auto texts = endpoint->texts();
    ASSERT_EQ(texts.size(), 4u);
    for (std::int64_t sequence = 1; sequence <= 3; ++sequence)
        EXPECT_EQ(Json::parse(texts.at(sequence)),
                  (Json{{"type", "keepalive"}, {"request_id", requestID}, {"sequence", sequence}}));
    EXPECT_FALSE(engine->failureCode());
    EXPECT_TRUE(engine->isWarmSessionHealthy());

    engine->closeIdleSession();
    ASSERT_TRUE(endpoint->waitForClose());
    EXPECT_EQ(endpoint->closeCode(), 1000);
}

TEST_F(BackendLiveASROverWssTest, UntrustedCertificateEndsTheConnectionBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        std::string certificateHost;
        bool trustTestAuthority;
    };
    const Case cases[] = {
        {"a certificate of the trusted authority for another host", "other.quillon.test", true},
        {"the right host from an authority the client does not trust", kBackendHost, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveFrom(c.certificateHost, c.trustTestAuthority ? authorityFile() : std::string());

        // The client itself names the certificate as the reason.
        auto task = wss->makeTask({std::string("wss://") + kBackendHost + "/api/asr/stream", {}, 5s});
        std::promise<platform::WebSocketReceiveResult> received;
        task->receive([&](platform::WebSocketReceiveResult r) { received.set_value(std::move(r)); });
        task->resume();
        const auto refusal = received.get_future().get();
        EXPECT_FALSE(refusal.message);
        EXPECT_NE(refusal.error.find("certificate verify failed"), std::string::npos) << refusal.error;

        // The recogniser records the failure, ends the connection and sent nothing.
        auto engine = makeEngine();
        ASSERT_FALSE(engine->connect());
        ASSERT_TRUE(eventually([&] { return engine->isTerminal(); }));
        EXPECT_EQ(engine->failureCode(), "BACKEND_CONNECTION_CLOSED");
        EXPECT_FALSE(engine->isWarmSessionHealthy());
        engine->waitForQueuedSends();
        EXPECT_TRUE(backend->requests().empty()) << "no request after a refused handshake";
        EXPECT_TRUE(endpoint->messages().empty());
        EXPECT_EQ(endpoint->connections(), 0u);
    }
}

TEST_F(BackendLiveASROverWssTest, UpgradeHeaderWithALineBreakOrNulIsNeverSent) {
    serveFrom(kBackendHost);
    for (const auto& c : test::unsendableHeaders()) {
        SCOPED_TRACE(c.what);
        auto task = wss->makeTask({std::string("wss://") + kBackendHost + "/api/asr/stream", {{c.name, c.value}}, 5s});
        auto received = std::make_shared<std::promise<platform::WebSocketReceiveResult>>();
        task->receive([received](platform::WebSocketReceiveResult r) { received->set_value(std::move(r)); });
        task->resume();
        auto refusal = received->get_future();
        if (refusal.wait_for(5s) != std::future_status::ready) {
            task->cancel(1000, "");  // the upgrade went out and the connection stayed open
            ADD_FAILURE() << "the task was not refused";
            continue;
        }
        const auto result = refusal.get();
        EXPECT_FALSE(result.message);
        EXPECT_FALSE(result.error.empty());
    }
    EXPECT_TRUE(backend->requests().empty()) << "no upgrade request went out";
    EXPECT_EQ(endpoint->connections(), 0u);
}

}  // namespace
}  // namespace quillon::testing
