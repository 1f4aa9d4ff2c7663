#pragma once
// A stand-in for the product backend in tests: HTTPS on 127.0.0.1 with a certificate of the
// test CA, one thread per connection, answers scripted per path (status, body, delay,
// dropped connection, no answer at all, chunked server-sent events) and a record of every
// request (method, path, headers, body, SNI). Requests that ask for a WebSocket upgrade go
// to the hook of FakeBackendStream.h. No Boost types here: Beast stays in FakeBackend.cpp.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Clock.h"

namespace quillon::test {

struct FakeAnswer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // beyond Content-Type (application/json)
    Millis delay{0};                                           // before the answer (or the drop)
    bool dropConnection = false;                               // close the connection instead of answering
    bool neverAnswer = false;                                  // hold the request until the double stops
    std::vector<std::string> events;                           // chunked body, one chunk per item
    Millis eventGap{0};                                        // pause before each chunk

    static FakeAnswer json(int status, std::string body) {
        FakeAnswer a;
        a.status = status;
        a.body = std::move(body);
        return a;
    }
};

struct FakeRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;    // without the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string sni;  // the server name the client sent in its TLS hello ("" when none)

    // The first value of header `name`, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

class FakeBackend {
public:
    // Serves a certificate for `certificateHost` (a test of host checking serves another name).
    explicit FakeBackend(std::string certificateHost = "api.quillon.app");
    ~FakeBackend();  // drops every connection and joins every thread
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    std::uint16_t port() const;
    // The test CA that signed the certificate, as PEM.
    const std::string& trustedCertificatesPem() const;
    // "host:443:127.0.0.1:<port>": the client keeps `host` for the name, SNI and the check.
    std::string connectToEntry(const std::string& host) const;

    // Every later request to `path` gets `answer` (unless a one-time answer is queued).
    void answer(const std::string& path, FakeAnswer answer);
    // The next request to `path` gets `answer`; one-time answers go first, in order.
    void answerOnce(const std::string& path, FakeAnswer answer);

    // Forgets every scripted answer and recorded request (a double shared by several tests).
    void reset();

    std::vector<FakeRequest> requests() const;
    std::vector<FakeRequest> requestsTo(const std::string& path) const;
    // Waits (real time) until `count` requests have arrived; false on time-out.
    bool waitForRequests(std::size_t count, Millis timeout = Millis{5000}) const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillon::test
