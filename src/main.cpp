// Quillon's program entry: installs the real ports, then runs a self-test or the application.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/ProgramEntry.h"
#include "platform/linux/CurlHttpTransport.h"
#include "platform/linux/LinuxBundleInfo.h"
#include "platform/linux/LinuxPermissionProbes.h"
#include "platform/linux/LinuxPreferences.h"
#include "platform/linux/ProcWorkspace.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "platform/linux/SyslogSystemLog.h"
#include "platform/linux/XInput2KeyEventSource.h"
#include "platform/qt/QtApplication.h"
#include "storage/AppLog.h"
#include "platform/qt/QtUrlOpener.h"
#include "platform/qt/QuitSignals.h"

namespace {

void installLinuxPorts() {
    using namespace quillon::platform;
    setBundleInfo(std::make_shared<linux_impl::LinuxBundleInfo>());
    setPreferences(std::make_shared<linux_impl::LinuxPreferences>());
    setWorkspace(std::make_shared<linux_impl::ProcWorkspace>());
    setKeychain(std::make_shared<linux_impl::SecretServiceKeychain>());
    setSystemLog(std::make_shared<linux_impl::SyslogSystemLog>());
    using linux_impl::CurlHttpTransport;
    setBackendHttpTransport(std::make_shared<CurlHttpTransport>(CurlHttpTransport::backendOptions()));
    setDefaultHttpTransport(std::make_shared<CurlHttpTransport>(CurlHttpTransport::defaultOptions()));
    setUrlOpener(std::make_shared<qt_impl::QtUrlOpener>());
    setKeyEventSource(std::make_shared<linux_impl::XInput2KeyEventSource>());
    setPermissionProbes(std::make_shared<linux_impl::LinuxPermissionProbes>());
}

int runSelfTest(quillon::LaunchMode mode) {
    // A self-test never touches the user's data directory.
    quillon::AppLog::setFileOutputEnabled(false);
    std::fprintf(stderr, "FAIL: %s is not available in this build\n",
                 std::string(quillon::launchModeSwitch(mode)).c_str());
    return 1;
}

int runApplication(int argc, char** argv) {
    return quillon::platform::qt_impl::runQtApplication(argc, argv, quillon::appVersion(), [] {
        auto delegate = std::make_shared<quillon::AppDelegate>();
        return quillon::platform::qt_impl::ApplicationHooks{[delegate] { delegate->setUpAtLaunch(); },
                                                            [delegate] { delegate->shutDown(); }};
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything can create a file: the data directory is ours alone.
    ::umask(077);

    const std::vector<std::string> arguments(argv, argv + argc);
    const auto mode = quillon::selectLaunchMode(arguments);
    // Before any port starts a thread: a quit signal must reach the event loop, never a
    // thread that would let it end the process on the spot.
    if (mode == quillon::LaunchMode::application) quillon::platform::qt_impl::blockQuitSignals();
    installLinuxPorts();
    if (mode != quillon::LaunchMode::application) return runSelfTest(mode);
    return runApplication(argc, argv);
}
