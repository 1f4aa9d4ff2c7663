#pragma once
// HttpTransport over libcurl: one multi handle on a thread of its own, so connections are
// shared and reused across requests, with at most a few per host.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/HttpTransport.h"

namespace quillon::platform::linux_impl {

class CurlHttpTransport final : public HttpTransport {
public:
    struct Options {
        // Backend traffic ignores http(s)_proxy; the general session honours them.
        bool proxyFromEnvironment = false;
        // Plain http besides https. The backend session speaks https only; the general one
        // also carries http, which its callers allow for loopback hosts alone. No session
        // follows a redirect.
        bool plainHttp = false;
        long maxConnectionsPerHost = 4;
        std::size_t maxResponseBytes = 4 * 1024 * 1024;

        // Test-only: "host:port:connect-host:connect-port" entries (the name, SNI and the
        // certificate check stay on the requested host) and a PEM trust store replacing the
        // system's.
        std::vector<std::string> connectTo;
        std::string trustedCertificatesPem;
    };

    // The backend session's settings.
    static Options backendOptions();
    // The general session's settings.
    static Options defaultOptions();

    explicit CurlHttpTransport(Options options);
    // Ends every running request (their completions report `cancelled`) and joins the thread.
    ~CurlHttpTransport() override;
    CurlHttpTransport(const CurlHttpTransport&) = delete;
    CurlHttpTransport& operator=(const CurlHttpTransport&) = delete;

    std::shared_ptr<HttpTask> start(HttpRequest request, Completion completion) override;

    struct Impl;  // opaque; named here so running tasks can hold it weakly

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace quillon::platform::linux_impl
