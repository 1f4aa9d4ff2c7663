#pragma once
// Where a snapshot keeps its pre-folded forms: made on the first rewrite-context or shadow-check
// query and kept for the snapshot's life, so that one utterance never folds the memory's terms.
// A copy of a snapshot starts without them (the copy may still be changed); equality ignores
// them. Snapshots are never changed after compilation, so the forms never go stale.
#include <memory>
#include <mutex>

namespace quillon {

struct MemorySnapshot;
class SnapshotTextIndex;

class SnapshotTextIndexCache {
public:
    SnapshotTextIndexCache() = default;
    SnapshotTextIndexCache(const SnapshotTextIndexCache&) {}
    SnapshotTextIndexCache& operator=(const SnapshotTextIndexCache&) {
        std::lock_guard lock(mutex_);
        index_.reset();
        return *this;
    }
    bool operator==(const SnapshotTextIndexCache&) const { return true; }

    // The forms of `snapshot`, which must be the snapshot holding this cache. Any thread.
    std::shared_ptr<const SnapshotTextIndex> get(const MemorySnapshot& snapshot) const;

private:
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const SnapshotTextIndex> index_;
};

}  // namespace quillon
