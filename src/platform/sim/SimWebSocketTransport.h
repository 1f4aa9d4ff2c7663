#pragma once
// A scripted WebSocket server side: records what the client wrote, hands it the events the
// test (or a responder) sends, and breaks connections on request. Completions run on one
// callback thread, as a URL session's delegate queue does.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Dispatch.h"
#include "platform/WebSocketTask.h"

namespace quillon::platform::sim {

class SimWebSocketTransport;

class SimWebSocketTask final : public WebSocketTask, public std::enable_shared_from_this<SimWebSocketTask> {
public:
    // Answers a client message with server events (text messages).
    using Responder = std::function<std::vector<std::string>(const WebSocketMessage& clientMessage)>;

    SimWebSocketTask(WebSocketRequest request, std::shared_ptr<SerialQueue> callbacks, Responder responder,
                     std::string connectError, bool inlineCallbacks);

    void resume() override;
    void send(WebSocketMessage message, SendCompletion done) override;
    void receive(ReceiveCompletion done) override;
    void cancel(int closeCode, const std::string& reason) override;
    void setOnOpen(std::function<void()> onOpen) override;
    void setOnClose(std::function<void(int code, const std::string& reason)> onClose) override;

    // Control interface (tests only).
    const WebSocketRequest& request() const { return request_; }
    bool resumed() const;
    std::optional<int> closeCode() const;  // set once the client cancelled
    std::vector<WebSocketMessage> sent() const;
    std::vector<std::string> sentTexts() const;     // text messages only
    std::vector<std::string> sentBinaries() const;  // binary messages only
    // Waits (real time) until `count` messages were written; false on timeout.
    bool waitForSent(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Waits until the client armed a receive (all earlier events were handled).
    bool waitForReceiveArmed(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    void serverSend(WebSocketMessage message);
    void serverSendText(std::string text) { serverSend({WebSocketMessage::Kind::text, std::move(text)}); }
    // The connection breaks: the outstanding receive and every later send fail with `error`.
    void serverFail(std::string error);
    // While held, send completions wait until release (sends stay outstanding).
    void holdSendCompletions();
    void releaseSendCompletions();
    void setSendError(std::optional<std::string> error);
    void setResponder(Responder responder);

private:
    void pumpLocked();
    void dispatchLocked(std::function<void()> callback);
    void flushInline();
    void completeSend(SendCompletion done, std::optional<std::string> error);

    const WebSocketRequest request_;
    std::shared_ptr<SerialQueue> callbacks_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Responder responder_;
    std::string failure_;
    bool resumed_ = false;
    std::optional<int> closeCode_;
    std::vector<WebSocketMessage> sent_;
    std::deque<WebSocketMessage> incoming_;
    ReceiveCompletion receive_;
    bool holdSends_ = false;
    std::vector<SendCompletion> heldSends_;
    std::optional<std::string> sendError_;
    std::function<void()> onOpen_;
    std::function<void(int, const std::string&)> onClose_;
    const bool inline_;
    std::vector<std::function<void()>> inlineReady_;
};

class SimWebSocketTransport final : public WebSocketTransport {
public:
    SimWebSocketTransport();
    std::shared_ptr<WebSocketTask> makeTask(const WebSocketRequest& request) override;

    // Control interface (tests only).
    std::vector<std::shared_ptr<SimWebSocketTask>> tasks() const;
    std::shared_ptr<SimWebSocketTask> lastTask() const;
    // Waits (real time) until `count` tasks were made.
    bool waitForTasks(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Given to every task made from now on.
    void setResponder(SimWebSocketTask::Responder responder);
    // Tasks made from now on fail to connect with `error` (empty: they connect).
    void setConnectError(std::string error);
    // Completions run on the thread that caused them (a connection refused at once).
    void setInlineCallbacks(bool inlineCallbacks);
    // Runs every callback queued so far.
    void drain() {
        callbacks_->sync([] {});
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::shared_ptr<SerialQueue> callbacks_;
    std::vector<std::shared_ptr<SimWebSocketTask>> tasks_;
    SimWebSocketTask::Responder responder_;
    std::string connectError_;
    bool inlineCallbacks_ = false;
};

}  // namespace quillon::platform::sim
