/*
 * Turns session changes into looks for the view. Each show call settles the frame timer and then
 * goes through present, which records the state, computes the look and places the window. While
 * recording, timer steps read latestLevel, ease displayedLevel_ towards it and send a frame to the
 * view. The stored state ties these together: redraw steps do nothing outside the two recording
 * states, and the delayed hide acts only while the completion mark is current.
 */
#include "feedback/Indicator.h"

#include "storage/AppLog.h"

namespace quillon::feedback {

Indicator::Indicator(std::string colorText, std::string styleText, std::shared_ptr<IndicatorView> view)
    : colorText_(std::move(colorText)), styleText_(std::move(styleText)), view_(std::move(view)) {}

Indicator::~Indicator() = default;

void Indicator::setView(std::shared_ptr<IndicatorView> view) {
    view_ = std::move(view);
}

bool Indicator::reducedMotion() const {
    return view_ && view_->reducedMotion();
}

void Indicator::stopFrameTimer() {
    frameTimer_.reset();
}

void Indicator::present(VisualState state) {
    // Stored before the view check, so the state stays right even when no view is set.
    visualState_ = state;
    if (!view_) return;
    // Stays empty without a screen; the view then gets the look but no new position.
    std::optional<PointF> origin;
    if (auto screen = view_->mainScreenVisibleFrame()) {
        origin = IndicatorGeometry::windowOrigin(*screen);
        if (!loggedPos_) {
            AppLog::write("[indicator] 定位方式=固定底部");
            loggedPos_ = true;
        }
    }
    view_->present(IndicatorGeometry::look(state, reducedMotion()), origin);
}

void Indicator::showStarting() {
    assertMainThread();
    stopFrameTimer();
    present(VisualState::starting);
}

void Indicator::showRecording(bool quick) {
    assertMainThread();
    // Both levels restart at zero, so a new recording does not open with the loudness of the last
    // one.
    latestLevel = 0;
    displayedLevel_ = 0;
    // The timer is owned here, so its ticks end with the indicator.
    frameTimer_ = std::make_unique<RepeatingTimer>(MainQueue::shared(), frameInterval, [this] { redrawStep(); });
    frameTimer_->start();
    present(quick ? VisualState::quickRecording : VisualState::recording);
}

void Indicator::showProcessing() {
    assertMainThread();
    stopFrameTimer();
    present(VisualState::processing);
}

void Indicator::showComplete() {
    assertMainThread();
    stopFrameTimer();
    present(VisualState::complete);
    autoHide_ = MainQueue::shared().postAfter(completeHideDelay, [this] {
        // A newer session's show call has taken over the indicator: leave it alone.
        if (visualState_ == VisualState::complete) hide();
    });
}

void Indicator::hide() {
    assertMainThread();
    stopFrameTimer();
    autoHide_.cancel();
    visualState_ = VisualState::idle;
    if (view_) view_->orderOut();
}

void Indicator::redrawStep() {
    const bool quick = visualState_ == VisualState::quickRecording;
    if (!quick && visualState_ != VisualState::recording) return;
    if (!view_) return;
    const double target = IndicatorGeometry::levelTarget(latestLevel);
    // Compared before the smoothing overwrites displayedLevel_, because the direction picks the
    // transition time. With latestLevel 0.5 the target is about 0.755, and a displayed level of 0
    // moves to about 0.513.
    const bool rising = displayedLevel_ < target;
    displayedLevel_ = IndicatorGeometry::smoothLevel(displayedLevel_, target);
    view_->update(IndicatorGeometry::frame(quick, displayedLevel_, rising, reducedMotion()));
}

}  // namespace quillon::feedback
