#include "platform/linux/PulseAudioOutput.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cstdint>

#include "base/UniqueHandle.h"

namespace quillon::platform::linux_impl {

namespace {

using ThreadedLoop = UniqueCPtr<pa_threaded_mainloop, pa_threaded_mainloop_free>;
using Context = UniqueCPtr<pa_context, pa_context_unref>;
using Stream = UniqueCPtr<pa_stream, pa_stream_unref>;

// Every change of state and every request for data wakes whoever waits on the loop.
void wake(void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}
void contextChanged(pa_context*, void* loop) {
    wake(loop);
}
void streamChanged(pa_stream*, void* loop) {
    wake(loop);
}
void streamWantsData(pa_stream*, std::size_t, void* loop) {
    wake(loop);
}

class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

}  // namespace

// A context and one playback stream. The stream is opened without automatic timing updates,
// which the simple API always asks for: with them an open, silent stream had the server send
// timing information every 1.5 s for the life of the program.
class PulseAudioOutput::Connection {
public:
    // Connected and ready, or nothing with the reason in `error`.
    static std::unique_ptr<Connection> open(std::string& error) {
        std::unique_ptr<Connection> c(new Connection);
        if (!c->loop_) {
            error = "no main loop";
            return nullptr;
        }
        pa_threaded_mainloop* loop = c->loop_.get();
        c->context_.reset(pa_context_new(pa_threaded_mainloop_get_api(loop), "Quillon"));
        if (!c->context_) {
            error = "no context";
            return nullptr;
        }
        pa_context_set_state_callback(c->context_.get(), contextChanged, loop);
        if (pa_context_connect(c->context_.get(), nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
            error = c->lastError();
            return nullptr;
        }
        if (pa_threaded_mainloop_start(loop) < 0) {
            error = "main loop did not start";
            return nullptr;
        }
        c->running_ = true;
        LoopLock lock(loop);
        if (!c->waitForContext() || !c->openStream()) {
            error = c->lastError();
            return nullptr;
        }
        return c;
    }

    ~Connection() {
        if (!running_) return;
        {
            LoopLock lock(loop_.get());
            if (stream_) pa_stream_disconnect(stream_.get());
            pa_context_disconnect(context_.get());
        }
        // Stopped before the stream and context are released: no callback may run on them.
        pa_threaded_mainloop_stop(loop_.get());
    }

    // Writes all of `samples`, waiting for room as the server asks for data.
    std::optional<std::string> write(const std::vector<float>& samples) {
        LoopLock lock(loop_.get());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
        std::size_t left = samples.size() * sizeof(float);
        while (left > 0) {
            if (pa_stream_get_state(stream_.get()) != PA_STREAM_READY) return lastError();
            const std::size_t room = pa_stream_writable_size(stream_.get());
            if (room == static_cast<std::size_t>(-1)) return lastError();
            if (room == 0) {
                pa_threaded_mainloop_wait(loop_.get());
                continue;
            }
            const std::size_t n = std::min(room, left);
            if (pa_stream_write(stream_.get(), bytes, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return lastError();
            bytes += n;
            left -= n;
        }
        return std::nullopt;
    }

private:
    Connection() = default;

    // With the loop locked.
    bool waitForContext() {
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_.get());
            if (state == PA_CONTEXT_READY) return true;
            if (!PA_CONTEXT_IS_GOOD(state)) return false;
            pa_threaded_mainloop_wait(loop_.get());
        }
    }

    // With the loop locked: the stream in the tones' format, at the server's default latency.
    bool openStream() {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 44100, 1};
        stream_.reset(pa_stream_new(context_.get(), "cue tones", &spec, nullptr));
        if (!stream_) return false;
        pa_stream_set_state_callback(stream_.get(), streamChanged, loop_.get());
        pa_stream_set_write_callback(stream_.get(), streamWantsData, loop_.get());
        if (pa_stream_connect_playback(stream_.get(), nullptr, nullptr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
            return false;
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream_.get());
            if (state == PA_STREAM_READY) return true;
            if (!PA_STREAM_IS_GOOD(state)) return false;
            pa_threaded_mainloop_wait(loop_.get());
        }
    }

    std::string lastError() const {
        const int code = context_ ? pa_context_errno(context_.get()) : PA_ERR_INTERNAL;
        return pa_strerror(code != 0 ? code : PA_ERR_UNKNOWN);
    }

    ThreadedLoop loop_{pa_threaded_mainloop_new()};  // released last
    Context context_;
    Stream stream_;
    bool running_ = false;
};

PulseAudioOutput::PulseAudioOutput() = default;
PulseAudioOutput::~PulseAudioOutput() = default;

std::optional<std::string> PulseAudioOutput::start() {
    std::lock_guard lock(mutex_);
    connection_.reset();
    std::string error;
    connection_ = Connection::open(error);
    if (!connection_) return error;
    return std::nullopt;
}

bool PulseAudioOutput::isRunning() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(connection_);
}

std::optional<std::string> PulseAudioOutput::play(const std::vector<float>& samples) {
    std::lock_guard lock(mutex_);
    if (!connection_) return std::string("output not started");
    if (auto error = connection_->write(samples)) {
        connection_.reset();
        return error;
    }
    return std::nullopt;
}

}  // namespace quillon::platform::linux_impl
