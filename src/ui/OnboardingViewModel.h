#pragma once
// The first-run guide without its drawing: six steps (permissions, the dictation shortcut, a
// real practice dictation, the quick-answer shortcut, a real practice question, the end), each
// practice passed by a session of the application core that commits while the step is open.
// Finishing or skipping calls `onDone`; the guide itself saves nothing. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Dispatch.h"
#include "base/NotificationCenter.h"
#include "base/Observable.h"
#include "hotkeys/PermissionMonitor.h"
#include "hotkeys/ShortcutConfigurationStore.h"
#include "hotkeys/UnifiedHotkeyRuntime.h"
#include "ui/OnboardingContent.h"
#include "ui/PermissionRows.h"

namespace quillon {

enum class OnboardingStep { permissions, dictationShortcut, dictationPractice, quickShortcut, quickPractice, complete };

inline constexpr std::array<OnboardingStep, 6> allOnboardingSteps{
    OnboardingStep::permissions,   OnboardingStep::dictationShortcut, OnboardingStep::dictationPractice,
    OnboardingStep::quickShortcut, OnboardingStep::quickPractice,     OnboardingStep::complete};
// Accepts 0 to 5 only.
std::optional<OnboardingStep> onboardingStepFromRaw(int raw);

class OnboardingViewModel {
public:
    static constexpr Millis kFocusDelay{200};
    static constexpr Millis kAdvanceDelay{700};

    // The shared listener, store and monitor unless a test hands in its own.
    struct Services {
        std::shared_ptr<UnifiedHotkeyRuntime> runtime;
        std::shared_ptr<ShortcutConfigurationStore> shortcuts;
        std::shared_ptr<PermissionMonitor> permissions;
        static Services shared();
    };

    // The texts of one step's heading and footer.
    struct StepTexts {
        std::string title;
        std::string subtitle;
        std::string nextLabel;
    };

    OnboardingViewModel(std::function<void()> onDone, OnboardingContent content = OnboardingContent::shared(),
                        Services services = Services::shared());
    OnboardingViewModel(const OnboardingViewModel&) = delete;
    OnboardingViewModel& operator=(const OnboardingViewModel&) = delete;

    // Hears every change of what the guide shows.
    [[nodiscard]] Subscription subscribeChanges(std::function<void()> handler);

    OnboardingStep step() const { return step_; }
    int dictationTurns() const { return dictationTurns_; }
    const std::optional<std::string>& activePracticeSessionID() const { return activePracticeSessionID_; }
    const std::string& testText() const { return testText_; }
    void setTestText(std::string text) { testText_ = std::move(text); }
    bool testFocused() const { return testFocused_; }
    void setTestFocused(bool focused) { testFocused_ = focused; }
    const OnboardingContent& content() const { return content_; }

    // Every step but the last.
    static StepTexts texts(OnboardingStep step);
    std::array<PermissionRowState, 3> permissionRows() const;
    // The microphone row's detail line.
    std::string microphoneDetail() const;
    void request(PermissionKind kind);
    std::string dictationBindingLabel() const;
    std::string quickAnswerBindingLabel() const;
    bool dictationPracticeDone() const { return dictationTurns_ >= 1; }

    // The guide came into view: polling, a running listener for the practice, editor focus.
    void handleAppear();
    // The primary pill of the step's footer.
    void next();
    // "跳过引导" and "进入 Quillon".
    void finish();
    // A set-up view saved a binding or passed its test.
    void shortcutVerified(ShortcutAction action);

    // The session notifications of the application core.
    void handleSessionDidStart(const Notification& n);
    void handleSessionDidCommit(const Notification& n);

private:
    void setStep(OnboardingStep step);
    void enterPractice();
    void changed();

    std::function<void()> onDone_;
    OnboardingContent content_;
    Services services_;
    OnboardingStep step_ = OnboardingStep::permissions;
    int dictationTurns_ = 0;
    std::optional<std::string> activePracticeSessionID_;
    std::string testText_;
    bool testFocused_ = false;

    ScheduledTask focusTask_;
    ScheduledTask advanceTask_;
    Subscription practiceTarget_;  // installed while the practice dictation step is open
    ObserverToken didStart_;
    ObserverToken didCommit_;
    Published<std::uint64_t, OnboardingViewModel> changes_{0};
    Subscription shortcutSubscription_;
    Subscription permissionSubscription_;
};

}  // namespace quillon
