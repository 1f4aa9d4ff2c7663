#pragma once
// The recording indicator: the core calls a show operation at every session change and
// writes the input level; this model keeps the state, smooths the level on a 30 Hz timer,
// hides itself after the completion mark, and drives the window through an IndicatorView.
#include <memory>
#include <string>

#include "base/Dispatch.h"
#include "feedback/IndicatorGeometry.h"
#include "feedback/IndicatorView.h"

namespace quillon::feedback {

class Indicator {
public:
    // The colour and style texts come from the configuration; the look does not depend on them.
    Indicator(std::string colorText, std::string styleText, std::shared_ptr<IndicatorView> view = nullptr);
    ~Indicator();
    Indicator(const Indicator&) = delete;
    Indicator& operator=(const Indicator&) = delete;

    void setView(std::shared_ptr<IndicatorView> view);

    // Each show call lays out its look again and places the window. Main thread only.
    void showStarting();
    void showRecording(bool quick);
    void showProcessing();
    void showComplete();  // hides itself 1.0 s later unless another show came first
    void hide();

    // The last input level, 0 to 1; the core writes it (clamped) during a recording.
    double latestLevel = 0;

    // One redraw step; the frame timer calls it every 1/30 s while recording.
    void redrawStep();

    VisualState visualState() const { return visualState_; }
    double displayedLevel() const { return displayedLevel_; }
    bool frameTimerRunning() const { return frameTimer_ != nullptr; }
    const std::string& colorText() const { return colorText_; }
    const std::string& styleText() const { return styleText_; }

    static constexpr Millis frameInterval{33};
    static constexpr Millis completeHideDelay{1000};

private:
    void present(VisualState state);
    void stopFrameTimer();
    bool reducedMotion() const;

    std::string colorText_;
    std::string styleText_;
    std::shared_ptr<IndicatorView> view_;
    std::unique_ptr<RepeatingTimer> frameTimer_;
    // Owned: dropping the indicator cancels a pending auto-hide, so it never reaches a gone window.
    ScheduledTask autoHide_;
    double displayedLevel_ = 0;
    bool loggedPos_ = false;
    VisualState visualState_ = VisualState::idle;
};

}  // namespace quillon::feedback
