/*
 * Polls the microphone, key-listening and accessibility permissions and publishes what changed,
 * starting or stopping the hotkey runtime to match. A refresh launches probes on a worker queue
 * and at once publishes what is already known; the worker's answers return through the main queue
 * and are published again. The probe flags, the answers and the published values are handled on
 * the main thread. Queued work holds the monitor weakly, so it may be destroyed while probes or
 * timers are pending. The request methods open a settings panel where needed and schedule another
 * refresh.
 */
#include "hotkeys/PermissionMonitor.h"

#include <utility>

#include "base/SharedInstance.h"
#include "platform/PermissionProbes.h"
#include "platform/DesktopPrograms.h"
#include "storage/AppLog.h"

namespace quillon {

namespace {

SharedSlot<PermissionMonitor>& sharedSlot() {
    // Never destroyed, like the listener it watches.
    static auto* slot = new SharedSlot<PermissionMonitor>(
        "PermissionMonitor", [] { return PermissionMonitor::create(UnifiedHotkeyRuntime::shared()); });
    return *slot;
}

// Splits health into states where a start is worth trying and states that count as running.
// publish uses it both ways: to decide on starting and on reporting lost access.
bool needsStart(ShortcutRuntimeHealth health) {
    return health == ShortcutRuntimeHealth::stopped || health == ShortcutRuntimeHealth::permissionDenied ||
           health == ShortcutRuntimeHealth::unavailable;
}

}  // namespace

MicrophoneAuthorizationStatus microphoneStatusOf(platform::MicrophoneReach reach) {
    switch (reach) {
        case platform::MicrophoneReach::reachable: return MicrophoneAuthorizationStatus::authorized;
        case platform::MicrophoneReach::noSoundServer: return MicrophoneAuthorizationStatus::noSoundServer;
        case platform::MicrophoneReach::noRecordingSource: break;
    }
    return MicrophoneAuthorizationStatus::noMicrophone;
}

PermissionMonitor::PermissionMonitor(std::shared_ptr<UnifiedHotkeyRuntime> runtime) : runtime_(std::move(runtime)) {}

// The first refresh cannot move into the constructor: weak_from_this is empty until a shared_ptr
// owns the object, and the probes' answers would then find no monitor.
std::shared_ptr<PermissionMonitor> PermissionMonitor::create(std::shared_ptr<UnifiedHotkeyRuntime> runtime) {
    std::shared_ptr<PermissionMonitor> monitor(new PermissionMonitor(std::move(runtime)));
    monitor->refresh();
    return monitor;
}

std::shared_ptr<PermissionMonitor> PermissionMonitor::shared() {
    return sharedSlot().pointer();
}

void PermissionMonitor::resetSharedForTesting(std::shared_ptr<PermissionMonitor> replacement) {
    sharedSlot().reset(std::move(replacement));
}

void PermissionMonitor::setAccessibilityAccess(AccessibilityAccess access) {
    assertMainThread();
    accessibility_ = std::move(access);
}

// Calling it again refreshes but keeps the existing timer. The first refresh runs at once instead
// of waiting a full poll interval.
void PermissionMonitor::start() {
    assertMainThread();
    refreshOnMain();
    if (timer_) return;
    timer_ = std::make_unique<RepeatingTimer>(MainQueue::shared(), kPollInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->refreshOnMain();
    });
    timer_->start();
}

// May be called from other threads: on the main thread the refresh starts before this returns,
// elsewhere it is posted and happens later.
void PermissionMonitor::refresh() {
    if (MainQueue::shared().isCurrent()) {
        refreshOnMain();
        return;
    }
    MainQueue::shared().post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->refreshOnMain();
    });
}

// The publish here cannot include the probes just launched. It picks up the runtime's current
// health and acts on the previous answers; before the first answers arrive, only the listener's
// health is published.
void PermissionMonitor::refreshOnMain() {
    launchProbes();
    publish();
}

void PermissionMonitor::launchProbes() {
    // One batch of probes runs at a time. Requests made meanwhile collapse into a single flag, so
    // three refreshes during one batch cause one more batch, not three.
    if (probing_) {
        probeAgain_ = true;
        return;
    }
    probing_ = true;
    // Taken here, not on the worker: a test home may have uninstalled the ports by the time the
    // worker runs, and an installed port stays alive after it is replaced.
    auto* probesAtLaunch = &platform::permissionProbes();
    // isTrusted is copied now, so access set later through setAccessibilityAccess is first used by
    // the next batch.
    GlobalQueue::async([weak = weak_from_this(), isTrusted = accessibility_.isTrusted, probesAtLaunch] {
        ProbeAnswers answers;
        auto& probes = *probesAtLaunch;
        answers.microphone = probes.microphoneReach();
        answers.keyListening = probes.keyListeningAllowed();
        // Without an isTrusted function, accessibility counts as not granted.
        answers.accessibility = isTrusted && isTrusted();
        // The monitor may outlive the main loop that launched the probes (quitting, or a test
        // that has ended): then nobody waits for the answers.
        MainQueue::postIfInstalled([weak, answers] {
            if (auto self = weak.lock()) self->probesAnswered(answers);
        });
    });
}

