#include "platform/linux/LinuxPermissionProbes.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <xcb/xcb.h>

#include "base/UniqueHandle.h"

namespace quillon::platform::linux_impl {

namespace {

using Mainloop = UniqueCPtr<pa_mainloop, pa_mainloop_free>;
using Operation = UniqueCPtr<pa_operation, pa_operation_unref>;
using FocusReply = UniqueCPtr<xcb_get_input_focus_reply_t>;
using Event = UniqueCPtr<xcb_generic_event_t>;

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

// True while the connection still works: a round trip answers and the connection holds no
// error. Drops what the server sent unasked (every client hears of keyboard mapping changes),
// which would otherwise pile up in the connection's queue.
bool stillConnected(xcb_connection_t* c) {
    const FocusReply reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    while (Event event{xcb_poll_for_event(c)}) {
    }
    return reply && xcb_connection_has_error(c) == 0;
}

}  // namespace

// One connection to the sound server over a private main loop, which runs only while a
// probe waits for an answer.
class LinuxPermissionProbes::SoundServerLink {
public:
    // Connects within the deadline; nothing when the server does not answer in time.
    static std::unique_ptr<SoundServerLink> open(const Deadline& deadline) {
        auto link = std::unique_ptr<SoundServerLink>(new SoundServerLink);
        if (!link->loop_) return nullptr;
        link->context_.reset(pa_context_new(pa_mainloop_get_api(link->loop_.get()), "Quillon permission probe"));
        // Never start a sound server of our own: the question is whether one is there.
        if (!link->context_ || pa_context_connect(link->context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return nullptr;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(link->context_.get());
            if (state == PA_CONTEXT_READY) return link;
            if (!PA_CONTEXT_IS_GOOD(state) || !iterate(link->loop_.get(), deadline)) return nullptr;
        }
    }

    // Takes in what arrived since the last probe (a closed connection among it) without
    // waiting; true while the connection is still ready.
    bool stillReady() {
        if (pa_mainloop_iterate(loop_.get(), 0, nullptr) < 0) return false;
        return pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
    }

    // The number of recording sources; nothing when the listing failed or ran out of time.
    std::optional<int> recordingSources(const Deadline& deadline) {
        SourceCount count;
        Operation listing(pa_context_get_source_info_list(context_.get(), countSource, &count));
        if (!listing) return std::nullopt;
        while (!count.done) {
            // The callback points at `count`: cancel before it goes out of scope.
            if (!iterate(loop_.get(), deadline)) {
                pa_operation_cancel(listing.get());
                return std::nullopt;
            }
        }
        return count.recordingSources;
    }

private:
    SoundServerLink() = default;

    Mainloop loop_{pa_mainloop_new()};
    Context context_;  // released before the loop
};

LinuxPermissionProbes::LinuxPermissionProbes(std::chrono::milliseconds timeout, std::string display)
    : timeout_(timeout), display_(std::move(display)) {}

LinuxPermissionProbes::~LinuxPermissionProbes() = default;

bool LinuxPermissionProbes::microphoneReachable() {
    std::lock_guard lock(soundMutex_);
    const Deadline deadline(timeout_);
    if (sound_ && !sound_->stillReady()) sound_.reset();
    if (!sound_) sound_ = SoundServerLink::open(deadline);
    if (!sound_) return false;
    const std::optional<int> sources = sound_->recordingSources(deadline);
    // A listing that failed leaves the connection in doubt: the next probe starts afresh.
    if (!sources) sound_.reset();
    return sources.value_or(0) > 0;
}

bool LinuxPermissionProbes::keyListeningAllowed() {
    std::lock_guard lock(displayMutex_);
    if (x_ && !stillConnected(x_->connection.get())) x_.reset();
    if (!x_) x_ = openXInput2Display(display_.empty() ? nullptr : display_.c_str());
    return x_.has_value();
}

}  // namespace quillon::platform::linux_impl
