#pragma once
// How well a text colour reads against its background, as WCAG 2 measures it: the ratio of
// the lighter colour's relative luminance to the darker one's, each plus 0.05, from 1 (none)
// to 21 (black on white). Body text wants at least 4.5.
#include "feedback/Palette.h"

namespace quillon::feedback {

// `top` painted over the opaque `below`: an opaque colour.
Rgba paintedOver(const Rgba& top, const Rgba& below);
// The relative luminance of an opaque sRGB colour, 0 (black) to 1 (white).
double relativeLuminance(const Rgba& colour);
// The contrast of `text` (painted over `background` first when translucent) against the
// opaque `background`.
double contrastRatio(const Rgba& text, const Rgba& background);

}  // namespace quillon::feedback
