#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "CatTerminal.h"
#include "GnomeTerminalServer.h"
#include "TestFieldsApp.h"
#include "support/ChildProcess.h"
#include "support/HangLimit.h"

namespace quillon::test {

namespace {

const std::string& removed(const std::string& out) {
    std::filesystem::remove(out);
    std::filesystem::remove(out + ".ready");
    return out;
}

std::vector<std::string> terminalArgv(CatTerminal::Kind kind, const std::string& out) {
    // The shell takes raw bytes, so no Enter is needed; cat writes each as it comes.
    const std::string readsRaw = "stty raw -echo && : >\"$0.ready\" && exec cat >\"$0\"";
    if (kind == CatTerminal::Kind::xterm) return {"xterm", "-u8", "-e", "/bin/sh", "-c", readsRaw, removed(out)};
    if (kind == CatTerminal::Kind::urxvt) return {"urxvt", "-e", "/bin/sh", "-c", readsRaw, removed(out)};
    // The tty echoes what it reads, so the screen, which VTE shows on the accessibility bus, holds
    // it as a shell's prompt would.
    const std::string echoingCat = "stty raw && : >\"$0.ready\" && exec cat >\"$0\"";
    // A process of its own: one started as a server's window would carry the server's process id.
    if (kind == CatTerminal::Kind::vte)
        return {"xfce4-terminal", "--disable-server", "-x", "/bin/sh", "-c", echoingCat, removed(out)};
    // sakura takes its command as one line it splits itself.
    if (kind == CatTerminal::Kind::sakura)
        return {"sakura", "-x", "/bin/sh -c '" + echoingCat + "' '" + removed(out) + "'"};
    return gnomeTerminalServerArgv("org.quillon.CatTerminal" + std::to_string(::getpid()), echoingCat, removed(out));
}

}  // namespace

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

pid_t keyboardFocusPid() {
    ChildProcess tool({"/usr/bin/xdotool", "getwindowfocus", "getwindowpid"});
    const auto line = tool.readLine(kHangLimit);
    (void)tool.wait(kHangLimit);
    return line ? static_cast<pid_t>(std::atoi(line->c_str())) : 0;
}

CatTerminal::CatTerminal(const std::string& name, Kind kind)
    : out_((std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string()),
      terminal_(terminalArgv(kind, out_), {"LC_ALL=C.UTF-8"}) {}

CatTerminal::~CatTerminal() {
    removed(out_);
}

bool CatTerminal::waitUntilReading() const {
    return terminal_.waitUntilInFront() && pumpUntil([&] { return std::filesystem::exists(out_ + ".ready"); });
}

}  // namespace quillon::test
