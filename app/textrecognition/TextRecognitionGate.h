#pragma once

#include "app/textrecognition/DeadlineQueue.h"
#include "app/textrecognition/TaskCancellation.h"
#include "app/textrecognition/TextRecognitionKind.h"
#include "core/services/TextRecognizer.h"
#include "core/support/Error.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <variant>

namespace brovik {

// The one entry to text recognition. Every request runs on a thread of its own,
// the caller's wait is bounded by a deadline that depends on the kind of request
// (user 60 s, background 120 s), user requests push waiting background requests
// aside, and new work is refused while workers the gate gave up on still run (a
// background request while one does, a user request while three do). A recogniser
// that never returns therefore never blocks a caller: the caller is answered at the
// deadline, the stuck worker keeps only its own thread, and the gate counts it
// until it comes back.
//
// Requests are asynchronous: the completion runs exactly once, with the text or an
// Error, on whichever thread ended the job (the worker, the deadline thread, the
// thread that preempted or cancelled it, or the caller's own thread when the
// request never started). Callers on the main thread wrap it with deliveredTo().
//
// What a caller receives:
// - the text (the empty string for an image without text);
// - TextRecognitionError::timedOut: the deadline passed first, or the request was
//   refused;
// - TextRecognitionError::preempted: background requests only, pushed aside by a
//   user request or preemptBackground();
// - the cancellation error: the caller's token was cancelled before or while it waited;
// - the recogniser's own Error (anything else it throws arrives as an Error of the
//   domain "Brovik.TextRecognizer");
// - recognizeData only: the Cocoa error fileReadCorruptFile when the bytes are not
//   a readable image.
//
// Every member is safe to call from any thread. Create gates with make(): jobs,
// workers and deadlines keep their gate alive.
class TextRecognitionGate : public std::enable_shared_from_this<TextRecognitionGate> {
public:
    using Outcome = std::variant<QString, Error>;
    using Completion = std::function<void(Outcome)>;
    using Duration = std::chrono::nanoseconds;

    static constexpr Duration defaultUserDeadline = std::chrono::seconds(60);
    static constexpr Duration defaultBackgroundDeadline = std::chrono::seconds(120);
    // The domain of the errors a recogniser throws that are not Errors.
    static const QString recognizerFailureDomain;

    static std::shared_ptr<TextRecognitionGate> make(TextRecognizer recognizer,
                                                     Duration userDeadline = defaultUserDeadline,
                                                     Duration backgroundDeadline = defaultBackgroundDeadline);
    // The gate of the application, over Tesseract, built on first use.
    static const std::shared_ptr<TextRecognitionGate>& shared();

    TextRecognitionGate(TextRecognizer recognizer, Duration userDeadline, Duration backgroundDeadline);
    TextRecognitionGate(const TextRecognitionGate&) = delete;
    TextRecognitionGate& operator=(const TextRecognitionGate&) = delete;

    Duration userDeadline() const { return userDeadline_; }
    Duration backgroundDeadline() const { return backgroundDeadline_; }
    Duration deadline(TextRecognitionKind kind) const;

    // Decodes image bytes of any format Qt reads (the first image of a file that
    // holds several) on a thread of its own at the kind's priority, then runs
    // recognize(). The decoding is not interrupted by a cancellation; the request
    // then ends at recognize()'s cancellation check. A null `task` cannot be cancelled.
    void recognizeData(QByteArray data, TextRecognitionKind kind, std::shared_ptr<TaskCancellation> task,
                       Completion done);
    // The main entry. A user request first preempts every waiting background one.
    void recognize(QImage image, TextRecognitionKind kind, std::shared_ptr<TaskCancellation> task,
                   Completion done);
    // Ends every waiting background request with TextRecognitionError::preempted.
    void preemptBackground();

    // The application ends: every waiting request is answered at once with the
    // cancellation error (its recogniser is told to stop), later requests are
    // answered so without starting anything, and the caller waits up to `bound`
    // for every thread the gate started to end. True when they all have.
    bool shutDown(Duration bound);
    // shutDown() of the application's gate.
    static bool shutDownShared(Duration bound);

    // Diagnostics: workers still running whose job somebody else ended, and the
    // requests still waiting.
    int abandonedWorkers() const;
    int waitingJobs() const;

    // A completion that runs `done` on `receiver`'s thread (queued), and not at all
    // once `receiver` is gone. Dropping it, or the call it queued, posts nothing:
    // the queued call may be destroyed undelivered while the application ends,
    // when Qt holds its event queue's lock.
    static Completion deliveredTo(QObject* receiver, Completion done);

    // The threads the gate has started that have not ended yet.
    struct Threads {
        std::mutex lock;
        std::condition_variable ended;
        int running = 0;
    };

private:
    using JobID = std::uint64_t;
    struct Job {
        TextRecognitionKind kind;
        std::shared_ptr<TextRecognitionRequest> request;
        Completion completion;
        std::shared_ptr<DeadlineQueue::Item> timer;
    };

    void startJob(Completion done, TextRecognitionKind kind, std::shared_ptr<TextRecognitionRequest> request,
                  JobID id, QImage image, const std::shared_ptr<TaskCancellation>& task, Duration deadline);
    void runWorker(const QImage& image, const std::shared_ptr<TextRecognitionRequest>& request, JobID id);
    void timeOut(JobID id, TextRecognitionKind kind);
    void cancelJob(JobID id);
    // Ends a job: only the first call for an identifier removes it and runs its
    // completion; it answers whether it did. An abandoning finish counts the job's
    // worker as abandoned and cancels its request. Without a flag a gate error
    // abandons and anything else does not.
    // `beforeAnswer` runs once the job is taken, before its caller hears of it,
    // so whatever it reports (a log line) is there when the caller looks.
    bool finish(JobID id, Outcome outcome, std::optional<bool> abandon = std::nullopt,
                const std::function<void()>& beforeAnswer = {});

    const Duration userDeadline_;
    const Duration backgroundDeadline_;
    const TextRecognizer recognizer_;
    mutable std::mutex lock_;
    std::unordered_map<JobID, Job> jobs_;
    int abandonedWorkers_ = 0;
    JobID nextJobID_ = 1;
    bool shutDown_ = false;
    const std::shared_ptr<Threads> threads_ = std::make_shared<Threads>();
};

} // namespace brovik
