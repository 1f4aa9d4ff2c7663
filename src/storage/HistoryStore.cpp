/*
 * Holds the local history as a published list, puts new entries at the front and rewrites the
 * whole file after a change. Adding runs through newEntry() and addNewest(), which publishes,
 * prunes by the retention setting and then saves. Dictations and quick answers share the list; the
 * update methods, the lists and the statistics filter by kind. Most changes are published even if
 * writing fails, but updateText() writes first and publishes only on success.
 */
#include "storage/HistoryStore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/Dispatch.h"
#include "base/Text.h"
#include "storage/ConfigStore.h"
#include "storage/DataDirectory.h"
#include "storage/LocalDay.h"

namespace quillon {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

// A new entry stamped now, without a sync stamp.
HistoryEntry newEntry(const std::string& raw, const std::string& text, const std::string& app, double duration,
                      HistoryKind kind) {
    HistoryEntry e;
    e.id = Uuid::random();
    e.date = Date::now();
    // What is published is what the file holds: ill-formed bytes are replaced for both.
    e.raw = text::validUtf8(raw);
    // The parameter named text does not hide the namespace: a lookup in front of :: ignores
    // variables.
    e.text = text::validUtf8(text);
    e.app = text::validUtf8(app);
    e.duration = duration;
    e.kind = kind;
    return e;
}

}  // namespace

HistoryStore::HistoryStore(std::string path, RetentionDays retentionDays)
    : file_(std::move(path)), retentionDays_(std::move(retentionDays)) {
    entries.set(file_.loadState(std::vector<HistoryEntry>{}, decodeHistory, mergeLockedRun));
    // Saved before pruning, so the file receives the complete merged list.
    if (file_.mergePending()) static_cast<void>(save(entries.get()));
    prune();
}

void HistoryStore::mergeLockedRun(std::vector<HistoryEntry>& sealed, std::vector<HistoryEntry>&& lockedRun) {
    // For an id present in both lists the locked run's entry replaces the sealed one.
    mergeByKey(
        sealed, std::move(lockedRun), [](const HistoryEntry& e) { return e.id; },
        [](HistoryEntry& kept, HistoryEntry&& later) { kept = std::move(later); });
    // Brings the merged list back to newest first; the stable sort leaves entries with equal dates
    // in their relative order.
    std::stable_sort(sealed.begin(), sealed.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.date > b.date; });
}

std::shared_ptr<HistoryStore> HistoryStore::makeShared() {
    return std::make_shared<HistoryStore>(dataFilePath("history.json"), configuredRetention());
}

HistoryStore::RetentionDays HistoryStore::configuredRetention() {
    // The setting is read at each call, not captured, so a changed retention applies from the next
    // prune on.
    return []() -> std::optional<std::int64_t> { return ConfigStore::shared().cfg().historyRetentionDays; };
}

bool HistoryStore::save(const std::vector<HistoryEntry>& list) {
    return file_.save(encodeHistoryText(list));
}

// Shortens the published list only; the file follows with the next save, which addNewest() does
// right after. No retention callback, no value, zero or a negative number all mean that nothing is
// removed.
void HistoryStore::prune() {
    const std::optional<std::int64_t> days = retentionDays_ ? retentionDays_() : std::nullopt;
    if (!days || *days <= 0) return;
    // A retention too long to express in seconds reaches back before any date: nothing goes.
    const bool keepAll = *days > std::numeric_limits<std::int64_t>::max() / kSecondsPerDay;
    // Counts back in seconds from now, not by calendar day: 30 days are 2592000 seconds.
    const double cutoff = keepAll ? -std::numeric_limits<double>::infinity()
                                  : Date::now().sinceReference - static_cast<double>(*days * kSecondsPerDay);
    std::vector<HistoryEntry> kept;
    kept.reserve(entries->size());
    // An entry exactly at the cutoff stays. The negated comparison also keeps an entry whose date
    // is not a number.
    for (const auto& e : entries.get())
        if (!(e.date.sinceReference < cutoff)) kept.push_back(e);
    entries.set(std::move(kept));
}

