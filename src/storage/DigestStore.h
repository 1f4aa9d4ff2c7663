#pragma once
// The newest daily digest ("digest.json", sealed). save() may be called from any thread
// and applies on the main queue; everything else is main-thread state.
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

struct DailyDigest {
    std::string date;  // the local day it is for, "yyyy-MM-dd"
    std::string line;  // what the user mainly pushed forward; may be empty
    std::vector<std::string> judgments;
    std::vector<std::string> todos;
    std::string reusable;         // a phrase worth reusing; may be empty
    std::int64_t basisCount = 0;  // that day's history entries when it was made
    std::optional<Date> computedAt;
    std::optional<SyncMeta> sync;

    static DailyDigest fromJson(const Json& j);  // throws DecodeError
    Json toJson() const;
    bool operator==(const DailyDigest&) const = default;
};

class DigestStore : public SharedInstance<DigestStore>, public std::enable_shared_from_this<DigestStore> {
public:
    explicit DigestStore(std::string path);

    static std::shared_ptr<DigestStore> makeShared();

    Published<std::optional<DailyDigest>, DigestStore> latest;

    const std::string& filePath() const { return file_.path(); }

    // Any thread: stamps a copy now, then publishes and writes it on the main queue.
    void save(const DailyDigest& digest);
    // The newest digest when it is for today's local date. Main thread.
    std::optional<DailyDigest> todayDigest() const;

    // The newer of the two digests wins (by its stamp; the locked run's when either has none).
    static void mergeLockedRun(std::optional<DailyDigest>& sealed, std::optional<DailyDigest>&& lockedRun);

private:
    // Writes the digest; a failure is logged by the file.
    void write(const DailyDigest& digest);

    SealedFile file_;
};

}  // namespace quillon
