#include "tests/app/textrecognition/RecognitionFixture.h"

#include <QLoggingCategory>

#include <thread>

namespace brovik::fixtures {

using namespace std::chrono_literals;

TextRecognizer LatchedRecognizer::function() {
    return [this](const QImage& image, TextRecognitionRequest& request) {
        const int tag = image.width();
        std::function<void()> thrower;
        {
            // This lock must end with the block: returning() takes the same non-recursive mutex
            // afterwards, and a thrower runs without holding it.
            std::unique_lock lock(mutex_);
            ++started_[tag];
            requests_[tag] = &request;
            changed_.notify_all();
            changed_.wait(lock, [&] { return releasedAll_ || released_[tag]; });
            // Sampled while the request is still in scope. Once the call has returned, the pointer
            // in requests_ dangles, and requestCancelled() answers from this copy instead.
            cancelled_[tag] = request.isCancelled();
            thrower = throwers_[tag];
        }
        auto returning = [&] {
            std::lock_guard lock(mutex_);
            // Counted before the text or the exception leaves the function, so a test that sees
            // the new count may still be slightly ahead of the gate.
            ++returned_[tag];
            changed_.notify_all();
        };
        returning();
        if (thrower)
            thrower();
        return QStringLiteral("text %1").arg(tag);
    };
}

void LatchedRecognizer::release(int tag) {
    std::lock_guard lock(mutex_);
    released_[tag] = true;
    changed_.notify_all();
}

void LatchedRecognizer::releaseAll() {
    std::lock_guard lock(mutex_);
    releasedAll_ = true;
    changed_.notify_all();
}

void LatchedRecognizer::throwOnRelease(int tag, std::function<void()> thrower) {
    std::lock_guard lock(mutex_);
    throwers_[tag] = std::move(thrower);
}

bool LatchedRecognizer::waitStarted(int tag, int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return started_[tag] >= count; });
}

int LatchedRecognizer::started(int tag) const {
    std::lock_guard lock(mutex_);
    // find() rather than operator[], which would insert an entry and cannot be used in a const
    // method.
    const auto it = started_.find(tag);
    return it == started_.end() ? 0 : it->second;
}

int LatchedRecognizer::returned(int tag) const {
    std::lock_guard lock(mutex_);
    const auto it = returned_.find(tag);
    return it == returned_.end() ? 0 : it->second;
}

int LatchedRecognizer::totalStarted() const {
    std::lock_guard lock(mutex_);
    int total = 0;
    for (const auto& [tag, count] : started_)
        total += count;
    return total;
}

bool LatchedRecognizer::requestCancelled(int tag) const {
    std::lock_guard lock(mutex_);
    const auto it = requests_.find(tag);
    if (it == requests_.end())
        return false;
    const auto seen = cancelled_.find(tag);
    // Before release the request itself is still alive (its worker waits).
    return seen != cancelled_.end() ? seen->second : it->second->isCancelled();
}

TextRecognitionGate::Completion OutcomeRecorder::completion(const QString& label) {
    return [state = state_, label](TextRecognitionGate::Outcome outcome) {
        std::lock_guard lock(state->mutex);
        state->outcomes.emplace_back(label, std::move(outcome));
        state->changed.notify_all();
    };
}

bool OutcomeRecorder::waitFor(std::size_t count) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, 5s, [&] { return state_->outcomes.size() >= count; });
}

std::vector<std::pair<QString, TextRecognitionGate::Outcome>> OutcomeRecorder::outcomes() const {
    std::lock_guard lock(state_->mutex);
    return state_->outcomes;
}

std::size_t OutcomeRecorder::count() const {
    std::lock_guard lock(state_->mutex);
    return state_->outcomes.size();
}

namespace {

std::mutex logMutex;
QStringList logLines;
QtMessageHandler previousHandler = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Lines of this category are kept and not printed; others go on to the handler that was
    // installed before.
    if (context.category && QLatin1String(context.category) == QLatin1String("Brovik.TextRecognition")) {
        std::lock_guard lock(logMutex);
        logLines.append(message);
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

RecognitionLog::RecognitionLog() {
    // The lines live at file level, so those of an earlier instance must be dropped first.
    clear();
    previousHandler = qInstallMessageHandler(&collect);
}

RecognitionLog::~RecognitionLog() {
    qInstallMessageHandler(previousHandler);
}

QStringList RecognitionLog::lines() const {
    std::lock_guard lock(logMutex);
    return logLines;
}

void RecognitionLog::clear() {
    std::lock_guard lock(logMutex);
    logLines.clear();
}

QImage taggedImage(int tag) {
    // The tag must be at least 1, since a QImage of width 0 is null and has no pixels to fill.
    QImage image(tag, 1, QImage::Format_Grayscale8);
    image.fill(255);
    return image;
}

bool eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    // One last look after the deadline, in case the condition came true during the final sleep.
    return condition();
}

} // namespace brovik::fixtures