void PermissionMonitor::probesAnswered(const ProbeAnswers& answers) {
    // Must be cleared before the relaunch below, or launchProbes would see a batch still running
    // and only set the flag again.
    probing_ = false;
    answers_ = answers;
    publish();
    if (std::exchange(probeAgain_, false)) launchProbes();
}

// `changed` is only ever raised, never reset, so one variable can collect the result of several
// calls.
template <typename T>
void PermissionMonitor::publishIfChanged(Published<T, PermissionMonitor>& published, const T& value, bool& changed) {
    if (published.get() == value) return;
    published.set(value);
    changed = true;
}

// Goes in a fixed order: permissions from the last answers, then the runtime, then the listener's
// health. With key listening allowed and the runtime stopped, it tries a start; with listening
// refused and the runtime active, it calls accessLost; when the two already agree, the runtime is
// left alone.
void PermissionMonitor::publish() {
    bool changed = false;
    if (answers_) {
        const auto status = microphoneStatusOf(answers_->microphone);
        publishIfChanged(microphoneStatus_, status, changed);
        publishIfChanged(microphoneAuthorized_, status == MicrophoneAuthorizationStatus::authorized, changed);
        publishIfChanged(accessibilityAuthorized_, answers_->accessibility, changed);
        publishIfChanged(inputMonitoringAuthorized_, answers_->keyListening, changed);
        // Posting events has no probe of its own and follows the accessibility answer.
        publishIfChanged(postEventAuthorized_, answers_->accessibility, changed);

        const ShortcutRuntimeHealth health = runtime_->health().get();
        if (answers_->keyListening && needsStart(health)) {
            (void)runtime_->start();  // a failure shows in the health and is tried again next time
        } else if (!answers_->keyListening && !needsStart(health)) {
            // Access went away under a running listener: stop it so its health says so.
            runtime_->accessLost();
        }
    }
    // Health is read again rather than reusing `health`, since the start or accessLost above may
    // have changed it.
    publishIfChanged(shortcutListenerHealthy_, runtime_->health().get() == ShortcutRuntimeHealth::active, changed);
    // Raised once per pass, after the values are set: an observer that reads them on this signal
    // sees them all updated, whether one changed or five.
    if (changed) changes_.set(changes_.get() + 1);
}

// An authorized or undetermined status only triggers a new check; the four others lead to the
// settings page. The decision rests on the last published status, which may be older than the
// current state.
void PermissionMonitor::requestMicrophone() {
    assertMainThread();
    switch (microphoneStatus_.get()) {
        case MicrophoneAuthorizationStatus::notDetermined:
        case MicrophoneAuthorizationStatus::authorized: refreshOnMain(); return;
        case MicrophoneAuthorizationStatus::denied:
        case MicrophoneAuthorizationStatus::restricted:
        case MicrophoneAuthorizationStatus::noSoundServer:
        case MicrophoneAuthorizationStatus::noMicrophone: openSettings(PermissionSettingsPage::microphone); return;
    }
}

void PermissionMonitor::requestAccessibility() {
    assertMainThread();
    // Runs on the worker queue so that a slow request does not hold up the main thread.
    if (auto request = accessibility_.requestTrust) GlobalQueue::async(std::move(request));
    openSettings(PermissionSettingsPage::accessibility);
    refreshAfter(kSettingsRefreshDelay);
}

void PermissionMonitor::requestInputMonitoring() {
    assertMainThread();
    openSettings(PermissionSettingsPage::keyListening);
    // The start is tried before the delayed refresh, so that the refresh publishes the health
    // resulting from it.
    refreshAfter(kSettingsRefreshDelay, [](PermissionMonitor& self) { (void)self.runtime_->start(); });
}

void PermissionMonitor::openSettings(PermissionSettingsPage page) {
    assertMainThread();
    // No address opens a settings panel on every Linux desktop: each desktop's own program is
    // started directly, with an argument list.
    std::optional<SettingsPanelCommand> command;
    if (platform::hasDesktopPrograms()) command = SettingsPanelCommand::forPage(page, platform::desktopPrograms());
    // Starts a program only if this desktop has a command for the page; a missing command and a
    // failed start are treated alike.
    const bool opened = command && platform::desktopPrograms().start(command->program, command->arguments);
    if (!opened) AppLog::write("[permission] 没有可打开的系统设置程序，已在页面中说明设置方法");
    // Holds the page whose panel could not be opened. A failure for the microphone page publishes
    // that page, and a later success for any page clears it.
    const std::optional<PermissionSettingsPage> withoutPanel = opened ? std::nullopt : std::optional(page);
    if (settingsPageWithoutPanel_.get() != withoutPanel) {
        settingsPageWithoutPanel_.set(withoutPanel);
        changes_.set(changes_.get() + 1);
    }
    refreshAfter(kSettingsRefreshDelay);
}

// `before`, when given, runs on the main queue just ahead of the refresh. Both are skipped if the
// monitor is gone by then.
void PermissionMonitor::refreshAfter(Millis delay, std::function<void(PermissionMonitor&)> before) {
    MainQueue::shared()
        .postAfter(delay,
                   [weak = weak_from_this(), before = std::move(before)] {
                       auto self = weak.lock();
                       if (!self) return;
                       if (before) before(*self);
                       self->refreshOnMain();
                   })
        .release();
}

}  // namespace quillon
