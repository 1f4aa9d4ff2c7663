#pragma once
// The Beast side of FakeBackend, for the translation units that add a WebSocket endpoint.
// Include only from such files: every Beast translation unit is slow to compile.
// clang-format off
#include <utility>  // before Asio with Boost 1.74 and C++20
// clang-format on
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <functional>
#include <string>

#include "support/FakeBackend.h"

namespace quillon::test {

using FakeTlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using FakeHttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Takes over a connection whose first request asks for a WebSocket upgrade (the handshake is
// the handler's to answer). Runs on the connection's thread; the connection ends when it returns.
using FakeUpgradeHandler = std::function<void(FakeTlsStream& stream, FakeHttpRequest request, const std::string& sni)>;

// Installs the hook; without one an upgrade request is answered 426.
void setUpgradeHandler(FakeBackend& backend, FakeUpgradeHandler handler);

}  // namespace quillon::test
