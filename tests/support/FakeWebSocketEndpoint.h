#pragma once
// The WebSocket side of FakeBackend: takes over every upgrade request the double receives,
// records what the client sends (text and binary messages, in order, and the close code it
// closes with) and answers through a scripted responder. The server only speaks in reply to a
// client message, so one thread per connection does all of its reading and writing.
// No Boost types here: Beast stays in FakeWebSocketEndpoint.cpp.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "platform/WebSocketTask.h"
#include "support/FakeBackend.h"

namespace quillon::test {

class FakeWebSocketEndpoint {
public:
    // The text frames the server sends back after the client's message, in order (none: silence).
    using Responder = std::function<std::vector<std::string>(const platform::WebSocketMessage& fromClient)>;

    // Installs itself as `backend`'s upgrade hook; keep it while the backend serves.
    explicit FakeWebSocketEndpoint(FakeBackend& backend, Responder responder = {});
    ~FakeWebSocketEndpoint();
    FakeWebSocketEndpoint(const FakeWebSocketEndpoint&) = delete;
    FakeWebSocketEndpoint& operator=(const FakeWebSocketEndpoint&) = delete;

    // Runs on the connection's thread: it must be safe to call from there.
    void setResponder(Responder responder);

    // Every message clients sent over every connection, in arrival order.
    std::vector<platform::WebSocketMessage> messages() const;
    std::vector<std::string> texts() const;
    std::vector<std::string> binaries() const;
    // Connections whose upgrade was accepted.
    std::size_t connections() const;
    // The close code of the client's close frame on the last connection that got one.
    std::optional<int> closeCode() const;

    // Waits (real time) until `done` holds for the recorded messages; false on time-out.
    bool waitFor(const std::function<bool(const std::vector<platform::WebSocketMessage>&)>& done,
                 Millis timeout = Millis{5000}) const;
    // Waits until the client closed a connection with a close frame.
    bool waitForClose(Millis timeout = Millis{5000}) const;

    struct State;

private:
    std::shared_ptr<State> state_;  // shared with the connection threads
};

}  // namespace quillon::test
