/*
 * Turns the stored history into the dictations shown per local day and carries out the page's
 * clear, retention and correction actions. The constructor builds the groups once, then each
 * history publication rebuilds them before the change callback runs, so the callback reads fresh
 * groups. Configuration publications only run the callback, because retention is read from the
 * store on demand. Actions write to the stores, while the confirmation flag, the open correction
 * and the saved message live in the view itself and are announced directly.
 */
#include "ui/HistoryView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "base/Dispatch.h"
#include "base/Text.h"
#include "storage/AppLog.h"
#include "storage/ConfigStore.h"
#include "storage/HistoryStore.h"
#include "storage/LocalDay.h"
#include "termmemory/DictionaryStore.h"
#include "termmemory/ReplacementDiffAnalyzer.h"

namespace quillon {

namespace {

// Indexed by tm_wday, where 0 is Sunday, so the order must stay Sunday first.
constexpr std::array<std::string_view, 7> kWeekdays{"星期日", "星期一", "星期二", "星期三",
                                                    "星期四", "星期五", "星期六"};

std::optional<std::tm> localTime(const Date& date) {
    const double seconds = date.unixSeconds();
    // Converting an out-of-range double to time_t is undefined, so the range is checked first. The
    // upper test uses >= because a 64-bit maximum rounds up to 2^63 as a double, one past the last
    // valid value.
    if (!std::isfinite(seconds) || seconds < static_cast<double>(std::numeric_limits<std::time_t>::min()) ||
        seconds >= static_cast<double>(std::numeric_limits<std::time_t>::max())) {
        return std::nullopt;
    }
    // Floor rather than truncation keeps times before 1970 in their own second: -0.5 becomes -1,
    // not 0.
    const auto t = static_cast<std::time_t>(std::floor(seconds));
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
    return tm;
}

// The day key of dates no calendar can place.
constexpr std::int64_t kUnplacedDay = std::numeric_limits<std::int64_t>::min();

// A date that is not a number sorts as the distant past, so the order stays strict.
double sortKey(const HistoryEntry& e) {
    const double d = e.date.sinceReference;
    return std::isnan(d) ? -std::numeric_limits<double>::infinity() : d;
}

bool newerFirst(const HistoryEntry& a, const HistoryEntry& b) {
    return sortKey(a) > sortKey(b);
}

// The words the analyser may treat as known terms: all but the automatically learned ones
// that belong to no pack.
ReplacementDiffAnalyzer::TermSet knownTerms(const std::vector<Hotword>& words) {
    ReplacementDiffAnalyzer::TermSet out;
    for (const auto& w : words) {
        if (w.autoLearned && !w.pack) continue;
        out.insert(w.term);
    }
    return out;
}

}  // namespace

HistoryView::HistoryView(std::shared_ptr<HistoryStore> history, std::shared_ptr<ConfigStore> config,
                         std::shared_ptr<DictionaryStore> dictionary)
    : history_(std::move(history)), config_(std::move(config)), dictionary_(std::move(dictionary)) {
    assertMainThread();
    rebuild();
    historySubscription_ = history_->entries.subscribe([this](const std::vector<HistoryEntry>&) {
        rebuild();
        changed();
    });
    configSubscription_ = config_->subscribe([this](const Config&) { changed(); });
}

HistoryView::HistoryView()
    : HistoryView(HistoryStore::sharedPtr(), ConfigStore::sharedPtr(), DictionaryStore::sharedPtr()) {}

const std::vector<RetentionChoice>& HistoryView::retentionChoices() {
    static const std::vector<RetentionChoice> choices{{"永久", 0}, {"30 天", 30}, {"7 天", 7}};
    return choices;
}

// A stored 0 and an absent value both read as 0, so the picker shows the first choice for either.
std::int64_t HistoryView::retentionDays() const {
    return config_->cfg().historyRetentionDays.value_or(0);
}

std::optional<std::size_t> HistoryView::retentionChoiceIndex() const {
    const auto days = retentionDays();
    const auto& choices = retentionChoices();
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].days == days) return i;
    }
    return std::nullopt;
}

void HistoryView::setRetentionDays(std::int64_t days) {
    auto cfg = config_->cfg();
    cfg.historyRetentionDays = days;
    config_->setCfg(std::move(cfg));
    config_->scheduleSave();
}

