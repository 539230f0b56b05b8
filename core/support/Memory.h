#pragma once

namespace brovik::memory {

// Asks the C allocator to hand blocks of 256 KiB and more straight back to the
// system when they are freed, instead of keeping them for later use, and to share
// a few arenas between all threads. Call once at start-up, before the threads start.
void returnLargeFreedBlocks();

// Gives the free memory that the allocator still holds (in every thread's
// arena) back to the system. Takes a few milliseconds: call it off the
// interface thread, after large contents are gone.
void releaseFreedMemory();

// releaseFreedMemory() on a thread of Qt's global pool, once for any number of
// calls made before it starts.
void releaseFreedMemorySoon();

} // namespace brovik::memory
