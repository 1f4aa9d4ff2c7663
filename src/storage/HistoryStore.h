#pragma once
// The local history ("history.json", sealed): newest first, pruned by the configured age,
// with the usage statistics the main window shows. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Observable.h"
#include "base/SharedInstance.h"
#include "storage/HistoryEntry.h"
#include "storage/SealedFile.h"

namespace quillon {

class HistoryStore : public SharedInstance<HistoryStore>, public std::enable_shared_from_this<HistoryStore> {
public:
    // Reads the configured retention in days (absent, 0 or negative keeps everything).
    using RetentionDays = std::function<std::optional<std::int64_t>()>;

    // Loads the file at `path` and prunes by retention (the pruned list is not written back).
    HistoryStore(std::string path, RetentionDays retentionDays);

    // The process-wide store over dataFilePath("history.json"), retention from the configuration.
    static std::shared_ptr<HistoryStore> makeShared();
    // The retention the shared store reads: the configuration's historyRetentionDays.
    static RetentionDays configuredRetention();

    // Newest first.
    Published<std::vector<HistoryEntry>, HistoryStore> entries;

    const std::string& filePath() const { return file_.path(); }

    void addDictation(const std::string& raw, const std::string& text, const std::string& app, double duration);
    // Returns the new entry's id.
    Uuid addQuickEntry(const std::string& raw, const std::string& text);
    // Replaces the answer of a quick-question entry after a retry; other entries are left alone.
    void updateQuickEntry(const Uuid& id, const std::string& text);
    // The user's correction of a dictation: written first, published only after a good write.
    // False (nothing changed) when there is no such dictation or the file could not be written.
    bool updateText(const Uuid& id, const std::string& text);
    // Removes every entry of `kind` (an entry without a kind is a dictation) and saves.
    void clear(HistoryKind kind);
    // Drops entries older than the retention; does not save.
    void pruneByRetention();

    std::vector<HistoryEntry> dictationEntries() const;
    std::vector<HistoryEntry> quickQAEntries() const;

    // Statistics over the dictation entries.
    std::int64_t totalCharacters() const;
    double totalDuration() const;
    std::int64_t todayCharacters() const;
    double todayDuration() const;
    std::int64_t daysSinceFirstUse() const;
    std::string mostUsedApp() const;

    // A locked run's entries join the sealed ones by id (the locked run's version wins),
    // newest first.
    static void mergeLockedRun(std::vector<HistoryEntry>& sealed, std::vector<HistoryEntry>&& lockedRun);

private:
    void prune();
    // False (logged by the file) when nothing could be written.
    [[nodiscard]] bool save(const std::vector<HistoryEntry>& list);
    // Puts the entry first, prunes and saves; returns the entry's id.
    Uuid addNewest(HistoryEntry e);

    SealedFile file_;
    RetentionDays retentionDays_;
};

// "5 分钟", "2 小时 5 分钟"; a negative count shows as 0 分钟.
std::string formatMinutes(std::int64_t minutes);
// "59 秒", "1 分钟", "1 小时 2 分". A value that is not finite shows as 0 秒; values beyond
// the 64-bit range are clamped to it.
std::string formatDuration(double seconds);

}  // namespace quillon
