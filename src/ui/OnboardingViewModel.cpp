/*
 * Drives the first-run guide from the permissions step through the two shortcut and practice steps
 * to completion. A step ends through next(), through a verified shortcut, or through a practice
 * session whose start and commit notifications carry the same session ID. setStep() is the one
 * place that changes the step, so the practice target is installed and released along with it.
 * Views hear of changes through a counter that is raised after state, shortcuts or permissions
 * change.
 */
#include "ui/OnboardingViewModel.h"

#include "app/PracticeTarget.h"
#include "backend/NotificationNames.h"
#include "base/Text.h"
#include "storage/AppLog.h"

namespace quillon {

std::optional<OnboardingStep> onboardingStepFromRaw(int raw) {
    // The sign is tested first: cast to an unsigned index, -1 would become a huge number.
    // Out-of-range values give no step and are not clamped.
    if (raw < 0 || raw >= static_cast<int>(allOnboardingSteps.size())) return std::nullopt;
    return allOnboardingSteps[static_cast<std::size_t>(raw)];
}

OnboardingViewModel::Services OnboardingViewModel::Services::shared() {
    return {UnifiedHotkeyRuntime::shared(), ShortcutConfigurationStore::sharedPtr(), PermissionMonitor::shared()};
}

OnboardingViewModel::OnboardingViewModel(std::function<void()> onDone, OnboardingContent content, Services services)
    : onDone_(std::move(onDone)), content_(std::move(content)), services_(std::move(services)) {
    auto& center = NotificationCenter::defaultCenter();
    didStart_ = center.addObserver(NotificationName::sessionDidStart,
                                   [this](const Notification& n) { handleSessionDidStart(n); });
    didCommit_ = center.addObserver(NotificationName::sessionDidCommit,
                                    [this](const Notification& n) { handleSessionDidCommit(n); });
    // Binding labels and permission rows are read from the services on request, so a change there
    // only has to announce itself for the view to read them again.
    shortcutSubscription_ =
        services_.shortcuts->subscribeConfiguration([this](const ShortcutConfiguration&) { changed(); });
    permissionSubscription_ = services_.permissions->subscribeChanges([this] { changed(); });
}

Subscription OnboardingViewModel::subscribeChanges(std::function<void()> handler) {
    // Subscribers are told only that something changed; the count itself is dropped.
    return changes_.subscribe([handler = std::move(handler)](const std::uint64_t&) { handler(); });
}

void OnboardingViewModel::changed() {
    // Raising the count gives every announcement a new value, so two in a row never publish the
    // same one.
    changes_.set(changes_.get() + 1);
}

OnboardingViewModel::StepTexts OnboardingViewModel::texts(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::permissions:
            return {"设置语音输入",
                    "听写和快问要用到麦克风、辅助功能和输入监控。已就绪的一项标着“已完成”；其余的点右侧按钮，"
                    "在桌面的设置中打开，这一页会自动更新。",
                    "下一步：设置听写键"};
        case OnboardingStep::dictationShortcut:
            return {"设置听写快捷键", "推荐 Right Alt；也可以自定义，或直接进入下一步。", "下一步：体验听写"};
        case OnboardingStep::dictationPractice:
            return {"完成一次真实听写", "按一下开始，说完再按一下。文字会在处理完成后一次性写好。", "下一步：快问快答"};
        case OnboardingStep::quickShortcut:
            return {"设置快问快答快捷键", "推荐 Right Control；也可以自定义，或直接进入下一步。",
                    "下一步：体验快问快答"};
        case OnboardingStep::quickPractice:
            return {"再完成一次真实快问快答", "答案会显示在轻量窗口，并加密保存在本机历史中。", "下一步：完成引导"};
        case OnboardingStep::complete: break;
    }
    // Reached by the complete step, which has no texts here and returns empty strings.
    return {};
}

std::array<PermissionRowState, 3> OnboardingViewModel::permissionRows() const {
    return quillon::permissionRows(*services_.permissions);
}

std::string OnboardingViewModel::microphoneDetail() const {
    // A microphone problem takes the place of the usual explanation.
    return microphoneProblem(services_.permissions->microphoneAuthorizationStatus().get()).value_or("用于听见你的声音");
}

void OnboardingViewModel::request(PermissionKind kind) {
    requestPermission(*services_.permissions, kind);
}

std::string OnboardingViewModel::dictationBindingLabel() const {
    return services_.shortcuts->descriptor(ShortcutAction::dictation).shownLabel();
}

std::string OnboardingViewModel::quickAnswerBindingLabel() const {
    return services_.shortcuts->descriptor(ShortcutAction::quickAnswer).shownLabel();
}

