/*
 * Runs the life of one card at a time. Calling show closes the current card, normalizes and
 * renders the answer, has the view measure the texts, computes the layout and presents the result
 * with a tap callback. Taps come back through that callback to the tap methods, which close, retry
 * or copy. The generation number and the two owned restore tasks keep a delayed title change from
 * reaching a later card.
 */
#include "feedback/QAPanel.h"

namespace quillon::feedback {

// The presented card's tap callback holds a plain pointer to this panel, so the card is dismissed
// before the panel goes.
QAPanel::~QAPanel() {
    if (view_ && showing_) view_->dismiss();
}

void QAPanel::setView(std::shared_ptr<QAPanelView> view) {
    view_ = std::move(view);
}

void QAPanel::show(const std::string& question, const std::string& answer, QAPanelState state) {
    assertMainThread();
    // Also cancels title restores still pending from the previous card.
    close();
    const std::string normalized = AnswerText::normalize(answer);
    // Kept in the member because tapCopyAnswer later needs it to put the title back. It is set
    // even without a view.
    answerCopyTitle = AnswerText::copyTitleFor(normalized);
    ++generation_;
    showing_ = true;
    if (!view_) return;

    QAPanelCard card;
    card.state = state;
    card.title = QAPanelGeometry::titleFor(state);
    card.question = question;
    // Only the shown part is laid out; the copy button copies the whole answer.
    const AnswerText::ShownAnswer shown = AnswerText::shownPart(normalized);
    card.answer = AnswerText::render(shown.text, shown.cut);
    card.answerColor =
        state == QAPanelState::answer ? QAPanelGeometry::primaryText() : QAPanelGeometry::secondaryText();
    const auto screen = view_->mainScreenVisibleFrame();
    // The layout needs measured sizes, so the view measures the rendered answer and the copy title
    // first. Whether a retry action is set at this moment decides if there is a retry button.
    card.layout = QAPanelGeometry::layout(state, view_->measureQuestion(question, QAPanelGeometry::questionWidth),
                                          view_->measureAnswer(card.answer, QAPanelGeometry::answerWidth),
                                          screen ? std::optional<double>(screen->height) : std::nullopt,
                                          static_cast<bool>(retryAction), answerCopyTitle,
                                          view_->measureButtonTitle(answerCopyTitle));
    if (screen) card.origin = QAPanelGeometry::windowOrigin(*screen, card.layout.height);
    card.onTap = [this](PanelAction action) {
        switch (action) {
            case PanelAction::close: tapClose(); break;
            case PanelAction::retry: tapRetry(); break;
            case PanelAction::copyQuestion: tapCopyQuestion(); break;
            case PanelAction::copyAnswer: tapCopyAnswer(); break;
        }
    };
    view_->present(card);
}

void QAPanel::close() {
    assertMainThread();
    // Cancelled before the early return, so no restore outlives this call even when no card is
    // showing.
    restoreQuestionTitle_.cancel();
    restoreAnswerTitle_.cancel();
    if (!showing_) return;
    showing_ = false;
    if (view_) view_->dismiss();
}

void QAPanel::tapClose() {
    close();
}

void QAPanel::tapRetry() {
    // Closing comes first, so a card shown by the action is not closed again by this method.
    close();
    // A copy: the action may set a new retry action while it runs.
    if (auto action = retryAction) action();
}

void QAPanel::tapCopyQuestion() {
    flashCopied(questionText, PanelAction::copyQuestion, "复制问题");
}

void QAPanel::tapCopyAnswer() {
    flashCopied(answerText, PanelAction::copyAnswer, answerCopyTitle);
}

// Copies even when no card is showing; only the title change needs one. The text comes from the
// members the core set, not from the card's rendered answer.
void QAPanel::flashCopied(const std::string& text, PanelAction button, const std::string& restoreTitle) {
    assertMainThread();
    if (!view_) return;
    view_->copyText(text);
    if (!showing_) return;
    view_->setButtonTitle(button, copiedTitle);
    const std::uint64_t card = generation_;
    // The lambda keeps its own copy of the title and the card number. A restore made for card 3
    // does nothing once card 4 is up. Each copy button has its own task, so copying the answer
    // leaves the question button's restore alone.
    auto restore = MainQueue::shared().postAfter(copiedTitleDuration, [this, card, button, restoreTitle] {
        if (showing_ && generation_ == card && view_) view_->setButtonTitle(button, restoreTitle);
    });
    (button == PanelAction::copyQuestion ? restoreQuestionTitle_ : restoreAnswerTitle_) = std::move(restore);
}

}  // namespace quillon::feedback
