// Boost 1.74 with C++20 needs <utility> before any Asio header.
// clang-format off
#include <utility>
// clang-format on

#include "platform/linux/BeastWebSocketTransport.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/HttpTransport.h"

namespace quillon::platform::linux_impl {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using beast::error_code;

struct BeastWebSocketTransport::Impl {
    explicit Impl(Options o) : options(std::move(o)) {
        ssl.set_verify_mode(ssl::verify_peer);
        error_code ec;
        if (options.caFile.empty()) {
            ssl.set_default_verify_paths(ec);
        } else {
            ssl.load_verify_file(options.caFile, ec);
        }
        if (ec) trustError = "trust store: " + ec.message();
        // The thread keeps the context alive: the last owner may let go on this very thread.
        thread = std::thread([io = io] { io->run(); });
    }
    ~Impl() {
        work.reset();
        io->stop();
        if (thread.get_id() == std::this_thread::get_id()) {
            // The last owner let go on the network thread itself, which cannot join itself.
            // It leaves run() right away; the reaper joins it at the latest when the process
            // ends, so its TLS state is released before anything checks for leaks.
            reaper().adopt(std::move(thread));
        } else {
            thread.join();
        }
        if (orphan) reaper().orphanEnded();
    }

    // Network threads that ended their own transport, joined later.
    struct Reaper {
        std::mutex mutex;
        std::condition_variable ended;
        std::vector<std::thread> threads;
        // Transports whose owner has let go while a task still holds them: their network
        // thread will end the transport itself, and the exit waits for that.
        int orphans = 0;
        bool closed = false;
        void orphaned() {
            std::lock_guard lock(mutex);
            ++orphans;
        }
        void orphanEnded() {
            std::lock_guard lock(mutex);
            --orphans;
            ended.notify_all();
        }
        void adopt(std::thread t) {
            std::lock_guard lock(mutex);
            // Those adopted earlier have long left run(): join them now, so the list stays short.
            for (auto& old : threads)
                if (old.joinable()) old.join();
            threads.clear();
            // The process is ending and has joined the others already; this thread is leaving
            // run() and needs nobody to wait for it.
            if (closed) return t.detach();
            threads.push_back(std::move(t));
        }
        // At exit: joins what is left. Another network thread may hand itself over meanwhile.
        void joinAll() {
            std::vector<std::thread> last;
            {
                std::unique_lock lock(mutex);
                // A task finishing on its network thread ends its transport in a moment; one
                // that is never let go (a caller keeping it to the end) is not waited for long.
                ended.wait_for(lock, std::chrono::seconds(2), [this] { return orphans == 0; });
                closed = true;
                last.swap(threads);
            }
            for (auto& t : last)
                if (t.joinable()) t.join();
        }
    };
    static Reaper& reaper() {
        // Never destroyed, so that a thread handing itself over while the process ends still
        // finds it; what it holds is joined at exit.
        static Reaper* const r = new Reaper;
        static const struct JoinAtExit {
            ~JoinAtExit() { r->joinAll(); }
        } joinAtExit;
        return *r;
    }

    Options options;
    std::shared_ptr<net::io_context> io = std::make_shared<net::io_context>();
    net::executor_work_guard<net::io_context::executor_type> work{io->get_executor()};
    ssl::context ssl{ssl::context::tls_client};
    std::string trustError;
    std::thread thread;
    // Set when the transport's owner let go while tasks still held it (see the reaper).
    bool orphan = false;
};

namespace {

struct ParsedUrl {
    std::string host;
    std::string port = "443";
    std::string target = "/";
};

std::optional<ParsedUrl> parseWss(const std::string& url) {
    const std::string scheme = "wss://";
    if (url.size() <= scheme.size() || url.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
    ParsedUrl parsed;
    const std::string rest = url.substr(scheme.size());
    const auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    if (slash != std::string::npos) parsed.target = rest.substr(slash);
    if (authority.find('@') != std::string::npos) return std::nullopt;
    if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
        parsed.port = authority.substr(colon + 1);
        authority.resize(colon);
    }
    if (authority.empty() || parsed.port.empty()) return std::nullopt;
    parsed.host = authority;
    return parsed;
}

// One connection. Every member is touched on the network thread only; the public
// operations post themselves there.
class BeastTask final : public WebSocketTask, public std::enable_shared_from_this<BeastTask> {
public:
    BeastTask(std::shared_ptr<BeastWebSocketTransport::Impl> impl, WebSocketRequest request)
        : impl_(std::move(impl)),
          request_(std::move(request)),
          resolver_(*impl_->io),
          deadline_(*impl_->io),
          ws_(*impl_->io, impl_->ssl) {}

