#include "platform/WebSocketTask.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<WebSocketTransport>& slot() {
    static PortSlot<WebSocketTransport> s("WebSocketTransport");
    return s;
}
}  // namespace

WebSocketTransport& webSocketTransport() {
    return slot().get();
}
void setWebSocketTransport(std::shared_ptr<WebSocketTransport> instance) {
    slot().set(std::move(instance));
}
bool hasWebSocketTransport() {
    return slot().has();
}

}  // namespace quillon::platform
