#pragma once
// The quick-answer panel: one shared card showing a question and its answer (or the thinking,
// failed and notice states), with buttons to close, retry and copy. The core sets the retry
// action and the two copy texts before each show.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Dispatch.h"
#include "base/SharedInstance.h"
#include "feedback/QAPanelView.h"

namespace quillon::feedback {

class QAPanel : public SharedInstance<QAPanel> {
public:
    static std::shared_ptr<QAPanel> makeShared() { return std::make_shared<QAPanel>(); }
    QAPanel() = default;
    ~QAPanel();
    QAPanel(const QAPanel&) = delete;
    QAPanel& operator=(const QAPanel&) = delete;

    void setView(std::shared_ptr<QAPanelView> view);

    // Set by the core before show; the panel itself never changes them.
    std::function<void()> retryAction;
    std::string questionText;
    std::string answerText;
    // "复制答案", or "复制周报" after showing a weekly report.
    std::string answerCopyTitle = "复制答案";

    // Closes the card shown and shows a new one. Main thread only.
    void show(const std::string& question, const std::string& answer, QAPanelState state);
    void close();

    // The buttons' actions.
    void tapClose();
    void tapRetry();
    void tapCopyQuestion();
    void tapCopyAnswer();

    bool isShowing() const { return showing_; }
    // Counts cards made; a copy-title restore only touches the card it was made for.
    std::uint64_t cardGeneration() const { return generation_; }

    static constexpr Millis copiedTitleDuration{1200};
    static constexpr const char* copiedTitle = "已复制 ✓";

private:
    void flashCopied(const std::string& text, PanelAction button, const std::string& restoreTitle);

    std::shared_ptr<QAPanelView> view_;
    bool showing_ = false;
    std::uint64_t generation_ = 0;
    // Owned restores: closing the card or dropping the panel cancels them.
    ScheduledTask restoreQuestionTitle_;
    ScheduledTask restoreAnswerTitle_;
};

}  // namespace quillon::feedback
