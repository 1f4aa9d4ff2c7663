// Quillon's program entry: installs the real ports, then runs a self-test or the application.
#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/LaunchHandoff.h"
#include "app/ProgramEntry.h"
#include "app/SelfTests.h"
#include "app/widgets/WindowSessionFeedback.h"
#include "base/AllocatorTuning.h"
#include "base/ProcessExit.h"
#include "feedback/widgets/BrandMarks.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/AtspiSecureInput.h"
#include "platform/linux/BeastWebSocketTransport.h"
#include "platform/linux/CurlHttpTransport.h"
#include "platform/linux/LinuxBundleInfo.h"
#include "platform/linux/LinuxPermissionProbes.h"
#include "platform/linux/LinuxPreferences.h"
#include "platform/linux/ProcWorkspace.h"
#include "platform/linux/PulseAudioCapture.h"
#include "platform/linux/PulseAudioOutput.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "platform/linux/SyslogSystemLog.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XInput2KeyEventSource.h"
#include "platform/linux/XTestKeyPoster.h"
#include "platform/qt/QtActivationChannel.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtDesktopPrograms.h"
#include "platform/qt/QtPasteboard.h"
#include "platform/qt/QtStatusItem.h"
#include "platform/qt/QtUrlOpener.h"
#include "platform/qt/QuitSignals.h"
#include "ui/QuickQAView.h"

