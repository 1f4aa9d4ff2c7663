#pragma once
// The window side of the toast: measures in the real fonts and shows the notice window.
#include <functional>
#include <optional>
#include <string>

#include "feedback/ToastLayout.h"

namespace quillon::feedback {

struct ToastCard {
    std::string message;
    std::string buttonTitle;
    ToastLayout layout;
    std::optional<PointF> origin;  // none without a screen
    std::function<void()> onButton;
};

class ToastView {
public:
    virtual ~ToastView() = default;
    // Width of `title` in 13-point medium.
    virtual double measureButtonTitle(const std::string& title) = 0;
    // Height of `message` in 13-point regular wrapped at `width`, unrounded.
    virtual double measureMessage(const std::string& message, double width) = 0;
    // The visible frame of the main screen (y downwards); none without a screen.
    virtual std::optional<RectF> mainScreenVisibleFrame() = 0;
    // Shows a new notice window without activating anything.
    virtual void present(const ToastCard& card) = 0;
    // Hides and drops the notice window; nothing when none is shown.
    virtual void dismiss() = 0;
};

}  // namespace quillon::feedback
