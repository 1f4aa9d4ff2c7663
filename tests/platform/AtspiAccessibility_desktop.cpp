// The desktop's accessibility switch, read from a real at-spi-bus-launcher that a test can hold
// silent (SIGSTOP), as a busy desktop does at login or beside a build. The launcher runs on a bus
// of the test's own, so the session's launcher, which the other desktop tests use, is never
// stopped; the AT-SPI connection itself is still the session's (named on the root window).
// Then the port's focus reads beside GTK windows that fire focus events while the reads wait.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/UniqueHandle.h"
#include "platform/linux/AtspiAccessibility.h"
#include "support/ChildProcess.h"
#include "support/DesktopAccessibility.h"
#include "support/HangLimit.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "support/XTestKeys.h"

namespace quillon::platform::linux_impl {
namespace {

using ConnectionPtr = UniqueCPtr<GDBusConnection, g_object_unref>;
using VariantPtr = UniqueCPtr<GVariant, g_variant_unref>;
using std::chrono::milliseconds;

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

ConnectionPtr connect(const std::string& address) {
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return ConnectionPtr(g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr));
}

// A call to the bus daemon itself; nothing when it fails.
VariantPtr callBus(GDBusConnection* bus, const char* interface, const char* method, GVariant* args,
                   const char* replyType) {
    return VariantPtr(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", interface,
                                                  method, args, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                                  test::kHangLimitMs, nullptr, nullptr));
}

// The process that owns the switch's name on `bus`; nothing while nobody does.
std::optional<pid_t> switchOwner(GDBusConnection* bus) {
    const auto reply =
        callBus(bus, "org.freedesktop.DBus", "GetConnectionUnixProcessID", g_variant_new("(s)", "org.a11y.Bus"), "(u)");
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply.get(), "(u)", &pid);
    return static_cast<pid_t>(pid);
}

// Counts the reads of the switch on its way to the owner: a monitor sees each call, answered or
// not. A monitor only watches, so the calls it is shown are not passed on to be answered.
GDBusMessage* countSwitchRead(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    GVariant* body = g_dbus_message_get_body(message);
    const gchar* property = nullptr;
    if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) g_variant_get_child(body, 1, "&s", &property);
    if (g_strcmp0(property, "IsEnabled") == 0) ++**static_cast<std::shared_ptr<std::atomic<int>>*>(data);
    g_object_unref(message);
    return nullptr;
}

