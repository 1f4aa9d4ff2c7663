#pragma once
// The answer panel's windows: each show makes a new floating card with the title, the
// question, the answer (selectable, plain text runs only) and the buttons.
#include <QPointer>
#include <QWidget>
#include <map>

#include "feedback/QAPanelView.h"

class QTextDocument;

namespace quillon::feedback::widgets {

class PillButton;

class QAPanelWindow final : public QAPanelView {
public:
    QAPanelWindow() = default;
    ~QAPanelWindow() override;

    double measureQuestion(const std::string& question, double width) override;
    double measureAnswer(const std::vector<AnswerLine>& answer, double width) override;
    double measureButtonTitle(const std::string& title) override;
    std::optional<RectF> mainScreenVisibleFrame() override;
    void present(const QAPanelCard& card) override;
    void dismiss() override;
    void setButtonTitle(PanelAction button, const std::string& title) override;
    void copyText(const std::string& text) override;

    // The card shown, or null. Tests and grabs.
    QWidget* card() const { return card_; }

    // Fills `doc` with the rendered answer: every run inserted as plain text.
    static void fillAnswer(QTextDocument& doc, const std::vector<AnswerLine>& answer, const Rgba& colour);

private:
    QPointer<QWidget> card_;
    // Held weakly: a button that went with its card gets no feedback.
    std::map<PanelAction, QPointer<PillButton>> buttons_;
};

}  // namespace quillon::feedback::widgets
