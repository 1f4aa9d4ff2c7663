/*
 * Builds history, digest and project records in memory, writes them as JSON files into a temporary
 * home, and then opens four stores over those files. load() does the whole job: the files go down
 * first, the stores are constructed over them, and last each store is installed as the shared
 * instance, so a page reaching for the shared store and a test using the members see the same
 * object. The store pointers are null until load() has run, and each later call replaces them. The
 * fixture at the end calls it with no entries before each test.
 */
#pragma once
// A private home with the stores the pages read, filled from plain files the way an earlier
// run would have left them, and installed as the shared instances.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Json.h"
#include "storage/DigestStore.h"
#include "storage/HistoryStore.h"
#include "storage/LocalDay.h"
#include "storage/MemoryCardsStore.h"
#include "storage/MetricsStore.h"
#include "support/ScopedTimeZone.h"
#include "support/TempHome.h"

namespace quillon::test {

// An empty raw means "same as the text", so a caller that gives just a time and a text gets an
// entry whose two texts agree.
inline HistoryEntry historyEntry(double unixSeconds, std::string text, std::optional<double> duration = 1.0,
                                 std::string app = "微信", std::optional<HistoryKind> kind = HistoryKind::dictation,
                                 std::string raw = "") {
    HistoryEntry e;
    e.id = Uuid::random();
    e.date = Date::fromUnixSeconds(unixSeconds);
    // This has to come before text is moved from below, since it may copy text; in the other order
    // raw would be filled from a moved-from string.
    e.raw = raw.empty() ? text : std::move(raw);
    e.text = std::move(text);
    e.app = std::move(app);
    e.duration = duration;
    e.kind = kind;
    return e;
}

// The question is kept in raw and the answer in text, the same split the tests read back. With an
// empty question, raw would fall back to the answer.
inline HistoryEntry quickEntry(double unixSeconds, std::string question, std::string answer) {
    return historyEntry(unixSeconds, std::move(answer), 0.0, "快问快答", HistoryKind::quickQA, std::move(question));
}

class PageStores {
public:
    // Keeps a reference, so the home must outlive this object.
    explicit PageStores(TempHome& home) : home_(home) {}

    std::shared_ptr<HistoryStore> history;
    std::shared_ptr<MetricsStore> metrics;
    std::shared_ptr<DigestStore> digest;
    std::shared_ptr<MemoryCardsStore> cards;

    double now() const { return Date::now().unixSeconds(); }
    void setNow(double unixSeconds) {
        // The cast drops the fraction: 1000.9 sets the clock to 1000.
        home_.loop().manualClock().setWall(WallTime{std::chrono::seconds{static_cast<std::int64_t>(unixSeconds)}});
    }
    // Today's date as the digest store keys it.
    static std::string todayKey() { return localday::text(Clock::shared().wallNow()); }

    // Writes the files and opens every store over them afresh (new shared instances).
    void load(const std::vector<HistoryEntry>& entries, const std::optional<DailyDigest>& latest = std::nullopt,
              const std::vector<MemoProject>& projects = {}) {
        // No metrics file is written here; the metrics store opens over whatever the home holds at
        // that path.
        writeText(home_.dataFile("history.json"), encodeHistoryText(entries));
        // Without a digest the file is removed, or one left by an earlier load() would be read
        // again. On a first load there is nothing to remove, and the failed removal is ignored.
        if (latest)
            writeText(home_.dataFile("digest.json"), json::writeCompact(latest->toJson()));
        else
            std::remove(home_.dataFile("digest.json").c_str());
        Json projectList = Json::array();
        for (const auto& p : projects) projectList.push_back(p.toJson());
        Json box = Json::object();
        box["decisions"] = Json::array();
        box["todos"] = Json::array();
        box["projects"] = std::move(projectList);
        writeText(home_.dataFile("memcards.json"), json::writeCompact(box));
        history = std::make_shared<HistoryStore>(home_.dataFile("history.json"), [] { return std::nullopt; });
        metrics = std::make_shared<MetricsStore>(home_.dataFile("metrics.json"));
        digest = std::make_shared<DigestStore>(home_.dataFile("digest.json"));
        cards = std::make_shared<MemoryCardsStore>(home_.dataFile("memcards.json"));
        HistoryStore::resetSharedForTesting(history);
        MetricsStore::resetSharedForTesting(metrics);
        DigestStore::resetSharedForTesting(digest);
        MemoryCardsStore::resetSharedForTesting(cards);
    }

    static DailyDigest digestFor(std::string date, std::string line, std::vector<std::string> todos,
                                 std::optional<Date> computedAt = std::nullopt) {
        DailyDigest d;
        d.date = std::move(date);
        d.line = std::move(line);
        d.todos = std::move(todos);
        d.computedAt = computedAt;
        return d;
    }
    static MemoProject project(std::string name, std::string status, std::string next) {
        return MemoProject{Uuid::random(), std::move(name), std::move(status), std::move(next), std::nullopt};
    }

private:
    TempHome& home_;
};

// Fixture form: the stores start empty in each test.
class PageStoresTest : public TempHomeTest, public PageStores {
protected:
    // TempHomeTest is listed first among the bases, so home is already constructed when PageStores
    // takes its reference. Swapping the bases would bind to a member not yet built.
    PageStoresTest() : PageStores(home) {}
    void SetUp() override { load({}); }
};

}  // namespace quillon::test
