#pragma once
// The program's fixed colours and the hex-text parsers that make them.
#include <string_view>

namespace quillon::feedback {

// An sRGB colour with an opacity, components 0 to 1.
struct Rgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const Rgba&) const = default;
    Rgba withAlpha(double a) const { return {red, green, blue, a}; }
    // Moves each component `fraction` of the way towards `other` (alpha too).
    Rgba blended(double fraction, const Rgba& other) const;
};

// A colour from a hex text: leading and trailing characters that are not letters or digits
// are dropped, a hex number is scanned from the start (0 when none), three characters read
// as doubled digits and anything else as six digits.
Rgba colorFromHex(std::string_view hex, double opacity = 1);
// The indicator's parser: one leading "#" removed, exactly six hex digits, else "5a9e2f".
Rgba indicatorColorFromHex(std::string_view hex);
// A grey of `white` (0 black, 1 white) at `alpha`.
inline Rgba grey(double white, double alpha = 1) {
    return {white, white, white, alpha};
}

// The constants of the whole program, each made once on first use.
namespace Palette {
const Rgba& brand();
const Rgba& brandStrong();
const Rgba& markLight();
const Rgba& markMid();
const Rgba& markDeep();
const Rgba& brandGlow();
const Rgba& mistTop();
const Rgba& mistBottom();
const Rgba& canvas();
const Rgba& cardFill();
const Rgba& cardFillSoft();
const Rgba& ink();
const Rgba& inkMuted();
const Rgba& hairline();
const Rgba& night();
const Rgba& nightGreen();
const Rgba& failure();
// Warnings and explanations in text: an orange dark enough to read on the white cards.
const Rgba& warningText();
// The colours the logo image and the toast draw with (the desktop toolkit's own colour type there).
const Rgba& appKitBrand();
const Rgba& appKitMarkLight();
const Rgba& appKitMarkDeep();
}  // namespace Palette

}  // namespace quillon::feedback
