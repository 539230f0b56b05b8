#include "core/support/DetachedThreads.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace brovik::DetachedThreads {

namespace {

using namespace std::chrono_literals;

// One waiting thread: the job handed to it, and its own wake-up so that a new
// job wakes exactly one thread.
struct Slot {
    std::condition_variable wake;
    std::function<void()> job;
};

struct Shared {
    std::mutex mutex;
    std::vector<Slot*> idle; // the most recently finished last
};

// Never destroyed: waiting threads may still use it while the process exits.
Shared& shared() {
    static Shared* const instance = new Shared;
    return *instance;
}

void work(std::function<void()> job) {
    Shared& pool = shared();
    Slot slot;
    for (;;) {
        job();
        job = nullptr; // what the job captured goes before the thread waits
        std::unique_lock lock(pool.mutex);
        pool.idle.push_back(&slot);
        if (!slot.wake.wait_for(lock, idleTimeout(), [&] { return bool(slot.job); })) {
            // Nobody took this thread while it waited (a taker removes it first).
            pool.idle.erase(std::find(pool.idle.begin(), pool.idle.end(), &slot));
            return;
        }
        job = std::move(slot.job);
        slot.job = nullptr;
    }
}

} // namespace

std::chrono::milliseconds idleTimeout() {
    return 10s;
}

void start(std::function<void()> job) {
    Shared& pool = shared();
    {
        std::lock_guard lock(pool.mutex);
        if (!pool.idle.empty()) {
            Slot* slot = pool.idle.back();
            pool.idle.pop_back();
            slot->job = std::move(job);
            slot->wake.notify_one();
            return;
        }
    }
    std::thread(work, std::move(job)).detach();
}

int idleCount() {
    Shared& pool = shared();
    std::lock_guard lock(pool.mutex);
    return int(pool.idle.size());
}

} // namespace brovik::DetachedThreads
