/*
 * Keeps the process's one AudioOutput in a function-local static slot, which the getter, the
 * setter and the presence check all share.
 */
#include "platform/AudioOutput.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<AudioOutput>& slot() {
    static PortSlot<AudioOutput> s("AudioOutput");
    return s;
}
}  // namespace

AudioOutput& audioOutput() {
    return slot().get();
}
void setAudioOutput(std::shared_ptr<AudioOutput> instance) {
    slot().set(std::move(instance));
}
bool hasAudioOutput() {
    return slot().has();
}

}  // namespace quillon::platform
