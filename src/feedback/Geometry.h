#pragma once
// Plain points and rectangles of the feedback windows' layouts, in points.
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

}  // namespace quillon::feedback
