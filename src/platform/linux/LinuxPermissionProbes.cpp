#include "platform/linux/LinuxPermissionProbes.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/subscribe.h>
#include <xcb/xcb.h>

#include "base/UniqueHandle.h"

namespace quillon::platform::linux_impl {

namespace {

using Mainloop = UniqueCPtr<pa_mainloop, pa_mainloop_free>;
using Operation = UniqueCPtr<pa_operation, pa_operation_unref>;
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

// True while the connection still works. Takes in what the server sent unasked (every client
// hears of keyboard mapping changes), which would otherwise pile up in the connection's queue;
// reading it also finds a display that went away, as the end of the stream. Nothing is sent:
// an unchanged display costs the poll one read that finds nothing, not a round trip.
bool stillConnected(xcb_connection_t* c) {
    while (Event event{xcb_poll_for_event(c)}) {
    }
    return xcb_connection_has_error(c) == 0;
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
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state) || !iterate(link->loop_.get(), deadline)) return nullptr;
        }
        // The server tells us when a source comes or goes, so the sources are listed again
        // only then. Asked before the first listing: nothing can fall between the two.
        pa_context_set_subscribe_callback(link->context_.get(), &SoundServerLink::sourcesChanged, link.get());
        if (!Operation(pa_context_subscribe(link->context_.get(), PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr)))
            return nullptr;
        return link;
    }

    // Takes in what arrived since the last probe (announcements, a closed connection) without
    // waiting; true while the connection is still ready.
    bool stillReady() {
        // Bounded: a server that never stops talking must not hold the probe.
        for (int round = 0; round < 64; ++round) {
            const int dispatched = pa_mainloop_iterate(loop_.get(), 0, nullptr);
            if (dispatched < 0) return false;
            if (dispatched == 0) break;
        }
        return pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
    }

    // The number of recording sources; nothing when the listing failed or ran out of time.
    // Listed afresh only when no count is known or a source changed since the last listing.
    std::optional<int> recordingSources(const Deadline& deadline) {
        if (knownSources_ && !sourcesChanged_) return knownSources_;
        // Cleared before listing: a change announced while the listing runs is listed next time.
        sourcesChanged_ = false;
        knownSources_ = listRecordingSources(deadline);
        return knownSources_;
    }

private:
    SoundServerLink() = default;

    static void sourcesChanged(pa_context*, pa_subscription_event_type_t, uint32_t, void* user) {
        static_cast<SoundServerLink*>(user)->sourcesChanged_ = true;
    }

    std::optional<int> listRecordingSources(const Deadline& deadline) {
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

    Mainloop loop_{pa_mainloop_new()};
    Context context_;                  // released before the loop
    std::optional<int> knownSources_;  // none before the first listing and after a failed one
    bool sourcesChanged_ = false;
};

LinuxPermissionProbes::LinuxPermissionProbes(std::chrono::milliseconds timeout, std::string display)
    : timeout_(timeout), display_(std::move(display)) {}

LinuxPermissionProbes::~LinuxPermissionProbes() = default;

MicrophoneReach LinuxPermissionProbes::microphoneReach() {
    std::lock_guard lock(soundMutex_);
    const Deadline deadline(timeout_);
    if (sound_ && !sound_->stillReady()) sound_.reset();
    if (!sound_) sound_ = SoundServerLink::open(deadline);
    if (!sound_) return MicrophoneReach::noSoundServer;
    const std::optional<int> sources = sound_->recordingSources(deadline);
    // A listing that failed leaves the connection in doubt: the next probe starts afresh.
    if (!sources) {
        sound_.reset();
        return MicrophoneReach::noSoundServer;
    }
    return *sources > 0 ? MicrophoneReach::reachable : MicrophoneReach::noRecordingSource;
}

bool LinuxPermissionProbes::keyListeningAllowed() {
    std::lock_guard lock(displayMutex_);
    if (x_ && !stillConnected(x_->connection.get())) x_.reset();
    if (!x_) x_ = openXInput2Display(display_.empty() ? nullptr : display_.c_str());
    return x_.has_value();
}

}  // namespace quillon::platform::linux_impl
