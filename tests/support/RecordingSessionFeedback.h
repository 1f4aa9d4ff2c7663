/*
 * Turns feedback calls into strings in one list, so a test can check the order across indicator,
 * sounds, panel and toasts. A toast leaves only the bare line "toast" there, with its content kept
 * in a second list; the level and the status image update a field and leave no line. The retry and
 * quit callbacks are stored for the test to run itself. Nothing is locked, so calls and reads must
 * not overlap on different threads.
 */
#pragma once
// Records every feedback call of the session code as one line, in order, and each toast.
#include <ostream>
#include <string>
#include <vector>

#include "app/SessionFeedback.h"

namespace quillon::test {

// One toast as shown: its text, its button and how many whole seconds it stays.
struct Toast {
    std::string text, button;
    int seconds = 0;
    bool operator==(const Toast&) const = default;
    // Lets a failed gtest comparison print the fields in readable form.
    friend std::ostream& operator<<(std::ostream& out, const Toast& t) {
        return out << "Toast{\"" << t.text << "\", \"" << t.button << "\", " << t.seconds << "}";
    }
};

class RecordingSessionFeedback final : public SessionFeedback {
public:
    std::vector<std::string> calls;
    std::vector<Toast> toasts;
    // Stays -1 until a level is set.
    float latestLevel = -1;
    bool statusActive = false;
    std::function<void()> retryAction;
    std::function<void()> mainMenuQuit;  // the main menu's "退出 Quillon"
    std::function<void(const Toast&)> onToast;  // each toast as it is shown

    void replaceIndicator(const std::string& color, const std::string& style) override {
        calls.push_back("indicator.replace " + color + " " + style);
    }
    void indicatorShowStarting() override { calls.push_back("indicator.starting"); }
    void indicatorShowRecording(bool quick) override {
        calls.push_back(quick ? "indicator.recording.quick" : "indicator.recording");
    }
    void indicatorShowProcessing() override { calls.push_back("indicator.processing"); }
    void indicatorShowComplete() override { calls.push_back("indicator.complete"); }
    void indicatorHide() override { calls.push_back("indicator.hide"); }
    void setLatestLevel(float level) override { latestLevel = level; }
    void showToast(const std::string& message, const std::string& button, double seconds) override {
        // The cast drops the fraction: 2.9 seconds is recorded as 2.
        toasts.push_back({message, button, static_cast<int>(seconds)});
        calls.push_back("toast");
        // Runs last, so the hook finds the toast already in both lists. Its reference points into
        // the vector and may dangle once another toast is added.
        if (onToast) onToast(toasts.back());
    }
    void showAnswerPanel(const std::string& question, const std::string& answer, int state,
                         std::function<void()> retry) override {
        // Question "Q" with answer "A" in state 2 gives "panel Q | A | 2".
        calls.push_back("panel " + question + " | " + answer + " | " + std::to_string(state));
        retryAction = std::move(retry);
    }
    void playSound(FeedbackSoundKind kind) override {
        // Indexed by the enum's numeric value, so the names must keep the order of
        // FeedbackSoundKind, and a new kind needs an entry here.
        static const char* names[] = {"sound.recordingStarted", "sound.processingStarted", "sound.error"};
        calls.push_back(names[static_cast<int>(kind)]);
    }
    void setStatusImageActive(bool active) override { statusActive = active; }
    void orderStatusPanelOut() override {}
    void showMainWindow() override { calls.push_back("mainWindow"); }
    void installMainMenu(std::function<void()> quit) override {
        calls.push_back("mainMenu");
        mainMenuQuit = std::move(quit);
    }

    // Compares whole lines: "panel" alone does not match "panel Q | A | 2".
    bool called(const std::string& call) const {
        for (const auto& c : calls)
            if (c == call) return true;
        return false;
    }
};

}  // namespace quillon::test
