#pragma once
// What the session code shows and plays: the indicator, the toast, the answer panel, the
// cue tones, the status-item image, the status panel and the main window. The GUI wires
// the real windows behind it; tests record the calls.
#include <functional>
#include <string>

namespace quillon {

enum class FeedbackSoundKind { recordingStarted, processingStarted, error };

class SessionFeedback {
public:
    virtual ~SessionFeedback() = default;

    // A new indicator made from the configured colour and style (once, at launch).
    virtual void replaceIndicator(const std::string& color, const std::string& style) = 0;
    virtual void indicatorShowStarting() = 0;
    virtual void indicatorShowRecording(bool quick) = 0;
    virtual void indicatorShowProcessing() = 0;
    // Hides itself a second later.
    virtual void indicatorShowComplete() = 0;
    virtual void indicatorHide() = 0;
    // The input level, already clamped to 0...1.
    virtual void setLatestLevel(float level) = 0;

    // A toast with one button that only dismisses it.
    virtual void showToast(const std::string& message, const std::string& button, double seconds) = 0;
    // The answer panel; state 0 thinking, 1 answered, 2 no answer, 3 failed. An empty
    // retry action clears the panel's retry button.
    virtual void showAnswerPanel(const std::string& question, const std::string& answer, int state,
                                 std::function<void()> retry) = 0;
    virtual void playSound(FeedbackSoundKind kind) = 0;
    virtual void setStatusImageActive(bool active) = 0;
    virtual void orderStatusPanelOut() = 0;
    virtual void showMainWindow() = 0;
    // The application's main menu, which on this desktop comes down to its "退出 Quillon"
    // command on Ctrl+Q in the main window; `quit` is the status menu's quit path.
    virtual void installMainMenu(std::function<void()> quit) = 0;
};

// Shows nothing: the delegate's feedback until the GUI installs the real one.
class NullSessionFeedback final : public SessionFeedback {
public:
    void replaceIndicator(const std::string&, const std::string&) override {}
    void indicatorShowStarting() override {}
    void indicatorShowRecording(bool) override {}
    void indicatorShowProcessing() override {}
    void indicatorShowComplete() override {}
    void indicatorHide() override {}
    void setLatestLevel(float) override {}
    void showToast(const std::string&, const std::string&, double) override {}
    void showAnswerPanel(const std::string&, const std::string&, int, std::function<void()>) override {}
    void playSound(FeedbackSoundKind) override {}
    void setStatusImageActive(bool) override {}
    void orderStatusPanelOut() override {}
    void showMainWindow() override {}
    void installMainMenu(std::function<void()>) override {}
};

}  // namespace quillon
