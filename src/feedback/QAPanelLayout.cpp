/*
 * Computes where everything on the card goes, from the state, the measured text heights and the
 * screen height. In layout, the fixed parts are added up first, the answer gets a height within
 * the remaining limit, and the boxes are then placed downwards from the top edge, with y growing
 * upwards from the card's bottom. Buttons sit at a fixed height and are placed from right to left.
 * Finally windowOrigin puts the finished card on the screen, using the height layout produced.
 */
#include "feedback/QAPanelLayout.h"

#include <algorithm>
#include <cmath>

namespace quillon::feedback::QAPanelGeometry {

Rgba green() {
    return {90 / 255.0, 158 / 255.0, 47 / 255.0, 1};
}
Rgba cardBackground() {
    return {251 / 255.0, 253 / 255.0, 248 / 255.0, 0.96};
}
Rgba primaryText() {
    return grey(0.12);
}
Rgba secondaryText() {
    return grey(0.42);
}

std::string titleFor(QAPanelState state) {
    return state == QAPanelState::answer ? "💡 回答" : "快问快答";
}

// Decides both the 54 points reserved in layout and whether buttonsFor makes any buttons, so the
// two always agree.
bool hasButtons(QAPanelState state) {
    return state != QAPanelState::thinking;
}

// The look is chosen by the exact title text, so a changed or new title falls to the grey look
// unless it is added here as well.
void styleButton(PanelButton& b) {
    if (b.title == "复制答案" || b.title == "复制周报") {
        b.titleColor = grey(1);
        b.base = green();
        b.pressed = green().blended(0.16, grey(0));
    } else if (b.title == "复制问题" || b.title == "重试") {
        b.titleColor = green();
        b.base = {231 / 255.0, 241 / 255.0, 223 / 255.0, 1};
        b.pressed = grey(0.9);
    } else {
        b.titleColor = secondaryText();
        b.base = grey(0.95);
        b.pressed = grey(0.9);
    }
}

namespace {

PanelButton button(PanelAction action, std::string title, double x, double width) {
    PanelButton b{action, std::move(title), {x, 24, width, 36}, {}, {}, {}};
    // Must follow the title being set, since the styling reads it.
    styleButton(b);
    return b;
}

std::vector<PanelButton> buttonsFor(QAPanelState state, bool hasRetry, const std::string& copyTitle,
                                    double copyTitleWidth) {
    std::vector<PanelButton> out;
    if (!hasButtons(state)) return out;
    // The row ends at x = 646 + 74 = 720 and keeps gaps of 10: retry ends at 564 + 72 = 636.
    out.push_back(button(PanelAction::close, "关闭", 646, 74));
    const bool retry = hasRetry && (state == QAPanelState::answer || state == QAPanelState::failed);
    if (retry) out.push_back(button(PanelAction::retry, "重试", 564, 72));
    if (state == QAPanelState::answer) {
        // Without a retry button the question button moves into its place, again ending at 636.
        const double questionX = retry ? 466 : 548;
        out.push_back(button(PanelAction::copyQuestion, "复制问题", questionX, 88));
        // The title gets 28 points of padding and the button is at least 96 wide. A title 80 wide
        // gives 108, so with retry the button starts at 466 - 10 - 108 = 348.
        const double w = std::max(copyTitleWidth + 28, 96.0);
        out.push_back(button(PanelAction::copyAnswer, copyTitle, questionX - 10 - w, w));
    }
    return out;
}

}  // namespace

QAPanelLayout layout(QAPanelState state, double measuredQuestion, double measuredAnswer,
                     std::optional<double> screenHeight, bool hasRetry, const std::string& copyTitle,
                     double copyTitleWidth) {
    QAPanelLayout l;
    // Rounded up so that no fraction of a line is lost, then capped: 18.4 becomes 19 and 70
    // becomes 54.
    l.questionHeight = std::min(std::ceil(measuredQuestion), 54.0);
    l.textHeight = std::max(std::ceil(measuredAnswer), 28.0);
    const double around = l.questionHeight + 134 + (hasButtons(state) ? 54 : 0);
    // On a low screen (or a large text size) the card's other parts take much of the height:
    // the answer gets what is left, so the whole card fits and the answer scrolls.
    const double limit =
        screenHeight
            ? std::max(std::min(0.6 * *screenHeight, *screenHeight - 2 * screenMargin - around), minimumAnswerHeight)
            : screenlessAnswerLimit;
    l.answerHeight = std::min(limit, l.textHeight);
    // With a limit of 400, a text of 500 gets an area of 400 and a scroller, while a text of 300
    // gets 300 and none.
    l.verticalScroller = limit < l.textHeight;
    l.textWidth = l.verticalScroller ? 676 : answerWidth;
    l.height = around + l.answerHeight;
    // With buttons the answer area always ends up at y = 78, clear of the button tops at 24 + 36 =
    // 60; without them it starts at 24. This follows from the 134 and 54 above, so change those
    // together with the offsets below.
    const double t = l.height - 56;
    l.title = {28, t + 3, 180, 24};
    l.divider = {28, t - 8, answerWidth, 1};
    l.questionBox = {28, t - 38 - l.questionHeight, answerWidth, l.questionHeight + 22};
    // The box is 22 taller than the label, which leaves 11 points above and below it.
    l.questionLabel = {42, l.questionBox.y + 11, questionWidth, l.questionHeight};
    l.answerArea = {28, l.questionBox.y - 16 - l.answerHeight, answerWidth, l.answerHeight};
    l.buttons = buttonsFor(state, hasRetry, copyTitle, copyTitleWidth);
    return l;
}

PointF windowOrigin(const RectF& visibleFrame, double cardHeight) {
    // Centred across the screen and raised 70 points above the vertical centre.
    const PointF wanted{visibleFrame.midX() - cardWidth / 2, visibleFrame.midY() - cardHeight / 2 - 70};
    // The margin applies at the top and bottom only. The height stops at zero on a very low
    // screen, and a card taller than this area keeps its top edge at the upper margin.
    const RectF inset{visibleFrame.x, visibleFrame.y + screenMargin, visibleFrame.width,
                      std::max(visibleFrame.height - 2 * screenMargin, 0.0)};
    return keptInside(wanted, cardWidth, cardHeight, inset);
}

}  // namespace quillon::feedback::QAPanelGeometry
