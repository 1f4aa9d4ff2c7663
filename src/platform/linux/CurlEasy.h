#pragma once
// What the libcurl-based clients share: owned handles, the one global initialisation, header
// lists that grow safely, and the test-only route to a local double.
#include <curl/curl.h>

#include <string>
#include <vector>

#include "base/UniqueHandle.h"

namespace quillon::platform::linux_impl {

using EasyHandle = UniqueCPtr<CURL, curl_easy_cleanup>;
using MultiHandle = UniqueCPtr<CURLM, curl_multi_cleanup>;
using HeaderList = UniqueCPtr<curl_slist, curl_slist_free_all>;

// The longest a client thread waits in curl_multi_poll. Every new request, cancel and stop
// wakes it with curl_multi_wakeup, and a running transfer's own timers cut the wait short,
// so this only bounds how often an idle client wakes for nothing.
constexpr int kIdlePollMillis = 60'000;

// curl_global_init, once per process, before the first handle.
void initialiseCurlOnce();

// Appends `line`; false (the list unchanged) when curl cannot.
bool appendTo(HeaderList& list, const std::string& line);

// Test-only: "host:port:connect-host:connect-port" entries kept in `list` for the handle's life,
// and a PEM trust store replacing the system's. Nothing is set for empty values.
bool applyTestRoute(CURL* easy, HeaderList& list, const std::vector<std::string>& connectTo,
                    const std::string& trustedCertificatesPem);

}  // namespace quillon::platform::linux_impl
