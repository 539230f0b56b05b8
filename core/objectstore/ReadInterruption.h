#pragma once

#include <atomic>

namespace brovik {

// Lets a thread give up the store reads it is making: while a Scope lives on a
// thread, a read of a store file's reading connections on that thread stops
// soon after the flag it names turns true (a fetch then fails as interrupted,
// and its caller reads it as a failed read). A search of a large history that a
// newer search made useless need not run to its end. The flag is read now and
// then by SQLite while it works; reads made through the writing connection are
// never interrupted.
class ReadInterruption {
public:
    class Scope {
    public:
        explicit Scope(const std::atomic_bool* stop);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const std::atomic_bool* previous_;
    };

    // Whether the reads of this thread should stop now.
    static bool requested();
};

} // namespace brovik
