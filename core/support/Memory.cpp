#include "core/support/Memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace brovik::memory {

void returnLargeFreedBlocks() {
#if defined(__GLIBC__)
    // A fixed threshold also keeps the allocator from raising it after each
    // large block freed, which would keep the next ones in the heap.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace brovik::memory
