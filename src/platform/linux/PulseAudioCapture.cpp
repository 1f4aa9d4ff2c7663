/*
 * Talks to the sound server in two separate ways. Questions about sources go through ServerQuery,
 * which opens a short-lived context and drives its loop on the calling thread until the answers
 * are in or the deadline passes. Recording uses the blocking simple API: start opens the stream
 * and gives it to a PulseStream, whose thread reads fragments and passes them to the handler until
 * stop. The two share no connection, so a source seen by a query may be gone when recording
 * starts.
 */
#include "platform/linux/PulseAudioCapture.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/UniqueHandle.h"

namespace quillon::platform::linux_impl {

namespace {

// 16000 samples a second × 2 bytes × 0.02 s = 640. Both the fragment size asked of the server and
// the length of each read use it, so it must follow any change to the sample format in start.
constexpr std::size_t kFragmentBytes = 640;  // 20 ms of 16 kHz s16 mono

// Filled in step by step: a query that runs out of time can return connected with no sources or
// only some of them.
struct ServerView {
    bool connected = false;
    std::string defaultSource;
    std::vector<AudioInputDevice> sources;
};

void disconnectAndUnref(pa_context* c) {
    pa_context_disconnect(c);
    pa_context_unref(c);
}

// Asks the server for its default source and its sources, over a private main loop.
class ServerQuery {
public:
    // One deadline covers connecting and both questions together: of a 2 s timeout, 1.5 s spent
    // connecting leaves 0.5 s for the rest.
    explicit ServerQuery(std::chrono::milliseconds timeout) : deadline_(std::chrono::steady_clock::now() + timeout) {}

    ServerView run() {
        ServerView view;
        if (!loop_) return view;
        context_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), "Quillon"));
        // Without autospawn, merely asking does not start a server.
        if (!context_ || pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return view;
        // The wait ends when the context is ready or has failed, so the state is checked once more
        // to tell which.
        if (!iterateUntil([&] {
                return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get())) ||
                       pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
            }) ||
            pa_context_get_state(context_.get()) != PA_CONTEXT_READY)
            return view;
        view.connected = true;
        // The callbacks run on this thread, inside the dispatch that await drives, so they can
        // write to the local view without a lock.
        await(pa_context_get_server_info(
            context_.get(),
            [](pa_context*, const pa_server_info* info, void* out) {
                if (info && info->default_source_name)
                    static_cast<ServerView*>(out)->defaultSource = info->default_source_name;
            },
            &view));
        await(pa_context_get_source_info_list(
            context_.get(),
            [](pa_context*, const pa_source_info* info, int eol, void* out) {
                // The callback comes once for each source and a last time with eol set, which
                // carries no source.
                if (eol || !info) return;
                static_cast<ServerView*>(out)->sources.push_back(
                    {info->name ? info->name : "", info->description ? info->description : ""});
            },
            &view));
        return view;
    }

private:
    template <typename Done>
    bool iterateUntil(Done done) {
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline_) return false;
            // The limit is in microseconds: poll sleeps at most 50 ms, so the deadline is noticed
            // even while the server stays silent.
            if (pa_mainloop_prepare(loop_.get(), 50'000) < 0 || pa_mainloop_poll(loop_.get()) < 0 ||
                pa_mainloop_dispatch(loop_.get()) < 0)
                return false;
        }
        return true;
    }
    // A null operation means the request could not be issued; its part of the view then stays
    // empty.
    void await(pa_operation* op) {
        if (!op) return;
        UniqueCPtr<pa_operation, pa_operation_unref> owned(op);
        (void)iterateUntil([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        // After a timeout the callback must not fire later, since it holds a pointer to the
        // caller's view.
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    }

    std::chrono::steady_clock::time_point deadline_;
    UniqueCPtr<pa_mainloop, pa_mainloop_free> loop_{pa_mainloop_new()};
    UniqueCPtr<pa_context, disconnectAndUnref> context_;  // released before the loop
};

class PulseStream final : public AudioCaptureStream {
public:
    PulseStream(UniqueCPtr<pa_simple, pa_simple_free> stream, AudioCapture::ChunkHandler onChunk)
        : stream_(std::move(stream)), onChunk_(std::move(onChunk)) {
        thread_ = std::thread([this] { readLoop(); });
    }
    ~PulseStream() override { stop(); }
    // A second call, such as the destructor's, finds nothing left to join. The join waits for the
    // read or handler call in progress, so the handler itself must not call this.
    void stop() override {
        running_.store(false);
        if (thread_.joinable()) thread_.join();
    }

private:
    void readLoop() {
        std::string buffer(kFragmentBytes, '\0');
        while (running_.load()) {
            int error = 0;
            if (pa_simple_read(stream_.get(), buffer.data(), buffer.size(), &error) < 0) {
                // The server went away: capture ends here; the owner's stop still returns at once.
                std::fprintf(stderr, "quillon: audio capture ended: %s\n", pa_strerror(error));
                return;
            }
            // Checked again because stop may have come during the read; that last fragment is then
            // dropped. The next read refills the same buffer.
            if (running_.load()) onChunk_(buffer);
        }
    }

    UniqueCPtr<pa_simple, pa_simple_free> stream_;
    AudioCapture::ChunkHandler onChunk_;
    std::atomic<bool> running_{true};
    std::thread thread_;  // last: started once everything it reads exists
};

}  // namespace

PulseAudioCapture::PulseAudioCapture(std::chrono::milliseconds timeout) : timeout_(timeout) {}

bool PulseAudioCapture::isAuthorized() {
    const ServerView view = ServerQuery(timeout_).run();
    return view.connected && !view.sources.empty();
}

std::optional<AudioInputDevice> PulseAudioCapture::defaultDevice() {
    const ServerView view = ServerQuery(timeout_).run();
    // A default that is not among the listed sources gives no device.
    for (const auto& source : view.sources)
        if (source.id == view.defaultSource) return source;
    return std::nullopt;
}

AudioCapture::StartResult PulseAudioCapture::start(const AudioInputDevice& device, ChunkHandler onChunk) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    pa_buffer_attr attr{};
    // The value -1 leaves a setting to the server; fragsize alone is chosen here, to keep the
    // delay of each read short.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = kFragmentBytes;
    int error = 0;
    // An empty id becomes null, which selects the server's default source. The call returns once
    // the stream is ready or has failed.
    UniqueCPtr<pa_simple, pa_simple_free> stream(pa_simple_new(nullptr, "Quillon", PA_STREAM_RECORD,
                                                               device.id.empty() ? nullptr : device.id.c_str(),
                                                               "dictation", &spec, nullptr, &attr, &error));
    if (!stream) return {nullptr, pa_strerror(error)};
    return {std::make_unique<PulseStream>(std::move(stream), std::move(onChunk)), {}};
}

}  // namespace quillon::platform::linux_impl
