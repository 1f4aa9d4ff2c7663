#pragma once
// A terminal running an interactive shell, as a user's terminal holds one: a line that reaches
// the shell ends in a command that runs.
#include <sys/types.h>

#include <string>

#include "DesktopProgram.h"
#include "support/TempFolder.h"

namespace quillon::test {

class ShellTerminal {
public:
    enum class Kind {
        // Konsole running dash, which takes a paste unbracketed, so a carriage return in it runs
        // the line, as in most shells a terminal starts without line editing.
        konsoleDash,
        // sakura, a VTE terminal whose window class names no terminal, running bash, which
        // brackets what is pasted: a paste of several lines waits on its line for the user's
        // Return, unless a quoted insert (Ctrl+V) before it ate the opening bracket.
        sakuraBash,
        // zutty, which shows nothing on the accessibility bus and whose window class names no
        // terminal, running bash.
        zuttyBash,
    };

    // The terminal and its shell with a home and configuration of their own, so no profile,
    // restored session or question of a user's setup comes up.
    explicit ShellTerminal(Kind kind);
    ShellTerminal(const ShellTerminal&) = delete;
    ShellTerminal& operator=(const ShellTerminal&) = delete;

    pid_t pid() const { return terminal_.pid(); }
    // A private folder, the shell's working directory: short commands can name files there. It
    // goes with the terminal.
    const std::string& folder() const { return folder_.path(); }
    // Whether the terminal came to the front with the keyboard, the shell has read its start-up
    // file and, where the screen can be read, the screen shows its prompt ("$ "), so what reaches
    // the terminal from now on is read as its command lines.
    bool waitUntilReading() const;

private:
    Kind kind_;
    TempFolder folder_;
    std::string startupFile_;
    DesktopProgram terminal_;
};

}  // namespace quillon::test
