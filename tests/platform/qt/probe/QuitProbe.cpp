// The program's Qt loop and launch/quit sequence over the simulated ports, for the quit
// path test: once launched it changes the configuration (which waits 0.4 s for its save),
// prints "ready" and runs until a signal ends it.
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "app/AppDelegate.h"
#include "base/ProcessExit.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QuitSignals.h"
#include "platform/sim/SimAudioCapture.h"
#include "platform/sim/SimBundleInfo.h"
#include "platform/sim/SimHttpTransport.h"
#include "platform/sim/SimKeyEventSource.h"
#include "platform/sim/SimKeychain.h"
#include "platform/sim/SimPermissionProbes.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimStatusItem.h"
#include "platform/sim/SimSystemLog.h"
#include "platform/sim/SimWebSocketTransport.h"
#include "platform/sim/SimWorkspace.h"
#include "storage/ConfigStore.h"

int main(int argc, char** argv) {
    quillon::prepareProcessExit();
    ::umask(077);
    using namespace quillon;
    // Before any port starts a thread, as in the program.
    platform::qt_impl::blockQuitSignals();
    platform::setBundleInfo(std::make_shared<platform::sim::SimBundleInfo>());
    platform::setPreferences(std::make_shared<platform::sim::SimPreferences>());
    platform::setWorkspace(std::make_shared<platform::sim::SimWorkspace>());
    platform::setKeychain(std::make_shared<platform::sim::SimKeychain>());
    platform::setSystemLog(std::make_shared<platform::sim::SimSystemLog>());
    platform::setKeyEventSource(std::make_shared<platform::sim::SimKeyEventSource>());
    platform::setPermissionProbes(std::make_shared<platform::sim::SimPermissionProbes>());
    platform::setStatusItem(std::make_shared<platform::sim::SimStatusItem>());
    platform::setAudioCapture(std::make_shared<platform::sim::SimAudioCapture>());
    platform::setWebSocketTransport(std::make_shared<platform::sim::SimWebSocketTransport>());
    platform::setBackendHttpTransport(std::make_shared<platform::sim::SimHttpTransport>());
    platform::qt_impl::runQtApplication(argc, argv, "test", [] {
        auto delegate = std::make_shared<AppDelegate>();
        auto launched = [delegate] {
            delegate->setUpAtLaunch();
            Config changed = ConfigStore::shared().cfg();
            changed.onboardingSeen = true;
            ConfigStore::shared().setCfg(changed);
            std::printf("ready\n");
            std::fflush(stdout);
        };
        return platform::qt_impl::ApplicationHooks{launched, [delegate] { delegate->shutDown(); }};
    });
}
