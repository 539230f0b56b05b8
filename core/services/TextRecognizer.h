#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <functional>

namespace brovik {

// One request handed to a text recogniser: the gate cancels it when it gives up
// on the worker, and the recogniser checks it as often as it can and then stops
// early (it may still take a while to notice). Safe to use from any thread.
class TextRecognitionRequest {
public:
    // `threads`: how many threads the recogniser may keep busy at once for this
    // request (at least one).
    explicit TextRecognitionRequest(int threads = 1)
        : threads_(threads < 1 ? 1 : threads) {}

    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    int threads() const { return threads_; }

private:
    std::atomic<bool> cancelled_{false};
    const int threads_;
};

// The engine behind the gate: reads the text of an image, its lines in reading
// order joined with "\n" (the empty string when there is none), or throws. It is
// called on a thread of its own and must be callable from several threads at
// once. It throws Error for its own failures; anything else it throws is turned
// into an Error by the gate.
using TextRecognizer = std::function<QString(const QImage& image, TextRecognitionRequest& request)>;

} // namespace brovik
