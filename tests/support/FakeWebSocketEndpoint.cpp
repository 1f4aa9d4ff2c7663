// clang-format off
#include <utility>  // before Asio with Boost 1.74 and C++20
// clang-format on
#include "support/FakeWebSocketEndpoint.h"

#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <mutex>

#include "support/FakeBackendStream.h"

namespace quillon::test {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using platform::WebSocketMessage;

// Shared by the test's thread and the thread of each open connection, with mutex guarding the
// fields below it.
struct FakeWebSocketEndpoint::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Responder responder;
    std::vector<WebSocketMessage> messages;
    std::size_t connections = 0;
    std::optional<int> closeCode;

    // The connection's thread, from the accepted upgrade until the client or the double ends it.
    void serve(FakeTlsStream& stream, const FakeHttpRequest& request);
    std::vector<std::string> record(WebSocketMessage message);
    // Applies the change under the lock and notifies after releasing it, so a woken waiter does
    // not block on the mutex again. The change must not lock the mutex itself: it is not
    // recursive.
    template <typename Change>
    void update(Change change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
};

void FakeWebSocketEndpoint::State::serve(FakeTlsStream& stream, const FakeHttpRequest& request) {
    // Only refers to the caller's stream, which must outlive this call.
    websocket::stream<FakeTlsStream&> ws(stream);
    beast::error_code ec;
    // The upgrade request was already read off the stream, so it is passed in instead of being
    // read again.
    ws.accept(request, ec);
    if (ec) return;
    update([&] { ++connections; });
    beast::flat_buffer buffer;
    for (;;) {
        ws.read(buffer, ec);
        // A later connection's close code overwrites an earlier one.
        if (ec == websocket::error::closed) return update([&] { closeCode = ws.reason().code; });
        if (ec) return;  // dropped, or the double stops
        WebSocketMessage message{ws.got_text() ? WebSocketMessage::Kind::text : WebSocketMessage::Kind::binary,
                                 beast::buffers_to_string(buffer.data())};
        // read() appends to the buffer, so without this a message "b" after "a" would be recorded
        // as "ab".
        buffer.consume(buffer.size());
        for (const auto& reply : record(std::move(message))) {
            // Replies go out as text frames even when the client's message was binary.
            ws.text(true);
            ws.write(boost::asio::buffer(reply), ec);
            if (ec) return;
        }
    }
}

std::vector<std::string> FakeWebSocketEndpoint::State::record(WebSocketMessage message) {
    Responder respond;
    update([&] {
        // The responder is copied under the lock and called after it is released, so it may itself
        // call setResponder() or messages(), and a slow one does not hold up the test's thread. As
        // the message is recorded first, waitFor() can return before the reply is sent.
        respond = responder;
        messages.push_back(message);
    });
    return respond ? respond(message) : std::vector<std::string>{};
}

FakeWebSocketEndpoint::FakeWebSocketEndpoint(FakeBackend& backend, Responder responder)
    : state_(std::make_shared<State>()) {
    // Needs no lock: the hook is not installed yet, so no connection thread can reach the state.
    state_->responder = std::move(responder);
    // The hook keeps the state: a connection may outlive this object until the double stops.
    setUpgradeHandler(backend, [state = state_](FakeTlsStream& stream, FakeHttpRequest request, const std::string&) {
        state->serve(stream, request);
    });
}

FakeWebSocketEndpoint::~FakeWebSocketEndpoint() = default;

void FakeWebSocketEndpoint::setResponder(Responder responder) {
    // Takes effect from the next message recorded; an answer already under way uses its own copy.
    state_->update([&] { state_->responder = std::move(responder); });
}

std::vector<WebSocketMessage> FakeWebSocketEndpoint::messages() const {
    std::lock_guard lock(state_->mutex);
    return state_->messages;
}

namespace {
std::vector<std::string> ofKind(const std::vector<WebSocketMessage>& messages, WebSocketMessage::Kind kind) {
    std::vector<std::string> out;
    for (const auto& m : messages)
        if (m.kind == kind) out.push_back(m.data);
    return out;
}
}  // namespace

// Filters a snapshot, so texts() and binaries() called in turn may reflect different moments.
std::vector<std::string> FakeWebSocketEndpoint::texts() const {
    return ofKind(messages(), WebSocketMessage::Kind::text);
}

std::vector<std::string> FakeWebSocketEndpoint::binaries() const {
    return ofKind(messages(), WebSocketMessage::Kind::binary);
}

std::size_t FakeWebSocketEndpoint::connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

std::optional<int> FakeWebSocketEndpoint::closeCode() const {
    std::lock_guard lock(state_->mutex);
    return state_->closeCode;
}

bool FakeWebSocketEndpoint::waitFor(const std::function<bool(const std::vector<WebSocketMessage>&)>& done,
                                    Millis timeout) const {
    std::unique_lock lock(state_->mutex);
    // `done` is checked before the first wait, so messages already recorded count. It runs with
    // the mutex held and must use only its argument: calling messages() from it would lock the
    // mutex twice.
    return state_->changed.wait_for(lock, timeout, [&] { return done(state_->messages); });
}

bool FakeWebSocketEndpoint::waitForClose(Millis timeout) const {
    std::unique_lock lock(state_->mutex);
    // The code is never reset, so a close on an earlier connection satisfies this at once.
    return state_->changed.wait_for(lock, timeout, [&] { return state_->closeCode.has_value(); });
}

}  // namespace quillon::test
