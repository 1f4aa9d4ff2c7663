#pragma once
// Watches what the program needs of the desktop: a microphone, accessibility (to read and
// write the focused field) and key listening (for the global shortcuts). It publishes each
// state for the onboarding, the settings page and the shortcut set-up view, opens the
// matching desktop settings page, and starts the shortcut listener as soon as key listening
// is possible while the listener is down.
//
// The probes may block, so they run on a worker and their answers are cached; the main
// thread only ever reads the cache. Values are published when they change.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Dispatch.h"
#include "base/Observable.h"
#include "hotkeys/SettingsPanelCommand.h"
#include "hotkeys/UnifiedHotkeyRuntime.h"
#include "platform/PermissionProbes.h"

namespace quillon {

// Whether the microphone can be used and, where it cannot, why. Linux has no permission to deny:
// what is missing there is the sound server or its microphone, and the user is told which.
enum class MicrophoneAuthorizationStatus { notDetermined, restricted, denied, authorized, noSoundServer, noMicrophone };

// The status that what the probe found stands for.
MicrophoneAuthorizationStatus microphoneStatusOf(platform::MicrophoneReach reach);

class PermissionMonitor : public std::enable_shared_from_this<PermissionMonitor> {
public:
    static constexpr Millis kPollInterval{1500};
    static constexpr Millis kSettingsRefreshDelay{1000};

    // How accessibility trust is read and asked for; both may block and run on a worker.
    struct AccessibilityAccess {
        std::function<bool()> isTrusted;  // absent: not trusted
        std::function<void()> requestTrust;
    };

    // A monitor of its own over `runtime` (tests); the program uses shared().
    static std::shared_ptr<PermissionMonitor> create(std::shared_ptr<UnifiedHotkeyRuntime> runtime);
    // The process-wide monitor over the shared listener, made on first use.
    static std::shared_ptr<PermissionMonitor> shared();
    static void resetSharedForTesting(std::shared_ptr<PermissionMonitor> replacement = nullptr);

    // Main thread. Installed by the application core.
    void setAccessibilityAccess(AccessibilityAccess access);

    // Published on the main thread.
    const Published<bool, PermissionMonitor>& microphoneAuthorized() const { return microphoneAuthorized_; }
    const Published<MicrophoneAuthorizationStatus, PermissionMonitor>& microphoneAuthorizationStatus() const { return microphoneStatus_; }
    const Published<bool, PermissionMonitor>& accessibilityAuthorized() const { return accessibilityAuthorized_; }
    const Published<bool, PermissionMonitor>& inputMonitoringAuthorized() const { return inputMonitoringAuthorized_; }
    const Published<bool, PermissionMonitor>& postEventAuthorized() const { return postEventAuthorized_; }  // = accessibility
    const Published<bool, PermissionMonitor>& shortcutListenerHealthy() const { return shortcutListenerHealthy_; }
    // The page the last openSettings found no program of this desktop for (the user is then
    // told in the page where to go); nothing once a page did open.
    const Published<std::optional<PermissionSettingsPage>, PermissionMonitor>& settingsPageWithoutPanel() const {
        return settingsPageWithoutPanel_;
    }
    // `handler` hears every later refresh that changed at least one of the values above.
    [[nodiscard]] Subscription subscribeChanges(std::function<void()> handler) {
        return changes_.subscribe([handler = std::move(handler)](const std::uint64_t&) { handler(); });
    }
    bool hasTimer() const { return timer_ != nullptr; }
    // True while the probes run on a worker (tests wait for their answers).
    bool probeInFlight() const { return probing_; }

    // Main thread: refresh now and, the first time, start polling every 1.5 s for the life
    // of the process. Calling it again only refreshes.
    void start();
    // Any thread (re-submitted to the main thread): asks the probes again and publishes what
    // is known now; the answers are published when they arrive.
    void refresh();
    // Main thread. No prompt exists on Linux: without an answer yet, or with a microphone,
    // this refreshes; without one it opens the sound settings.
    void requestMicrophone();
    // Main thread: asks for trust, opens the accessibility settings and refreshes 1 s later.
    void requestAccessibility();
    // Main thread: opens the keyboard settings; 1 s later starts the listener and refreshes.
    void requestInputMonitoring();
    // Main thread: starts the desktop's panel for the page (or notes that there is none) and
    // refreshes 1 s later.
    void openSettings(PermissionSettingsPage page);

private:
    explicit PermissionMonitor(std::shared_ptr<UnifiedHotkeyRuntime> runtime);

    struct ProbeAnswers {
        platform::MicrophoneReach microphone = platform::MicrophoneReach::noSoundServer;
        bool accessibility = false;
        bool keyListening = false;
    };

    void refreshOnMain();
    void launchProbes();
    void probesAnswered(const ProbeAnswers& answers);
    void publish();
    template <typename T>
    void publishIfChanged(Published<T, PermissionMonitor>& published, const T& value, bool& changed);
    void refreshAfter(Millis delay, std::function<void(PermissionMonitor&)> before = nullptr);

    std::shared_ptr<UnifiedHotkeyRuntime> runtime_;
    AccessibilityAccess accessibility_;
    std::optional<ProbeAnswers> answers_;  // the last answers; none before the first
    bool probing_ = false;                 // a probe round is running on a worker
    bool probeAgain_ = false;              // a refresh came in while it ran

    Published<bool, PermissionMonitor> microphoneAuthorized_{false};
    Published<MicrophoneAuthorizationStatus, PermissionMonitor> microphoneStatus_{MicrophoneAuthorizationStatus::notDetermined};
    Published<bool, PermissionMonitor> accessibilityAuthorized_{false};
    Published<bool, PermissionMonitor> inputMonitoringAuthorized_{false};
    Published<bool, PermissionMonitor> postEventAuthorized_{false};
    Published<bool, PermissionMonitor> shortcutListenerHealthy_{false};
    Published<std::optional<PermissionSettingsPage>, PermissionMonitor> settingsPageWithoutPanel_{std::nullopt};
    Published<std::uint64_t, PermissionMonitor> changes_{0};  // counts the refreshes that changed something
    std::unique_ptr<RepeatingTimer> timer_;
};

}  // namespace quillon
