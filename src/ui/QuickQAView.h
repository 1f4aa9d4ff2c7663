#pragma once
// The quick answers page: the spoken questions newest first, and one of them opened to show
// its question and its answer, rendered line by line from the model's light markup. The page
// reads the history and changes nothing in it. Main thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Observable.h"
#include "storage/HistoryEntry.h"

namespace quillon {

class HistoryStore;

class QuickQAView {
public:
    // How one line of an answer is drawn.
    enum class LineKind {
        spacer,    // an empty line: a small gap
        heading,   // "# ..." or a short line ending in a colon
        body,      // ordinary text
        takeaway,  // the closing line, in the dark box
    };
    struct AnswerLine {
        LineKind kind = LineKind::body;
        // Markdown to render with HTML switched off; empty for a spacer.
        std::string markdown;
        bool operator==(const AnswerLine&) const = default;
    };

    QuickQAView(std::shared_ptr<HistoryStore> history, std::function<void()> startAsking);
    // Over the shared history, starting a question with the action installed below.
    static std::unique_ptr<QuickQAView> overSharedStores();
    QuickQAView(const QuickQAView&) = delete;
    QuickQAView& operator=(const QuickQAView&) = delete;

    // The process-wide action of "开始提问" (the application's quick-answer toggle); none
    // installed makes the button do nothing.
    static void setStartAskingAction(std::function<void()> action);

    // Runs when the history publishes or the page switches between list and detail.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // The quick-answer entries by date, newest first; equal dates keep their store order.
    std::vector<HistoryEntry> entries() const;
    // The entry shown in detail; none shows the list.
    const std::optional<HistoryEntry>& selectedEntry() const { return selected_; }
    void select(const HistoryEntry& entry);
    void back();
    // "开始提问".
    void startAsking() const;

    // Opens a link of a rendered answer: only http and https go to the desktop (UrlOpener);
    // anything else does nothing. True when it was handed over.
    static bool openLink(std::string_view url);
    // True for an http or https address: the only links an answer may show as links.
    static bool isWebLink(std::string_view url);

    // The answer's lines: CRLF to LF, split at LF keeping empty lines, spaces and tabs trimmed.
    static std::vector<std::string> answerLines(std::string_view answer);
    // The index of the closing line: the last non-blank line when there are more than three,
    // it has at most 120 characters and is not a numbered item.
    static std::optional<std::size_t> trailingPlainLineIndex(const std::vector<std::string>& lines);
    // The decorative symbols removed, trimmed, and "**" removed unless bold is kept.
    static std::string markdownLine(std::string_view line, bool keepsBold);
    // Every line of the answer as it is drawn: of a long answer only the part that
    // feedback::AnswerText::shownPart keeps, then its cut note.
    static std::vector<AnswerLine> answerBody(std::string_view answer);
    // "1、", "二." and the like at the start.
    static bool isNumberedItem(std::string_view line);

private:
    std::shared_ptr<HistoryStore> history_;
    std::function<void()> startAsking_;
    std::optional<HistoryEntry> selected_;
    std::function<void()> onChange_;
    Subscription subscription_;
};

}  // namespace quillon
