/*
 * Turns recent dictation history into knowledge entities, project cards and a daily digest,
 * working on a serial queue and going to the main thread for history, configuration and scan
 * marks. A timer tick passes through dispatchRun, which queues State::run. That run empties the
 * legacy edit queue, refreshes the cards if no earlier run did, scans the entries newer than the
 * stored mark and then considers the digest. The work lives in a shared State, so a run under way
 * can finish after its MemoryJobs is gone.
 */
#include "app/MemoryJobs.h"

#include <algorithm>

#include "backend/Pipeline.h"
#include "base/Date.h"
#include "base/Dispatch.h"
#include "base/Text.h"
#include "base/Uuid.h"
#include "storage/AppLog.h"
#include "storage/DigestStore.h"
#include "storage/HistoryStore.h"
#include "storage/KnowledgeStore.h"
#include "storage/LocalDay.h"
#include "storage/MemoryCardsStore.h"
#include "storage/MetricsStore.h"
#include "storage/PendingEditStore.h"

namespace quillon {
namespace {

using EntryFilter = std::function<bool(const HistoryEntry&)>;

// The history's dictation entries that pass `keep`, newest first, read on the main thread.
std::vector<HistoryEntry> dictationEntriesWhere(const EntryFilter& keep) {
    // The sync call returns after its block has run, so capturing `out` and `keep` by reference
    // holds.
    std::vector<HistoryEntry> out;
    MainQueue::shared().sync([&] {
        for (auto& entry : HistoryStore::shared().dictationEntries())
            if (keep(entry)) out.push_back(std::move(entry));
    });
    return out;
}

// Takes from the front, so with newest-first entries a limit of 30 on 45 entries keeps the 30
// newest.
std::vector<std::string> textsOfFirst(const std::vector<HistoryEntry>& entries, std::size_t count) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < entries.size() && i < count; ++i) texts.push_back(entries[i].text);
    return texts;
}

// Has no length limit, unlike joinedLines: the entity scan is bounded by its number of entries
// alone.
std::string joinedWithLineFeeds(const std::vector<std::string>& lines) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

}  // namespace

struct MemoryJobs::State {
    explicit State(Dependencies d) : dependencies(std::move(d)) {}

    // Main thread: queues one run unless one is queued or running already, so runs never
    // overlap and a start soon after a stop cannot scan the same entries twice.
    static void dispatchRun(const std::shared_ptr<State>& self) {
        // exchange returns the previous value, so of two callers one queues a run and the other's
        // request is dropped, not postponed.
        if (self->busy.exchange(true)) return;
        // The captured pointer keeps State alive until the run has ended and `busy` is cleared.
        self->queue.async([self] {
            self->run();
            self->busy.store(false);
        });
    }

    // Built anew for each model call, so a configuration changed between two jobs of one run
    // reaches the second.
    Pipeline pipeline() const {
        Pipeline p;
        MainQueue::shared().sync([&] { p.cfg = dependencies.config(); });
        p.transport = dependencies.transport;
        p.onTransportError = dependencies.onTransportError;
        return p;
    }

    void run();
    void skipLegacyEditQueue();
    void refreshMemoryCards();
    void generateDailyDigest();

    const Dependencies dependencies;
    // Set before the opening refresh starts, so it is true even when that refresh stopped for lack
    // of entries.
    std::atomic<bool> rebuiltCards{false};
    // Covers runs queued by dispatchRun; jobs called directly through MemoryJobs do not set it.
    std::atomic<bool> busy{false};
    SerialQueue queue{"quillon.memory.jobs"};
};

