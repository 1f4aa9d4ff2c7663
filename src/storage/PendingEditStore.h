#pragma once
// Edits queued by an older version of the edit learning ("pending_edits.json", sealed). The
// program no longer adds to it; the background jobs empty it. Guarded by its own lock.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/JsonFwd.h"
#include "base/Date.h"
#include "base/SharedInstance.h"
#include "storage/SealedFile.h"

namespace quillon {

struct PendingEdit {
    std::string before;
    std::string after;
    Date date;

    static PendingEdit fromJson(const Json& j);  // throws DecodeError
    Json toJson() const;
    bool operator==(const PendingEdit&) const = default;
};

class PendingEditStore : public SharedInstance<PendingEditStore> {
public:
    explicit PendingEditStore(std::string path);

    static std::shared_ptr<PendingEditStore> makeShared();

    const std::string& filePath() const { return file_.path(); }

    // Under the lock: takes every item, empties the queue and writes the empty list (sealed,
    // also when it was already empty). Returns the items taken.
    std::vector<PendingEdit> takeAll();
    // A copy of the queued items.
    std::vector<PendingEdit> items() const;

private:
    // Under the lock: writes the queue; a failure is logged by the file.
    void save();

    mutable std::mutex lock_;
    std::vector<PendingEdit> items_;
    SealedFile file_;
};

}  // namespace quillon
