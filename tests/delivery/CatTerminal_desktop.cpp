#include <signal.h>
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

std::string titleOf(CatTerminal::Kind kind, const std::string& name) {
    return kind == CatTerminal::Kind::urxvt || kind == CatTerminal::Kind::eterm ? name : "";
}

std::vector<std::string> terminalArgv(CatTerminal::Kind kind, const std::string& out, const std::string& title) {
    // The shell takes raw bytes, so no Enter is needed; cat writes each as it comes.
    const std::string readsRaw = "stty raw -echo && : >\"$0.ready\" && exec cat >\"$0\"";
    if (kind == CatTerminal::Kind::xterm) return {"xterm", "-u8", "-e", "/bin/sh", "-c", readsRaw, removed(out)};
    if (kind == CatTerminal::Kind::urxvt)
        return {"urxvt", "-title", title, "-e", "/bin/sh", "-c", readsRaw, removed(out)};
    if (kind == CatTerminal::Kind::eterm) return {"Eterm", "-T", title, "-e", "/bin/sh", "-c", readsRaw, removed(out)};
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

// The terminal in a pid namespace of its own.
std::vector<std::string> inSpace(CatTerminal::Space space, std::vector<std::string> argv) {
    if (space == CatTerminal::Space::host) return argv;
    std::vector<std::string> wrapped{"unshare", "--pid", "--fork", "--mount-proc"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// The title of the window xdotool names by `which` ("getactivewindow", "getwindowfocus").
std::string windowTitle(const char* which) {
    ChildProcess tool({"/usr/bin/xdotool", which, "getwindowname"});
    const auto line = tool.readLine(kHangLimit);
    (void)tool.wait(kHangLimit);
    return line.value_or("");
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

CatTerminal::CatTerminal(const std::string& name, Kind kind, Space space)
    : space_(space),
      title_(titleOf(kind, name + "-" + std::to_string(::getpid()))),
      out_((std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string()),
      terminal_(inSpace(space, terminalArgv(kind, out_, title_)), {"LC_ALL=C.UTF-8"}) {}

CatTerminal::~CatTerminal() {
    // unshare ignores SIGTERM while its child runs, and a namespace's first process outlives it:
    // that process goes first, and the namespace's others with it.
    if (space_ == Space::pidNamespace && pid() > 0) {
        const auto children =
            readFile("/proc/" + std::to_string(pid()) + "/task/" + std::to_string(pid()) + "/children");
        const pid_t first = children ? static_cast<pid_t>(std::atoi(children->c_str())) : 0;
        if (first > 0) ::kill(first, SIGKILL);
    }
    removed(out_);
}

bool CatTerminal::waitUntilReading() const {
    if (title_.empty())
        return terminal_.waitUntilInFront() && pumpUntil([&] { return std::filesystem::exists(out_ + ".ready"); });
    return pumpUntil([&] { return std::filesystem::exists(out_ + ".ready"); }) &&
           pumpUntil([&] { return windowTitle("getactivewindow") == title_; });
}

bool CatTerminal::hasKeyboardFocus() const {
    if (title_.empty()) return keyboardFocusPid() == pid();
    return windowTitle("getwindowfocus") == title_;
}

}  // namespace quillon::test