void MemoryJobs::State::run() {
    skipLegacyEditQueue();
    // Later runs reach the card refresh through generateDailyDigest instead.
    if (!rebuiltCards.exchange(true)) refreshMemoryCards();

    Date lastScan;
    MainQueue::shared().sync([&] { lastScan = KnowledgeStore::shared().lastScan(); });
    // Strictly newer: an entry dated exactly at the mark counts as read.
    const auto fresh = dictationEntriesWhere([&](const HistoryEntry& e) { return e.date > lastScan; });
    // Without new entries the run ends here, so an ageing digest is not renewed until something is
    // dictated.
    if (fresh.empty()) return;
    // The scan reaches exactly as far as what was read: an entry added while the model works
    // is newer than this mark and is read by the next run.
    Date scannedThrough = fresh.front().date;
    // Takes the maximum over all entries, so the mark does not depend on their order.
    for (const auto& e : fresh) scannedThrough = std::max(scannedThrough, e.date);

    const auto triples = pipeline().extractEntities(joinedWithLineFeeds(textsOfFirst(fresh, kMaxEntityEntries)));
    // Both branches pass the mark on; without it after an empty result, the next run would send
    // the same entries again.
    if (!triples.empty()) {
        std::vector<ExtractedEntity> extracted;
        for (const auto& t : triples) extracted.push_back(ExtractedEntity{t.name, t.type, t.note});
        KnowledgeStore::shared().ingestOnMain(std::move(extracted), scannedThrough);
    } else {
        KnowledgeStore::shared().markScannedOnMain(scannedThrough);
    }
    MetricsStore::shared().recordOfflineScanOnMain();
    AppLog::write("[know-offline] 扫描" + std::to_string(fresh.size()) + "条新历史 → 抽取实体" +
                  std::to_string(triples.size()) + "个");
    generateDailyDigest();
}

void MemoryJobs::State::skipLegacyEditQueue() {
    // Nothing is learned from these any more; emptying the queue (and its file) is the point.
    const auto skipped = PendingEditStore::shared().takeAll();
    if (!skipped.empty())
        AppLog::write("[edit-offline] 已跳过旧版泛化编辑学习队列 " + std::to_string(skipped.size()) + " 条");
}

void MemoryJobs::State::refreshMemoryCards() {
    // 1,209,600 s is 14 days of 86,400 s, the span the log line below names.
    const Date cutoff = Date::now().adding(-kCardsWindowSeconds);
    const auto recent = dictationEntriesWhere([&](const HistoryEntry& e) { return e.date > cutoff; });
    // With fewer than two recent entries the present cards stay as they are.
    if (recent.size() < kMinEntries) return;
    // Two limits apply in turn, 80 entries and then 8000 characters; as the newest come first, the
    // oldest are cut.
    const auto triples = pipeline().summarizeProjects(joinedLines(textsOfFirst(recent, kMaxCardEntries), kJoinLimit));
    std::vector<MemoProject> cards;
    // Card ids are random, so a refresh gives the same project a new id.
    for (const auto& t : triples) cards.push_back(MemoProject{Uuid::random(), t.name, t.status, t.next, std::nullopt});
    // Counted before the move below, after which the vector's size can no longer be relied on.
    const std::size_t count = cards.size();
    MemoryCardsStore::shared().replaceProjectsOnMain(std::move(cards));
    AppLog::write("[memcards] 项目卡刷新（近14天" + std::to_string(recent.size()) + "条）：" + std::to_string(count) +
                  " 个");
}

void MemoryJobs::State::generateDailyDigest() {
    // The key and the range come from one instant, so they name the same day even if the model
    // call passes midnight.
    const WallTime now = Clock::shared().wallNow();
    const std::string dayKey = localday::text(now);
    const auto day = localday::rangeOf(now);
    const auto today = dictationEntriesWhere([&](const HistoryEntry& e) { return day.contains(e.date.unixSeconds()); });
    bool due = false;
    // needsDailyDigestOf asserts the main thread, hence the hop from the worker.
    MainQueue::shared().sync([&] { due = MemoryJobs::needsDailyDigestOf(today); });
    if (!due || today.size() < kMinEntries) return;
    const auto result = pipeline().dailyDigest(joinedLines(textsOfFirst(today, kMaxDigestEntries), kJoinLimit));
    // Without a result the stored digest stays untouched.
    if (!result) return;
    DailyDigest digest;
    digest.date = dayKey;
    digest.line = result->line;
    digest.judgments = result->judgments;
    digest.todos = result->todos;
    digest.reusable = result->reusable;
    // Counts all of today's entries, not just those sent: with 55 entries 40 go to the model but
    // 55 is stored, because needsDailyDigestOf compares this number with the day's total.
    digest.basisCount = static_cast<std::int64_t>(today.size());
    digest.computedAt = Date::now();
    DigestStore::shared().save(digest);
    AppLog::write("[digest] 今日小结已生成: 主线" + std::string(result->line.empty() ? "空" : "有") + " 判断" +
                  std::to_string(result->judgments.size()) + " 待办" + std::to_string(result->todos.size()));
    refreshMemoryCards();
}

