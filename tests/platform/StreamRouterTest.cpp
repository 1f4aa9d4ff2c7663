// The line router: bytes of each transfer cut into lines and handed to that transfer's
// callback, completions handed over once; directly and over real HTTPS from the backend double.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include "platform/linux/StreamRouter.h"
#include "support/FakeBackend.h"

namespace quillon::platform::linux_impl {
namespace {

using namespace std::chrono_literals;

// What a router handed over, per transfer.
struct Recorder {
    // Guards both maps, since a running router calls the handlers on its own thread.
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::uint64_t, std::vector<std::string>> lines;
    // A list for each transfer, so that a completion handed over twice shows up as a second entry.
    std::map<std::uint64_t, std::vector<HttpError>> completions;

    // The handler keeps a pointer to this recorder, which must therefore outlive any router that
    // may still call it. A line wakes no waiter; only completions do.
    StreamRouter::LineHandler linesOf(std::uint64_t id) {
        return [this, id](const std::string& line) {
            std::lock_guard lock(mutex);
            lines[id].push_back(line);
        };
    }
    StreamRouter::Completion doneOf(std::uint64_t id) {
        return [this, id](HttpError error) {
            {
                std::lock_guard lock(mutex);
                completions[id].push_back(error);
            }
            // Notified after the lock is released, so the woken waiter need not block on it again.
            changed.notify_all();
        };
    }
    // Counts transfers that have completed, not completions: two for the same id still count as
    // one. The count covers the recorder's whole life, so a test that has waited for 1 waits for 2
    // next. False means 10 s went by without reaching n.
    bool waitForCompletions(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return completions.size() >= n; });
    }
};

