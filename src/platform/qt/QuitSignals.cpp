#include "platform/qt/QuitSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>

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

}  // namespace

void blockQuitSignals() {
    const sigset_t set = quitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

QuitSignals::QuitSignals() {
    const sigset_t set = quitSignals();
    fd_.reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd_) {
        std::fprintf(stderr, "quillon: cannot watch quit signals: errno %d\n", errno);
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readSignal(); });
}

QuitSignals::~QuitSignals() = default;

void QuitSignals::readSignal() {
    signalfd_siginfo info{};
    bool received = false;
    while (::read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) received = true;
    if (received) QCoreApplication::quit();
}

}  // namespace quillon::platform::qt_impl
