#pragma once
// The window the indicator model drives: the Qt window in the program, a recorder in tests.
#include <optional>

#include "feedback/Geometry.h"
#include "feedback/IndicatorGeometry.h"

namespace quillon::feedback {

class IndicatorView {
public:
    virtual ~IndicatorView() = default;
    // The visible frame of the main screen (y downwards); none without a screen.
    virtual std::optional<RectF> mainScreenVisibleFrame() = 0;
    // True when the desktop asks for reduced motion; read anew on every call.
    virtual bool reducedMotion() = 0;
    // Rebuilds the layers for `look`, moves the window to `origin` when given, and brings it
    // to the front without activating anything or taking the focus.
    virtual void present(const IndicatorGeometry::IndicatorLook& look, std::optional<PointF> origin) = 0;
    // Applies one redraw step of a recording look.
    virtual void update(const IndicatorGeometry::IndicatorFrame& frame) = 0;
    // Stops the animations and hides the window; the layers stay until the next present.
    virtual void orderOut() = 0;
};

}  // namespace quillon::feedback
