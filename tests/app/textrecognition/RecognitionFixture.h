#pragma once

#include "app/textrecognition/TextRecognitionGate.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace brovik::fixtures {

// A recogniser whose calls wait until the test releases them. A call is known
// by its image's width (the test's tag): it answers "text <width>", or throws
// what the test set for that tag.
class LatchedRecognizer {
public:
    TextRecognizer function();

    // Lets every waiting and future call of that tag return.
    void release(int tag);
    void releaseAll();
    // Makes calls of that tag throw once released.
    void throwOnRelease(int tag, std::function<void()> thrower);

    // Waits until `count` calls of the tag have started; false after 5 s.
    bool waitStarted(int tag, int count = 1);
    int started(int tag) const;
    int returned(int tag) const;
    int totalStarted() const;
    // Whether the gate cancelled the request of the tag's last call.
    bool requestCancelled(int tag) const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, bool> released_;
    bool releasedAll_ = false;
    std::map<int, std::function<void()>> throwers_;
    std::map<int, int> started_;
    std::map<int, int> returned_;
    std::map<int, const TextRecognitionRequest*> requests_;
    std::map<int, bool> cancelled_;
};

// The outcomes a caller received, in order, safe to fill from any thread.
class OutcomeRecorder {
public:
    TextRecognitionGate::Completion completion(const QString& label = {});
    // Waits until at least `count` outcomes arrived; false after 5 s.
    bool waitFor(std::size_t count);
    std::vector<std::pair<QString, TextRecognitionGate::Outcome>> outcomes() const;
    std::size_t count() const;

private:
    // Shared with the completions handed out, so that a completion a worker runs
    // after the recorder is gone still has somewhere to write.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::pair<QString, TextRecognitionGate::Outcome>> outcomes;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Collects the lines of the "Brovik.TextRecognition" category while it exists.
class RecognitionLog {
public:
    RecognitionLog();
    ~RecognitionLog();
    RecognitionLog(const RecognitionLog&) = delete;
    RecognitionLog& operator=(const RecognitionLog&) = delete;
    QStringList lines() const;
    void clear();
};

// A blank image of the given width (the tag) and height 1.
QImage taggedImage(int tag);

// Polls `condition` for up to 5 s.
bool eventually(const std::function<bool()>& condition);

} // namespace brovik::fixtures
