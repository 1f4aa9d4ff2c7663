#include "ProgramEnd.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HangLimit.h"

namespace quillon::test {

namespace fs = std::filesystem;

namespace {

// gdb's whole batch output; a core of a program with many threads takes a few seconds, and gdb
// on a busy machine a minute.
std::string gdbOutput(std::vector<std::string> arguments) {
    std::vector<std::string> argv{"/usr/bin/gdb", "-batch", "-nx", "-ex", "set pagination off", "-ex",
                                  "thread apply all bt"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!fs::exists(argv.front())) return "(gdb is not installed: no stacks)\n";
    ChildProcess gdb(argv);
    std::string out;
    const HangDeadline deadline;
    while (const auto line = gdb.readLine(deadline.left())) out += *line + "\n";
    // A live process is left only once gdb has detached from it, as it does on its way out.
    (void)gdb.wait(deadline.left());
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
