/*
 * Turns a session's feedback calls into changes on the feedback models: indicator, toast, answer
 * panel, status panel and cue sounds. This object creates the windows and hands them to their
 * models, and each call then goes to a model, not to a window. The answer panel, the sounds, the
 * status item and the main window are reached through shared accessors, so those calls act on
 * state that other code can reach too.
 */
#include "app/widgets/WindowSessionFeedback.h"

#include <algorithm>

#include "feedback/FeedbackSound.h"
#include "feedback/HUD.h"
#include "feedback/Indicator.h"
#include "feedback/QAPanel.h"
#include "feedback/Toast.h"
#include "feedback/widgets/HudPanel.h"
#include "feedback/widgets/IndicatorWindow.h"
#include "feedback/widgets/QAPanelWindow.h"
#include "feedback/widgets/ToastWindow.h"
#include "hotkeys/ShortcutConfigurationStore.h"
#include "platform/StatusItem.h"
#include "ui/widgets/MainWindow.h"

namespace quillon {

using feedback::QAPanel;

// The initializers depend on the member order in the header: each window exists before the model
// that receives it, and hud_ before hudPanel_, which takes a reference to *hud_. Destruction runs
// in reverse, so the panel goes before the model it refers to.
WindowSessionFeedback::WindowSessionFeedback()
    : indicatorWindow_(std::make_shared<feedback::widgets::IndicatorWindow>()),
      indicator_(std::make_unique<feedback::Indicator>("#5a9e2f", "wave", indicatorWindow_)),
      toastWindow_(std::make_shared<feedback::widgets::ToastWindow>()),
      toast_(std::make_unique<feedback::Toast>(toastWindow_)),
      answerWindow_(std::make_shared<feedback::widgets::QAPanelWindow>()),
      hud_(std::make_unique<feedback::HUD>(
          ShortcutConfigurationStore::shared().descriptor(ShortcutAction::dictation).shownLabel())),
      hudPanel_(std::make_unique<feedback::widgets::HudPanel>(*hud_)) {
    // The panel is a shared object that needs a view from here before showAnswerPanel is used; the
    // destructor takes the view away again.
    QAPanel::shared().setView(answerWindow_);
}

WindowSessionFeedback::~WindowSessionFeedback() {
    // The shared panel outlives this object: its card and pending title restores go with our
    // window, and it draws nowhere afterwards.
    QAPanel::shared().close();
    QAPanel::shared().setView(nullptr);
}

void WindowSessionFeedback::replaceIndicator(const std::string& color, const std::string& style) {
    // Dropping the old model cancels its frame timer and pending auto-hide; the window stays.
    indicator_ = std::make_unique<feedback::Indicator>(color, style, indicatorWindow_);
}

void WindowSessionFeedback::indicatorShowStarting() {
    indicator_->showStarting();
}

void WindowSessionFeedback::indicatorShowRecording(bool quick) {
    indicator_->showRecording(quick);
}

void WindowSessionFeedback::indicatorShowProcessing() {
    indicator_->showProcessing();
}

void WindowSessionFeedback::indicatorShowComplete() {
    indicator_->showComplete();
}

void WindowSessionFeedback::indicatorHide() {
    indicator_->hide();
}

void WindowSessionFeedback::setLatestLevel(float level) {
    // The level is widened to double and held to 0 ... 1, so 1.7 is stored as 1.0 and -0.2 as 0.0.
    indicator_->latestLevel = std::clamp(static_cast<double>(level), 0.0, 1.0);
}

void WindowSessionFeedback::showToast(const std::string& message, const std::string& button, double seconds) {
    // The button only dismisses the notice.
    toast_->show(
        message, button, [] {}, seconds);
}

void WindowSessionFeedback::showAnswerPanel(const std::string& question, const std::string& answer, int state,
                                            std::function<void()> retry) {
    auto& panel = QAPanel::shared();
    // The state arrives as a plain int and is clamped before the cast, so 7 becomes 3 and -1
    // becomes 0, and the cast sees just 0 ... 3.
    const auto panelState = static_cast<feedback::QAPanelState>(std::clamp(state, 0, 3));
    // Retry action, question and copyable answer are set before show(), so the panel never appears
    // with those of the previous question.
    panel.retryAction = std::move(retry);
    panel.questionText = question;
    // Only a real answer can be copied; the thinking, failed and notice texts cannot.
    panel.answerText = panelState == feedback::QAPanelState::answer ? answer : std::string();
    panel.show(question, answer, panelState);
}

void WindowSessionFeedback::playSound(FeedbackSoundKind kind) {
    using feedback::Cue;
    switch (kind) {
        case FeedbackSoundKind::recordingStarted: return feedback::FeedbackSound::shared().play(Cue::recordingStarted);
        case FeedbackSoundKind::processingStarted:
            return feedback::FeedbackSound::shared().play(Cue::processingStarted);
        case FeedbackSoundKind::error: return feedback::FeedbackSound::shared().play(Cue::error);
    }
}

void WindowSessionFeedback::setStatusImageActive(bool active) {
    // Without a status item the call does nothing; the check comes first so that statusItem() is
    // not asked for one that isn't there.
    if (platform::hasStatusItem()) platform::statusItem().setImageActive(active);
}

void WindowSessionFeedback::orderStatusPanelOut() {
    hud_->orderOut();
}

void WindowSessionFeedback::showMainWindow() {
    MainWindow::shared().show();
}

void WindowSessionFeedback::installMainMenu(std::function<void()> quit) {
    MainWindow::shared().setQuitCommand(std::move(quit));
}

}  // namespace quillon
