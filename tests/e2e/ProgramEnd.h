#pragma once
// How a program under test ended, or where it is stuck, in words a failing test can print:
// its exit status or the signal that ended it, and every thread's stack, read by gdb from the
// core the program left or from the live process.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace quillon::test {

// Lets the programs this process starts from now on leave a core when a signal ends them.
void allowCoreDumps();

// "exited with status 1", "ended by signal 11 (Segmentation fault), core dumped".
std::string describeWaitStatus(int status);

// Every thread's stack of `program` from the core it left in `directory`, or a line saying why
// there is none.
std::string stacksFromCore(const std::filesystem::path& program, const std::filesystem::path& directory);

// Every thread's stack of the running process `pid`, which carries on afterwards.
std::string stacksOfRunning(pid_t pid);

}  // namespace quillon::test
