#pragma once

#include <functional>
#include <thread>

namespace brovik {

// Starts `body` on a new thread that bears `name` (at most 15 bytes, as the
// kernel keeps it) from its first instant. A thread that names itself once it
// runs is seen under its creator's name until then by whoever lists the
// process's threads (the tests that count them, a profiler, `top -H`); a new
// thread takes its name from the thread that creates it, so the creating thread
// wears the name while it creates the new one and then takes its own back.
// Throws std::system_error as std::thread does when no thread can be made.
std::thread startNamedThread(const char* name, std::function<void()> body);

} // namespace brovik