    void resume() override {
        post([](BeastTask& t) { t.doResume(); });
    }
    void send(WebSocketMessage message, SendCompletion done) override {
        post([message = std::move(message), done = std::move(done)](BeastTask& t) mutable {
            if (t.state_ == State::closed) {
                if (done) done(t.failure_);
                return;
            }
            t.outbox_.emplace_back(std::move(message), std::move(done));
            t.pumpWrites();
        });
    }
    void receive(ReceiveCompletion done) override {
        post([done = std::move(done)](BeastTask& t) mutable {
            if (t.state_ == State::closed) {
                done({std::nullopt, t.failure_});
                return;
            }
            t.receive_ = std::move(done);
            t.pumpRead();
        });
    }
    void cancel(int closeCode, const std::string& reason) override {
        post([closeCode, reason](BeastTask& t) { t.doCancel(closeCode, reason); });
    }
    void setOnOpen(std::function<void()> onOpen) override {
        post([onOpen = std::move(onOpen)](BeastTask& t) mutable { t.onOpen_ = std::move(onOpen); });
    }
    void setOnClose(std::function<void(int, const std::string&)> onClose) override {
        post([onClose = std::move(onClose)](BeastTask& t) mutable { t.onClose_ = std::move(onClose); });
    }

private:
    enum class State { idle, connecting, open, closing, closed };

    template <typename Step>
    void post(Step step) {
        net::post(*impl_->io, [self = shared_from_this(), step = std::move(step)]() mutable { step(*self); });
    }

    void doResume() {
        if (state_ != State::idle) return;
        const auto url = parseWss(request_.url);
        if (!url) return finish("unsupported WebSocket URL", 1006);
        if (!headersAreSendable(request_.headers)) return finish("header with a line break refused", 1006);
        if (!impl_->trustError.empty()) return finish(impl_->trustError, 1006);
        url_ = *url;
        state_ = State::connecting;
        deadline_.expires_after(request_.timeout);
        deadline_.async_wait([self = shared_from_this()](error_code ec) {
            if (!ec && self->state_ == State::connecting) self->abort("WebSocket handshake timed out");
        });
        const auto& options = impl_->options;
        resolver_.async_resolve(options.connectHost.empty() ? url_.host : options.connectHost,
                                options.connectPort.empty() ? url_.port : options.connectPort,
                                [self = shared_from_this()](error_code ec, tcp::resolver::results_type results) {
                                    self->onResolved(ec, std::move(results));
                                });
    }

    void onResolved(error_code ec, tcp::resolver::results_type results) {
        if (state_ != State::connecting) return;
        if (ec) return finish("resolve: " + ec.message(), 1006);
        beast::get_lowest_layer(ws_).async_connect(
            results, [self = shared_from_this()](error_code e, const tcp::endpoint&) { self->onConnected(e); });
    }

    void onConnected(error_code ec) {
        if (state_ != State::connecting) return;
        if (ec) return finish("connect: " + ec.message(), 1006);
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ec);
        SSL* native = ws_.next_layer().native_handle();
        // Neither is automatic: without them any valid certificate for any host would pass.
        if (!SSL_set_tlsext_host_name(native, url_.host.c_str()) || !SSL_set1_host(native, url_.host.c_str()))
            return finish("TLS host name could not be set", 1006);
        ws_.next_layer().async_handshake(ssl::stream_base::client,
                                         [self = shared_from_this()](error_code e) { self->onTlsDone(e); });
    }

    void onTlsDone(error_code ec) {
        if (state_ != State::connecting) return;
        if (ec) return finish("TLS: " + ec.message(), 1006);
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = request_.timeout;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;  // the recogniser runs its own keepalive
        ws_.set_option(timeouts);
        ws_.set_option(websocket::stream_base::decorator([headers = request_.headers](websocket::request_type& req) {
            req.set(beast::http::field::user_agent, "Quillon");
            for (const auto& [name, value] : headers) req.set(name, value);
        }));
        const std::string hostHeader = url_.port == "443" ? url_.host : url_.host + ":" + url_.port;
        ws_.async_handshake(hostHeader, url_.target, [self = shared_from_this()](error_code e) { self->onOpened(e); });
    }

    void onOpened(error_code ec) {
        if (state_ != State::connecting) return;
        if (ec) return finish("WebSocket upgrade: " + ec.message(), 1006);
        deadline_.cancel();
        state_ = State::open;
        if (onOpen_) onOpen_();
        pumpWrites();
        pumpRead();
    }

