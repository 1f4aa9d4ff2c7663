#include "ui/HomeView.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <cmath>
#include <limits>
#include <unordered_map>

#include "base/Dispatch.h"
#include "base/Text.h"
#include "storage/DigestStore.h"
#include "storage/HistoryStore.h"
#include "storage/LocalDay.h"
#include "storage/MetricsStore.h"
#include "ui/LocalDateText.h"

namespace quillon {
namespace {

// Digit grouping of the user's locale; plain digits when ICU cannot format.
std::string groupedDecimal(std::int64_t n) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString s =
        icu::number::NumberFormatter::withLocale(icu::Locale::getDefault()).formatInt(n, status).toString(status);
    if (U_FAILURE(status)) return std::to_string(n);
    std::string out;
    return s.toUTF8String(out);
}

// Character counts of texts already counted: counting user-perceived characters is most of
// the figures' cost, and a store change mostly brings one new entry to thousands counted
// before (the page is also made anew on each visit). Main thread only.
class CharacterCountMemo {
public:
    std::int64_t count(const std::string& text) {
        auto [it, added] = counts_.try_emplace(text, 0);
        if (added) it->second = static_cast<std::int64_t>(text::characterCount(text));
        return it->second;
    }
    // Forgets everything once it holds far more texts than the history has entries.
    void keepNear(std::size_t liveEntries) {
        if (counts_.size() > 2 * liveEntries + 256) counts_.clear();
    }

private:
    std::unordered_map<std::string, std::int64_t> counts_;
};

CharacterCountMemo& characterCounts() {
    static CharacterCountMemo memo;
    return memo;
}

// Characters and seconds of the dictation entries, in all and today, in one pass.
struct DictationTotals {
    std::int64_t characters = 0;
    double seconds = 0;
    std::int64_t todayCharacters = 0;
    double todaySeconds = 0;
};

DictationTotals dictationTotals(const std::vector<HistoryEntry>& entries) {
    auto& memo = characterCounts();
    memo.keepNear(entries.size());
    const auto today = localday::rangeOf(Clock::shared().wallNow());
    DictationTotals t;
    for (const auto& e : entries) {
        if (!e.isDictation()) continue;
        const std::int64_t characters = memo.count(e.text);
        const double seconds = e.duration.value_or(0.0);
        t.characters += characters;
        t.seconds += seconds;
        if (today.contains(e.date.unixSeconds())) {
            t.todayCharacters += characters;
            t.todaySeconds += seconds;
        }
    }
    return t;
}

HomeDigestCard digestCard(const DigestStore& digest) {
    HomeDigestCard card;
    const auto today = digest.todayDigest();
    if (!today) return card;
    if (today->computedAt)
        card.updatedLine = "更新于 " + localdatetext::hoursMinutes(*today->computedAt) + " · 约每 4 小时刷新一次";
    card.line = today->line;
    card.todos = today->todos;
    return card;
}

}  // namespace

std::int64_t minutesSaved(std::int64_t characters, double seconds) {
    const double t = static_cast<double>(characters) / 40.0 - seconds / 60.0;
    if (!std::isfinite(t) || t <= 0) return 0;
    if (t >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();  // 2^63: past the range
    return static_cast<std::int64_t>(t);
}

HomeView::HomeView(std::shared_ptr<HistoryStore> history, std::shared_ptr<MetricsStore> metrics,
                   std::shared_ptr<DigestStore> digest)
    : history_(std::move(history)), metrics_(std::move(metrics)), digest_(std::move(digest)) {
    subscriptions_.push_back(history_->entries.subscribe([this](const auto&) { refresh(); }));
    subscriptions_.push_back(metrics_->m.subscribe([this](const auto&) { refresh(); }));
    subscriptions_.push_back(digest_->latest.subscribe([this](const auto&) { refresh(); }));
    figures_ = compute(*history_, *digest_);
}

std::unique_ptr<HomeView> HomeView::overSharedStores() {
    return std::make_unique<HomeView>(HistoryStore::sharedPtr(), MetricsStore::sharedPtr(), DigestStore::sharedPtr());
}

void HomeView::refresh() {
    assertMainThread();
    figures_ = compute(*history_, *digest_);
    if (onChange_) onChange_();
}

HomeFigures HomeView::compute(const HistoryStore& history, const DigestStore& digest) {
    assertMainThread();
    HomeFigures f;
    const DictationTotals totals = dictationTotals(history.entries.get());
    const std::int64_t characters = totals.characters;
    const double seconds = totals.seconds;
    const std::int64_t today = totals.todayCharacters;
    f.totalCharacters = groupedDecimal(characters);
    // A negative sum only comes from a damaged file; it reads as nothing dictated.
    f.totalDuration = formatDuration(seconds < 0 ? 0.0 : seconds);
    f.minutesSaved = formatMinutes(minutesSaved(characters, seconds));
    f.daysUsed = std::to_string(history.daysSinceFirstUse()) + " 天";
    f.todayCharacters = std::to_string(today) + " 字";
    f.mostUsedApp = history.mostUsedApp();
    f.dayLine = localdatetext::monthDayWeekday(Clock::shared().wallNow()) + " · " + std::to_string(today) +
                " 字 · 省 " + formatMinutes(minutesSaved(today, totals.todaySeconds));
    f.digest = digestCard(digest);
    return f;
}

}  // namespace quillon
