// Quillon's program entry.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ProgramEntry.h"
#include "base/Dispatch.h"
#include "platform/linux/BeastWebSocketTransport.h"
#include "platform/linux/LinuxBundleInfo.h"
#include "platform/linux/PulseAudioCapture.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "platform/linux/LinuxPreferences.h"
#include "platform/linux/SyslogSystemLog.h"
#include "platform/linux/ProcWorkspace.h"
#include "storage/AppLog.h"
#include "storage/ConfigStore.h"
#include "storage/DataCrypto.h"
#include "storage/DataDirectory.h"
#include "platform/qt/QtMainQueue.h"

namespace {

void installLinuxPorts() {
    using namespace quillon::platform;
    setBundleInfo(std::make_shared<linux_impl::LinuxBundleInfo>());
    setPreferences(std::make_shared<linux_impl::LinuxPreferences>());
    setWorkspace(std::make_shared<linux_impl::ProcWorkspace>());
    setKeychain(std::make_shared<linux_impl::SecretServiceKeychain>());
    setSystemLog(std::make_shared<linux_impl::SyslogSystemLog>());
    setAudioCapture(std::make_shared<linux_impl::PulseAudioCapture>());
    setWebSocketTransport(std::make_shared<linux_impl::BeastWebSocketTransport>());
}

int runSelfTest(quillon::LaunchMode mode) {
    // A self-test never touches the user's data directory.
    quillon::AppLog::setFileOutputEnabled(false);
    std::fprintf(stderr, "FAIL: %s is not available in this build\n",
                 std::string(quillon::launchModeSwitch(mode)).c_str());
    return 1;
}

int runApplication(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillon");
    QApplication::setApplicationVersion(QString::fromStdString(quillon::appVersion()));
    // The program lives in the tray; closing its window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    quillon::platform::qt_impl::QtMainQueue mainQueue;
    quillon::MainQueue::setShared(&mainQueue);

    // The configuration store exists from the start; its first save happens at creation.
    quillon::ConfigStore::shared();
    // Consult the Keychain once, early, then seal whatever store file is still plain.
    quillon::DataCrypto::loadOrCreateDataKey();
    std::vector<std::string> storeFiles;
    for (const char* name :
         {"history.json", "dictionary.json", "memcards.json", "digest.json", "knowledge.json", "profile.json",
          "metrics.json", "editcompat.json", "pending_edits.json", "learning_events.json"})
        storeFiles.push_back(quillon::dataFilePath(name));
    quillon::DataCrypto::encryptPlaintextFiles(storeFiles);

    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        // A change made in the last 0.4 s must not be lost.
        quillon::ConfigStore::shared().flushPendingSave();
    });
    const int rc = QApplication::exec();
    quillon::MainQueue::setShared(nullptr);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything can create a file: the data directory is ours alone.
    ::umask(077);

    installLinuxPorts();
    const std::vector<std::string> arguments(argv, argv + argc);
    const auto mode = quillon::selectLaunchMode(arguments);
    if (mode != quillon::LaunchMode::application) return runSelfTest(mode);
    return runApplication(argc, argv);
}