void OnboardingViewModel::handleAppear() {
    assertMainThread();
    services_.permissions->start();
    services_.permissions->refresh();
    // A listener that fails to start is only logged; the guide goes on, and next() still leads
    // through every step.
    if (!services_.runtime->start()) AppLog::write("[onboarding] listener_started=false");
    testFocused_ = true;
    changed();
}

void OnboardingViewModel::setStep(OnboardingStep step) {
    step_ = step;
    // Only the practice dictation takes our own window as its target.
    if (step == OnboardingStep::dictationPractice) {
        // Text delivered to the practice target replaces the practice field's contents and is
        // announced at once.
        practiceTarget_ = PracticeTarget::install([this](const std::string& text) {
            testText_ = text;
            changed();
        });
    } else {
        // Releases the target on every other step, so dictation started there is not taken into
        // the practice field.
        practiceTarget_.reset();
    }
    changed();
}

void OnboardingViewModel::enterPractice() {
    setStep(OnboardingStep::dictationPractice);
    // The step change is announced first and the focus follows after kFocusDelay, as a second
    // announcement.
    focusTask_ = MainQueue::shared().postAfter(kFocusDelay, [this] {
        testFocused_ = true;
        changed();
    });
}

// Moves on without checking permissions, shortcuts or practice, so each step can be skipped. Only
// the move into dictation practice goes through enterPractice(), which adds the delayed focus.
void OnboardingViewModel::next() {
    switch (step_) {
        case OnboardingStep::permissions: setStep(OnboardingStep::dictationShortcut); return;
        case OnboardingStep::dictationShortcut: enterPractice(); return;
        case OnboardingStep::dictationPractice: setStep(OnboardingStep::quickShortcut); return;
        case OnboardingStep::quickShortcut: setStep(OnboardingStep::quickPractice); return;
        case OnboardingStep::quickPractice: setStep(OnboardingStep::complete); return;
        case OnboardingStep::complete: finish(); return;
    }
}

void OnboardingViewModel::finish() {
    // Done before the callback, since members must not be touched once the callback may have
    // destroyed this model.
    practiceTarget_.reset();
    // The root view may drop the guide, and this model with it, while the callback runs.
    const auto done = onDone_;
    if (done) done();
}

// Counts only when the action belongs to the step on show: a dictation key verified during the
// quick answer step changes nothing.
void OnboardingViewModel::shortcutVerified(ShortcutAction action) {
    if (action == ShortcutAction::dictation && step_ == OnboardingStep::dictationShortcut) enterPractice();
    if (action == ShortcutAction::quickAnswer && step_ == OnboardingStep::quickShortcut) {
        setStep(OnboardingStep::quickPractice);
    }
}

void OnboardingViewModel::handleSessionDidStart(const Notification& n) {
    const auto action = n.value<std::string>("action");
    const auto sessionID = n.value<std::string>("sessionID");
    if (!action || !sessionID) return;
    if ((step_ == OnboardingStep::dictationPractice && *action == "dictation") ||
        (step_ == OnboardingStep::quickPractice && *action == "quickAnswer")) {
        // A later matching start overwrites the ID, so only the newest practice session can
        // complete the step.
        activePracticeSessionID_ = *sessionID;
    }
}

void OnboardingViewModel::handleSessionDidCommit(const Notification& n) {
    const auto action = n.value<std::string>("action");
    const auto sessionID = n.value<std::string>("sessionID");
    if (!action || !sessionID) return;
    // Ignores commits from sessions that did not start within a matching practice step.
    if (!activePracticeSessionID_ || *activePracticeSessionID_ != *sessionID) return;
    // Cleared before the step is checked, so a commit counts once. If the user pressed next while
    // the session ran, neither branch below matches and the commit has no effect.
    activePracticeSessionID_.reset();
    if (step_ == OnboardingStep::dictationPractice && *action == "dictation") {
        const auto text = n.value<std::string>("text");
        // Blank or absent text leaves the field as it was, but the turn still counts and the guide
        // still advances.
        if (text && !text::isBlank(*text)) testText_ = *text;
        dictationTurns_ = 1;
        // The delay leaves the finished text on view before the next step replaces it.
        advanceTask_ = MainQueue::shared().postAfter(kAdvanceDelay, [this] {
            // The user may have pressed next during the delay; without this test the timer would
            // pull the guide back from a later step to quickShortcut.
            if (step_ == OnboardingStep::dictationPractice) setStep(OnboardingStep::quickShortcut);
        });
        changed();
    } else if (step_ == OnboardingStep::quickPractice && *action == "quickAnswer") {
        // Quick answer practice moves on at once, with no delay; setStep() makes the announcement.
        setStep(OnboardingStep::complete);
    }
}

}  // namespace quillon
