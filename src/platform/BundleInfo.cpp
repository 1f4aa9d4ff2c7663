/*
 * Routes getting, setting and probing the BundleInfo through one slot, built on first use, so no
 * static initialisation order matters here.
 */
#include "platform/BundleInfo.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<BundleInfo>& slot() {
    static PortSlot<BundleInfo> s("BundleInfo");
    return s;
}
}  // namespace

BundleInfo& bundleInfo() {
    return slot().get();
}
void setBundleInfo(std::shared_ptr<BundleInfo> instance) {
    slot().set(std::move(instance));
}
bool hasBundleInfo() {
    return slot().has();
}

}  // namespace quillon::platform
