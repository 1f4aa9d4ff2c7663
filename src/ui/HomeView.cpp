#include "ui/HomeView.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <cmath>
#include <limits>

#include "base/Dispatch.h"
#include "storage/DigestStore.h"
#include "storage/HistoryStore.h"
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
    HomeFigures f;
    const std::int64_t characters = history.totalCharacters();
    const double seconds = history.totalDuration();
    const std::int64_t today = history.todayCharacters();
    f.totalCharacters = groupedDecimal(characters);
    // A negative sum only comes from a damaged file; it reads as nothing dictated.
    f.totalDuration = formatDuration(seconds < 0 ? 0.0 : seconds);
    f.minutesSaved = formatMinutes(minutesSaved(characters, seconds));
    f.daysUsed = std::to_string(history.daysSinceFirstUse()) + " 天";
    f.todayCharacters = std::to_string(today) + " 字";
    f.mostUsedApp = history.mostUsedApp();
    f.dayLine = localdatetext::monthDayWeekday(Clock::shared().wallNow()) + " · " + std::to_string(today) +
                " 字 · 省 " + formatMinutes(minutesSaved(today, history.todayDuration()));
    f.digest = digestCard(digest);
    return f;
}

}  // namespace quillon
