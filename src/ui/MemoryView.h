#pragma once
// The weekly report page: one row per project card (at most five), missing next steps taken
// from today's digest, or one summary row of the last seven days of dictation when there are
// no project cards; each row and the whole report copy as plain text. Everything is computed
// on demand from the stores. Main thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Observable.h"
#include "storage/HistoryEntry.h"

namespace quillon {

class DigestStore;
class HistoryStore;
class MemoryCardsStore;

class MemoryView {
public:
    // One row of the report, identified by its name.
    struct WeeklyProject {
        std::string name;
        std::string progress;
        std::string next;
        const std::string& id() const { return name; }
        bool operator==(const WeeklyProject&) const = default;
    };

    static constexpr std::size_t kMaxRows = 5;
    static constexpr double kRecentWindowSeconds = 604800;  // seven times 24 hours

    MemoryView(std::shared_ptr<MemoryCardsStore> cards, std::shared_ptr<DigestStore> digest,
               std::shared_ptr<HistoryStore> history);
    static std::unique_ptr<MemoryView> overSharedStores();
    MemoryView(const MemoryView&) = delete;
    MemoryView& operator=(const MemoryView&) = delete;

    // Runs whenever one of the three stores publishes.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // One to five rows.
    std::vector<WeeklyProject> weeklyProjects() const;
    // Up to two non-blank to-dos of today's digest (kept untrimmed), in stored order.
    std::vector<std::string> digestNextSteps() const;
    // The dictation entries dated at or after now minus seven days, in history order.
    std::vector<HistoryEntry> recentEntries() const;
    // The plain text of the whole report: every row's copy text, one empty line between them.
    std::string reportText() const;

    // A name without a leading list mark ("2、", "12. ", "三、"), trimmed.
    static std::string stripListPrefix(std::string_view name);
    // "N. name": the title of the row at `index` (counted from 0).
    static std::string title(const WeeklyProject& row, std::size_t index);
    // Three lines: the title, "项目进展：" + progress, "下一步计划：" + next.
    static std::string copyText(const WeeklyProject& row, std::size_t index);

private:
    std::shared_ptr<MemoryCardsStore> cards_;
    std::shared_ptr<DigestStore> digest_;
    std::shared_ptr<HistoryStore> history_;
    std::function<void()> onChange_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace quillon
