/*
 * Draws the guide's steps as a row of rounded capsules and moves between two looks when the step
 * changes. restingAt() gives the final look for a step; setStep() keeps what is shown as the
 * starting point and starts the transition, whose callback showFrame() mixes the two into shown_
 * and asks for a repaint. paintEvent() only draws shown_.
 */
#include "ui/widgets/OnboardingProgress.h"

#include <QPainter>

#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"

namespace quillon::ui::widgets {

namespace {

using feedback::widgets::toQColor;
namespace Palette = feedback::Palette;

constexpr double kCurrentLength = 34;
constexpr double kOtherLength = 16;
constexpr double kGap = 7;
constexpr double kHeight = 5;

}  // namespace

// The bar starts at rest, without a transition. shown_ copies from_, which relies on from_ being
// declared first.
OnboardingProgress::OnboardingProgress(OnboardingStep step, QWidget* parent)
    : QWidget(parent), step_(step), from_(restingAt(step)), shown_(from_), transition_([this](double progress) {
          showFrame(progress);
      }) {
    setObjectName("progressBar");
    // The lengths always add up to one current capsule and five others.
    const int count = static_cast<int>(allOnboardingSteps.size());
    // With six steps that is 34 + 5 * (16 + 7) = 149 wide and 5 high.
    setFixedSize(static_cast<int>(kCurrentLength + (count - 1) * (kOtherLength + kGap)), static_cast<int>(kHeight));
}

OnboardingProgress::Capsules OnboardingProgress::restingAt(OnboardingStep step) {
    Capsules capsules;
    const int current = static_cast<int>(step);
    for (int i = 0; i < static_cast<int>(capsules.size()); ++i) {
        auto& c = capsules[static_cast<std::size_t>(i)];
        c.length = i == current ? kCurrentLength : kOtherLength;
        c.color =
            toQColor(i <= current ? Palette::brand() : Palette::hairline().withAlpha(Palette::hairline().alpha * 0.65));
    }
    return capsules;
}

void OnboardingProgress::setStep(OnboardingStep step) {
    if (step == step_) return;
    step_ = step;
    from_ = shown_;  // a change that interrupts another starts where the bar is
    transition_.start();
}

void OnboardingProgress::showFrame(double progress) {
    const Capsules to = restingAt(step_);
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        // Halfway from one step to the next, the old capsule (34 to 16) and the new one (16 to 34)
        // are both 25 long, so the total stays the same.
        shown_[i].length = from_[i].length + (to[i].length - from_[i].length) * progress;
        shown_[i].color = blend(from_[i].color, to[i].color, progress);
    }
    update();
}

void OnboardingProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    double x = 0;
    for (const Capsule& c : shown_) {
        p.setBrush(c.color);
        p.drawRoundedRect(QRectF(x, 0, c.length, kHeight), kHeight / 2, kHeight / 2);
        x += c.length + kGap;
    }
}

}  // namespace quillon::ui::widgets
