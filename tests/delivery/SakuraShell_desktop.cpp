#include "SakuraShell.h"

#include <filesystem>
#include <fstream>

#include "CatTerminal.h"
#include "TestFieldsApp.h"
#include "support/HangLimit.h"

namespace quillon::test {

namespace {

// The file bash reads as it starts (--rcfile): it goes into the folder and leaves the mark that
// the shell is about to read its first command line.
std::string startupFile(const std::string& folder) {
    const std::string file = folder + "/startup.sh";
    std::ofstream(file) << "cd '" << folder << "' && : >reading\n";
    return file;
}

}  // namespace

SakuraShell::SakuraShell()
    : folder_((std::filesystem::temp_directory_path() / "quillon-sakura-XXXXXX").string()),
      startupFile_(startupFile(folder_.path())),
      sakura_({"sakura", "-x", "bash --noprofile --rcfile '" + startupFile_ + "' -i"},
              {"HOME=" + folder_.path(), "XDG_CONFIG_HOME=" + folder_.path() + "/config",
               "XDG_DATA_HOME=" + folder_.path() + "/data", "XDG_CACHE_HOME=" + folder_.path() + "/cache",
               "INPUTRC=/dev/null", "LC_ALL=C.UTF-8"}) {}

bool SakuraShell::waitUntilReading() const {
    const HangDeadline deadline;
    return sakura_.waitUntilInFront(deadline.left()) &&
           pumpUntil([&] { return std::filesystem::exists(folder() + "/reading"); }, deadline.left()) &&
           pumpUntil([&] { return keyboardFocusPid() == pid(); }, deadline.left());
}

}  // namespace quillon::test
