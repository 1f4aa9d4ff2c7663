#pragma once
// What a session shows and plays, on the real desktop: the indicator, the toast, the answer
// panel, the status panel, the cue tones, the status item's look and the main window. Made
// once the QApplication exists; main thread only. None of the floating windows ever takes
// the focus from the field the user types in.
#include <memory>

#include "app/SessionFeedback.h"

namespace quillon::feedback {
class HUD;
class Indicator;
class Toast;
namespace widgets {
class HudPanel;
class IndicatorWindow;
class QAPanelWindow;
class ToastWindow;
}  // namespace widgets
}  // namespace quillon::feedback

namespace quillon {

class WindowSessionFeedback final : public SessionFeedback {
public:
    // The status panel's hint names the dictation shortcut the shortcut store holds now.
    WindowSessionFeedback();
    ~WindowSessionFeedback() override;
    WindowSessionFeedback(const WindowSessionFeedback&) = delete;
    WindowSessionFeedback& operator=(const WindowSessionFeedback&) = delete;

    void replaceIndicator(const std::string& color, const std::string& style) override;
    void indicatorShowStarting() override;
    void indicatorShowRecording(bool quick) override;
    void indicatorShowProcessing() override;
    void indicatorShowComplete() override;
    void indicatorHide() override;
    void setLatestLevel(float level) override;
    void showToast(const std::string& message, const std::string& button, double seconds) override;
    void showAnswerPanel(const std::string& question, const std::string& answer, int state,
                         std::function<void()> retry) override;
    void playSound(FeedbackSoundKind kind) override;
    void setStatusImageActive(bool active) override;
    void orderStatusPanelOut() override;
    void showMainWindow() override;
    void installMainMenu(std::function<void()> quit) override;

    // Tests: the windows behind the models.
    feedback::widgets::IndicatorWindow& indicatorWindow() { return *indicatorWindow_; }
    feedback::widgets::ToastWindow& toastWindow() { return *toastWindow_; }
    feedback::widgets::QAPanelWindow& answerWindow() { return *answerWindow_; }
    const feedback::Indicator& indicator() const { return *indicator_; }

private:
    std::shared_ptr<feedback::widgets::IndicatorWindow> indicatorWindow_;
    std::unique_ptr<feedback::Indicator> indicator_;
    std::shared_ptr<feedback::widgets::ToastWindow> toastWindow_;
    std::unique_ptr<feedback::Toast> toast_;
    std::shared_ptr<feedback::widgets::QAPanelWindow> answerWindow_;
    std::unique_ptr<feedback::HUD> hud_;
    std::unique_ptr<feedback::widgets::HudPanel> hudPanel_;
};

}  // namespace quillon
