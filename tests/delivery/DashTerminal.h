#pragma once
// Konsole running an interactive dash, as a user's terminal holds a shell: a line that reaches
// it ends in a command that runs. dash takes a paste unbracketed, so a carriage return in it runs
// the line, as in most shells a terminal starts without line editing.
#include <sys/types.h>

#include <string>

#include "DesktopProgram.h"
#include "support/TempFolder.h"

namespace quillon::test {

class DashTerminal {
public:
    // Konsole with a home and configuration of its own, so no profile, restored session or
    // question of a user's setup comes up; its built-in profile.
    DashTerminal();
    DashTerminal(const DashTerminal&) = delete;
    DashTerminal& operator=(const DashTerminal&) = delete;

    pid_t pid() const { return konsole_.pid(); }
    // A private folder, the shell's working directory: short commands can name files there. It
    // goes with the terminal.
    const std::string& folder() const { return folder_.path(); }
    // Whether Konsole came to the front with the keyboard and dash has read its start-up file, so
    // what reaches the terminal from now on is read as its command lines.
    bool waitUntilReading() const;

private:
    TempFolder folder_;
    std::string startupFile_;
    DesktopProgram konsole_;
};

}  // namespace quillon::test
