#pragma once
// A terminal whose shell writes every byte it reads to a file, for reading back what was typed
// into it: xterm, rxvt-unicode, or a VTE terminal (xfce4-terminal, GNOME Terminal, or sakura, whose
// window class names no terminal), the kind most desktops bring, whose screen echoes what it reads.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "DesktopProgram.h"

namespace quillon::test {

std::optional<std::string> readFile(const std::filesystem::path& path);

// The process whose window has the keyboard now; 0 when none can be told. The window manager may
// name a new window active a moment before the keyboard follows.
pid_t keyboardFocusPid();

class CatTerminal {
public:
    enum class Kind { xterm, urxvt, vte, gnome, sakura };

    // `name` names its file in the temporary folder. The files go with it.
    explicit CatTerminal(const std::string& name, Kind kind = Kind::xterm);
    ~CatTerminal();
    CatTerminal(const CatTerminal&) = delete;
    CatTerminal& operator=(const CatTerminal&) = delete;

    pid_t pid() const { return terminal_.pid(); }
    const std::string& out() const { return out_; }
    // Whether it came to the front and its shell is reading.
    bool waitUntilReading() const;

private:
    std::string out_;
    DesktopProgram terminal_;
};

}  // namespace quillon::test
