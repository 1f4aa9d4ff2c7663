/*
 * Runs HTTPS transfers side by side and turns their bytes into lines. start registers the
 * callbacks, prepares a curl handle on the caller's thread and queues it; the session thread alone
 * then adds, drives and removes handles. Bytes travel from onData to didReceiveData, and each
 * outcome goes through didComplete, which forgets the transfer. The router's lock_ guards the
 * callback and buffer tables, the session's mutex only the queue and the stop flag, and callbacks
 * run with neither held.
 */
#include "platform/linux/StreamRouter.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <thread>
#include <utility>

#include "base/Text.h"
#include "base/UniqueHandle.h"
#include "platform/linux/CurlEasy.h"

namespace quillon::platform::linux_impl {

namespace {

// A transfer that onData cut short ends with curl's write error, which the switch would turn into
// unknown, so the flag is looked at first.
HttpError errorOf(CURLcode code, bool lineTooLong) {
    if (code == CURLE_OK) return HttpError::none;
    if (lineTooLong) return HttpError::responseTooLarge;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return HttpError::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST: return HttpError::cannotFindHost;
        case CURLE_COULDNT_CONNECT: return HttpError::cannotConnectToHost;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE: return HttpError::serverCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR: return HttpError::secureConnectionFailed;
        case CURLE_URL_MALFORMAT: return HttpError::badUrl;
        case CURLE_UNSUPPORTED_PROTOCOL: return HttpError::unsupportedUrl;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING: return HttpError::networkConnectionLost;
        default: return HttpError::unknown;
    }
}

// configure gives curl pointers to this object, its body and its lists, so it must stay at one
// heap address; only the unique_ptr moves, from start to incoming to running.
struct Transfer {
    std::uint64_t id = 0;
    StreamRouter* router = nullptr;
    EasyHandle easy;
    HeaderList headers;
    HeaderList connectTo;
    HttpRequest request;  // owns the body curl sends from
    bool lineTooLong = false;
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (!t->router->didReceiveData(t->id, std::string_view(data, n))) {
        t->lineTooLong = true;
        return 0;  // ends the transfer with a write error
    }
    return n;
}

}  // namespace

// The curl side: one multi handle driven by one thread.
struct StreamRouter::Session {
    StreamRouter& router;
    const Options& options;
    MultiHandle multi;
    // Guards incoming and stopping, which the callers' threads share with the session thread.
    std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> incoming;
    bool stopping = false;
    std::map<CURL*, std::unique_ptr<Transfer>> running;  // session thread only
    std::thread thread;

    Session(StreamRouter& r, const Options& o) : router(r), options(o) {
        initialiseCurlOnce();
        multi.reset(curl_multi_init());
        // Started last, when the members the loop uses are built. Without a multi handle there is
        // no thread, and start fails the transfer instead.
        if (multi) thread = std::thread([this] { run(); });
    }
    ~Session() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        if (!multi) return;
        // The thread may be asleep in curl_multi_poll; the wakeup lets it see stopping at once.
        // The join also waits for the completions that abandonAll reports.
        curl_multi_wakeup(multi.get());
        thread.join();
    }

    bool configure(Transfer& t) const;
    void add(std::unique_ptr<Transfer> t);
    void run();
    void admitNew();
    void collectFinished();
    void abandonAll();
};

bool StreamRouter::Session::configure(Transfer& t) const {
    CURL* e = t.easy.get();
    const HttpRequest& r = t.request;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    if (curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()) != CURLE_OK) return false;
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_PROXY, "");  // no proxy from the environment
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Zero means no limit to curl, so a timeout of 0 or -5 ms becomes 1 ms.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, r.timeout.count())));
    if (r.method == "POST" || r.body) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        static const char empty[] = "";
        // curl keeps the body pointer without copying the bytes. A missing body is sent as zero
        // bytes from a static array, because a null pointer would make curl ask a read callback
        // for data.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body ? r.body->size() : 0));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body ? r.body->data() : empty);
    }
    if (r.method != "GET" && r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    for (const auto& [name, value] : r.headers)
        if (!appendTo(t.headers, name + ": " + value)) return false;
    // A header name without a value stops curl from sending "Expect: 100-continue" and waiting for
    // the server's go-ahead before the body.
    if (!appendTo(t.headers, "Expect:")) return false;
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    return applyTestRoute(e, t.connectTo, options.connectTo, options.trustedCertificatesPem);
}

void StreamRouter::Session::add(std::unique_ptr<Transfer> t) {
    {
        std::lock_guard lock(mutex);
        incoming.push_back(std::move(t));
    }
    // A wakeup sent while the thread is not polling makes its next poll return at once, so a
    // transfer queued just after admitNew does not sit out the idle wait.
    curl_multi_wakeup(multi.get());
}

void StreamRouter::Session::run() {
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (stopping) break;
        }
        admitNew();
        int active = 0;
        curl_multi_perform(multi.get(), &active);
        collectFinished();
        int ready = 0;
        curl_multi_poll(multi.get(), nullptr, 0, kIdlePollMillis, &ready);
    }
    abandonAll();
}

