#pragma once
// A terminal whose shell writes every byte it reads to a file, for reading back what was typed
// into it: xterm, rxvt-unicode, Eterm (whose window names no process), or a VTE terminal
// (xfce4-terminal, GNOME Terminal, or sakura, whose window class names no terminal), the kind most
// desktops bring, whose screen echoes what it reads. rxvt-unicode can run in a pid namespace of its
// own, as a sandboxed program does: its window then claims a pid of that namespace.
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
    enum class Kind { xterm, urxvt, vte, gnome, sakura, eterm };
    enum class Space { host, pidNamespace };

    // `name` names its file in the temporary folder. The files go with it. rxvt-unicode and Eterm
    // take it for their window's title too.
    explicit CatTerminal(const std::string& name, Kind kind = Kind::xterm, Space space = Space::host);
    ~CatTerminal();
    CatTerminal(const CatTerminal&) = delete;
    CatTerminal& operator=(const CatTerminal&) = delete;

    // The process started: in a pid namespace, unshare, whose child the terminal is.
    pid_t pid() const { return terminal_.pid(); }
    const std::string& out() const { return out_; }
    // Whether it came to the front and its shell is reading. A titled window is known by its
    // title, whatever process it names.
    bool waitUntilReading() const;
    // Whether its window has the keyboard now.
    bool hasKeyboardFocus() const;

private:
    Space space_;
    std::string title_;  // empty for a kind that takes none
    std::string out_;
    DesktopProgram terminal_;
};

}  // namespace quillon::test
