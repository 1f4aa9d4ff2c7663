#pragma once
// The window side of the answer panel: measures text in the real fonts, shows a card and
// copies text. The Qt panel in the program, a recorder in tests.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "feedback/AnswerText.h"
#include "feedback/QAPanelLayout.h"

namespace quillon::feedback {

// Everything one card shows.
struct QAPanelCard {
    QAPanelState state = QAPanelState::thinking;
    std::string title;
    std::string question;
    std::vector<AnswerLine> answer;
    Rgba answerColor;
    QAPanelLayout layout;
    std::optional<PointF> origin;  // none without a screen: the card stays where it was made
    std::function<void(PanelAction)> onTap;
};

class QAPanelView {
public:
    virtual ~QAPanelView() = default;
    // Height of the question in its font (15.3 pt, line spacing 3) wrapped at `width`, unrounded.
    virtual double measureQuestion(const std::string& question, double width) = 0;
    // Height of the rendered answer laid out at `width`, unrounded.
    virtual double measureAnswer(const std::vector<AnswerLine>& answer, double width) = 0;
    // Width of a button title in the copy-answer button's font (14 pt, medium).
    virtual double measureButtonTitle(const std::string& title) = 0;
    // The visible frame of the main screen (y downwards); none without a screen.
    virtual std::optional<RectF> mainScreenVisibleFrame() = 0;
    // Makes and shows a new card without activating anything.
    virtual void present(const QAPanelCard& card) = 0;
    // Hides and drops the card shown; nothing when none is shown.
    virtual void dismiss() = 0;
    // Retitles a button of the shown card in the 13-point copy-feedback font; nothing when it is gone.
    virtual void setButtonTitle(PanelAction button, const std::string& title) = 0;
    // Puts `text` on the clipboard as plain text.
    virtual void copyText(const std::string& text) = 0;
};

}  // namespace quillon::feedback
