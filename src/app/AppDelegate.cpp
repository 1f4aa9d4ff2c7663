#include "app/AppDelegate.h"

#include <sys/stat.h>

#include "app/ProgramEntry.h"
#include "app/ServiceWiring.h"
#include "backend/NotificationNames.h"
#include "base/Dispatch.h"
#include "platform/BundleInfo.h"
#include "platform/StatusItem.h"
#include "storage/AppLog.h"
#include "storage/DataCrypto.h"
#include "storage/DataDirectory.h"
#include "storage/SealedFile.h"
#include "termmemory/ExternalEditObserver.h"

namespace quillon {

AppDelegate::AppDelegate() : AppDelegate(CoreServices::live(), std::make_shared<NullSessionFeedback>()) {}

AppDelegate::AppDelegate(CoreServices services, std::shared_ptr<SessionFeedback> feedback, LaunchServices launch)
    : store_(ConfigStore::shared()),
      services_(std::move(services)),
      feedback_(std::move(feedback)),
      recordingStartQueue_(std::make_unique<SerialQueue>("quillon.recording.start")),
      launch_(std::move(launch)),
      editObserver_(std::make_unique<ExternalEditObserver>([this] { rebuildASRHotwordProjection(); })) {
    // The delegate's own observation of edits, unless the caller brought another.
    if (!services_.settleEditObservation) {
        services_.settleEditObservation = [this](const std::string& reason) {
            editObserver_->settleEditObservation(reason);
        };
    }
    if (!services_.beginEditLearningIfAllowed) {
        // Every commit passes non-generated text (generated output never reaches delivery).
        services_.beginEditLearningIfAllowed = [this](const std::string& text,
                                                      const std::optional<Injector::TargetSnapshot>& target) {
            editObserver_->beginEditLearningIfAllowed(text, target, false, 0);
        };
    }
}

AppDelegate::~AppDelegate() {
    // Callbacks still queued find the delegate gone; the start queue finishes first.
    alive_.reset();
    recordingStartQueue_.reset();
}

const std::vector<std::string>& AppDelegate::storeFilesSealedAtLaunch() {
    static const std::vector<std::string> names = {
        "history.json", "dictionary.json", "memcards.json",   "digest.json",        "knowledge.json",
        "profile.json", "metrics.json",    "editcompat.json", "pending_edits.json", "learning_events.json"};
    return names;
}

void AppDelegate::setUpAtLaunch() {
    assertMainThread();
    // main has set it already, before anything could create a file; this keeps the
    // launch sequence right for any other entry into it.
    ::umask(077);
    // No menu bar on the Linux desktop: Qt's text fields bring the editing shortcuts
    // themselves, and the quit command lives on as Ctrl+Q in the main window, the way out
    // where the desktop shows no tray.
    if (launch_.terminate) feedback_->installMainMenu(launch_.terminate);
    DataCrypto::loadOrCreateDataKey();
    std::vector<std::string> paths;
    for (const auto& name : storeFilesSealedAtLaunch()) paths.push_back(dataFilePath(name));
    SealedFile::sealPlainFiles(paths);
    installStatusItem();
    connectSubsystems();
    observeLaunchNotifications();
    rebuildIndicatorFromConfiguration();
    startShortcutListener();
    cancellable_ = store_.subscribe([](const Config&) {});
    launch_.startPermissionMonitor();
    writeStartupLogLine();
    loadDictionary();
    startKnowledgeTimerWhenSignedIn();
    startBackendPrewarm();
    // Linux has no on-device sentence embedding; the knowledge lookup matches keywords.
    AppLog::write("语义检索: 不可用，回退关键词匹配");
    feedback_->showMainWindow();
}

void AppDelegate::installStatusItem() {
    using platform::StatusMenuEntry;
    // The status item may outlive the delegate: its entries then do nothing.
    const auto command = [alive = Alive(alive_)](std::string title, std::function<void()> action) {
        return StatusMenuEntry{std::move(title),
                               [alive, action = std::move(action)] {
                                   if (alive.lock()) action();
                               },
                               true, ""};
    };
    std::vector<StatusMenuEntry> menu = {
        command("打开 Quillon…", [this] { openWindow(); }),
        command("开始 / 停止听写", [this] { handleToggle(false); }),
        command("开始 / 停止快问", [this] { handleToggle(true); }),
        command("打开快捷键设置", [this] { openShortcutSettings(); }),
        command("重新体验首次引导", [this] { replayOnboarding(); }),
        StatusMenuEntry::separator(),
        {"退出", launch_.terminate, static_cast<bool>(launch_.terminate), "q"},
    };
    auto& item = platform::statusItem();
    item.setImageActive(false);
    // A click on the icon is the desktop's way of asking for the program again.
    item.setActivationHandler([this, alive = Alive(alive_)] {
        if (alive.lock()) applicationShouldHandleReopen();
    });
    if (!item.install(std::move(menu))) AppLog::write("[startup] 桌面暂无系统托盘，状态图标在托盘出现前不可见");
}

void AppDelegate::observeLaunchNotifications() {
    auto& center = NotificationCenter::defaultCenter();
    logoutObserver_ =
        center.addObserver(NotificationName::authWillLogout, [this](const Notification&) { handleLogout(); });
    loginObserver_ = center.addObserver(NotificationName::authDidLogin, [this](const Notification&) { handleLogin(); });
    editObserver_->listenForFrontApplicationChanges();
}

void AppDelegate::rebuildIndicatorFromConfiguration() {
    const auto indicator = store_.cfg().indicator;
    feedback_->replaceIndicator(indicator ? indicator->color : "#5a9e2f", indicator ? indicator->recStyle : "dots");
}

void AppDelegate::startShortcutListener() {
    launch_.setShortcutActionHandler([this, alive = Alive(alive_)](ShortcutAction action) {
        if (alive.lock()) handleShortcutAction(action);
    });
    launch_.setShortcutActivator([this, alive = Alive(alive_)](const ShortcutConfiguration& configuration) {
        return alive.lock() && applyShortcutConfiguration(configuration);
    });
    // An invalid stored pair leaves the listener stopped until the set-up view saves a good one.
    const ShortcutConfiguration stored = launch_.storedShortcuts();
    if (!stored.firstValidationIssue()) (void)launch_.activateShortcuts(stored);
}

bool AppDelegate::applyShortcutConfiguration(const ShortcutConfiguration& configuration) {
    assertMainThread();
    return launch_.activateShortcuts(configuration);
}

void AppDelegate::writeStartupLogLine() {
    const auto value = [](const char* key) -> std::string {
        if (!platform::hasBundleInfo()) return "unknown";
        return platform::bundleInfo().string(key).value_or("unknown");
    };
    AppLog::write("启动完成 version=" + value("CFBundleShortVersionString") + " build=" + value("CFBundleVersion") +
                  " channel=" + value("QuillonDistributionChannel") +
                  " externalLearning=true (辅助功能=" + (services_.accessibilityTrusted() ? "true" : "false") + ")");
}

void AppDelegate::loadDictionary() {
    launch_.pruneIneligibleAutoTerms();
    rebuildASRHotwordProjection();
    dictCancellable_ = launch_.subscribeHotwords([this, alive = Alive(alive_)] {
        if (alive.lock()) rebuildASRHotwordProjection();
    });
}

}  // namespace quillon
