/*
 * Holds the installed capture port in one slot, constructed on first use, which the setter fills
 * and the other two functions read.
 */
#include "platform/AudioCapture.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<AudioCapture>& slot() {
    static PortSlot<AudioCapture> s("AudioCapture");
    return s;
}
}  // namespace

AudioCapture& audioCapture() {
    return slot().get();
}
void setAudioCapture(std::shared_ptr<AudioCapture> instance) {
    slot().set(std::move(instance));
}
bool hasAudioCapture() {
    return slot().has();
}

}  // namespace quillon::platform
