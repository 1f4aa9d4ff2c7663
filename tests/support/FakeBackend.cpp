// clang-format off
#include <utility>  // before Asio with Boost 1.74 and C++20
// clang-format on
#include "support/FakeBackend.h"

#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>  // before Asio with Boost 1.74 and C++20

#include "support/FakeBackendStream.h"
#include "support/TestCertificates.h"

namespace quillon::test {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {
// The four-iterator form of std::equal also compares lengths, so "Host" matches "host" but not
// "hosts". The casts are needed because tolower is undefined for negative char values.
bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}
}  // namespace

std::optional<std::string> FakeRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (sameName(k, name)) return v;
    return std::nullopt;
}

// State shared by the test's thread, the accept thread and one thread per connection. `mutex`
// guards the fields from `stopping` to `upgrade`; `port` and `authorityPem` are written before the
// accept thread starts and only read afterwards, so they need no lock. `changed` serves both waits
// for requests and waits for the stop, so it is signalled with notify_all and each waiter tests
// its own condition.
struct FakeBackend::Impl {
    net::io_context io;
    ssl::context tls{ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::uint16_t port = 0;
    std::string authorityPem;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::map<std::string, FakeAnswer> standing;
    std::map<std::string, std::deque<FakeAnswer>> once;
    std::vector<FakeRequest> recorded;
    std::set<int> openSockets;
    std::vector<std::thread> connections;
    FakeUpgradeHandler upgrade;
    std::thread acceptor_thread;

    void acceptLoop();
    void serve(tcp::socket socket);
    void serveRequests(FakeTlsStream& stream, const std::string& sni);
    FakeAnswer answerFor(const std::string& path);
    // Waits `d` unless the double stops first; false when it stopped.
    bool pause(Millis d);
    void waitForStop();
    void writeAnswer(FakeTlsStream& stream, const FakeAnswer& a, bool keepAlive, beast::error_code& ec);
};

FakeBackend::FakeBackend(std::string certificateHost) : impl_(std::make_unique<Impl>()) {
    const auto& authority = TestCertificates::shared();
    const ServerCertificate cert = authority.issue(certificateHost);
    impl_->authorityPem = authority.authorityPem();
    impl_->tls.use_certificate_chain(net::buffer(cert.certificatePem));
    impl_->tls.use_private_key(net::buffer(cert.privateKeyPem), ssl::context::pem);

    // Port 0 lets the system pick a free port, read back below once bound. The socket listens
    // before the thread starts, so a client can connect as soon as the constructor returns.
    tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(net::socket_base::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    Impl* impl = impl_.get();
    impl_->acceptor_thread = std::thread([impl] { impl->acceptLoop(); });
}

// The order matters: set `stopping` and shut the open sockets down under one lock, wake the
// waiters, end the accept thread, and only then join the connection threads, since by then no new
// one can be added.
FakeBackend::~FakeBackend() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        // Wakes every connection thread blocked in a read.
        for (const int fd : impl_->openSockets) ::shutdown(fd, SHUT_RDWR);
    }
    impl_->changed.notify_all();
    // Wake the blocking accept with one last connection.
    {
        beast::error_code ec;
        tcp::socket poke(impl_->io);
        // The accept loop looks at `stopping` only after accept returns, so this connection gives
        // it a reason to return; whether the connect itself reports an error is ignored.
        poke.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), impl_->port), ec);
    }
    impl_->acceptor_thread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(impl_->mutex);
        // The threads are joined without the lock, because serve() takes it on its way out and a
        // join under it would deadlock.
        threads.swap(impl_->connections);
    }
    for (auto& t : threads) t.join();
}

std::uint16_t FakeBackend::port() const {
    return impl_->port;
}

const std::string& FakeBackend::trustedCertificatesPem() const {
    return impl_->authorityPem;
}

std::string FakeBackend::connectToEntry(const std::string& host) const {
    return host + ":443:127.0.0.1:" + std::to_string(impl_->port);
}

void FakeBackend::answer(const std::string& path, FakeAnswer answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->standing[path] = std::move(answer);
}

void FakeBackend::answerOnce(const std::string& path, FakeAnswer answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->once[path].push_back(std::move(answer));
}

// The upgrade hook and the open connections stay as they are.
void FakeBackend::reset() {
    std::lock_guard lock(impl_->mutex);
    impl_->standing.clear();
    impl_->once.clear();
    impl_->recorded.clear();
}

std::vector<FakeRequest> FakeBackend::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

std::vector<FakeRequest> FakeBackend::requestsTo(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<FakeRequest> out;
    for (const auto& r : impl_->recorded)
        if (r.path == path) out.push_back(r);
    return out;
}

// Counts requests recorded since construction or the last reset(), not since this call, so
// requests that arrived earlier satisfy it at once.
bool FakeBackend::waitForRequests(std::size_t count, Millis timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= count; });
}

// Each connection copies the hook when a request arrives, so a new one applies to later requests
// and leaves a running handler alone.
void setUpgradeHandler(FakeBackend& backend, FakeUpgradeHandler handler) {
    std::lock_guard lock(backend.impl().mutex);
    backend.impl().upgrade = std::move(handler);
}