namespace {

// Installs the real ports; the key poster it returns (nothing without XTEST) is told at the
// program's end to clear what typing left mapped.
std::shared_ptr<quillon::platform::linux_impl::XTestKeyPoster> installLinuxPorts() {
    using namespace quillon::platform;
    setBundleInfo(std::make_shared<linux_impl::LinuxBundleInfo>());
    const auto testRoute = quillon::testBackendRoute(bundleInfo());
    setPreferences(std::make_shared<linux_impl::LinuxPreferences>());
    // Without an X server there is no front window: the plain process list serves.
    if (auto x11 = linux_impl::X11Workspace::open())
        setWorkspace(std::move(x11));
    else
        setWorkspace(std::make_shared<linux_impl::ProcWorkspace>());
    auto accessibility = linux_impl::AtspiAccessibility::start();
    setAccessibility(accessibility);
    setSecureInput(std::make_shared<linux_impl::AtspiSecureInput>(accessibility));
    auto poster = linux_impl::XTestKeyPoster::open();
    if (poster) setKeyPoster(poster);
    setKeychain(std::make_shared<linux_impl::SecretServiceKeychain>());
    setSystemLog(std::make_shared<linux_impl::SyslogSystemLog>());
    using linux_impl::CurlHttpTransport;
    auto backendOptions = CurlHttpTransport::backendOptions();
    linux_impl::BeastWebSocketTransport::Options webSocketOptions;
    if (testRoute) {
        backendOptions.connectTo = {testRoute->connectTo};
        backendOptions.trustedCertificatesPem = testRoute->caPem;
        webSocketOptions = {testRoute->caFile, testRoute->connectHost, testRoute->connectPort};
    }
    setBackendHttpTransport(std::make_shared<CurlHttpTransport>(std::move(backendOptions)));
    setDefaultHttpTransport(std::make_shared<CurlHttpTransport>(CurlHttpTransport::defaultOptions()));
    setUrlOpener(std::make_shared<qt_impl::QtUrlOpener>());
    setDesktopPrograms(std::make_shared<qt_impl::QtDesktopPrograms>());
    setKeyEventSource(std::make_shared<linux_impl::XInput2KeyEventSource>());
    setPermissionProbes(std::make_shared<linux_impl::LinuxPermissionProbes>());
    setAudioCapture(std::make_shared<linux_impl::PulseAudioCapture>());
    setAudioOutput(std::make_shared<linux_impl::PulseAudioOutput>());
    setWebSocketTransport(std::make_shared<linux_impl::BeastWebSocketTransport>(std::move(webSocketOptions)));
    return poster;
}

// A self-test needs only the identity values and the process list: no display, keyring,
// network or sound server is opened for it.
int runSelfTest(quillon::LaunchMode mode, const std::vector<std::string>& arguments) {
    using namespace quillon::platform;
    setBundleInfo(std::make_shared<linux_impl::LinuxBundleInfo>());
    setWorkspace(std::make_shared<linux_impl::ProcWorkspace>());
    return quillon::SelfTests::run(mode, arguments, std::cout, std::cerr);
}

[[noreturn]] void runApplication(int argc, char** argv,
                                 std::shared_ptr<quillon::platform::linux_impl::XTestKeyPoster> poster) {
    quillon::platform::qt_impl::runQtApplication(argc, argv, quillon::appVersion(), [poster] {
        using namespace quillon;
        // Launched again while this installation runs: that copy shows itself and this one
        // ends before it makes a window, a tray icon or a file.
        auto handoff = std::make_shared<LaunchHandoff>(
            std::make_shared<platform::qt_impl::QtActivationChannel>(std::string(kOfficialBundleIdentifier)));
        if (handoff->claimOrHandOver() == LaunchHandoff::Outcome::handedOver)
            return platform::qt_impl::ApplicationHooks{platform::qt_impl::quitApplication, nullptr};
        // The clipboard and the tray belong to the QApplication, which exists by now.
        platform::setPasteboard(std::make_shared<platform::qt_impl::QtPasteboard>());
        platform::setStatusItem(std::make_shared<platform::qt_impl::QtStatusItem>(
            [](bool active) { return feedback::widgets::logoImage(active, 18); }));
        LaunchServices launch = LaunchServices::live();
        launch.terminate = platform::qt_impl::quitApplication;
        auto delegate = std::make_shared<AppDelegate>(CoreServices::live(), std::make_shared<WindowSessionFeedback>(),
                                                      std::move(launch));
        // The quick answers page's "开始提问" starts a quick answer as the shortcut would.
        QuickQAView::setStartAskingAction([weak = std::weak_ptr<AppDelegate>(delegate)] {
            if (auto d = weak.lock()) d->handleShortcutAction(ShortcutAction::quickAnswer);
        });
        // The desktop asking for the program again: the mapping of reopening it.
        handoff->setReopenHandler([weak = std::weak_ptr<AppDelegate>(delegate)] {
            if (auto d = weak.lock()) d->applicationShouldHandleReopen();
        });
        // The hooks hold the handoff, and with it the bus name, for the life of the program.
        // The process ends without destroying the ports: the spare keycodes that typing left
        // mapped are cleared on the way out.
        return platform::qt_impl::ApplicationHooks{[delegate, handoff] { delegate->setUpAtLaunch(); },
                                                   [delegate, poster] {
                                                       delegate->shutDown();
                                                       if (poster) poster->clearTypedKeys();
                                                   }};
    });
}

// A self-test, which returns its status, or the application, which never returns.
int run(int argc, char** argv) {
    // Before anything can create a file: the data directory is ours alone.
    ::umask(077);
    quillon::keepFreedMemoryForReuse();

    const std::vector<std::string> arguments(argv, argv + argc);
    const auto mode = quillon::selectLaunchMode(arguments);
    if (mode != quillon::LaunchMode::application) return runSelfTest(mode, arguments);
    // Before any port starts a thread: a quit signal must reach the event loop, never a
    // thread that would let it end the process on the spot. It is read from here on, so that
    // a port's start that holds this thread does not hold the quit too.
    quillon::platform::qt_impl::blockQuitSignals();
    quillon::platform::qt_impl::watchQuitSignals();
    quillon::platform::qt_impl::keepEventLoopOffGLib();
    runApplication(argc, argv, installLinuxPorts());
}

}  // namespace

int main(int argc, char** argv) {
    // The exit is prepared before anything uses OpenSSL or starts a thread, so that it never
    // races a thread's end, and a self-test's threads are settled before its status returns.
    return quillon::runMain(argc, argv, run);
}