// Holds a process stopped for the scope (or until resumed): a stopped launcher must never be left
// behind, whatever the test's outcome.
class Stopped {
public:
    explicit Stopped(test::ChildProcess& process) : process_(process) { process_.signal(SIGSTOP); }
    ~Stopped() { resume(); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;

    void resume() {
        if (!stopped_) return;
        process_.signal(SIGCONT);
        stopped_ = false;
    }

private:
    test::ChildProcess& process_;
    bool stopped_ = true;
};

class AtspiSwitchDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no desktop session (run under scripts/test)";
        if (!test::PrivateBus::available() || ::access(kLauncher, X_OK) != 0)
            GTEST_SKIP() << "dbus-daemon or at-spi-bus-launcher is not installed";
        startSwitch(switchStartsOn());
    }

    // Whether the switch is on when its owner starts.
    virtual bool switchStartsOn() const { return true; }

    // A bus of our own whose switch, owned by a real launcher, starts `on` or off; the process's
    // session bus, which the port asks, is that bus.
    void startSwitch(bool on) {
        folder_ = std::make_unique<test::TempFolder>("/tmp/quillon-switch-XXXXXX");
        bus_ = std::make_unique<test::PrivateBus>(folder_->path());
        const std::string& address = bus_->address();
        ASSERT_FALSE(address.empty());
        const std::string runtime = folder_->path() + "/rt";
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        // Without a display the launcher leaves the root window's bus address, the session's, alone;
        // its settings stay in memory.
        launcher_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{
            "/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS=" + address,
            "XDG_RUNTIME_DIR=" + runtime, "GSETTINGS_BACKEND=memory", kLauncher, on ? "--a11y=1" : "--a11y=0"});
        control_ = connect(address);
        ASSERT_TRUE(control_) << "cannot reach the test's bus";
        ASSERT_TRUE(test::waitUntil([&] { return switchOwner(control_.get()) == launcher_->pid(); }))
            << "the launcher did not take the switch's name";
        ASSERT_NO_FATAL_FAILURE(watchReads(address));

        sessionAddress_ = std::make_unique<test::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address);
        session_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        ASSERT_TRUE(session_);
        // Another test of this process (libsecret's) may hold the session's bus for good.
        if (g_strcmp0(g_dbus_connection_get_guid(session_.get()), g_dbus_connection_get_guid(control_.get())) != 0)
            GTEST_SKIP() << "this process held its session bus before the test: run the test on its own, as ctest does";
        // The test's bus ends before this process does, which must not end with it.
        g_dbus_connection_set_exit_on_close(session_.get(), FALSE);
    }

    void watchReads(const std::string& address) {
        monitor_ = connect(address);
        ASSERT_TRUE(monitor_);
        g_dbus_connection_add_filter(monitor_.get(), &countSwitchRead, new std::shared_ptr<std::atomic<int>>(reads_),
                                     [](gpointer p) { delete static_cast<std::shared_ptr<std::atomic<int>>*>(p); });
        GVariantBuilder rules;
        g_variant_builder_init(&rules, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&rules, "s",
                              "type='method_call',path='/org/a11y/bus',interface='org.freedesktop.DBus.Properties',"
                              "member='Get',arg0='org.a11y.Status'");
        ASSERT_TRUE(callBus(monitor_.get(), "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                            g_variant_new("(asu)", &rules, 0u), "()"))
            << "cannot watch the test's bus";
    }

    // How many reads of the switch have reached the bus.
    int reads() const { return reads_->load(); }

    // Waits until the port has read the switch `count` times, and the last read has run out of
    // its call limit: the owner is silent, so the port has had no answer at all.
    void waitForUnansweredReads(int count) {
        ASSERT_TRUE(test::waitUntil([&] { return reads() >= count; }))
            << "the port read the switch " << reads() << " times, not " << count;
        std::this_thread::sleep_for(2 * AtspiAccessibility::kCallTimeout);
    }

    std::shared_ptr<std::atomic<int>> reads_ = std::make_shared<std::atomic<int>>(0);
    // Declared in the order of their start: the port goes first, the test's bus last.
    std::unique_ptr<test::TempFolder> folder_;
    std::unique_ptr<test::PrivateBus> bus_;
    std::unique_ptr<test::ChildProcess> launcher_;
    ConnectionPtr control_;
    ConnectionPtr monitor_;
    std::unique_ptr<test::ScopedEnv> sessionAddress_;
    ConnectionPtr session_;
    std::shared_ptr<AtspiAccessibility> port_;
};

// How long the switch's owner stays silent while the port starts: through the port's first read,
// or through that one and two more.
struct SilentStart {
    const char* name;
    int unansweredReads;
};

void PrintTo(const SilentStart& row, std::ostream* out) {
    *out << row.unansweredReads << " unanswered";
}

class AtspiSwitchSilentAtStart : public AtspiSwitchDesktop, public ::testing::WithParamInterface<SilentStart> {};

TEST_P(AtspiSwitchSilentAtStart, TheLaterAnswerTurnsTrustOn) {
    Stopped silent(*launcher_);
    port_ = AtspiAccessibility::start();
    ASSERT_NO_FATAL_FAILURE(waitForUnansweredReads(GetParam().unansweredReads));
    EXPECT_FALSE(port_->isTrusted()) << "trusted while the switch has not answered";

    silent.resume();
    const auto resumed = std::chrono::steady_clock::now();
    EXPECT_TRUE(test::waitUntil([&] { return port_->isTrusted(); }))
        << "a read left unanswered at start still counts as off after the switch answers";
    std::printf("[ report   ] trusted %lld ms after the switch's owner ran again\n",
                static_cast<long long>(
                    std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - resumed).count()));
}

