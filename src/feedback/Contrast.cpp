/*
 * Reduces two colours to one contrast figure: the text is blended over its background first, then
 * both are turned into luminances, weighted sums of linearised components, and compared.
 */
#include "feedback/Contrast.h"

#include <algorithm>
#include <cmath>

namespace quillon::feedback {

namespace {

double linear(double component) {
    return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

}  // namespace

Rgba paintedOver(const Rgba& top, const Rgba& below) {
    const double a = std::clamp(top.alpha, 0.0, 1.0);
    auto mix = [a](double t, double b) { return t * a + b * (1 - a); };
    return {mix(top.red, below.red), mix(top.green, below.green), mix(top.blue, below.blue), 1};
}

double relativeLuminance(const Rgba& colour) {
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

double contrastRatio(const Rgba& text, const Rgba& background) {
    const double a = relativeLuminance(paintedOver(text, background));
    const double b = relativeLuminance(background);
    // Ordering the two makes light on dark score like dark on light. Black on white gives 1.05 /
    // 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace quillon::feedback
