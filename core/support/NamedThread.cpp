/*
 * Names a thread by inheritance: the caller is renamed, creates the thread, then gets its old name
 * back.
 */
#include "core/support/NamedThread.h"

#include <pthread.h>

#include <array>

namespace brovik {

std::thread startNamedThread(const char* name, std::function<void()> body) {
    std::array<char, 16> own{};
    const bool known = pthread_getname_np(pthread_self(), own.data(), own.size()) == 0;
    pthread_setname_np(pthread_self(), name);
    struct TakeOwnNameBack {
        bool known;
        const char* own;
        ~TakeOwnNameBack() {
            if (known)
                pthread_setname_np(pthread_self(), own);
        }
    } takeBack{known, own.data()};
    // takeBack is destroyed after the thread is made, or when making it throws.
    return std::thread(std::move(body));
}

} // namespace brovik
