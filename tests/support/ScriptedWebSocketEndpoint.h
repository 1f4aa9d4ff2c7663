#pragma once
// A WebSocket side for FakeBackend whose replies are scripted per connection: text and binary
// frames, a close frame with a code and reason, or a dropped connection. It records what the
// client sends on each connection. No Boost types here: Beast stays in the .cpp.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "platform/WebSocketTask.h"
#include "support/FakeBackend.h"

namespace quillon::test {

struct ServerAction {
    enum class Kind { text, binary, close, drop };
    Kind kind = Kind::text;
    std::string data;  // the frame, or the close reason
    int closeCode = 1000;

    static ServerAction text(std::string t) { return {Kind::text, std::move(t), 0}; }
    static ServerAction binary(std::string b) { return {Kind::binary, std::move(b), 0}; }
    static ServerAction close(int code, std::string reason = {}) { return {Kind::close, std::move(reason), code}; }
    static ServerAction drop() { return {Kind::drop, {}, 0}; }
};

class ScriptedWebSocketEndpoint {
public:
    // What the server does after message `fromClient` on connection `connection` (0-based).
    using Responder =
        std::function<std::vector<ServerAction>(const platform::WebSocketMessage& fromClient, std::size_t connection)>;

    ScriptedWebSocketEndpoint(FakeBackend& backend, Responder responder);
    ~ScriptedWebSocketEndpoint();
    ScriptedWebSocketEndpoint(const ScriptedWebSocketEndpoint&) = delete;
    ScriptedWebSocketEndpoint& operator=(const ScriptedWebSocketEndpoint&) = delete;

    // The messages the client sent on connection `connection`, in order.
    std::vector<platform::WebSocketMessage> messages(std::size_t connection) const;
    std::size_t connections() const;
    // While held, upgrade requests wait before they are accepted (the client's connection
    // stays not ready).
    void holdUpgrades();
    void releaseUpgrades();
    // Waits (real time) until `done` holds for connection `connection`'s messages.
    bool waitFor(std::size_t connection,
                 const std::function<bool(const std::vector<platform::WebSocketMessage>&)>& done,
                 Millis timeout = Millis{5000}) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quillon::test
