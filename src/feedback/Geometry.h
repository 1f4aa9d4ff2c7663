#pragma once
// Plain points and rectangles of the feedback windows' layouts, in points.
#include <algorithm>

namespace quillon::feedback {

struct PointF {
    double x = 0;
    double y = 0;
    bool operator==(const PointF&) const = default;
};

struct RectF {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const RectF&) const = default;

    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    // The same rectangle in a container of `containerHeight` whose y axis points the other way.
    RectF flipped(double containerHeight) const { return {x, containerHeight - y - height, width, height}; }
};

// The top-left corner nearest to `wanted` that keeps a window of `width` x `height` inside
// `area`. A window larger than the area keeps its top-left corner there, so its title and the
// start of its content stay in sight.
inline PointF keptInside(const PointF& wanted, double width, double height, const RectF& area) {
    return {std::max(area.x, std::min(wanted.x, area.maxX() - width)),
            std::max(area.y, std::min(wanted.y, area.maxY() - height))};
}

}  // namespace quillon::feedback
