/*
 * Points process-wide state (environment variables, main queue, clock, platform ports, log path)
 * at a fresh folder and simulated objects for as long as a TempHome lives. The constructor saves
 * the old variables before it overwrites them, then installs the loop and the ports. The
 * destructor drops shared instances first, then detaches clock and queue, restores the variables
 * and deletes the folder. Since the state belongs to the whole process, two homes must not be
 * alive at once.
 */
#include "support/TempHome.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "base/Clock.h"
#include "base/Files.h"
#include "base/SharedInstance.h"
#include "storage/AppLog.h"
#include "storage/DataCrypto.h"
#include "storage/DataDirectory.h"

namespace quillon::test {

namespace {
// `had` tells an unset variable from one set to an empty string, so that restoreEnv can unset the
// first and set the second. The value is copied because a later setenv may invalidate the pointer
// from getenv.
void saveEnv(const char* name, std::string& value, bool& had) {
    const char* v = std::getenv(name);
    had = v != nullptr;
    if (v) value = v;
}
void restoreEnv(const char* name, const std::string& value, bool had) {
    if (had)
        ::setenv(name, value.c_str(), 1);
    else
        ::unsetenv(name);
}
}  // namespace

TempHome::TempHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `tmpl` holds the real folder name only after this
    // call.
    if (!::mkdtemp(tmpl.data())) std::abort();
    root_ = tmpl;
    saveEnv("HOME", savedHome_, hadHome_);
    saveEnv("XDG_DATA_HOME", savedData_, hadData_);
    saveEnv("XDG_CONFIG_HOME", savedConfig_, hadConfig_);
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    resetDataDirectoryForTesting();
    // Nothing of an earlier test survives: no store made over another home, no port.
    resetAllSharedInstances();

    loop_ = std::make_unique<ManualMainLoop>();
    // The queue and the clock are shared as raw pointers into `loop_`, so the destructor has to
    // clear both before its members are destroyed.
    MainQueue::setShared(loop_.get());
    Clock::setShared(&loop_->manualClock());

    preferences_ = std::make_shared<platform::sim::SimPreferences>();
#ifdef QUILLON_SOURCE_ASSETS
    bundleInfo_ = std::make_shared<platform::sim::SimBundleInfo>(QUILLON_SOURCE_ASSETS);
#else
    bundleInfo_ = std::make_shared<platform::sim::SimBundleInfo>();
#endif
    workspace_ = std::make_shared<platform::sim::SimWorkspace>();
    platform::setPreferences(preferences_);
    platform::setBundleInfo(bundleInfo_);
    platform::setWorkspace(workspace_);
    keychain_ = std::make_shared<platform::sim::SimKeychain>();
    systemLog_ = std::make_shared<platform::sim::SimSystemLog>();
    platform::setKeychain(keychain_);
    platform::setSystemLog(systemLog_);
    DataCrypto::resetDataKeyForTesting();
    AppLog::setLogFilePathForTesting(root_ + "/quillon.log");
}

TempHome::~TempHome() {
    // Stores first go while their home and main loop still exist.
    resetAllSharedInstances();
    AppLog::setLogFilePathForTesting("");
    DataCrypto::resetDataKeyForTesting();
    Clock::setShared(nullptr);
    MainQueue::setShared(nullptr);
    restoreEnv("HOME", savedHome_, hadHome_);
    restoreEnv("XDG_DATA_HOME", savedData_, hadData_);
    restoreEnv("XDG_CONFIG_HOME", savedConfig_, hadConfig_);
    resetDataDirectoryForTesting();
    // Errors go to `ec` because a destructor must not throw. The loop body changes an entry's mode
    // before the increment descends into it, so a folder left at mode 0 can be listed by the time
    // it is entered.
    std::error_code ec;
    // Tests may have made folders unwritable; give them back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        ::chmod(it->path().c_str(), 0700);
    std::filesystem::remove_all(root_, ec);
}

std::string TempHome::dataDirectory() const {
    return root_ + "/data/Quillon-IME-Prototype";
}

std::string TempHome::dataFile(const std::string& name) const {
    return dataDirectory() + "/" + name;
}

std::string readText(const std::string& path) {
    auto r = files::readFile(path);
    return r.ok() ? r.bytes : std::string();
}

void writeText(const std::string& path, const std::string& bytes) {
    files::ensureDirectory(files::parentDirectory(path));
    if (!files::writeFileAtomic(path, bytes)) {
        ADD_FAILURE() << "cannot write " << path;
    }
}

// The mask drops the file type and keeps the setuid, setgid and sticky bits along with the
// permissions: a regular file with st_mode 0100600 gives 0600.
int fileMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

}  // namespace quillon::test
