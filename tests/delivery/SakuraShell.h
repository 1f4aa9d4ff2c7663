#pragma once
// sakura, a VTE terminal whose window class names no terminal, running an interactive bash as a
// user's terminal holds one: bash brackets what is pasted, so a paste of several lines waits on
// its line for the user's Return, unless a quoted insert (Ctrl+V) before it ate the bracket.
#include <sys/types.h>

#include <string>

#include "DesktopProgram.h"
#include "support/TempFolder.h"

namespace quillon::test {

class SakuraShell {
public:
    // sakura and bash with a home and configuration of their own, so no profile or setting of a
    // user's comes up.
    SakuraShell();
    SakuraShell(const SakuraShell&) = delete;
    SakuraShell& operator=(const SakuraShell&) = delete;

    pid_t pid() const { return sakura_.pid(); }
    // A private folder, the shell's working directory, where short commands can make files. It
    // goes with the terminal.
    const std::string& folder() const { return folder_.path(); }
    // Whether sakura came to the front with the keyboard and bash has read its start-up file.
    bool waitUntilReading() const;

private:
    TempFolder folder_;
    std::string startupFile_;
    DesktopProgram sakura_;
};

}  // namespace quillon::test