void HistoryView::requestClear() {
    confirmClear_ = true;
    changed();
}

void HistoryView::answerClear(bool clear) {
    confirmClear_ = false;
    // The flag is already down here, so a callback run by the store's publication sees the
    // confirmation closed.
    if (clear) history_->clear(HistoryKind::dictation);  // publishes: the groups rebuild
    changed();
}

void HistoryView::beginCorrection(const HistoryEntry& entry) {
    correctionEntry_ = entry;
    changed();
}

void HistoryView::endCorrection() {
    correctionEntry_.reset();
    changed();
}

// A failed write returns before anything else changes: nothing is learned and the correction stays
// open with its message. Once the text is written, the save counts as successful whether or not a
// term is learned.
std::optional<std::string> HistoryView::saveCorrection(const HistoryEntry& entry, const std::string& text) {
    assertMainThread();
    if (!history_->updateText(entry.id, text)) return std::string(kSaveFailedMessage);

    const auto analysis =
        ReplacementDiffAnalyzer::analyze(entry.text, entry.text, text, knownTerms(dictionary_->words.get()), {}, {});
    if (const auto learned =
            dictionary_->learnCorrection(analysis, DictionaryLearningSource::explicitHistoryCorrection)) {
        // Only the lengths of the learned pair are logged, never the words.
        AppLog::write("[edit] explicit_history_learning=accepted count=1 wrongChars=" +
                      std::to_string(text::characterCount(learned->wrong)) +
                      " correctChars=" + std::to_string(text::characterCount(learned->correct)));
    }
    // Cleared only after the last use of `entry`, which may refer to this very object when the
    // caller passes correctionEntry().
    correctionEntry_.reset();
    learningConfirmation_ = std::string(kSavedMessage);
    changed();
    return std::nullopt;
}

void HistoryView::dismissLearningConfirmation() {
    learningConfirmation_.reset();
    changed();
}

std::vector<HistoryDayGroup> HistoryView::groupByDay(const std::vector<HistoryEntry>& entries) {
    std::vector<HistoryEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& e : entries) {
        if (e.isDictation()) sorted.push_back(e);
    }
    std::stable_sort(sorted.begin(), sorted.end(), newerFirst);

    // Sorted newest first, the entries of one local day are neighbours, and the days come
    // newest first too. The key is the calendar day, not the label: the label shows no year.
    std::vector<HistoryDayGroup> groups;
    HistoryDayGroup unplaced{kUnplacedDay, {}, {}};  // dates no calendar can place, shown last
    for (auto& e : sorted) {
        const auto day = localday::dayNumber(e.date.unixSeconds());
        if (!day) {
            unplaced.entries.push_back(std::move(e));
            continue;
        }
        // Comparing with the last group is enough because the input is sorted: 6 March 09:00, 5
        // March 22:00 and 5 March 08:00 give two groups, the second holding two entries.
        if (groups.empty() || groups.back().day != *day) {
            groups.push_back(HistoryDayGroup{*day, dayLabel(e.date), {}});
        }
        groups.back().entries.push_back(std::move(e));
    }
    if (!unplaced.entries.empty()) groups.push_back(std::move(unplaced));
    return groups;
}

std::string HistoryView::dayLabel(const Date& date) {
    const auto tm = localTime(date);
    if (!tm) return {};
    // tm_mon counts from 0: month 2, day 5, weekday 4 gives "3月5日 星期四".
    return std::to_string(tm->tm_mon + 1) + "月" + std::to_string(tm->tm_mday) + "日 " +
           std::string(kWeekdays[static_cast<std::size_t>(tm->tm_wday) % kWeekdays.size()]);
}

std::string HistoryView::timeText(const Date& date) {
    const auto tm = localTime(date);
    if (!tm) return {};
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", tm->tm_hour, tm->tm_min);
    return buffer;
}

// Leaves notifying to the caller, so the constructor can build the groups silently.
void HistoryView::rebuild() {
    groups_ = groupByDay(history_->entries.get());
    ++groupsRevision_;
}

void HistoryView::changed() {
    // Calling an empty std::function throws, and no callback is set until setOnChange runs.
    if (onChange_) onChange_();
}

}  // namespace quillon
