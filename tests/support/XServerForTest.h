#pragma once
// A second, private Xvfb for one test, started from an argv (no shell) on a display it picks
// itself (-displayfd), and killed and reaped when the owner goes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/HangLimit.h"

extern char** environ;

namespace quillon::test {

class XServerForTest {
public:
    // `extraArguments` are added to Xvfb's own; `screen` is the screen's "WxHxDepth".
    // display() is empty when it did not come up.
    explicit XServerForTest(const std::vector<std::string>& extraArguments, const std::string& screen = "320x240x24") {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string fdText = std::to_string(fds[1]);
        // -noreset: the server would otherwise reset, refusing connections, whenever its last
        // client leaves.
        std::vector<std::string> args = {"Xvfb", "-displayfd", fdText, "-noreset", "-nolisten",
                                         "tcp",  "-screen",    "0",    screen};
        args.insert(args.end(), extraArguments.begin(), extraArguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (pid_ > 0) display_ = readDisplay(fds[0]);
        ::close(fds[0]);
    }
    ~XServerForTest() { stop(); }
    // Ends the server now and reaps it.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);  // a held server could not act on the end
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // Sends `signal` to the server (SIGSTOP / SIGCONT hold it and let it go on).
    void signal(int signal) {
        if (pid_ > 0) ::kill(pid_, signal);
    }
    XServerForTest(const XServerForTest&) = delete;
    XServerForTest& operator=(const XServerForTest&) = delete;

    // ":<n>", or empty.
    const std::string& display() const { return display_; }

private:
    static std::string readDisplay(int fd) {
        std::string number;
        pollfd p{fd, POLLIN, 0};
        const HangDeadline deadline;
        while (::poll(&p, 1, static_cast<int>(deadline.left().count())) > 0) {
            char c;
            if (::read(fd, &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        return number.empty() ? std::string() : ":" + number;
    }

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace quillon::test