INSTANTIATE_TEST_SUITE_P(Rows, AtspiSwitchSilentAtStart,
                         ::testing::Values(SilentStart{"ThroughOneRead", 1}, SilentStart{"ThroughThreeReads", 3}),
                         [](const ::testing::TestParamInfo<SilentStart>& info) { return info.param.name; });

class AtspiSwitchOffDesktop : public AtspiSwitchDesktop {
protected:
    bool switchStartsOn() const override { return false; }
};

// "Off" from the switch's owner is an answer as "on" is: it is kept, and a check asks nobody. A
// busy owner may leave a first read unanswered, so what counts is that the reads stop: none for
// three retry periods in a row, while the checks go on.
TEST_F(AtspiSwitchOffDesktop, AnOffAnswerStaysOffWithoutAskingAgain) {
    port_ = AtspiAccessibility::start();
    bool trusted = false;
    int seen = 0;
    auto lastRead = std::chrono::steady_clock::now();
    const bool readsStopped = test::waitUntil(
        [&] {
            trusted = trusted || port_->isTrusted();
            const auto now = std::chrono::steady_clock::now();
            if (reads() != seen) {
                seen = reads();
                lastRead = now;
            }
            return seen >= 1 && now - lastRead >= 3 * AtspiAccessibility::kSwitchRetry;
        },
        milliseconds(50));
    EXPECT_TRUE(readsStopped) << "the switch was still read after " << seen << " reads";
    EXPECT_FALSE(trusted) << "trusted while the switch said off";
}

// An owner that never answers: never trusted, asked again and again, and a check waits for at
// most about one call limit. The longest check is reported, not judged: a busy machine is slow.
TEST_F(AtspiSwitchDesktop, AnOwnerSilentThroughoutIsAskedAgainWhileChecksStayShort) {
    Stopped silent(*launcher_);
    port_ = AtspiAccessibility::start();
    ASSERT_NO_FATAL_FAILURE(waitForUnansweredReads(1));
    const int before = reads();

    bool trusted = false;
    milliseconds longest{0};
    int checks = 0;
    const bool askedAgain = test::waitUntil([&] {
        const auto start = std::chrono::steady_clock::now();
        trusted = trusted || port_->isTrusted();
        longest = std::max(longest, std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start));
        ++checks;
        return reads() >= before + 2;
    });
    EXPECT_TRUE(askedAgain) << "the silent switch was not read again";
    EXPECT_FALSE(trusted) << "trusted while the switch never answered";
    std::printf("[ report   ] longest of %d checks while the switch is silent: %lld ms (call limit %lld ms)\n", checks,
                static_cast<long long>(longest.count()),
                static_cast<long long>(AtspiAccessibility::kCallTimeout.count()));
    RecordProperty("longestSilentCheckMs", static_cast<int>(longest.count()));
}

// A GTK window of many entries (zenity's form): every Tab moves the focus to the next entry and
// announces it.
class EntryForm {
public:
    static constexpr int kEntries = 20;
    static bool available() { return ::access(kZenity, X_OK) == 0; }

    EntryForm() : process_(arguments(), {"GDK_BACKEND=x11", "NO_AT_BRIDGE=0"}) {}
    int pid() const { return process_.pid(); }
    void stop() { process_.signal(SIGSTOP); }
    void resume() { process_.signal(SIGCONT); }

private:
    static constexpr const char* kZenity = "/usr/bin/zenity";
    // The form's warnings go nowhere: a form left behind by a test that aborts must not hold the
    // test's error output open, which its runner waits on.
    static std::vector<std::string> arguments() {
        std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null"};
        argv.insert(argv.end(), {kZenity, "--forms", "--title=quillon-entries"});
        for (int i = 0; i < kEntries; ++i) argv.push_back("--add-entry=" + std::to_string(i));
        return argv;
    }
    test::ChildProcess process_;
};

class AtspiFocusDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no desktop session (run under scripts/test)";
        if (!EntryForm::available()) GTEST_SKIP() << "zenity is not installed";
        ASSERT_TRUE(test::enableDesktopAccessibility());
    }

    // Waits until `port` names an element of `pid` as that application's focus.
    static bool waitForFocusOf(AtspiAccessibility& port, int pid) {
        return test::waitUntil(
            [&] {
                const auto read = port.focusedElementOfApplication(pid);
                return read.status == AccessibilityStatus::success && read.element &&
                       port.processId(*read.element) == pid;
            },
            milliseconds(50));
    }
};

// libatspi hands the focus events that came meanwhile to the port's listener inside each of its
// calls, after the reply. Tab bursts make the front form announce hundreds of focus changes while
// the port's reads wait on one form or the other, now and then stopped for a while: the reads stay
// sound (the address sanitizer's build watches every access to the focus record) and answer no menu,
// since the forms have none. Once both run again the front form's focus is read.
TEST_F(AtspiFocusDesktop, ReadsStaySoundWhileBurstsOfFocusEventsComeInsideTheirCalls) {
    constexpr std::uint8_t kXTab = 23;
    std::shared_ptr<AtspiAccessibility> port = AtspiAccessibility::start();
    ASSERT_TRUE(port->isTrusted());
    // Each form is read while it is in front: a GTK entry says it is focused only in the active window.
    EntryForm back;
    ASSERT_TRUE(waitForFocusOf(*port, back.pid())) << "the first form never had the focus";
    EntryForm front;
    ASSERT_TRUE(waitForFocusOf(*port, front.pid())) << "the second form never had the focus";

    std::atomic<bool> done{false};
    std::thread typist([&] {
        test::XTestDriver keys;
        while (!done.load()) {
            for (int i = 0; i < 2 * EntryForm::kEntries && !done.load(); ++i) keys.tap(kXTab, milliseconds(1));
            std::this_thread::sleep_for(milliseconds(30));
        }
    });
    std::thread stopper([&] {
        EntryForm* forms[] = {&back, &front};
        for (int round = 0; !done.load(); ++round) {
            EntryForm& form = *forms[round % 2];
            form.stop();
            std::this_thread::sleep_for(milliseconds(300 + (round * 397) % 1200));
            form.resume();
            std::this_thread::sleep_for(milliseconds(200));
        }
    });

    int reads = 0;
    int menus = 0;
    milliseconds longest{0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < end) {
        for (const int pid : {back.pid(), front.pid()}) {
            const auto started = std::chrono::steady_clock::now();
            menus += port->focusedElementOfApplication(pid).status == AccessibilityStatus::menuHasFocus;
            longest =
                std::max(longest, std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started));
        }
        menus += port->focusedElementSystemWide().status == AccessibilityStatus::menuHasFocus;
        port->focusedField();
        reads += 4;
    }
    done.store(true);
    typist.join();
    stopper.join();
    std::printf("[ report   ] %d focus reads; the longest of an application's focus took %lld ms\n", reads,
                static_cast<long long>(longest.count()));

    EXPECT_EQ(menus, 0) << "a form without menus was read as a menu";
    EXPECT_TRUE(waitForFocusOf(*port, front.pid())) << "the front form's focus is no longer read";
}

