#pragma once

#include <chrono>
#include <functional>

namespace brovik::DetachedThreads {

// Runs `job` at once on a thread of its own that nobody joins, as
// std::thread(job).detach() would, but on a thread that finished an earlier job
// when one is waiting for work. Sync starts a few short-lived threads for every
// call to the server (the call itself, its deadline, the session's watchdog);
// creating and tearing down that many threads serialises them on the C library's
// stack cache and on the process's address-space lock. A thread waits
// `idleTimeout()` for its next job, then ends.
void start(std::function<void()> job);

// How long a finished thread waits for another job before it ends.
std::chrono::milliseconds idleTimeout();

// Threads that wait for a job now (tests).
int idleCount();

} // namespace brovik::DetachedThreads
