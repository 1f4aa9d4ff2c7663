#pragma once

namespace quillon {

// Keeps freed heap memory for reuse instead of handing it back to the system after every large
// free. A dictionary write builds a new document of tens of megabytes in many small pieces and
// frees the old one; with the allocator's defaults each write paid again for faulting in every
// page it had just returned, which more than doubled its time. The process keeps at most
// 128 MiB of free heap; blocks above 32 MiB are still mapped on their own. Call it once, early,
// before other threads start.
void keepFreedMemoryForReuse();

// Hands the free heap memory of every thread's arena back to the system. The kept memory
// pays off while writes follow each other; an idle program should not hold on to it.
void returnFreedMemory();

}  // namespace quillon
