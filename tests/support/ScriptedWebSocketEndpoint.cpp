// clang-format off
#include <utility>  // before Asio with Boost 1.74 and C++20
// clang-format on
#include "support/ScriptedWebSocketEndpoint.h"

#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <mutex>

#include "support/FakeBackendStream.h"

namespace quillon::test {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using platform::WebSocketMessage;

// The endpoint and the upgrade handler both own this through a shared_ptr, so a connection still
// being served after the endpoint is destroyed has valid state. `mutex` guards the responder, the
// messages and `holding`. Held upgrades and waitFor() sleep on the same condition variable, which
// is why every change is announced with notify_all.
struct ScriptedWebSocketEndpoint::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Responder responder;
    std::vector<std::vector<WebSocketMessage>> messages;  // per connection
    bool holding = false;

    void serve(FakeTlsStream& stream, const FakeHttpRequest& request);
    // False when the connection must end after these actions.
    static bool perform(websocket::stream<FakeTlsStream&>& ws, const std::vector<ServerAction>& actions);
};

// Runs the actions in order until one fails or ends the connection; whatever follows a close or a
// drop is never run. For example {text, close, text} sends one frame and the close, then returns
// false.
bool ScriptedWebSocketEndpoint::State::perform(websocket::stream<FakeTlsStream&>& ws,
                                               const std::vector<ServerAction>& actions) {
    beast::error_code ec;
    for (const auto& action : actions) {
        switch (action.kind) {
            case ServerAction::Kind::text:
            case ServerAction::Kind::binary:
                // The frame type stays set on the stream between writes, so it is chosen again for
                // each frame.
                ws.text(action.kind == ServerAction::Kind::text);
                ws.write(boost::asio::buffer(action.data), ec);
                if (ec) return false;
                break;
            case ServerAction::Kind::close:
                ws.close(websocket::close_reason(static_cast<websocket::close_code>(action.closeCode), action.data),
                         ec);
                return false;
            // Closes the socket underneath directly, so the client sees the connection end without
            // a WebSocket close frame.
            case ServerAction::Kind::drop: beast::get_lowest_layer(ws.next_layer()).socket().close(ec); return false;
        }
    }
    return true;
}

void ScriptedWebSocketEndpoint::State::serve(FakeTlsStream& stream, const FakeHttpRequest& request) {
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !holding; });
    }
    websocket::stream<FakeTlsStream&> ws(stream);
    beast::error_code ec;
    ws.accept(request, ec);
    if (ec) return;
    // The number is taken only after the handshake succeeded, so connections count from 0 in order
    // of acceptance and a refused one leaves no gap. It is kept as an index because a later
    // connection may reallocate `messages`.
    std::size_t connection = 0;
    {
        std::lock_guard lock(mutex);
        connection = messages.size();
        messages.emplace_back();
    }
    changed.notify_all();
    beast::flat_buffer buffer;
    for (;;) {
        ws.read(buffer, ec);
        if (ec) return;
        WebSocketMessage message{ws.got_text() ? WebSocketMessage::Kind::text : WebSocketMessage::Kind::binary,
                                 beast::buffers_to_string(buffer.data())};
        // read() appends to the buffer; without this the next message would begin with the bytes
        // of this one.
        buffer.consume(buffer.size());
        Responder respond;
        {
            // The message is recorded before the reply goes out, so a test that has seen the reply
            // also finds the message. The responder is copied here and called after the lock is
            // released, so it may itself call messages() or connections().
            std::lock_guard lock(mutex);
            respond = responder;
            messages[connection].push_back(message);
        }
        changed.notify_all();
        if (respond && !perform(ws, respond(message, connection))) return;
    }
}

ScriptedWebSocketEndpoint::ScriptedWebSocketEndpoint(FakeBackend& backend, Responder responder)
    : state_(std::make_shared<State>()) {
    state_->responder = std::move(responder);
    setUpgradeHandler(backend, [state = state_](FakeTlsStream& stream, FakeHttpRequest request, const std::string&) {
        state->serve(stream, request);
    });
}

ScriptedWebSocketEndpoint::~ScriptedWebSocketEndpoint() {
    releaseUpgrades();  // a held connection must not keep the double from stopping
}

void ScriptedWebSocketEndpoint::holdUpgrades() {
    std::lock_guard lock(state_->mutex);
    state_->holding = true;
}

void ScriptedWebSocketEndpoint::releaseUpgrades() {
    {
        std::lock_guard lock(state_->mutex);
        state_->holding = false;
    }
    state_->changed.notify_all();
}

std::vector<WebSocketMessage> ScriptedWebSocketEndpoint::messages(std::size_t connection) const {
    std::lock_guard lock(state_->mutex);
    return connection < state_->messages.size() ? state_->messages[connection] : std::vector<WebSocketMessage>{};
}

std::size_t ScriptedWebSocketEndpoint::connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->messages.size();
}

// Returns false on timeout, and a connection not yet accepted counts as not done. `done` runs with
// the mutex held, so it must not call back into this endpoint, which would lock the same mutex
// again.
bool ScriptedWebSocketEndpoint::waitFor(std::size_t connection,
                                        const std::function<bool(const std::vector<WebSocketMessage>&)>& done,
                                        Millis timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(
        lock, timeout, [&] { return connection < state_->messages.size() && done(state_->messages[connection]); });
}

}  // namespace quillon::test
