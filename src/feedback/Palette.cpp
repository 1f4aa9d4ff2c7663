/*
 * Parses hex texts into colours and defines the palette with them. The two parsers differ in how
 * they treat bad input: colorFromHex trims, scans what it can and always yields a colour from that
 * number, while indicatorColorFromHex takes exactly six digits or falls back to a fixed colour.
 * Both rely on hexDigit to recognise a digit. The palette functions call the lenient parser or
 * grey on first use and then hand out the same stored object.
 */
#include "feedback/Palette.h"

#include <cstdint>
#include <limits>
#include <string>

namespace quillon::feedback {

namespace {

// Bytes of non-ASCII characters count as letters: only ASCII punctuation and spaces are trimmed.
bool isLetterOrDigit(unsigned char c) {
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Returns -1 for anything that is not a hex digit, which both parsers use as their stop sign.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Scans hex digits from the start (an optional "0x" prefix allowed); saturates on overflow.
std::uint64_t scanHex(std::string_view s) {
    // The prefix goes only when a hex digit follows it. Otherwise the scan reads the leading 0 and
    // stops at the x, giving 0.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hexDigit(s[2]) >= 0) s.remove_prefix(2);
    std::uint64_t value = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        // The digits read so far count: "12g4" gives 0x12.
        if (d < 0) break;
        // Checked before the shift: a value above this bound has bits in its top four places,
        // which the shift would lose.
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::numeric_limits<std::uint64_t>::max();
        value = value << 4 | static_cast<std::uint64_t>(d);
    }
    return value;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts
// once.
std::size_t codePointCount(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

Rgba Rgba::blended(double fraction, const Rgba& other) const {
    // Fraction 0 keeps this colour and 1 reaches the other: from 0.2 towards 0.6 by 0.25 gives
    // 0.3.
    auto mix = [fraction](double a, double b) { return a + (b - a) * fraction; };
    return {mix(red, other.red), mix(green, other.green), mix(blue, other.blue), mix(alpha, other.alpha)};
}

Rgba colorFromHex(std::string_view hex, double opacity) {
    while (!hex.empty() && !isLetterOrDigit(static_cast<unsigned char>(hex.front()))) hex.remove_prefix(1);
    while (!hex.empty() && !isLetterOrDigit(static_cast<unsigned char>(hex.back()))) hex.remove_suffix(1);
    const std::uint64_t value = scanHex(hex);
    double r, g, b;
    // The length of the trimmed text decides, not the number of digits scanned. Multiplying by 17
    // doubles a digit: "5a3" gives 85, 170 and 51, the same as "55aa33".
    if (codePointCount(hex) == 3) {
        r = static_cast<double>((value >> 8) * 17);
        g = static_cast<double>(((value >> 4) & 0xF) * 17);
        b = static_cast<double>((value & 0xF) * 17);
    } else {
        // "#55A832" loses its "#" in the trimming and splits into 0x55, 0xA8 and 0x32, which is
        // 85, 168 and 50 before the division by 255.
        r = static_cast<double>(value >> 16);
        g = static_cast<double>((value >> 8) & 0xFF);
        b = static_cast<double>(value & 0xFF);
    }
    return {r / 255, g / 255, b / 255, opacity};
}

Rgba indicatorColorFromHex(std::string_view hex) {
    if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
    // The fallback stays in place unless all six digits parse. The digits gather in a separate
    // variable, so a bad one halfway leaves no mixed colour. "##55A832" also falls back, since
    // only one "#" is removed and seven characters remain.
    std::uint32_t n = 0x5a9e2f;
    if (hex.size() == 6) {
        std::uint32_t parsed = 0;
        bool ok = true;
        for (char c : hex) {
            const int d = hexDigit(c);
            if (d < 0) {
                ok = false;
                break;
            }
            parsed = parsed << 4 | static_cast<std::uint32_t>(d);
        }
        if (ok) n = parsed;
    }
    return {((n >> 16) & 0xFF) / 255.0, ((n >> 8) & 0xFF) / 255.0, (n & 0xFF) / 255.0, 1};
}

namespace Palette {
// Function-local statics: made once, even when two threads ask first at the same time.
#define QUILLON_PALETTE_COLOR(name, expr) \
    const Rgba& name() {                  \
        static const Rgba c = expr;       \
        return c;                         \
    }
// The returned references stay valid until the statics are destroyed at program exit. Commas in an
// expression must stay inside parentheses, as in grey(1, 0.88), or the macro would see a third
// argument.
QUILLON_PALETTE_COLOR(brand, colorFromHex("#55A832"))
QUILLON_PALETTE_COLOR(brandStrong, colorFromHex("#2F6F1E"))
QUILLON_PALETTE_COLOR(markLight, colorFromHex("#6ABE3F"))
QUILLON_PALETTE_COLOR(markMid, colorFromHex("#55A832"))
QUILLON_PALETTE_COLOR(markDeep, colorFromHex("#2F6F1E"))
QUILLON_PALETTE_COLOR(brandGlow, colorFromHex("#E6F2DF"))
QUILLON_PALETTE_COLOR(mistTop, colorFromHex("#F3F5F1"))
QUILLON_PALETTE_COLOR(mistBottom, colorFromHex("#E9EDE6"))
QUILLON_PALETTE_COLOR(canvas, colorFromHex("#F3F5F1"))
QUILLON_PALETTE_COLOR(cardFill, grey(1, 0.88))
QUILLON_PALETTE_COLOR(cardFillSoft, grey(1, 0.68))
QUILLON_PALETTE_COLOR(ink, colorFromHex("#1D211C"))
QUILLON_PALETTE_COLOR(inkMuted, colorFromHex("#646B61"))
QUILLON_PALETTE_COLOR(hairline, colorFromHex("#2C3629").withAlpha(0.10))
QUILLON_PALETTE_COLOR(night, colorFromHex("#111318"))
QUILLON_PALETTE_COLOR(nightGreen, colorFromHex("#162117"))
QUILLON_PALETTE_COLOR(failure, colorFromHex("#D85A30"))
QUILLON_PALETTE_COLOR(warningText, colorFromHex("#A85F00"))
QUILLON_PALETTE_COLOR(appKitBrand, colorFromHex("#55A832"))
QUILLON_PALETTE_COLOR(appKitMarkLight, colorFromHex("#6ABE3F"))
QUILLON_PALETTE_COLOR(appKitMarkDeep, colorFromHex("#2F6F1E"))
#undef QUILLON_PALETTE_COLOR
}  // namespace Palette

}  // namespace quillon::feedback
