#include "ProgramEnd.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "support/ChildProcess.h"

namespace quillon::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// gdb's whole batch output; a core of a program with many threads takes a few seconds.
std::string gdbOutput(std::vector<std::string> arguments) {
    std::vector<std::string> argv{"/usr/bin/gdb", "-batch", "-nx", "-ex", "set pagination off", "-ex",
                                  "thread apply all bt"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!fs::exists(argv.front())) return "(gdb is not installed: no stacks)\n";
    ChildProcess gdb(argv);
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto line = gdb.readLine(5s);
        if (!line) {
            if (gdb.wait(0ms)) break;
            continue;
        }
        out += *line + "\n";
    }
    return out;
}

std::string firstLineOf(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

void allowCoreDumps() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_CORE, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_CORE, &limit);
}

std::string describeWaitStatus(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        return "ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")" +
               (WCOREDUMP(status) ? ", core dumped" : ", no core");
    }
    return "wait status " + std::to_string(status);
}

std::string stacksFromCore(const fs::path& program, const fs::path& directory) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (name == "core" || name.rfind("core.", 0) == 0) return gdbOutput({program.string(), entry.path().string()});
    }
    return "(no core in " + directory.string() + "; the kernel writes cores as \"" +
           firstLineOf("/proc/sys/kernel/core_pattern") + "\")\n";
}

std::string stacksOfRunning(pid_t pid) {
    return gdbOutput({"-p", std::to_string(pid)});
}

}  // namespace quillon::test
