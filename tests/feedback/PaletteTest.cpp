/*
 * Checks colour parsing, the palette's constants and the contrast arithmetic used to judge them.
 * Two parsers are compared with expected colours: colorFromHex makes something even of broken
 * text, while indicatorColorFromHex returns its green for text it rejects. The last test flattens
 * translucent layers into solid grounds with paintedOver and then measures texts against them with
 * contrastRatio.
 */
#include <gtest/gtest.h>

#include "feedback/Contrast.h"
#include "feedback/Palette.h"

namespace quillon::feedback {
namespace {

// Takes channels as 0 to 255 and scales them to the 0 to 1 range of Rgba; alpha is already in that
// range and passes through.
Rgba rgb(int r, int g, int b, double a = 1) {
    return {r / 255.0, g / 255.0, b / 255.0, a};
}

TEST(PaletteTest, HexTextsToColours) {
    struct Case {
        const char* text;
        double opacity;
        Rgba expected;
    };
    // Three-digit texts double each digit, so #0F0 becomes 00 FF 00. The opacity comes from the
    // argument, never from the text.
    const Case cases[] =
        {
            {"#55A832", 1, rgb(0x55, 0xA8, 0x32)},    {"55A832", 1, rgb(0x55, 0xA8, 0x32)},
            {"#FFF", 1, rgb(255, 255, 255)},          {"#0F0", 0.5, rgb(0, 255, 0, 0.5)},
            {"--", 0.3, rgb(0, 0, 0, 0.3)},            // no hex digits: black at the opacity
            {"#12G456", 1, rgb(0, 0, 0x12)},           // scans "12", read by the six-digit rule
            {" #2F6F1E; ", 1, rgb(0x2F, 0x6F, 0x1E)},  // punctuation and spaces at both ends trimmed
        };
    for (const auto& c : cases) EXPECT_EQ(colorFromHex(c.text, c.opacity), c.expected) << c.text;
}

TEST(PaletteTest, IndicatorParserFallsBackToItsGreen) {
    const Rgba fallback = rgb(0x5a, 0x9e, 0x2f);
    // Unlike colorFromHex, this parser wants exactly six hex digits: five, seven or a non-hex
    // letter are refused outright and not partly read.
    for (const char* bad : {"#12345", "#1234567", "#GGGGGG", ""})
        EXPECT_EQ(indicatorColorFromHex(bad), fallback) << bad;
    EXPECT_EQ(indicatorColorFromHex("5a9e2f"), fallback);
    EXPECT_EQ(indicatorColorFromHex("#5a9e2f"), fallback);
    // The two lines above would pass even if the parser always fell back; a different green proves
    // that it reads the text.
    EXPECT_EQ(indicatorColorFromHex("#55A832"), rgb(0x55, 0xA8, 0x32));
}

TEST(PaletteTest, ConstantsKeepTheirValuesAndOpacities) {
    EXPECT_EQ(Palette::brand(), rgb(0x55, 0xA8, 0x32));
    EXPECT_EQ(Palette::markMid(), Palette::brand());
    // Equal in value but separate objects, so one can be changed without the other.
    EXPECT_NE(&Palette::markMid(), &Palette::brand());
    EXPECT_EQ(Palette::hairline(), rgb(0x2C, 0x36, 0x29, 0.10));
    EXPECT_EQ(Palette::cardFill(), grey(1, 0.88));
    EXPECT_EQ(Palette::failure(), rgb(0xD8, 0x5A, 0x30));
    // Repeated calls return the same object, so a reference to it can be kept.
    EXPECT_EQ(&Palette::ink(), &Palette::ink());
}

TEST(PaletteTest, ContrastRatiosAsWcagMeasuresThem) {
    struct Case {
        const char* name;
        Rgba text;
        Rgba ground;
        double expected;
    };
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance, so black and white
    // give 1.05 / 0.05 = 21 either way round. Half-transparent black is first mixed with the white
    // to grey 0.5, luminance about 0.214, giving 1.05 / 0.264 = 3.98.
    const Case cases[] = {
        {"black on white", grey(0), grey(1), 21},
        {"white on black", grey(1), grey(0), 21},
        {"same colour", rgb(0x55, 0xA8, 0x32), rgb(0x55, 0xA8, 0x32), 1},
        {"#777 on white", rgb(0x77, 0x77, 0x77), grey(1), 4.48},
        {"the desktop's orange on white", rgb(255, 149, 0), grey(1), 2.20},
        {"half black on white is mid grey", grey(0, 0.5), grey(1), 3.98},
    };
    for (const auto& c : cases) EXPECT_NEAR(contrastRatio(c.text, c.ground), c.expected, 0.01) << c.name;
}

// The secondary and warning texts (explanations of missing permissions among them) read on the
// cards, on the window's background and on the guide's green-tinted practice card.
TEST(PaletteTest, SecondaryAndWarningTextsReadOnTheirGrounds) {
    const Rgba cardOnCanvas = paintedOver(Palette::cardFill(), Palette::canvas());
    const Rgba cardOnMist = paintedOver(Palette::cardFill(), Palette::mistBottom());
    // Layers are painted from the bottom up: mist, then card, then the green tint.
    const Rgba tintedCard = paintedOver(Palette::brandGlow().withAlpha(0.74), cardOnMist);
    struct Case {
        const char* name;
        Rgba text;
        Rgba ground;
    };
    const Case cases[] = {
        {"muted on white", Palette::inkMuted(), grey(1)},
        {"muted on a card", Palette::inkMuted(), cardOnMist},
        {"muted on the canvas", Palette::inkMuted(), Palette::canvas()},
        {"muted on the mist", Palette::inkMuted(), Palette::mistBottom()},
        {"muted on the practice card", Palette::inkMuted(), tintedCard},
        {"warning on white", Palette::warningText(), grey(1)},
        {"warning on a card", Palette::warningText(), cardOnCanvas},
        {"warning on a card over the mist", Palette::warningText(), cardOnMist},
        {"done mark on a card", Palette::brandStrong(), cardOnMist},
    };
    // 4.5 is the WCAG AA minimum for text of normal size.
    for (const auto& c : cases) EXPECT_GE(contrastRatio(c.text, c.ground), 4.5) << c.name;
}

}  // namespace
}  // namespace quillon::feedback
