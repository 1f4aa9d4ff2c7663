#pragma once
// WebSocket over TLS with Boost.Beast and OpenSSL. The peer's certificate is always verified
// against the URL's host (SNI and host-name check); every connection runs on one network
// thread, so nothing the caller does waits for the network.
#include <memory>
#include <string>

#include "platform/WebSocketTask.h"

namespace quillon::platform::linux_impl {

class BeastWebSocketTransport final : public WebSocketTransport {
public:
    struct Options {
        std::string caFile;       // trusted roots (PEM); empty: the system's trust store
        std::string connectHost;  // connect here instead of resolving the URL's host (tests);
        std::string connectPort;  // host name, SNI and certificate check stay the URL's
    };

    explicit BeastWebSocketTransport(Options options = {});
    ~BeastWebSocketTransport() override;
    BeastWebSocketTransport(const BeastWebSocketTransport&) = delete;
    BeastWebSocketTransport& operator=(const BeastWebSocketTransport&) = delete;

    // Only "wss" URLs; any other fails the task's first receive.
    std::shared_ptr<WebSocketTask> makeTask(const WebSocketRequest& request) override;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace quillon::platform::linux_impl
