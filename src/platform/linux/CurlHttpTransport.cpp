/*
 * Runs HTTP requests on one worker thread that alone drives the curl multi handle. A caller's
 * thread builds and configures a transfer, queues it under the mutex and wakes the worker, which
 * admits it, runs it and calls its completion. Cancels travel the same way, as ids in a second
 * queue. Whichever way a queued transfer ends, it passes through one function that takes ownership
 * of it, so its completion runs once. Shutdown sets a flag, wakes the worker and joins it, after
 * the worker has cancelled what was left.
 */
#include "platform/linux/CurlHttpTransport.h"

#include <curl/curl.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "base/Dispatch.h"
#include "base/UniqueHandle.h"
#include "platform/linux/CurlEasy.h"

namespace quillon::platform::linux_impl {

namespace {

// Folds curl's codes into the errors callers tell apart; a code not listed becomes unknown. An
// oversized response also ends in a curl error, so its flag has to be tested before this is
// called.
HttpError errorFor(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return HttpError::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return HttpError::cannotFindHost;
        case CURLE_COULDNT_CONNECT: return HttpError::cannotConnectToHost;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return HttpError::networkConnectionLost;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE: return HttpError::serverCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER: return HttpError::secureConnectionFailed;
        case CURLE_URL_MALFORMAT: return HttpError::badUrl;
        case CURLE_UNSUPPORTED_PROTOCOL: return HttpError::unsupportedUrl;
        default: return HttpError::unknown;
    }
}

// One request from start to completion. Curl is given this object's address and a pointer into the
// request's body, so it stays in one heap allocation and only the owning pointer moves between
// queue, map and finish.
struct Transfer {
    std::uint64_t id = 0;
    EasyHandle easy;
    HeaderList headers;
    HeaderList connectTo;
    HttpRequest request;  // owns the body curl sends from
    HttpTransport::Completion completion;
    HttpResponse response;
    std::size_t maxBytes = 0;
    bool tooLarge = false;
    HttpError failedToStart = HttpError::none;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // A body of exactly maxBytes is accepted. With the default 4,194,304 and 4,194,000 bytes held,
    // a chunk of 304 fits, while 305 sets the flag and stops the transfer without storing any of
    // the chunk.
    if (t->response.body.size() + n > t->maxBytes) {
        t->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    t->response.body.append(data, n);
    return n;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        t->response.headers.clear();  // a new response (after 100-continue or a redirect)
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
        // Splits at the first colon and drops leading blanks, so "X-Id:  7" gives "X-Id" and "7".
        // A value of blanks alone becomes empty, and repeated names stay as separate entries in
        // arrival order.
        std::string value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        value = first == std::string::npos ? std::string() : value.substr(first);
        t->response.headers.emplace_back(line.substr(0, colon), value);
    }
    return n;
}

}  // namespace

// State shared by the transport, its tasks and the worker. The mutex guards incoming, cancels,
// nextId and stopping. The options and the multi handle are set before the thread starts and not
// replaced afterwards, so they are read without it.
struct CurlHttpTransport::Impl {
    Options options;
    MultiHandle multi;
    std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> incoming;
    std::vector<std::uint64_t> cancels;
    std::uint64_t nextId = 1;
    bool stopping = false;
    std::map<CURL*, std::unique_ptr<Transfer>> running;  // worker thread only
    std::thread thread;

    // Curl allows this call from any thread. A wake sent while the worker is not polling makes its
    // next poll return at once, so work queued just before the poll does not sit there until the
    // timeout.
    void wake() { curl_multi_wakeup(multi.get()); }
    void run();
    void admitNew();
    void applyCancels();
    void collectFinished();
    void finish(std::unique_ptr<Transfer> t, HttpResult result);
    void abandonAll();
    bool configure(Transfer& t) const;
};

namespace {
class CurlTask final : public HttpTask {
public:
    CurlTask(std::weak_ptr<CurlHttpTransport::Impl> impl, std::uint64_t id) : impl_(std::move(impl)), id_(id) {}
    void cancel() override;

private:
    std::weak_ptr<CurlHttpTransport::Impl> impl_;
    std::uint64_t id_;
};
}  // namespace

// Out of the anonymous namespace's class body because Impl is complete only here.
void CurlTask::cancel() {
    // The weak pointer lets a task outlive its transport: cancelling then does nothing. While
    // locked, it keeps the multi handle alive through the wake, even if the transport is being
    // destroyed.
    if (auto impl = impl_.lock()) {
        {
            std::lock_guard lock(impl->mutex);
            impl->cancels.push_back(id_);
        }
        impl->wake();
    }
}

