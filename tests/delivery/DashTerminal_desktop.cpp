#include <filesystem>
#include <fstream>

#include "CatTerminal.h"
#include "DashTerminal.h"
#include "TestFieldsApp.h"
#include "support/HangLimit.h"

namespace quillon::test {

namespace {

// The file an interactive dash reads as it starts ($ENV): it goes into the folder and leaves the
// mark that the shell is about to read its first command line.
std::string startupFile(const std::string& folder) {
    const std::string file = folder + "/startup.sh";
    std::ofstream(file) << "cd '" << folder << "' && : >reading\n";
    return file;
}

}  // namespace

DashTerminal::DashTerminal()
    : folder_((std::filesystem::temp_directory_path() / "quillon-dash-XXXXXX").string()),
      startupFile_(startupFile(folder_.path())),
      // A process of its own (--separate): one started through a running Konsole would carry
      // that one's process id.
      konsole_({"konsole", "--separate", "--builtin-profile", "-e", "dash", "-i"},
               {"HOME=" + folder_.path(), "XDG_CONFIG_HOME=" + folder_.path() + "/config",
                "XDG_DATA_HOME=" + folder_.path() + "/data", "XDG_CACHE_HOME=" + folder_.path() + "/cache",
                "ENV=" + startupFile_, "LC_ALL=C.UTF-8"}) {}

bool DashTerminal::waitUntilReading() const {
    const HangDeadline deadline;
    return konsole_.waitUntilInFront(deadline.left()) &&
           pumpUntil([&] { return std::filesystem::exists(folder() + "/reading"); }, deadline.left()) &&
           pumpUntil([&] { return keyboardFocusPid() == pid(); }, deadline.left());
}

}  // namespace quillon::test