void HistoryStore::pruneByRetention() {
    assertMainThread();
    prune();
}

void HistoryStore::addDictation(const std::string& raw, const std::string& text, const std::string& app,
                                double duration) {
    assertMainThread();
    HistoryEntry e = newEntry(raw, text, app, duration, HistoryKind::dictation);
    // Dictations carry a sync stamp; addQuickEntry() passes its entry on without one.
    e.sync = SyncMeta::make();
    addNewest(std::move(e));
}

Uuid HistoryStore::addQuickEntry(const std::string& raw, const std::string& text) {
    assertMainThread();
    return addNewest(newEntry(raw, text, "快问快答", 0.0, HistoryKind::quickQA));
}

Uuid HistoryStore::addNewest(HistoryEntry e) {
    // Taken before the entry is moved into the list, because the caller needs it for
    // updateQuickEntry().
    const Uuid id = e.id;
    auto list = entries.get();
    list.insert(list.begin(), std::move(e));
    entries.set(std::move(list));
    prune();
    static_cast<void>(save(entries.get()));  // a failure is in the log; the entry stays shown
    return id;
}

void HistoryStore::updateQuickEntry(const Uuid& id, const std::string& text) {
    assertMainThread();
    auto list = entries.get();
    std::size_t index = list.size();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id && list[i].isQuickQA()) {
            index = i;
            break;
        }
    // An unknown id, or that of a dictation, changes nothing; the entry may have been cleared or
    // pruned since it was added.
    if (index == list.size()) return;
    list[index].text = text::validUtf8(text);
    entries.set(list);
    // The entry is dated anew but keeps its position in the list.
    list[index].date = Date::now();
    entries.set(list);
    static_cast<void>(save(entries.get()));  // a failure is in the log
}

bool HistoryStore::updateText(const Uuid& id, const std::string& text) {
    assertMainThread();
    auto copy = entries.get();
    bool found = false;
    for (auto& e : copy)
        if (e.id == id && e.isDictation()) {
            e.text = text::validUtf8(text);
            found = true;
            break;
        }
    if (!found) return false;
    // Written before it is published: when the write fails, the shown list still matches the old
    // text and the caller learns of it through false.
    if (!save(copy)) return false;
    entries.set(std::move(copy));
    return true;
}

void HistoryStore::clear(HistoryKind kind) {
    assertMainThread();
    std::vector<HistoryEntry> kept;
    // Entries without a kind count as dictation, so clearing dictations removes them too.
    for (const auto& e : entries.get())
        if (e.kind.value_or(HistoryKind::dictation) != kind) kept.push_back(e);
    entries.set(std::move(kept));
    static_cast<void>(save(entries.get()));  // a failure is in the log
}

std::vector<HistoryEntry> HistoryStore::dictationEntries() const {
    std::vector<HistoryEntry> out;
    for (const auto& e : entries.get())
        if (e.isDictation()) out.push_back(e);
    return out;
}

std::vector<HistoryEntry> HistoryStore::quickQAEntries() const {
    std::vector<HistoryEntry> out;
    for (const auto& e : entries.get())
        if (e.isQuickQA()) out.push_back(e);
    return out;
}

std::int64_t HistoryStore::totalCharacters() const {
    std::int64_t sum = 0;
    // Counts characters, not bytes, and leaves quick answers out, as the other statistics do.
    for (const auto& e : entries.get())
        if (e.isDictation()) sum += static_cast<std::int64_t>(text::characterCount(e.text));
    return sum;
}

double HistoryStore::totalDuration() const {
    double sum = 0;
    for (const auto& e : entries.get())
        if (e.isDictation()) sum += e.duration.value_or(0.0);
    return sum;
}

