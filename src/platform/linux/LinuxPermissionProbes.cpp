#include "platform/linux/LinuxPermissionProbes.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include "base/UniqueHandle.h"
#include "platform/linux/XInput2Display.h"

namespace quillon::platform::linux_impl {

namespace {

using Mainloop = UniqueCPtr<pa_mainloop, pa_mainloop_free>;
using Operation = UniqueCPtr<pa_operation, pa_operation_unref>;

void disconnectAndUnref(pa_context* context) {
    pa_context_disconnect(context);
    pa_context_unref(context);
}
using Context = UniqueCPtr<pa_context, disconnectAndUnref>;

// What the source listing found.
struct SourceCount {
    int recordingSources = 0;  // sources that are not the monitor of an output
    bool done = false;
};

void countSource(pa_context*, const pa_source_info* info, int eol, void* user) {
    auto* count = static_cast<SourceCount*>(user);
    if (eol != 0) {
        count->done = true;
        return;
    }
    if (info && info->monitor_of_sink == PA_INVALID_INDEX) ++count->recordingSources;
}

class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds timeout) : end_(std::chrono::steady_clock::now() + timeout) {}
    // Microseconds left, or 0 when passed.
    int remainingMicros() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(end_ - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

private:
    std::chrono::steady_clock::time_point end_;
};

// Runs one round of the loop, waiting at most until the deadline; false when time is up
// or the loop failed.
bool iterate(pa_mainloop* loop, const Deadline& deadline) {
    const int left = deadline.remainingMicros();
    if (left == 0) return false;
    if (pa_mainloop_prepare(loop, left) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
        return false;
    return true;
}

}  // namespace

LinuxPermissionProbes::LinuxPermissionProbes(std::chrono::milliseconds timeout, std::string display)
    : timeout_(timeout), display_(std::move(display)) {}

bool LinuxPermissionProbes::microphoneReachable() {
    const Deadline deadline(timeout_);
    Mainloop loop(pa_mainloop_new());
    if (!loop) return false;
    Context context(pa_context_new(pa_mainloop_get_api(loop.get()), "Quillon permission probe"));
    // Never start a sound server of our own: the question is whether one is there.
    if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state) || !iterate(loop.get(), deadline)) return false;
    }
    SourceCount count;
    Operation listing(pa_context_get_source_info_list(context.get(), countSource, &count));
    if (!listing) return false;
    while (!count.done) {
        // The callback points at `count`: cancel before it goes out of scope.
        if (!iterate(loop.get(), deadline)) {
            pa_operation_cancel(listing.get());
            return false;
        }
    }
    return count.recordingSources > 0;
}

bool LinuxPermissionProbes::keyListeningAllowed() {
    return openXInput2Display(display_.empty() ? nullptr : display_.c_str()).has_value();
}

}  // namespace quillon::platform::linux_impl
