// The Beast WebSocket client without a server: what it does when it cannot connect, when the
// peer never answers, and that nothing the caller does waits for the network.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/linux/BeastWebSocketTransport.h"
#include "support/LoopbackPort.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using platform::WebSocketMessage;
using platform::WebSocketReceiveResult;
using platform::linux_impl::BeastWebSocketTransport;
using test::LoopbackPort;

// Runs a task through one fixed sequence and turns its callbacks into futures that the test thread
// can wait on. drive() sets the close handler, resumes the task, then queues one send and one
// receive; Outcome holds a promise for each of the three completions. The first test lets the
// connection fail in four ways and expects the receive, the send and the close to report it. The
// second cancels while the peer stays silent and times the calls themselves.
struct Outcome {
    std::promise<WebSocketReceiveResult> received;
    std::promise<std::optional<std::string>> sent;
    std::promise<int> closed;
};

std::shared_ptr<Outcome> drive(platform::WebSocketTask& task) {
    auto outcome = std::make_shared<Outcome>();
    // Set before resume() so that an early close still finds its handler. The callbacks share
    // ownership of outcome, so it lives as long as one of them is held. A promise takes one value:
    // a completion that ran twice would throw std::future_error.
    task.setOnClose([outcome](int code, const std::string&) { outcome->closed.set_value(code); });
    task.resume();
    task.send({WebSocketMessage::Kind::text, "{}"},
              [outcome](const std::optional<std::string>& error) { outcome->sent.set_value(error); });
    task.receive([outcome](WebSocketReceiveResult r) { outcome->received.set_value(std::move(r)); });
    return outcome;
}

TEST(BeastWebSocketTransportTest, FailuresToConnectEndEveryCompletion) {
    struct Case {
        const char* name;
        std::string url;
        bool listening;
        std::string errorStart;
    };
    const Case cases[] = {
        {"plain ws is refused", "ws://backend.quillon.test/api/asr/stream", false, "unsupported WebSocket URL"},
        {"user info is refused", "wss://u@backend.quillon.test/api/asr/stream", false, "unsupported WebSocket URL"},
        {"nobody listens", "wss://backend.quillon.test/api/asr/stream", false, "connect: "},
        {"the peer never answers", "wss://backend.quillon.test/api/asr/stream", true, "WebSocket handshake timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPort port(c.listening);
        BeastWebSocketTransport transport({{}, "127.0.0.1", port.port});
        auto task = transport.makeTask({c.url, {{"Authorization", "Bearer t"}}, 300ms});
        auto outcome = drive(*task);
        auto received = outcome->received.get_future();
        ASSERT_EQ(received.wait_for(5s), std::future_status::ready);
        const auto result = received.get();
        EXPECT_FALSE(result.message);
        // rfind(prefix, 0) == 0 tests the start only, because what follows "connect: " depends on
        // the system's error text.
        EXPECT_EQ(result.error.rfind(c.errorStart, 0), 0u) << result.error;
        EXPECT_TRUE(outcome->sent.get_future().get().has_value());
        EXPECT_EQ(outcome->closed.get_future().get(), 1006);
    }
}

TEST(BeastWebSocketTransportTest, NothingTheCallerDoesWaitsForTheNetwork) {
    LoopbackPort silent(true);
    BeastWebSocketTransport transport({{}, "127.0.0.1", silent.port});
    const auto began = std::chrono::steady_clock::now();
    auto task = transport.makeTask({"wss://backend.quillon.test/api/asr/stream", {}, 12s});
    auto outcome = drive(*task);
    task->cancel(1000, "");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 100ms);
    auto received = outcome->received.get_future();
    // The handshake limit here is 12 s, so a result within 2 s can only come from the cancel.
    ASSERT_EQ(received.wait_for(2s), std::future_status::ready) << "a cancel ends a connect at once";
    EXPECT_EQ(received.get().error, "cancelled");
    // Later calls on a closed task complete at once with the reason.
    std::promise<WebSocketReceiveResult> again;
    task->receive([&](WebSocketReceiveResult r) { again.set_value(std::move(r)); });
    EXPECT_EQ(again.get_future().get().error, "cancelled");
}

}  // namespace
}  // namespace quillon::testing