TEST(StreamRouterTest, BytesAreCutIntoLinesAtEachLineFeed) {
    using Lines = std::vector<std::string>;
    // Each chunk needs its own entry in the last list, even an empty one, because the loop indexes
    // both with i. In the first case "ab" delivers nothing, "c\nd" delivers "abc", and the "d"
    // left over is never delivered. The split UTF-8 case shows that validity is judged on the
    // whole line, not on each chunk.
    const struct {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<Lines> deliveredAfterEachChunk;
    } cases[] = {
        {"a line across two chunks", {"ab", "c\nd"}, {{}, {"abc"}}},
        {"three lines in one chunk", {"x\ny\nz\n"}, {{"x", "y", "z"}}},
        {"an empty line", {"a\n\nb\n"}, {{"a", "", "b"}}},
        {"carriage returns stay", {"data: 1\r\n", "\r\n"}, {{"data: 1\r"}, {"\r"}}},
        {"a last line without a line feed", {"one\ntwo"}, {{"one"}}},
        {"a line that is not UTF-8 is dropped", {"ok\n\xC3\x28\nfine\n"}, {{"ok", "fine"}}},
        {"UTF-8 split between chunks", {"\xE4\xBD", "\xA0\n"}, {{}, {"你"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamRouter router;
        Recorder got;
        router.registerTask(7, got.linesOf(7), got.doneOf(7));
        std::size_t deliveredSoFar = 0;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            // True even for the chunk with the malformed line: dropping a line does not fail the
            // transfer.
            EXPECT_TRUE(router.didReceiveData(7, c.chunks[i]));
            deliveredSoFar += c.deliveredAfterEachChunk[i].size();
            // Checked right after the call with no waiting, so lines must be delivered before
            // didReceiveData returns.
            EXPECT_EQ(got.lines[7].size(), deliveredSoFar) << "after chunk " << i;
        }
        router.didComplete(7, HttpError::none);
        Lines all;
        for (const auto& l : c.deliveredAfterEachChunk) all.insert(all.end(), l.begin(), l.end());
        // The counts above would miss a wrong text, and a tail handed over by didComplete would
        // appear only here.
        EXPECT_EQ(got.lines[7], all);
        EXPECT_EQ(got.completions[7], std::vector<HttpError>{HttpError::none});
    }
}

TEST(StreamRouterTest, TransfersAreKeptApartAndForgottenAfterCompletion) {
    StreamRouter router;
    Recorder got;
    router.registerTask(1, got.linesOf(1), got.doneOf(1));
    router.registerTask(2, got.linesOf(2), got.doneOf(2));
    // Left pending while transfer 2 receives data; the lone line feed two calls later must
    // complete "a1" and not touch the "b" held for 2.
    EXPECT_TRUE(router.didReceiveData(1, "a1"));
    EXPECT_TRUE(router.didReceiveData(2, "b1\nb"));
    EXPECT_TRUE(router.didReceiveData(1, "\n"));
    router.didComplete(2, HttpError::networkConnectionLost);
    EXPECT_TRUE(router.didReceiveData(2, "2\n"));  // after completion: nobody hears it
    // A second completion for the same id, with another result, must not reach the recorder.
    router.didComplete(2, HttpError::none);
    EXPECT_TRUE(router.didReceiveData(3, "unregistered\n"));
    router.didComplete(1, HttpError::none);

    EXPECT_EQ(got.lines[1], std::vector<std::string>{"a1"});
    EXPECT_EQ(got.lines[2], std::vector<std::string>{"b1"});
    EXPECT_EQ(got.completions[2], std::vector<HttpError>{HttpError::networkConnectionLost}) << "handed over once";
    // Asked with count, because lines[3] would itself create the entry.
    EXPECT_EQ(got.lines.count(3), 0u);
}

TEST(StreamRouterTest, AnUnfinishedLineBeyondTheLimitFailsItsTransfer) {
    StreamRouter::Options options;
    options.maxLineBytes = 10;
    StreamRouter router(options);
    Recorder got;
    router.registerTask(1, got.linesOf(1), got.doneOf(1));
    // Exactly 10 bytes are still within the limit.
    EXPECT_TRUE(router.didReceiveData(1, "0123456789"));
    // The limit applies to what stays unfinished, not to a finished line: "0123456789done" has 14
    // bytes and is delivered, while the 11 bytes of "ABCDEFGHIJK" left after it exceed 10 and make
    // the call return false.
    EXPECT_FALSE(router.didReceiveData(1, "done\nABCDEFGHIJK"));
    EXPECT_EQ(got.lines[1], std::vector<std::string>{"0123456789done"}) << "complete lines still go out";
}

class StreamRouterOverHttpsTest : public ::testing::Test {
protected:
    // Sends connections for kHost to the backend double and accepts its certificates, so requests
    // keep a real-looking https URL. The entry and the URL built in get() must use the same host
    // name, or the redirection would not apply.
    StreamRouter::Options optionsFor(const test::FakeBackend& backend) {
        StreamRouter::Options o;
        o.connectTo = {backend.connectToEntry(kHost)};
        o.trustedCertificatesPem = backend.trustedCertificatesPem();
        return o;
    }
    HttpRequest get(const std::string& path) {
        HttpRequest r;
        r.url = std::string("https://") + kHost + path;
        r.timeout = 10000ms;
        return r;
    }
    static constexpr const char* kHost = "api.quillon.app";
};

TEST_F(StreamRouterOverHttpsTest, TwoConcurrentStreamsAreRoutedToTheirOwnCallbacks) {
    test::FakeBackend backend;
    test::FakeAnswer first;
    // The pieces break lines on purpose: "data: a" and "1\r\n" join into "data: a1\r", the lone
    // line feed becomes an empty line, and the tail is lost at completion. The different gaps of
    // the two answers let their pieces arrive interleaved.
    first.events = {"data: a", "1\r\ndata: a2\n", "\n", "data: a3\ntail without line feed"};
    first.eventGap = 20ms;
    test::FakeAnswer second;
    second.events = {"b1\nb", "2\n", "b3", "\n"};
    second.eventGap = 15ms;
    backend.answer("/first", first);
    backend.answer("/second", second);

    Recorder got;  // outlives the router, whose thread reports to it
    StreamRouter router(optionsFor(backend));
    // Both run at once on the router's one multi handle; the recorder keys them 0 and 1.
    const auto firstId = router.start(get("/first"), got.linesOf(0), got.doneOf(0));
    const auto secondId = router.start(get("/second"), got.linesOf(1), got.doneOf(1));
    ASSERT_TRUE(got.waitForCompletions(2));
    EXPECT_NE(firstId, secondId);
    // The router's thread is still alive here. Declared after the router, the lock is released
    // before the router is destroyed.
    std::lock_guard lock(got.mutex);
    EXPECT_EQ(got.lines[0], (std::vector<std::string>{"data: a1\r", "data: a2", "", "data: a3"}));
    EXPECT_EQ(got.lines[1], (std::vector<std::string>{"b1", "b2", "b3"}));
    EXPECT_EQ(got.completions[0], std::vector<HttpError>{HttpError::none});
    EXPECT_EQ(got.completions[1], std::vector<HttpError>{HttpError::none});
}

TEST_F(StreamRouterOverHttpsTest, OversizedLineAndUntrustedHostFailTheirTransfer) {
    test::FakeBackend backend;
    test::FakeAnswer huge;
    // No line feed in the second piece, so all 1,048,676 bytes count as one unfinished line. The
    // options leave maxLineBytes at its default, which must be lower than that for this test to
    // hold.
    huge.events = {"short\n", std::string(1024 * 1024 + 100, 'x')};
    backend.answer("/huge", huge);
    Recorder got;  // outlives the routers, whose threads report to it
    StreamRouter router(optionsFor(backend));
    router.start(get("/huge"), got.linesOf(0), got.doneOf(0));
    ASSERT_TRUE(got.waitForCompletions(1));
    {
        // In a scope of its own, since the next waitForCompletions locks the same mutex on this
        // thread.
        std::lock_guard lock(got.mutex);
        EXPECT_EQ(got.lines[0], std::vector<std::string>{"short"});
        EXPECT_EQ(got.completions[0], std::vector<HttpError>{HttpError::responseTooLarge});
    }

    // Set up like the first backend, its own certificates accepted, except for its name: the URL
    // still asks for kHost, so the connection must be refused for the certificate.
    test::FakeBackend otherHost("other.quillon.test");
    StreamRouter::Options options = optionsFor(otherHost);
    StreamRouter strict(options);
    strict.start(get("/any"), got.linesOf(1), got.doneOf(1));
    // Two, because the recorder already holds the completion of the oversized transfer.
    ASSERT_TRUE(got.waitForCompletions(2));
    std::lock_guard lock(got.mutex);
    EXPECT_EQ(got.completions[1], std::vector<HttpError>{HttpError::serverCertificateUntrusted});
    // The refusal comes during the TLS handshake, before any HTTP request is sent.
    EXPECT_TRUE(otherHost.requests().empty());
}

}  // namespace
}  // namespace quillon::platform::linux_impl
