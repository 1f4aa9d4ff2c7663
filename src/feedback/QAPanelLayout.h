#pragma once
// The answer card's fixed layout: heights from the measured question and answer, the frames
// of its parts and its buttons. Frames are in card coordinates with the origin at the bottom
// left and y upwards; the window flips them.
#include <optional>
#include <string>
#include <vector>

#include "feedback/Geometry.h"
#include "feedback/Palette.h"

namespace quillon::feedback {

enum class QAPanelState { thinking = 0, answer = 1, failed = 2, notice = 3 };

enum class PanelAction { close, retry, copyQuestion, copyAnswer };

struct PanelButton {
    PanelAction action = PanelAction::close;
    std::string title;
    RectF frame;
    Rgba titleColor;
    Rgba base;     // fill at rest
    Rgba pressed;  // fill while pressed
};

struct QAPanelLayout {
    double width = 748;
    double height = 0;
    double questionHeight = 0;  // qh
    double answerHeight = 0;    // A: the visible answer area
    double textHeight = 0;      // W: the whole rendered answer
    double textWidth = 692;     // 676 when the scroller is shown
    bool verticalScroller = false;
    RectF title, divider, questionBox, questionLabel, answerArea;
    std::vector<PanelButton> buttons;  // from the right
};

namespace QAPanelGeometry {

inline constexpr double cardWidth = 748;
inline constexpr double questionWidth = 664;
inline constexpr double answerWidth = 692;
inline constexpr double screenlessAnswerLimit = 480;
// The space the card keeps from the top and the bottom of the screen.
inline constexpr double screenMargin = 12;
// The answer area's least height, however low the screen.
inline constexpr double minimumAnswerHeight = 28;

// Colours of the card.
Rgba green();
Rgba cardBackground();
Rgba primaryText();
Rgba secondaryText();

std::string titleFor(QAPanelState state);
bool hasButtons(QAPanelState state);
// The colours of a button, chosen by its title.
void styleButton(PanelButton& button);

// `measuredQuestion` and `measuredAnswer` are the unrounded text heights at 664 and 692
// points; `screenHeight` the height of the main screen's visible frame, none without a screen
// (the card then fits in it, `screenMargin` from both edges, unless even its least answer area
// does not);
// `copyTitleWidth` the width of the copy-answer title in its font.
QAPanelLayout layout(QAPanelState state, double measuredQuestion, double measuredAnswer,
                     std::optional<double> screenHeight, bool hasRetry, const std::string& copyTitle,
                     double copyTitleWidth);

// Top-left window position (y downwards): centred, 70 points above the screen's centre, moved
// down (or up) as far as it takes to keep the card inside the screen, `screenMargin` from its
// top and bottom.
PointF windowOrigin(const RectF& visibleFrame, double cardHeight);

}  // namespace QAPanelGeometry
}  // namespace quillon::feedback
