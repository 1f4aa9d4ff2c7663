/*
 * Spawns a program directly from an argument list, polls until the desktop's front application has
 * its process id, and ends it when the object is destroyed. The constructor copies the environment
 * and arguments, because posix_spawnp wants null-terminated arrays of writable strings. The other
 * steps depend on pid_, which stays 0 after a failed spawn: waiting then returns false at once and
 * the destructor does nothing.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "DesktopProgram.h"
#include "TestFieldsApp.h"
#include "platform/Workspace.h"

extern char** environ;

namespace quillon::test {

DesktopProgram::DesktopProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // These programs are real X clients, not the tests' offscreen Qt.
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) == 0) continue;
        env.emplace_back(*e);
    }
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argp[0], nullptr, nullptr, argp.data(), envp.data()) == 0) pid_ = pid;
}

DesktopProgram::~DesktopProgram() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // At most 100 polls 10 ms apart give the program about a second to exit on SIGTERM before
    // SIGKILL. The waitpid that notices the exit also reaps the child.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool DesktopProgram::waitUntilInFront(std::chrono::milliseconds timeout) const {
    if (pid_ <= 0) return false;
    return pumpUntil(
        [this] {
            const auto front = platform::workspace().frontmostApplication();
            return front && front->pid == pid_;
        },
        timeout);
}

}  // namespace quillon::test
