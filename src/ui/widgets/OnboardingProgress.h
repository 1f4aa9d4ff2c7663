#pragma once
// The guide's progress bar: six capsules, one per step, 5 points high and 7 apart; the
// current one 34 points long and the others 16; it and the earlier ones in brand green, the
// later ones in the hairline colour. When the step changes, lengths and colours move to the
// new step's over a short eased transition.
#include <QColor>
#include <QWidget>
#include <array>

#include "ui/OnboardingViewModel.h"
#include "ui/widgets/ShortTransition.h"

namespace quillon::ui::widgets {

class OnboardingProgress : public QWidget {
public:
    explicit OnboardingProgress(OnboardingStep step, QWidget* parent = nullptr);

    // Moves to `step`, from wherever the bar is now; nothing when it is already there.
    void setStep(OnboardingStep step);

    // What is drawn now, capsule by capsule in step order.
    double capsuleLength(int index) const { return shown_[static_cast<std::size_t>(index)].length; }
    QColor capsuleColor(int index) const { return shown_[static_cast<std::size_t>(index)].color; }
    ShortTransition& transition() { return transition_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Capsule {
        double length = 0;
        QColor color;
    };
    using Capsules = std::array<Capsule, allOnboardingSteps.size()>;

    static Capsules restingAt(OnboardingStep step);
    void showFrame(double progress);

    OnboardingStep step_;
    Capsules from_;
    Capsules shown_;
    ShortTransition transition_;
};

}  // namespace quillon::ui::widgets
