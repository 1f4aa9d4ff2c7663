#pragma once
// What the shortcut set-up view shows and does for one action: record a binding with the
// global listener, have the user press it a second time through the same listener, and only
// then save it; or take the recommended binding, or test the binding in force. The old binding
// stays in force until the store accepts the new one. Main thread only; the listener reports
// its results there.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Observable.h"
#include "hotkeys/PermissionMonitor.h"
#include "hotkeys/ShortcutConfigurationStore.h"
#include "hotkeys/UnifiedHotkeyRuntime.h"

namespace quillon {

struct ShortcutSetupPhase {
    enum class Kind { error, idle, recording, candidate, verifying, saving, success };
    Kind kind = Kind::idle;
    std::string message;  // the error's message

    static ShortcutSetupPhase of(Kind kind) { return {kind, {}}; }
    static ShortcutSetupPhase error(std::string message) { return {Kind::error, std::move(message)}; }
    bool operator==(const ShortcutSetupPhase&) const = default;
};

class ShortcutSetupViewModel {
public:
    using Phase = ShortcutSetupPhase;
    enum class StatusTone { muted, success, error };

    // The shared listener, store and monitor unless a test hands in its own.
    struct Services {
        std::shared_ptr<UnifiedHotkeyRuntime> runtime;
        std::shared_ptr<ShortcutConfigurationStore> store;
        std::shared_ptr<PermissionMonitor> permissions;
        static Services shared();
    };

    ShortcutSetupViewModel(ShortcutAction action, bool compact, std::function<void()> onVerified,
                           Services services = Services::shared());
    ~ShortcutSetupViewModel();
    ShortcutSetupViewModel(const ShortcutSetupViewModel&) = delete;
    ShortcutSetupViewModel& operator=(const ShortcutSetupViewModel&) = delete;

    ShortcutAction action() const { return action_; }
    bool compact() const { return compact_; }
    const Phase& phase() const { return phase_; }
    const std::optional<ShortcutDescriptor>& candidate() const { return candidate_; }

    // Hears every change of what the view shows (phase, candidate, stored binding, permission).
    [[nodiscard]] Subscription subscribeChanges(std::function<void()> handler);

    // What the view draws.
    std::string title() const;
    std::string statusText() const;
    StatusTone statusTone() const;
    // The stored binding has the keys of the action's default.
    bool isUsingRecommended() const;
    std::string chipWord() const;      // "推荐" or "自定义"
    std::string bindingLabel() const;  // the stored binding's label
    // The candidate row's hint is shown in the phases candidate and verifying.
    bool showsRepeatHint() const;
    std::string changeButtonTitle() const;
    // The change, recommended and test buttons: key listening granted and not saving.
    bool actionButtonsEnabled() const;
    // "取消" in every phase but idle.
    bool showsCancel() const;

    // The buttons.
    void changeShortcut();
    void useRecommended();
    void testShortcut();
    void cancelRecording();
    // The view left the screen: its pending recording or verification ends.
    void disappear();

private:
    using Result = ShortcutCaptureResult;
    // Results of a flow this view has since left are stale and dropped.
    UnifiedHotkeyRuntime::ResultCallback handler(void (ShortcutSetupViewModel::*method)(const Result&));

    void startRecording();
    void handleCaptureResult(const Result& result);
    void beginVerification();
    void handleVerificationResult(const Result& result);
    void commitCandidate(const ShortcutDescriptor& kept);
    void handleTestResult(const Result& result);
    // While this view holds the listener in recording or verification.
    bool holdsListener() const;
    // Ends in `error`; a listener left in recording or verification by this view fires
    // shortcuts again, so the next keys are never taken as a new binding.
    void fail(std::string message, bool leaveListenerMode);
    void succeed();
    void backToIdle();
    void changed();
    std::optional<ShortcutDescriptor> otherBinding() const;

    ShortcutAction action_;
    bool compact_;
    std::function<void()> onVerified_;
    Services services_;
    Phase phase_ = Phase::of(Phase::Kind::idle);
    std::optional<ShortcutDescriptor> candidate_;
    std::uint64_t flow_ = 0;  // raised whenever a new recording, verification or test begins
    std::shared_ptr<ShortcutSetupViewModel*> self_;
    Published<std::uint64_t, ShortcutSetupViewModel> changes_{0};
    Subscription storeSubscription_;
    Subscription permissionSubscription_;
};

}  // namespace quillon
