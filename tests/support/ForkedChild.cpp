/*
 * Runs a body in a forked copy of the process and hands back the raw status from waitpid. The
 * plain path just waits for the copy to end; the kill path also shares a pipe with it, and what
 * the parent reads there decides when SIGKILL goes out. A separate helper lists leftover temporary
 * files by their name prefix.
 */
#include "support/ForkedChild.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/UniqueHandle.h"

namespace quillon::test {

namespace {

// Forks; the copy runs `body` and never returns into the test framework (no atexit
// handlers, no results). Returns the copy's process id.
pid_t forkRunning(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        try {
            body();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    return pid;
}

int reap(pid_t pid) {
    int status = 0;
    // A signal can interrupt the wait, which is then simply repeated.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) std::abort();
    }
    return status;
}

}  // namespace

int runForked(const std::function<void()>& body) {
    return reap(forkRunning(body));
}

int killForkedWhenBusy(const std::function<void(const std::function<void()>& busy)>& body,
                       std::chrono::microseconds killAfter) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    const pid_t pid = forkRunning([&] {
        readEnd.reset();
        bool told = false;
        body([&] {
            // Later calls must do nothing, as the first one closes the write end.
            if (told) return;
            told = true;
            const char byte = 1;
            static_cast<void>(::write(writeEnd.get(), &byte, 1));
            writeEnd.reset();
        });
    });
    // The parent's own write end has to go before the read: while it stays open, a copy that ends
    // without calling `busy` would never produce end of file, and the read would hang.
    writeEnd.reset();
    // One byte once the copy is at work; end of file when it ended without saying so.
    char byte = 0;
    ssize_t n = 0;
    do {
        n = ::read(readEnd.get(), &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) std::this_thread::sleep_for(killAfter);
    ::kill(pid, SIGKILL);
    // A copy that ended before the kill stays a zombie until this wait, so the pid still meant
    // that copy, and the status shows its own exit instead of SIGKILL.
    return reap(pid);
}

bool killedBySigkill(int status) {
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::vector<std::string> temporariesOf(const std::string& path) {
    std::vector<std::string> out;
    const std::filesystem::path p(path);
    const std::string prefix = p.filename().string() + ".tmp-";
    std::error_code ec;
    // For "/d/a.json" this finds names such as "/d/a.json.tmp-1f". A folder that cannot be opened
    // gives an empty list.
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path(), ec)) {
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().string());
    }
    return out;
}

}  // namespace quillon::test