    // Writes go out one at a time, in the order they were handed over.
    void pumpWrites() {
        if (state_ != State::open || writing_ || outbox_.empty()) return;
        writing_ = true;
        auto& [message, done] = outbox_.front();
        ws_.text(message.kind == WebSocketMessage::Kind::text);
        ws_.async_write(net::buffer(message.data), [self = shared_from_this()](error_code ec, std::size_t) {
            self->writing_ = false;
            auto done = std::move(self->outbox_.front().second);
            self->outbox_.pop_front();
            if (done) done(ec ? std::optional<std::string>(ec.message()) : std::nullopt);
            if (ec) return self->finish("write: " + ec.message(), 1006);
            if (self->pendingClose_) return self->startClose();
            self->pumpWrites();
        });
    }

    void pumpRead() {
        if (state_ != State::open || reading_ || !receive_) return;
        reading_ = true;
        ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t) {
            self->reading_ = false;
            if (ec) {
                if (ec != websocket::error::closed) return self->finish("read: " + ec.message(), 1006);
                // The peer's own reason travels on: recognisers read meaning into it.
                const auto& reason = self->ws_.reason();
                return self->finish(reason.reason.empty() ? std::string("closed by server")
                                                          : std::string(reason.reason.data(), reason.reason.size()),
                                    reason.code);
            }
            WebSocketMessage message{
                self->ws_.got_text() ? WebSocketMessage::Kind::text : WebSocketMessage::Kind::binary,
                beast::buffers_to_string(self->buffer_.data())};
            self->buffer_.consume(self->buffer_.size());
            // A cancel while this read was in flight has already told the caller that the
            // connection is ending; a message that still arrives has nobody to go to.
            if (!self->receive_) return;
            auto done = std::move(self->receive_);
            self->receive_ = nullptr;
            done({std::move(message), {}});
        });
    }

    void doCancel(int closeCode, const std::string& reason) {
        if (state_ == State::closed || state_ == State::closing) return;
        if (state_ != State::open) return abort("cancelled");
        state_ = State::closing;
        pendingClose_ = websocket::close_reason(static_cast<websocket::close_code>(closeCode), reason);
        failPending("cancelled");
        if (!writing_) startClose();
    }

    void startClose() {
        const auto reason = *pendingClose_;
        pendingClose_.reset();
        state_ = State::closing;
        ws_.async_close(
            reason, [self = shared_from_this(), code = reason.code](error_code) { self->finish("cancelled", code); });
    }

    // Stops a connection that is not open yet: its pending steps end with an error.
    void abort(const std::string& why) {
        error_code ignored;
        resolver_.cancel();
        beast::get_lowest_layer(ws_).socket().close(ignored);
        finish(why, 1006);
    }

    // Completions still waiting learn why the connection is gone.
    void failPending(const std::string& why) {
        if (failure_.empty()) failure_ = why;
        if (receive_) {
            auto done = std::move(receive_);
            receive_ = nullptr;
            done({std::nullopt, failure_});
        }
        // The write in flight completes through its own handler.
        const std::size_t keep = writing_ ? 1 : 0;
        while (outbox_.size() > keep) {
            auto done = std::move(outbox_.back().second);
            outbox_.pop_back();
            if (done) done(failure_);
        }
    }

    void finish(const std::string& why, int code) {
        if (state_ == State::closed) return;
        state_ = State::closed;
        deadline_.cancel();
        failPending(why);
        if (auto onClose = std::move(onClose_)) onClose(code, why);
        error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    std::shared_ptr<BeastWebSocketTransport::Impl> impl_;
    const WebSocketRequest request_;
    ParsedUrl url_;
    tcp::resolver resolver_;
    net::steady_timer deadline_;
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
    beast::flat_buffer buffer_;
    State state_ = State::idle;
    std::deque<std::pair<WebSocketMessage, SendCompletion>> outbox_;
    bool writing_ = false;
    bool reading_ = false;
    std::optional<websocket::close_reason> pendingClose_;
    ReceiveCompletion receive_;
    std::string failure_;
    std::function<void()> onOpen_;
    std::function<void(int, const std::string&)> onClose_;
};

}  // namespace

BeastWebSocketTransport::BeastWebSocketTransport(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {}

BeastWebSocketTransport::~BeastWebSocketTransport() {
    // Tasks still hold the connection machinery: the last of them ends it, on whichever thread.
    if (impl_.use_count() > 1) {
        impl_->orphan = true;
        Impl::reaper().orphaned();
    }
}

std::shared_ptr<WebSocketTask> BeastWebSocketTransport::makeTask(const WebSocketRequest& request) {
    return std::make_shared<BeastTask>(impl_, request);
}

}  // namespace quillon::platform::linux_impl
