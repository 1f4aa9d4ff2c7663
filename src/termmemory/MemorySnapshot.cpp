/*
 * Gives callers one shared default-constructed snapshot, built on first use and kept afterwards.
 */
#include "termmemory/MemorySnapshot.h"

namespace quillon {

const std::shared_ptr<const MemorySnapshot>& MemorySnapshot::empty() {
    static const std::shared_ptr<const MemorySnapshot> snapshot = std::make_shared<const MemorySnapshot>();
    return snapshot;
}

}  // namespace quillon
