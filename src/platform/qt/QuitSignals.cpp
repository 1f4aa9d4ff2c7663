#include "platform/qt/QuitSignals.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "base/Files.h"

namespace quillon::platform::qt_impl {

namespace {

// The quit signals this process takes. One it was started with ignored stays ignored: `nohup`
// ignores SIGHUP, and a non-interactive shell starts its background jobs with SIGINT ignored, so
// that the program outlives the terminal or the script. Blocking such a signal would undo that,
// since Linux keeps a blocked signal pending for the signalfd even while its action is to ignore
// it. Nothing in the program changes these dispositions, so every call gives the same set.
sigset_t quitSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action {};
        if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
        sigaddset(&set, sig);
    }
    return set;
}

// What the reading thread shares with the event loop: readable once a quit signal has arrived.
struct QuitWatch {
    UniqueFd requested;
    std::atomic<bool> received{false};
};

QuitWatch& quitWatch() {
    // Never destroyed: its thread reads it until the process ends.
    static auto* watch = new QuitWatch;
    return *watch;
}

void say(const std::string& line) {
    // Not through stdio: the thread that may be stuck could hold its lock.
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// Waits for the first quit signal, hands it to the event loop and gives the quit path
// kQuitGrace to end the process.
[[noreturn]] void readQuitSignals(UniqueFd quitSignalFd, QuitWatch& watch) {
    signalfd_siginfo info{};
    while (::read(quitSignalFd.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
        if (errno != EINTR) {
            say("quillon: cannot read quit signals: errno " + std::to_string(errno) + "\n");
            for (;;) ::pause();
        }
    }
    watch.received.store(true);
    const std::uint64_t one = 1;
    (void)!::write(watch.requested.get(), &one, sizeof one);
    std::this_thread::sleep_for(kQuitGrace);
    // The main thread is held by a call that has not come back: what it has not saved by now
    // stays unsaved, but nothing is left half-written.
    files::holdWritesForExit();
    say("quillon: the quit did not finish within " + std::to_string(kQuitGrace.count()) + " s; ending now\n");
    ::_exit(0);
}

void startWatch() {
    QuitWatch& watch = quitWatch();
    const sigset_t set = quitSignals();
    UniqueFd quitSignalFd(::signalfd(-1, &set, SFD_CLOEXEC));
    watch.requested.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!quitSignalFd || !watch.requested) {
        std::fprintf(stderr, "quillon: cannot watch quit signals: errno %d\n", errno);
        return;
    }
    // Detached: it ends with the process, which it may end itself.
    std::thread(readQuitSignals, std::move(quitSignalFd), std::ref(watch)).detach();
}

}  // namespace

void blockQuitSignals() {
    const sigset_t set = quitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void watchQuitSignals() {
    static std::once_flag started;
    std::call_once(started, startWatch);
}

bool quitSignalReceived() {
    return quitWatch().received.load();
}

QuitSignals::QuitSignals() {
    const int requested = quitWatch().requested.get();
    if (requested < 0) return;
    // The descriptor stays readable once signalled, so a quit that came before the loop ran is
    // seen as soon as it runs; one activation is enough.
    notifier_ = std::make_unique<QSocketNotifier>(requested, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        notifier_->setEnabled(false);
        QCoreApplication::quit();
    });
}

QuitSignals::~QuitSignals() = default;

}  // namespace quillon::platform::qt_impl
