/*
 * Builds the weekly report on demand from three stores and signals the page when one of them
 * publishes. Project cards supply the rows, with gaps filled from today's digest; with no cards, a
 * single row sums up recent dictation. The titles, the copied rows and the whole report are all
 * derived from those same rows, so weeklyProjects() decides what every text contains.
 */
#include "ui/MemoryView.h"

#include "base/Text.h"
#include "storage/DigestStore.h"
#include "storage/HistoryStore.h"
#include "storage/MemoryCardsStore.h"

namespace quillon {
namespace {

const char* const kProgressPending = "近 7 天已有相关记录，等待更多上下文完善进展。";
const char* const kNextPending = "继续补充项目进展。";
const char* const kSummaryName = "一、Quillon 使用与沉淀";
const char* const kSummaryEmpty = "近 7 天暂无足够内容生成项目周报。";
const char* const kSummaryNext = "继续记录关键进展。";

}  // namespace

MemoryView::MemoryView(std::shared_ptr<MemoryCardsStore> cards, std::shared_ptr<DigestStore> digest,
                       std::shared_ptr<HistoryStore> history)
    : cards_(std::move(cards)), digest_(std::move(digest)), history_(std::move(history)) {
    // Generic because the three stores publish different value types; the value is ignored, since
    // the page reads the stores again. onChange_ is looked up at each call, so a handler set after
    // construction still works.
    auto changed = [this](const auto&) {
        if (onChange_) onChange_();
    };
    subscriptions_.push_back(cards_->projects.subscribe(changed));
    subscriptions_.push_back(digest_->latest.subscribe(changed));
    subscriptions_.push_back(history_->entries.subscribe(changed));
}

std::unique_ptr<MemoryView> MemoryView::overSharedStores() {
    return std::make_unique<MemoryView>(MemoryCardsStore::sharedPtr(), DigestStore::sharedPtr(),
                                        HistoryStore::sharedPtr());
}

std::vector<std::string> MemoryView::digestNextSteps() const {
    std::vector<std::string> out;
    const auto today = digest_->todayDigest();
    if (!today) return out;
    for (const auto& todo : today->todos) {
        if (text::isBlank(todo)) continue;
        out.push_back(todo);
        // Blank to-dos were skipped above and do not count towards the two: "", "A", "B", "C"
        // gives "A" and "B".
        if (out.size() == 2) break;
    }
    return out;
}

std::vector<HistoryEntry> MemoryView::recentEntries() const {
    // A sliding window, not calendar days: at 15:00 an entry from 14:00 seven days earlier is
    // already out.
    const double since = Date::now().sinceReference - kRecentWindowSeconds;
    std::vector<HistoryEntry> out;
    for (const auto& e : history_->entries.get())
        if (e.isDictation() && e.date.sinceReference >= since) out.push_back(e);
    return out;
}

std::vector<MemoryView::WeeklyProject> MemoryView::weeklyProjects() const {
    const auto steps = digestNextSteps();
    const auto& projects = cards_->projects.get();
    std::vector<WeeklyProject> rows;
    for (const auto& p : projects) {
        if (rows.size() == kMaxRows) break;
        std::string next = p.next;
        // The card's own next step wins, then the first digest step, then the fixed text. Every
        // card without one gets the same digest step.
        if (next.empty()) next = steps.empty() ? kNextPending : steps.front();
        rows.push_back({p.name, p.status.empty() ? kProgressPending : p.status, std::move(next)});
    }
    // Having any card rules out the summary row, even when all its fields came from fallbacks.
    if (!rows.empty()) return rows;

    const auto recent = recentEntries();
    // Stays in place when the window holds no dictation, so the report is never without a row.
    std::string progress = kSummaryEmpty;
    if (!recent.empty()) {
        std::size_t characters = 0;
        for (const auto& e : recent) characters += text::characterCount(e.text);
        progress =
            "近 7 天累计听写 " + std::to_string(recent.size()) + " 条，累计 " + std::to_string(characters) + " 字。";
    }
    rows.push_back({kSummaryName, std::move(progress), steps.empty() ? kSummaryNext : steps.front()});
    return rows;
}

std::string MemoryView::stripListPrefix(std::string_view name) {
    // Takes digits followed by a dot or comma mark, or Chinese numerals followed by "、", and the
    // spaces after it. Static, so the pattern is compiled once.
    static const text::Regex listMark("^([0-9]+[.、．]\\s*|[一二三四五六七八九十]+、\\s*)");
    const std::string trimmed = text::trim(name);
    const auto groups = listMark.firstMatchGroups(trimmed);
    if (!groups) return trimmed;
    // The match is anchored at the start, so its text is the leading bytes.
    return text::trim(std::string_view(trimmed).substr((*groups)[0].size()));
}

std::string MemoryView::title(const WeeklyProject& row, std::size_t index) {
    // The stored mark goes first, so names are not numbered twice: the summary row "一、Quillon
    // 使用与沉淀" at index 0 becomes "1. Quillon 使用与沉淀".
    return std::to_string(index + 1) + ". " + stripListPrefix(row.name);
}

std::string MemoryView::copyText(const WeeklyProject& row, std::size_t index) {
    return title(row, index) + "\n项目进展：" + row.progress + "\n下一步计划：" + row.next;
}

std::string MemoryView::reportText() const {
    const auto rows = weeklyProjects();
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += "\n\n";
        out += copyText(rows[i], i);
    }
    return out;
}

}  // namespace quillon
