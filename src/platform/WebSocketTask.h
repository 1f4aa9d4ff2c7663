#pragma once
// A client WebSocket connection over TLS, driven by completions the way a URL session's
// WebSocket task is: resume connects in the background, sends complete one by one, one
// receive is outstanding at a time.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon::platform {

struct WebSocketRequest {
    std::string url;                                           // "wss://host/path" (or "ws://")
    std::vector<std::pair<std::string, std::string>> headers;  // sent with the upgrade request
    std::chrono::milliseconds timeout{12000};                  // connect + TLS + upgrade
};

struct WebSocketMessage {
    enum class Kind { text, binary };
    Kind kind = Kind::text;
    std::string data;
};

struct WebSocketReceiveResult {
    std::optional<WebSocketMessage> message;  // set on success
    std::string error;                        // why the receive failed (closed, refused, ...)
};

class WebSocketTask {
public:
    using SendCompletion = std::function<void(const std::optional<std::string>& error)>;
    using ReceiveCompletion = std::function<void(WebSocketReceiveResult result)>;

    virtual ~WebSocketTask() = default;
    // Starts connecting and returns at once; sends and receives wait for the connection.
    virtual void resume() = 0;
    // Queues `message`; `done` runs once it was written (no error) or could not be.
    virtual void send(WebSocketMessage message, SendCompletion done) = 0;
    // Arms the one receive; `done` runs with the next message or the error that ended the connection.
    virtual void receive(ReceiveCompletion done) = 0;
    // Closes with `closeCode` and returns at once; outstanding completions run with an error.
    virtual void cancel(int closeCode, const std::string& reason) = 0;
    // Called once when the upgrade succeeded / once when the connection ended (code 1006 when
    // it ended without a close frame). Set before resume.
    virtual void setOnOpen(std::function<void()> onOpen) = 0;
    virtual void setOnClose(std::function<void(int code, const std::string& reason)> onClose) = 0;
};

class WebSocketTransport {
public:
    virtual ~WebSocketTransport() = default;
    // A new, not yet resumed task for `request`. Never blocks.
    virtual std::shared_ptr<WebSocketTask> makeTask(const WebSocketRequest& request) = 0;
};

// The process-wide WebSocketTransport: installed once at start-up (the real one in the program,
// a simulated one in tests). Aborts when none was installed.
WebSocketTransport& webSocketTransport();
void setWebSocketTransport(std::shared_ptr<WebSocketTransport> instance);
bool hasWebSocketTransport();

}  // namespace quillon::platform
