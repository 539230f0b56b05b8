#include "core/support/Memory.h"

#include <QThreadPool>

#include <atomic>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace brovik::memory {

void returnLargeFreedBlocks() {
#if defined(__GLIBC__)
    // A fixed threshold also keeps the allocator from raising it after each
    // large block freed, which would keep the next ones in the heap.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Each thread that allocates would otherwise get an arena of its own, up to
    // eight per core; short-lived threads (recognitions, image decoding, thread
    // pools) leave every one of them holding megabytes of freed memory that
    // releaseFreedMemory cannot hand back. A few arenas shared by all threads
    // keep that bounded. The allocator's own variable, when set, decides.
    if (!std::getenv("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 4);
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void releaseFreedMemorySoon() {
    static std::atomic<bool> queued{false};
    if (queued.exchange(true))
        return;
    QThreadPool::globalInstance()->start([] {
        // What is freed from here on asks for a release of its own.
        queued = false;
        releaseFreedMemory();
    });
}

} // namespace brovik::memory
