#include "base/AllocatorTuning.h"

#include <malloc.h>

namespace quillon {

void keepFreedMemoryForReuse() {
    constexpr int kMappedBlockThreshold = 32 * 1024 * 1024;
    constexpr int kKeptFreeMemory = 128 * 1024 * 1024;
    // Setting these also stops glibc from adjusting them on its own; failure leaves the defaults.
    ::mallopt(M_MMAP_THRESHOLD, kMappedBlockThreshold);
    ::mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory);
}

void returnFreedMemory() {
    // The result only says whether anything was released.
    (void)::malloc_trim(0);
}

}  // namespace quillon