MemoryJobs::MemoryJobs(Dependencies dependencies) : state_(std::make_shared<State>(std::move(dependencies))) {}

MemoryJobs::~MemoryJobs() = default;

void MemoryJobs::startKnowledgeTimer() {
    assertMainThread();
    // The callbacks hold a weak reference, so a pending first run does nothing once State is gone.
    std::weak_ptr<State> weak = state_;
    const auto runIfAlive = [weak] {
        if (auto self = weak.lock()) State::dispatchRun(self);
    };
    // Not tied to the timer: a stop before it falls due does not cancel the first run.
    MainQueue::shared().postAfter(kFirstRunDelay, runIfAlive).release();
    knowledgeTimer_ = std::make_unique<RepeatingTimer>(MainQueue::shared(), kPeriod, runIfAlive);
    knowledgeTimer_->start();
}

void MemoryJobs::stopKnowledgeTimer() {
    assertMainThread();
    knowledgeTimer_.reset();
}

bool MemoryJobs::hasKnowledgeTimer() const {
    return static_cast<bool>(knowledgeTimer_);
}

bool MemoryJobs::isRunInProgress() const {
    return state_->busy.load();
}

bool MemoryJobs::rebuiltCards() const {
    return state_->rebuiltCards.load();
}

// Runs on the calling thread, past both the queue and the `busy` flag, so the caller must keep it
// from overlapping a queued run.
void MemoryJobs::runKnowledgeJobs() {
    state_->run();
}

void MemoryJobs::skipLegacyEditQueue() {
    state_->skipLegacyEditQueue();
}

void MemoryJobs::refreshMemoryCards() {
    state_->refreshMemoryCards();
}

void MemoryJobs::generateDailyDigest() {
    state_->generateDailyDigest();
}

bool MemoryJobs::needsDailyDigest(const std::vector<HistoryEntry>& todayEntries) const {
    return needsDailyDigestOf(todayEntries);
}

// Due when today has entries and no digest, or when entries were added and the digest is at least
// 14,400 s (4 hours) old. With a digest based on 10 entries, 10 entries now give false at any age;
// 12 give false after 3 hours and true after 4.
bool MemoryJobs::needsDailyDigestOf(const std::vector<HistoryEntry>& todayEntries) {
    assertMainThread();
    if (todayEntries.empty()) return false;
    const auto digest = DigestStore::shared().todayDigest();
    if (!digest) return true;
    if (digest->basisCount >= static_cast<std::int64_t>(todayEntries.size())) return false;
    // A digest without its time counts as made long ago.
    if (!digest->computedAt) return true;
    return Date::now().sinceReference - digest->computedAt->sinceReference >= kDigestRenewSeconds;
}

// With limit 8 and lines of 5, 4 and 1 characters the result is the first line: 5 + 4 exceeds 8,
// and the third is not tried although it would fit. A first line over the limit gives an empty
// string.
std::string MemoryJobs::joinedLines(const std::vector<std::string>& lines, std::size_t limit) {
    std::string joined;
    std::size_t characters = 0;
    // Tracked apart from `joined`, which is still empty after an empty first line that needs its
    // line feed.
    bool first = true;
    for (const auto& line : lines) {
        const std::size_t length = text::characterCount(line);
        if (characters + length > limit) break;
        if (!first) joined += '\n';
        joined += line;
        characters += length;
        first = false;
    }
    return joined;
}

}  // namespace quillon
