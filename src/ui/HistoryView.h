#pragma once
// The history page without its drawing: the dictations grouped by local day, the retention
// choice, clearing, and the correction of one entry that may teach the term memory. It keeps
// the day groups it built and rebuilds them only when the history store publishes.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Observable.h"
#include "storage/HistoryEntry.h"

namespace quillon {

class ConfigStore;
class DictionaryStore;
class HistoryStore;

// One day of dictations, newest first, under its label ("3月5日 星期四").
struct HistoryDayGroup {
    std::int64_t day = 0;  // the local calendar day, days since 1970-01-01
    std::string label;
    std::vector<HistoryEntry> entries;
};

struct RetentionChoice {
    std::string_view label;
    std::int64_t days;
};

class HistoryView {
public:
    static constexpr std::string_view kSaveFailedMessage = "历史记录保存失败，请重试。";
    static constexpr std::string_view kSavedMessage = "修改后的文本已保存到历史记录。";

    HistoryView(std::shared_ptr<HistoryStore> history, std::shared_ptr<ConfigStore> config,
                std::shared_ptr<DictionaryStore> dictionary);
    // Over the shared stores.
    HistoryView();

    // Runs after every change of what the page shows (entries, retention, view state).
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // "永久" 0, "30 天" 30, "7 天" 7, in picker order.
    static const std::vector<RetentionChoice>& retentionChoices();
    // The configured retention; none reads as 0.
    std::int64_t retentionDays() const;
    // The picker's choice, or nothing when the stored value is none of the three.
    std::optional<std::size_t> retentionChoiceIndex() const;
    // Stores the value (0 as 0) and schedules the configuration save; removes nothing.
    void setRetentionDays(std::int64_t days);

    const std::vector<HistoryDayGroup>& dayGroups() const { return groups_; }
    // Goes up each time the day groups are rebuilt.
    std::uint64_t groupsRevision() const { return groupsRevision_; }
    bool hasDictations() const { return !groups_.empty(); }

    // The clear confirmation.
    bool confirmClear() const { return confirmClear_; }
    void requestClear();
    // "清空": removes every dictation (quick answers stay); "取消": nothing. Both close.
    void answerClear(bool clear);

    // The correction sheet is open for this entry while set.
    const std::optional<HistoryEntry>& correctionEntry() const { return correctionEntry_; }
    void beginCorrection(const HistoryEntry& entry);
    void endCorrection();
    // Rewrites the entry's text, then lets the term memory learn from the change. Returns
    // the message to show in the sheet, or nothing when saved (the sheet closes and the
    // "已保存" alert opens).
    std::optional<std::string> saveCorrection(const HistoryEntry& entry, const std::string& text);

    // The "已保存" alert's message while it is shown.
    const std::optional<std::string>& learningConfirmation() const { return learningConfirmation_; }
    void dismissLearningConfirmation();

    // The dictations of `entries` grouped by local calendar day, days newest first, entries
    // newest first; equal dates keep their order.
    static std::vector<HistoryDayGroup> groupByDay(const std::vector<HistoryEntry>& entries);
    // "M月d日 EEEE" of the local day, e.g. "3月5日 星期四"; empty when the date cannot be placed.
    static std::string dayLabel(const Date& date);
    // "HH:mm" in local time.
    static std::string timeText(const Date& date);

private:
    void rebuild();
    void changed();

    std::shared_ptr<HistoryStore> history_;
    std::shared_ptr<ConfigStore> config_;
    std::shared_ptr<DictionaryStore> dictionary_;
    std::vector<HistoryDayGroup> groups_;
    std::uint64_t groupsRevision_ = 0;
    bool confirmClear_ = false;
    std::optional<HistoryEntry> correctionEntry_;
    std::optional<std::string> learningConfirmation_;
    std::function<void()> onChange_;
    Subscription historySubscription_;
    Subscription configSubscription_;
};

}  // namespace quillon