void FakeBackend::Impl::acceptLoop() {
    for (;;) {
        beast::error_code ec;
        tcp::socket socket(io);
        acceptor.accept(socket, ec);
        // Testing `stopping` and registering the socket under the same lock means the destructor
        // either finds the socket in `openSockets` or this loop drops it.
        std::lock_guard lock(mutex);
        if (stopping) return;
        if (ec) continue;
        socket.set_option(tcp::no_delay(true), ec);  // else every answer waits for a delayed ACK
        openSockets.insert(socket.native_handle());
        connections.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
}

void FakeBackend::Impl::serve(tcp::socket socket) {
    // Taken now because the socket is moved into the stream below, and the number is needed to
    // unregister it.
    const int fd = socket.native_handle();
    {
        FakeTlsStream stream(beast::tcp_stream(std::move(socket)), tls);
        beast::error_code ec;
        stream.handshake(ssl::stream_base::server, ec);
        if (!ec) {
            const char* name = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
            serveRequests(stream, name ? name : "");
        }
        // Unregistering and closing happen under one lock, so the destructor cannot shut down a
        // descriptor number that was closed and reused for something else.
        std::lock_guard lock(mutex);
        openSockets.erase(fd);
        beast::get_lowest_layer(stream).socket().close(ec);  // no close_notify: a drop looks like one
    }
}

// One-time answers are used up before the standing one: a queued 500 and a standing 200 for the
// same path give 500, then 200 from then on. A path without a script gets 404.
FakeAnswer FakeBackend::Impl::answerFor(const std::string& path) {
    std::lock_guard lock(mutex);
    if (auto it = once.find(path); it != once.end() && !it->second.empty()) {
        FakeAnswer a = std::move(it->second.front());
        it->second.pop_front();
        return a;
    }
    if (auto it = standing.find(path); it != standing.end()) return it->second;
    return FakeAnswer::json(404, R"({"error":{"code":"NOT_FOUND"}})");
}

bool FakeBackend::Impl::pause(Millis d) {
    std::unique_lock lock(mutex);
    // wait_for returns the condition's value, so a full wait gives true. Requests arriving
    // meanwhile wake it through `changed`, but it goes on waiting for the rest of `d`.
    return !changed.wait_for(lock, d, [&] { return stopping; });
}

void FakeBackend::Impl::waitForStop() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopping; });
}

void FakeBackend::Impl::serveRequests(FakeTlsStream& stream, const std::string& sni) {
    // Lives as long as the connection, because a read may take in bytes of the next request; the
    // parser, by contrast, must be new for each message.
    beast::flat_buffer buffer;
    for (;;) {
        beast::error_code ec;
        http::request_parser<http::string_body> parser;
        // Allows bodies up to 64 MiB, above Beast's default for requests; a larger one makes the
        // read fail and ends the connection.
        parser.body_limit(64 * 1024 * 1024);
        http::read(stream, buffer, parser, ec);
        if (ec) return;
        FakeHttpRequest req = parser.release();

        FakeRequest record;
        record.method = std::string(req.method_string());
        record.target = std::string(req.target());
        // Scripts are looked up by this path, so "/a?x=1" is answered as "/a"; without a '?' the
        // whole target is taken.
        record.path = record.target.substr(0, record.target.find('?'));
        for (const auto& field : req) record.headers.emplace_back(field.name_string(), field.value());
        record.body = req.body();
        record.sni = sni;
        FakeUpgradeHandler upgradeHandler;
        {
            std::lock_guard lock(mutex);
            // Recorded before any answer goes out, so a test that has its answer also finds the
            // request.
            recorded.push_back(record);
            upgradeHandler = upgrade;
        }
        changed.notify_all();

        if (beast::websocket::is_upgrade(req)) {
            // The hook runs without the lock, so it may last as long as the connection and call
            // the double's methods. Scripted answers are not consulted for upgrades.
            if (upgradeHandler) return upgradeHandler(stream, std::move(req), sni);
            writeAnswer(stream, FakeAnswer::json(426, R"({"error":{"code":"UPGRADE_REFUSED"}})"), false, ec);
            return;
        }

        const FakeAnswer a = answerFor(record.path);
        // The delay comes first, so it also holds back a drop.
        if (a.delay.count() > 0 && !pause(a.delay)) return;
        if (a.dropConnection) return;
        if (a.neverAnswer) return waitForStop();
        writeAnswer(stream, a, req.keep_alive(), ec);
        if (ec || !req.keep_alive()) return;
    }
}

void FakeBackend::Impl::writeAnswer(FakeTlsStream& stream, const FakeAnswer& a, bool keepAlive, beast::error_code& ec) {
    // With events the `body` of the answer is ignored: the header goes out alone, then one chunk
    // per event, each sent at once so the client sees them arrive apart.
    if (!a.events.empty()) {
        http::response<http::empty_body> res{static_cast<http::status>(a.status), 11};
        res.set(http::field::content_type, "text/event-stream");
        for (const auto& [k, v] : a.headers) res.set(k, v);
        res.keep_alive(keepAlive);
        res.chunked(true);
        http::response_serializer<http::empty_body> sr{res};
        http::write_header(stream, sr, ec);
        for (const auto& event : a.events) {
            if (ec) return;
            if (a.eventGap.count() > 0 && !pause(a.eventGap)) return;
            net::write(stream, http::make_chunk(net::buffer(event)), ec);
        }
        if (!ec) net::write(stream, http::make_chunk_last(), ec);
        return;
    }
    http::response<http::string_body> res{static_cast<http::status>(a.status), 11};
    res.set(http::field::content_type, "application/json");
    // set() replaces a field of the same name, so a scripted Content-Type overrides the default.
    for (const auto& [k, v] : a.headers) res.set(k, v);
    res.keep_alive(keepAlive);
    res.body() = a.body;
    // Must follow the body, as it derives Content-Length from it.
    res.prepare_payload();
    http::write(stream, res, ec);
}

}  // namespace quillon::test
