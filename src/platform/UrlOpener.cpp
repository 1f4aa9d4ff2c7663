#include "platform/UrlOpener.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<UrlOpener>& slot() {
    static PortSlot<UrlOpener> s("UrlOpener");
    return s;
}
}  // namespace

UrlOpener& urlOpener() {
    return slot().get();
}
void setUrlOpener(std::shared_ptr<UrlOpener> instance) {
    slot().set(std::move(instance));
}
bool hasUrlOpener() {
    return slot().has();
}

}  // namespace quillon::platform