void StreamRouter::Session::admitNew() {
    std::deque<std::unique_ptr<Transfer>> batch;
    {
        std::lock_guard lock(mutex);
        // Swapping keeps the lock short and lets didComplete run below without it.
        batch.swap(incoming);
    }
    for (auto& t : batch) {
        CURL* e = t->easy.get();
        if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
            router.didComplete(t->id, HttpError::unknown);
            continue;
        }
        running.emplace(e, std::move(t));
    }
}

void StreamRouter::Session::collectFinished() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = running.find(msg->easy_handle);
        if (it == running.end()) continue;
        // Removing the handle invalidates the message, so the result is copied first.
        const CURLcode code = msg->data.result;
        curl_multi_remove_handle(multi.get(), it->first);
        auto t = std::move(it->second);
        running.erase(it);
        const HttpError error = errorOf(code, t->lineTooLong);
        const std::uint64_t id = t->id;
        t.reset();  // the easy handle goes before the caller hears the outcome
        router.didComplete(id, error);
    }
}

void StreamRouter::Session::abandonAll() {
    std::vector<std::uint64_t> ids;
    for (auto& [e, t] : running) {
        // Handles leave the multi handle before their transfers are destroyed; the waiting ones
        // below were never added to it.
        curl_multi_remove_handle(multi.get(), e);
        ids.push_back(t->id);
    }
    running.clear();
    std::deque<std::unique_ptr<Transfer>> waiting;
    {
        std::lock_guard lock(mutex);
        waiting.swap(incoming);
    }
    for (const auto& t : waiting) ids.push_back(t->id);
    for (const auto id : ids) router.didComplete(id, HttpError::cancelled);
}

StreamRouter::StreamRouter() : StreamRouter(Options{}) {}

StreamRouter::StreamRouter(Options options) : maxLineBytes_(options.maxLineBytes), options_(std::move(options)) {}

StreamRouter::~StreamRouter() {
    // options_ is declared after session_ and would otherwise be destroyed first, while the
    // session still refers to it. Ending the thread here also keeps the tables alive for the
    // cancelled completions.
    session_.reset();
}

void StreamRouter::registerTask(std::uint64_t task, LineHandler onLine, Completion onDone) {
    std::lock_guard lock(lock_);
    lines_[task] = std::move(onLine);
    dones_[task] = std::move(onDone);
}

std::uint64_t StreamRouter::start(HttpRequest request, LineHandler onLine, Completion onDone) {
    static std::atomic<std::uint64_t> nextId{1};
    auto t = std::make_unique<Transfer>();
    t->id = nextId++;
    t->router = this;
    t->request = std::move(request);
    const std::uint64_t id = t->id;
    // Must come before add, or the session thread could receive bytes for a transfer whose handler
    // is not yet known.
    registerTask(id, std::move(onLine), std::move(onDone));
    {
        std::lock_guard lock(lock_);
        if (!session_) session_ = std::make_unique<Session>(*this, options_);
    }
    t->easy.reset(curl_easy_init());
    // These two failures complete on the calling thread, before start has returned the id.
    if (!t->easy || !session_->multi) {
        didComplete(id, HttpError::unknown);
    } else if (!session_->configure(*t)) {
        didComplete(id, HttpError::badUrl);
    } else {
        session_->add(std::move(t));
    }
    return id;
}

// Adds the chunk to the transfer's buffer, cuts out the complete lines and keeps the rest. Given
// "ab\ncd" and then "e\n", the first call hands over "ab" and the second "cde". UTF-8 is judged on
// whole lines, so a character split between chunks does no harm.
bool StreamRouter::didReceiveData(std::uint64_t task, std::string_view bytes) {
    std::vector<std::string> kept;
    LineHandler onLine;
    bool overflow = false;
    {
        std::lock_guard lock(lock_);
        std::string& buf = bufs_[task];
        buf.append(bytes);
        std::size_t from = 0;
        for (std::size_t lf = buf.find('\n'); lf != std::string::npos; lf = buf.find('\n', from)) {
            std::string line = buf.substr(from, lf - from);
            from = lf + 1;
            // A line that is not UTF-8 is dropped; a carriage return stays part of its line.
            if (text::isValidUtf8(line)) kept.push_back(std::move(line));
        }
        buf.erase(0, from);
        // Only the unfinished rest is measured: with a limit of 4, a rest of 4 bytes passes and
        // one of 5 fails. Lines completed by the same chunk are still delivered below.
        if (buf.size() > maxLineBytes_) {
            overflow = true;
            bufs_.erase(task);
        }
        if (const auto it = lines_.find(task); it != lines_.end()) onLine = it->second;
    }
    // The handler is a copy called after the lock is released, so it may itself call start, which
    // takes lock_.
    if (onLine)
        for (const auto& line : kept) onLine(line);
    return !overflow;
}

// Taking the completion out and erasing the entries under one lock means a second call for the
// same id finds nothing, so the callback runs at most once.
void StreamRouter::didComplete(std::uint64_t task, HttpError error) {
    Completion done;
    {
        std::lock_guard lock(lock_);
        if (const auto it = dones_.find(task); it != dones_.end()) done = std::move(it->second);
        lines_.erase(task);
        dones_.erase(task);
        bufs_.erase(task);
    }
    // Bytes left without a final line feed are not a line.
    if (done) done(error);
}

}  // namespace quillon::platform::linux_impl
