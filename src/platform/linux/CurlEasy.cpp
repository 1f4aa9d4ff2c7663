/*
 * Holds the curl set-up that does not depend on any one request: process-wide initialisation,
 * growing a header list, and applying the test route to an easy handle.
 */
#include "platform/linux/CurlEasy.h"

#include <cstdio>
#include <mutex>

namespace quillon::platform::linux_impl {

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            std::fprintf(stderr, "quillon: curl_global_init failed\n");
    });
}

bool appendTo(HeaderList& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    (void)list.release();
    // The append returns the head of the list, which is the old pointer whenever the list was not
    // empty. Resetting without the release above would free the very list being stored.
    list.reset(grown);
    return true;
}

bool applyTestRoute(CURL* easy, HeaderList& list, const std::vector<std::string>& connectTo,
                    const std::string& trustedCertificatesPem) {
    for (const auto& entry : connectTo)
        if (!appendTo(list, entry)) return false;
    if (list) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, list.get());
    if (!trustedCertificatesPem.empty()) {
        curl_blob blob{const_cast<char*>(trustedCertificatesPem.data()), trustedCertificatesPem.size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    return true;
}

}  // namespace quillon::platform::linux_impl
