#include <filesystem>
#include <fstream>
#include <vector>

#include "CatTerminal.h"
#include "ShellTerminal.h"
#include "TestFieldsApp.h"
#include "delivery/Injector.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"
#include "support/HangLimit.h"

namespace quillon::test {

namespace {

// The file the shell reads as it starts (dash's $ENV, bash's --rcfile): it goes into the folder,
// sets a prompt the screen can be searched for, and leaves the mark that the shell is about to
// read its first command line.
std::string startupFile(const std::string& folder) {
    const std::string file = folder + "/startup.sh";
    std::ofstream(file) << "PS1='$ '\ncd '" << folder << "' && : >reading\n";
    return file;
}

// Whether the terminal's screen, read on the accessibility bus, ends in the shell's prompt. The
// shell leaves its mark before it prints the prompt, and the terminal draws it later still: a
// target captured before that moves its caret as the prompt comes and no longer counts as the
// same target.
bool screenEndsInPrompt(pid_t pid) {
    const auto element = Injector::focusedElement(pid);
    if (!element) return false;
    const auto screen = Injector::axValue(*element);
    if (!screen) return false;
    const auto last = screen->find_last_not_of(" \n");
    return last != std::string::npos && (*screen)[last] == '$';
}

std::vector<std::string> terminalArgv(ShellTerminal::Kind kind, const std::string& startup) {
    // A process of its own (--separate): one started through a running Konsole would carry
    // that one's process id. sakura takes its command as one line it splits itself.
    if (kind == ShellTerminal::Kind::konsoleDash)
        return {"konsole", "--separate", "--builtin-profile", "-e", "dash", "-i"};
    if (kind == ShellTerminal::Kind::zuttyBash)
        // zutty's own default font is a bitmap font few desktops install.
        return {"zutty", "-quiet", "-font", "DejaVuSansMono", "-e", "bash", "--noprofile", "--rcfile", startup, "-i"};
    return {"sakura", "-x", "bash --noprofile --rcfile '" + startup + "' -i"};
}

}  // namespace

ShellTerminal::ShellTerminal(Kind kind)
    : kind_(kind),
      folder_((std::filesystem::temp_directory_path() / "quillon-shell-XXXXXX").string()),
      startupFile_(startupFile(folder_.path())),
      terminal_(terminalArgv(kind, startupFile_),
                {"HOME=" + folder_.path(), "XDG_CONFIG_HOME=" + folder_.path() + "/config",
                 "XDG_DATA_HOME=" + folder_.path() + "/data", "XDG_CACHE_HOME=" + folder_.path() + "/cache",
                 "ENV=" + startupFile_, "INPUTRC=/dev/null", "LC_ALL=C.UTF-8"}) {}

bool ShellTerminal::waitUntilReading() const {
    const HangDeadline deadline;
    // zutty shows nothing on the accessibility bus: there is no screen to read, and no caret
    // that a capture could hold; nor is there without the ports that read it (tests of typing
    // alone capture no target).
    const bool screenReadable =
        kind_ != Kind::zuttyBash && platform::hasAccessibility() && platform::hasWorkspace();
    return terminal_.waitUntilInFront(deadline.left()) &&
           pumpUntil([&] { return std::filesystem::exists(folder() + "/reading"); }, deadline.left()) &&
           pumpUntil([&] { return keyboardFocusPid() == pid(); }, deadline.left()) &&
           (!screenReadable || pumpUntil([&] { return screenEndsInPrompt(pid()); }, deadline.left()));
}

}  // namespace quillon::test
