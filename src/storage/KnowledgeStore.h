#pragma once
// The knowledge base built from the user's dictations ("knowledge.json", sealed): named
// things with a type, a note, how often they were found and the day they were first found.
// Main thread; background code uses the ...OnMain variants.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/JsonFwd.h"
#include "base/Date.h"
#include "base/Observable.h"
#include "base/SharedInstance.h"
#include "storage/DataDirectory.h"
#include "storage/SealedFile.h"

namespace quillon {

struct Entity {
    std::string name;  // trimmed, 2 to 12 characters; the identity of the entry
    std::string type;  // "项目", "产品", "人", "术语" or whatever the extraction said
    std::string note;
    std::int64_t freq = 1;
    std::string ts;  // local day the entry was made, "yyyy-MM-dd"
    std::optional<SyncMeta> sync;

    static Entity fromJson(const Json& j);  // throws DecodeError
    Json toJson() const;
    bool operator==(const Entity&) const = default;
};

// One entity as the extraction returned it.
struct ExtractedEntity {
    std::string name;
    std::string type;
    std::string note;
};

class KnowledgeStore : public SharedInstance<KnowledgeStore>, public std::enable_shared_from_this<KnowledgeStore> {
public:
    static constexpr std::size_t kMaxEntities = 300;
    static constexpr std::size_t kMinNameCharacters = 2;
    static constexpr std::size_t kMaxNameCharacters = 12;
    // No scan yet: the distant past (year 1).
    static constexpr Date kDistantPast{-63114076800.0};

    explicit KnowledgeStore(std::string path);

    static std::shared_ptr<KnowledgeStore> makeShared();

    Published<std::vector<Entity>, KnowledgeStore> entities;
    // The time of the last completed scan (not published). Main thread.
    Date lastScan() const;

    const std::string& filePath() const { return file_.path(); }

    // Merges extracted entities, caps the list, stamps lastScan and saves. Main thread.
    // `scannedThrough` (the newest history date the scan read) is the new lastScan; now without it.
    void ingest(const std::vector<ExtractedEntity>& extracted, std::optional<Date> scannedThrough = std::nullopt);
    // Any thread: schedules ingest on the main queue and returns.
    void ingestOnMain(std::vector<ExtractedEntity> extracted, std::optional<Date> scannedThrough = std::nullopt);
    // Sets lastScan to `scannedThrough` (now without it) and saves. Main thread.
    void markScanned(std::optional<Date> scannedThrough = std::nullopt);
    void markScannedOnMain(std::optional<Date> scannedThrough = std::nullopt);

    // What the file holds.
    struct State {
        std::vector<Entity> entities;
        Date lastScan = kDistantPast;
    };
    static State decodeState(const Json& doc);  // throws DecodeError
    // A locked run's entities join by name: frequencies summed, its note taken when it has
    // one; the most frequent 300 kept; the later scan time.
    static void mergeLockedRun(State& sealed, State&& lockedRun);

private:
    static void keepMostFrequent(std::vector<Entity>& list);
    // Writes the whole state; a failure is logged by the file.
    void save();

    SealedFile file_;
    Date lastScan_ = kDistantPast;
};

}  // namespace quillon