CurlHttpTransport::Options CurlHttpTransport::backendOptions() {
    return Options{};
}

CurlHttpTransport::Options CurlHttpTransport::defaultOptions() {
    Options o;
    o.proxyFromEnvironment = true;
    o.plainHttp = true;
    return o;
}

CurlHttpTransport::CurlHttpTransport(Options options) : impl_(std::make_shared<Impl>()) {
    initialiseCurlOnce();
    impl_->options = std::move(options);
    impl_->multi.reset(curl_multi_init());
    if (impl_->multi) {
        curl_multi_setopt(impl_->multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, impl_->options.maxConnectionsPerHost);
        Impl* impl = impl_.get();
        // Started last, once everything the worker reads is in place. A raw pointer is enough
        // because the destructor joins the thread before releasing its share of the state.
        impl_->thread = std::thread([impl] { impl->run(); });
    } else {
        std::fprintf(stderr, "quillon: curl_multi_init failed; HTTP requests will fail\n");
    }
}

CurlHttpTransport::~CurlHttpTransport() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    if (impl_->multi) {
        impl_->wake();
        // Completions run on the worker, so the transport must not be destroyed from inside one:
        // the thread would be joining itself.
        impl_->thread.join();
    }
}

std::shared_ptr<HttpTask> CurlHttpTransport::start(HttpRequest request, Completion completion) {
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    t->completion = std::move(completion);
    t->maxBytes = impl_->options.maxResponseBytes;
    t->easy.reset(curl_easy_init());
    // A set-up failure is only recorded here. The transfer is queued like any other and the worker
    // reports it, so the completion does not run inside this call.
    if (!t->easy)
        t->failedToStart = HttpError::unknown;
    else if (!impl_->configure(*t))
        t->failedToStart = HttpError::badUrl;
    std::uint64_t id = 0;
    bool accepted = false;
    if (impl_->multi) {
        std::lock_guard lock(impl_->mutex);
        // Tested under the same lock as the push, so a transfer cannot slip into the queue after
        // the worker's final sweep. Ids start at 1, which leaves 0 for the task of a refused
        // request.
        if (!impl_->stopping) {
            id = t->id = impl_->nextId++;
            impl_->incoming.push_back(std::move(t));
            accepted = true;
        }
    }
    if (!accepted) {
        // No worker to report through: still report once, off the caller's frame.
        auto done = std::move(t->completion);
        // A pool worker, not a thread of its own: nothing left ending while the process exits.
        GlobalQueue::async([done = std::move(done)] { done(HttpResult{HttpError::cancelled, std::nullopt}); });
        return std::make_shared<CurlTask>(std::weak_ptr<Impl>(), 0);
    }
    impl_->wake();
    return std::make_shared<CurlTask>(impl_, id);
}

bool CurlHttpTransport::Impl::configure(Transfer& t) const {
    CURL* e = t.easy.get();
    const HttpRequest& r = t.request;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    if (curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()) != CURLE_OK) return false;
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, options.plainHttp ? "http,https" : "https");
    // An empty proxy string makes curl ignore the proxy environment variables; leaving the option
    // unset would let them apply.
    if (!options.proxyFromEnvironment) curl_easy_setopt(e, CURLOPT_PROXY, "");
    // A redirect is handed back as the answer: following it would send the body (a prompt,
    // dictated text) or a token to a host nobody configured.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Curl reads 0 as no time limit, so a zero or negative timeout is raised to 1 ms and expires
    // almost at once.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, r.timeout.count())));

    if (r.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (r.body || r.method == "POST") {
        const std::string& body = r.body ? *r.body : std::string();
        static const char empty[] = "";
        // The explicit size lets a body contain zero bytes. Curl does not copy the data set below,
        // which is why it points into the transfer's own request or a static empty string, not at
        // the local body. A POST without a body sends length 0.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body ? r.body->data() : empty);
    }

    if (!headersAreSendable(r.headers)) return false;
    for (const auto& [name, value] : r.headers)
        if (!appendTo(t.headers, name + ": " + value)) return false;
    // No 100-continue round trip; no form content type that the caller did not ask for.
    if (!appendTo(t.headers, "Expect:")) return false;
    // A name with nothing after its colon tells curl to leave out the header it would otherwise
    // add itself.
    if (!r.header("Content-Type") && !appendTo(t.headers, "Content-Type:")) return false;
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers.get());

    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);

    return applyTestRoute(e, t.connectTo, options.connectTo, options.trustedCertificatesPem);
}