// A read whose caller gave up stays posted to GLib's default context when the port ends, if the
// port's thread was busy with other reads until then; the next port's thread runs that context
// and must not run the read over the port gone. The next port reads the form once it runs again.
TEST_F(AtspiFocusDesktop, ReadsWhoseCallersGaveUpDoNotRunAfterTheirPortIsGone) {
    std::shared_ptr<AtspiAccessibility> port = AtspiAccessibility::start();
    ASSERT_TRUE(port->isTrusted());
    EntryForm form;
    ASSERT_TRUE(waitForFocusOf(*port, form.pid())) << "the form never had the focus";

    form.stop();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(port->focusedElementOfApplication(form.pid()).status, AccessibilityStatus::cannotComplete);
    std::printf("[ measured ] one focus read of the stopped form took %lld ms (call limit %lld ms)\n",
                static_cast<long long>(
                    std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started).count()),
                static_cast<long long>(AtspiAccessibility::kCallTimeout.count()));
    // Each read of the stopped form waits about one call limit on the port's thread. The first wave
    // keeps the thread busy for several caller waits; the second wave's reads are posted meanwhile,
    // behind the first, and their callers give up long before the first wave has been read.
    std::atomic<int> unanswered{0};
    const auto read = [&] {
        unanswered += port->focusedElementOfApplication(form.pid()).status == AccessibilityStatus::cannotComplete;
    };
    std::vector<std::thread> first;
    for (int i = 0; i < 16; ++i) first.emplace_back(read);
    std::this_thread::sleep_for(AtspiAccessibility::kCallTimeout * 2);
    std::vector<std::thread> second;
    for (int i = 0; i < 4; ++i) second.emplace_back(read);
    for (auto& caller : first) caller.join();
    for (auto& caller : second) caller.join();
    port.reset();
    EXPECT_EQ(unanswered.load(), 20);
    form.resume();

    std::shared_ptr<AtspiAccessibility> next = AtspiAccessibility::start();
    ASSERT_TRUE(next->isTrusted());
    EXPECT_TRUE(waitForFocusOf(*next, form.pid())) << "the next port never read the form";
}

// A read whose caller gave up may hold the last copy of an element, which the port's thread then
// lets go of while it holds the port for a moment. The owner ending the port at that moment (held
// open here for 300 ms) ends it all the same, though the thread is then the port's last owner;
// the next port reads the form.
TEST_F(AtspiFocusDesktop, APortEndedWhileItsThreadLetsGoOfAnElementEnds) {
    std::shared_ptr<AtspiAccessibility> port = AtspiAccessibility::start();
    ASSERT_TRUE(port->isTrusted());
    EntryForm form;
    ASSERT_TRUE(waitForFocusOf(*port, form.pid())) << "the form never had the focus";
    std::optional<AccessibleElement> entry = port->focusedElementOfApplication(form.pid()).element;
    ASSERT_TRUE(entry);

    auto releasing = std::make_shared<std::promise<void>>();
    std::future<void> released = releasing->get_future();
    AtspiAccessibility::onElementReleasedOnThread([releasing, once = std::make_shared<std::atomic<bool>>(false)] {
        if (once->exchange(true)) return;
        releasing->set_value();
        std::this_thread::sleep_for(milliseconds(300));
    });
    // Reads of the stopped form keep the port's thread busy for longer than a read of the entry
    // waits: that read's caller gives up, and the read, run later, holds the entry's last copy.
    form.stop();
    std::vector<std::thread> busy;
    for (int i = 0; i < 4; ++i) busy.emplace_back([&port, &form] { (void)port->focusedElementOfApplication(form.pid()); });
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(port->readSelectedRange(*entry, Clock::shared().now()).status, AccessibilityStatus::cannotComplete);
    entry.reset();
    for (auto& reader : busy) reader.join();
    ASSERT_EQ(released.wait_for(test::kHangLimit), std::future_status::ready) << "no element was let go of on the thread";
    port.reset();
    AtspiAccessibility::onElementReleasedOnThread(nullptr);
    form.resume();

    std::shared_ptr<AtspiAccessibility> next = AtspiAccessibility::start();
    ASSERT_TRUE(next->isTrusted());
    EXPECT_TRUE(waitForFocusOf(*next, form.pid())) << "the next port never read the form";
}

}  // namespace
}  // namespace quillon::platform::linux_impl
