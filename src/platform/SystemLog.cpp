#include "platform/SystemLog.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<SystemLog>& slot() {
    static PortSlot<SystemLog> s("SystemLog");
    return s;
}
}  // namespace

SystemLog& systemLog() {
    return slot().get();
}
void setSystemLog(std::shared_ptr<SystemLog> instance) {
    slot().set(std::move(instance));
}
bool hasSystemLog() {
    return slot().has();
}

}  // namespace quillon::platform