void CurlHttpTransport::Impl::run() {
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (stopping) break;
        }
        // New transfers are admitted before cancels are applied, so a request started and
        // cancelled between two rounds is normally found in the running map. Finished transfers
        // are collected before the poll, or their completions could wait for the next wake.
        admitNew();
        applyCancels();
        int active = 0;
        curl_multi_perform(multi.get(), &active);
        collectFinished();
        int ready = 0;
        curl_multi_poll(multi.get(), nullptr, 0, kIdlePollMillis, &ready);
    }
    abandonAll();
}

void CurlHttpTransport::Impl::admitNew() {
    std::deque<std::unique_ptr<Transfer>> batch;
    {
        std::lock_guard lock(mutex);
        // The lock covers only the swap. Completions called below may start or cancel requests,
        // which takes the same mutex.
        batch.swap(incoming);
    }
    for (auto& t : batch) {
        if (t->failedToStart != HttpError::none) {
            const HttpError why = t->failedToStart;
            finish(std::move(t), HttpResult{why, std::nullopt});
            continue;
        }
        CURL* e = t->easy.get();
        if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
            finish(std::move(t), HttpResult{HttpError::unknown, std::nullopt});
            continue;
        }
        running.emplace(e, std::move(t));
    }
}

void CurlHttpTransport::Impl::applyCancels() {
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard lock(mutex);
        ids.swap(cancels);
    }
    // An id found in neither place belongs to a request that has already finished, or was
    // cancelled twice, and is ignored.
    for (const auto id : ids) {
        std::unique_ptr<Transfer> t;
        for (auto it = running.begin(); it != running.end(); ++it) {
            if (it->second->id != id) continue;
            curl_multi_remove_handle(multi.get(), it->first);
            t = std::move(it->second);
            running.erase(it);
            break;
        }
        if (!t) {  // started after this round's admissions
            std::lock_guard lock(mutex);
            for (auto it = incoming.begin(); it != incoming.end(); ++it) {
                if ((*it)->id != id) continue;
                t = std::move(*it);
                incoming.erase(it);
                break;
            }
        }
        if (t) finish(std::move(t), HttpResult{HttpError::cancelled, std::nullopt});
    }
}

void CurlHttpTransport::Impl::collectFinished() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* e = msg->easy_handle;
        // Copied out now because removing the handle from the multi below invalidates the message.
        const CURLcode code = msg->data.result;
        auto it = running.find(e);
        if (it == running.end()) continue;
        curl_multi_remove_handle(multi.get(), e);
        auto t = std::move(it->second);
        running.erase(it);
        HttpResult result;
        // Success here means that the exchange completed, not that the server agreed: a 404 or a
        // redirect arrives as a response with its status, not as an error.
        if (code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
            t->response.status = static_cast<int>(status);
            result.response = std::move(t->response);
        } else {
            result.error = t->tooLarge ? HttpError::responseTooLarge : errorFor(code);
        }
        finish(std::move(t), std::move(result));
    }
}

void CurlHttpTransport::Impl::finish(std::unique_ptr<Transfer> t, HttpResult result) {
    // Taken out first because the transfer that holds it is destroyed before the call.
    auto completion = std::move(t->completion);
    t.reset();  // the easy handle goes before the caller hears the outcome
    if (completion) completion(std::move(result));
}

void CurlHttpTransport::Impl::abandonAll() {
    // Every handle leaves the multi before any transfer is freed. Completions run only after both
    // containers have been emptied, and a request started from one is refused because stopping is
    // already set. Cancels still queued need no handling, since everything ends as cancelled.
    for (auto& [e, t] : running) curl_multi_remove_handle(multi.get(), e);
    auto left = std::move(running);
    running.clear();
    std::deque<std::unique_ptr<Transfer>> waiting;
    {
        std::lock_guard lock(mutex);
        waiting.swap(incoming);
    }
    for (auto& [e, t] : left) finish(std::move(t), HttpResult{HttpError::cancelled, std::nullopt});
    for (auto& t : waiting) finish(std::move(t), HttpResult{HttpError::cancelled, std::nullopt});
}

}  // namespace quillon::platform::linux_impl
