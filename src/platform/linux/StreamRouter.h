#pragma once
// Several streamed HTTP responses at once over one libcurl multi handle on a thread of its
// own: each transfer's bytes are cut into lines at every line feed and handed, in order, to
// that transfer's line callback; its completion is handed over once and the transfer forgotten.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HttpTransport.h"

namespace quillon::platform::linux_impl {

class StreamRouter {
public:
    using LineHandler = std::function<void(const std::string& line)>;
    using Completion = std::function<void(HttpError error)>;  // HttpError::none on success

    struct Options {
        // A line still without a line feed after this many bytes fails its transfer.
        std::size_t maxLineBytes = 1024 * 1024;
        // Test-only, as for CurlHttpTransport: "host:port:connect-host:connect-port" entries and a
        // PEM trust store replacing the system's.
        std::vector<std::string> connectTo;
        std::string trustedCertificatesPem;
    };

    StreamRouter();
    explicit StreamRouter(Options options);
    // Ends every running transfer (their completions report `cancelled`) and joins the thread.
    ~StreamRouter();
    StreamRouter(const StreamRouter&) = delete;
    StreamRouter& operator=(const StreamRouter&) = delete;

    // Registers both callbacks, then starts the transfer; returns its identifier. Callbacks run
    // on the router's thread, never under its lock.
    std::uint64_t start(HttpRequest request, LineHandler onLine, Completion onDone);

    // The transfer's data and completion entry points. didReceiveData returns false when the
    // unfinished line outgrew the limit: the transfer must then fail.
    bool didReceiveData(std::uint64_t task, std::string_view bytes);
    void didComplete(std::uint64_t task, HttpError error);
    // Registers a transfer's callbacks (start does this before the transfer runs).
    void registerTask(std::uint64_t task, LineHandler onLine, Completion onDone);

    struct Session;

private:
    const std::size_t maxLineBytes_;
    std::mutex lock_;  // guards the three tables
    std::map<std::uint64_t, LineHandler> lines_;
    std::map<std::uint64_t, Completion> dones_;
    std::map<std::uint64_t, std::string> bufs_;
    std::unique_ptr<Session> session_;  // made on first start
    Options options_;
};

}  // namespace quillon::platform::linux_impl