std::int64_t HistoryStore::todayCharacters() const {
    // Taken once before the loop, so all entries are measured against the same local day even if
    // midnight passes meanwhile.
    const auto today = localday::rangeOf(Clock::shared().wallNow());
    std::int64_t sum = 0;
    for (const auto& e : entries.get())
        if (e.isDictation() && today.contains(e.date.unixSeconds()))
            sum += static_cast<std::int64_t>(text::characterCount(e.text));
    return sum;
}

double HistoryStore::todayDuration() const {
    const auto today = localday::rangeOf(Clock::shared().wallNow());
    double sum = 0;
    for (const auto& e : entries.get())
        if (e.isDictation() && today.contains(e.date.unixSeconds())) sum += e.duration.value_or(0.0);
    return sum;
}

std::int64_t HistoryStore::daysSinceFirstUse() const {
    std::optional<double> earliest;
    for (const auto& e : entries.get())
        if (e.isDictation() && (!earliest || e.date.sinceReference < *earliest)) earliest = e.date.sinceReference;
    if (!earliest) return 0;
    const auto first = localday::dayNumber(Date{*earliest}.unixSeconds());
    const auto today = localday::dayNumber(Date::now().unixSeconds());
    // There is at least one dictation at this point, so an unknown day number still counts as one
    // day of use.
    if (!first || !today) return 1;
    // Counted in calendar days, so a daylight-saving day between them counts once.
    const std::int64_t d = *today - *first;
    // Both end days count: first used on Monday and asked on Wednesday gives 2 + 1 = 3. An
    // earliest entry dated in the future, as after the clock was set back, gives 1.
    return d >= 0 ? d + 1 : 1;
}

std::string HistoryStore::mostUsedApp() const {
    // In first-seen order, so equal counts resolve to the most recently used name.
    std::vector<std::pair<std::string, std::int64_t>> counts;
    for (const auto& e : entries.get()) {
        if (!e.isDictation() || e.app.empty()) continue;
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == e.app; });
        if (it == counts.end())
            counts.emplace_back(e.app, 1);
        else
            ++it->second;
    }
    const std::pair<std::string, std::int64_t>* best = nullptr;
    // The strict comparison keeps the earlier name on a tie: A, B, B, A from newest to oldest
    // counts two each and yields A.
    for (const auto& c : counts)
        if (!best || c.second > best->second) best = &c;
    return best ? best->first : "—";
}

// 59 stays in minutes, 60 becomes 1 hour 0 minutes and 135 becomes 2 hours 15 minutes; negative
// input shows as 0.
std::string formatMinutes(std::int64_t minutes) {
    const std::int64_t n = minutes < 0 ? 0 : minutes;
    if (minutes < 60) return std::to_string(n) + " 分钟";
    return std::to_string(n / 60) + " 小时 " + std::to_string(n % 60) + " 分钟";
}

std::string formatDuration(double seconds) {
    std::int64_t s = 0;
    // Casting a double outside the 64-bit range is undefined, so such values are clamped first and
    // NaN or infinity becomes 0.
    if (!std::isfinite(seconds))
        s = 0;
    else if (seconds >= 9223372036854775808.0)  // 2^63: the first value past the range
        s = std::numeric_limits<std::int64_t>::max();
    else if (seconds < -9223372036854775808.0)
        s = std::numeric_limits<std::int64_t>::min();
    else
        s = static_cast<std::int64_t>(seconds);  // truncates toward zero
    // Negative values end here as well, so -90 shows as -90 seconds.
    if (s <= 59) return std::to_string(s) + " 秒";
    if (s < 3600) return std::to_string(s / 60) + " 分钟";
    // 3725.9 is cut to 3725, which gives 1 hour and 62 % 60 = 2 minutes; the remaining seconds are
    // dropped.
    return std::to_string(s / 3600) + " 小时 " + std::to_string((s / 60) % 60) + " 分";
}

}  // namespace quillon
