#include "app/textrecognition/TextRecognitionGate.h"

#include "app/textrecognition/TextRecognitionError.h"
#include "core/support/Logging.h"
#include "core/support/NamedThread.h"
#include "core/support/RecognitionSize.h"
#include "platform/tesseract/TesseractModule.h"

#include <QBuffer>
#include <QImageReader>
#include <QMetaObject>
#include <QPointer>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace brovik {

namespace {

// Thread names on Linux hold at most 15 characters.
constexpr const char* workerThreadName = "Brovik.TextRec";
constexpr const char* decoderThreadName = "Brovik.ImageDec";
// Background work yields to everything else on the desktop: it runs at idle
// priority, on CPU time nothing else wants (with the lowest niceness as well,
// where the idle policy is refused).
constexpr int backgroundNiceness = 19;

// The threads a user's request may use: half the cores, at most four.
int userThreads() {
    return std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4);
}

void lowerToIdlePriority() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), backgroundNiceness);
    sched_param parameters{};
    parameters.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &parameters);
}

// Runs on a new thread of the kind's priority: a background thread at idle
// priority, a user thread at the priority of the thread that started it. The
// thread counts in `threads` until its body and everything the body holds are gone.
void startThread(TextRecognitionKind kind, const char* name,
                 const std::shared_ptr<TextRecognitionGate::Threads>& threads, std::function<void()> body) {
    {
        std::lock_guard guard(threads->lock);
        ++threads->running;
    }
    startNamedThread(name, [kind, threads, body = std::move(body)]() mutable {
        if (kind == TextRecognitionKind::background)
            lowerToIdlePriority();
        body();
        body = nullptr;
        std::lock_guard guard(threads->lock);
        --threads->running;
        threads->ended.notify_all();
    }).detach();
}

TextRecognitionGate::Outcome runRecognizer(const TextRecognizer& recognizer, const QImage& image,
                                           TextRecognitionRequest& request) {
    // Whatever the recogniser throws ends here; only Errors leave the worker.
    try {
        return recognizer(image, request);
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& exception) {
        return Error(TextRecognitionGate::recognizerFailureDomain, 1,
                     QString::fromLocal8Bit(exception.what()));
    } catch (...) {
        return Error(TextRecognitionGate::recognizerFailureDomain, 1,
                     QStringLiteral("Text recognition failed."));
    }
}

} // namespace

const QString TextRecognitionGate::recognizerFailureDomain = QStringLiteral("Brovik.TextRecognizer");

std::shared_ptr<TextRecognitionGate>
TextRecognitionGate::make(TextRecognizer recognizer, Duration userDeadline, Duration backgroundDeadline) {
    return std::make_shared<TextRecognitionGate>(std::move(recognizer), userDeadline, backgroundDeadline);
}

const std::shared_ptr<TextRecognitionGate>& TextRecognitionGate::shared() {
    static const std::shared_ptr<TextRecognitionGate> gate = make(TesseractModule::recognizer());
    return gate;
}

TextRecognitionGate::TextRecognitionGate(TextRecognizer recognizer, Duration userDeadline,
                                         Duration backgroundDeadline)
    : userDeadline_(userDeadline)
    , backgroundDeadline_(backgroundDeadline)
    , recognizer_(std::move(recognizer)) {}

TextRecognitionGate::Duration TextRecognitionGate::deadline(TextRecognitionKind kind) const {
    return kind == TextRecognitionKind::user ? userDeadline_ : backgroundDeadline_;
}

int TextRecognitionGate::abandonedWorkers() const {
    std::lock_guard guard(lock_);
    return abandonedWorkers_;
}

int TextRecognitionGate::waitingJobs() const {
    std::lock_guard guard(lock_);
    return int(jobs_.size());
}

TextRecognitionGate::Completion TextRecognitionGate::deliveredTo(QObject* receiver, Completion done) {
    // The answer travels through a relay object of the receiver's thread, which
    // lives as long as the completion does; whether the receiver still exists is
    // asked only there, on its own thread.
    // The relay goes where its last owner goes, deleted at once: that is the
    // queued call, after it ran or when Qt drops it undelivered (both with the
    // relay's posted event already taken off its count), or a completion that
    // was never called, which posted nothing. deleteLater() here would post an
    // event, and while the application ends Qt drops queued calls holding the
    // lock that posting takes.
    std::shared_ptr<QObject> relay(new QObject, [](QObject* object) { delete object; });
    relay->moveToThread(receiver->thread());
    return [relay, receiver = QPointer<QObject>(receiver), done = std::move(done)](Outcome outcome) {
        QMetaObject::invokeMethod(
            relay.get(),
            [relay, receiver, done, outcome = std::move(outcome)]() mutable {
                if (receiver)
                    done(std::move(outcome));
            },
            Qt::QueuedConnection);
    };
}

bool TextRecognitionGate::shutDown(Duration bound) {
    std::vector<JobID> waiting;
    {
        std::lock_guard guard(lock_);
        shutDown_ = true;
        for (const auto& [id, job] : jobs_)
            waiting.push_back(id);
    }
    for (JobID id : waiting)
        finish(id, CancellationError::make(), true);
    std::unique_lock guard(threads_->lock);
    return threads_->ended.wait_for(guard, bound, [this] { return threads_->running == 0; });
}

bool TextRecognitionGate::shutDownShared(Duration bound) {
    return shared()->shutDown(bound);
}

void TextRecognitionGate::recognizeData(QByteArray data, TextRecognitionKind kind,
                                        std::shared_ptr<TaskCancellation> task, Completion done) {
    auto self = shared_from_this();
    startThread(
        kind, decoderThreadName, threads_,
        [self, data = std::move(data), kind, task = std::move(task), done = std::move(done)]() mutable {
            QImage image;
            try {
                QBuffer buffer(&data);
                buffer.open(QIODevice::ReadOnly);
                QImageReader reader(&buffer);
                // A large image is decoded straight to the size it is read at,
                // where its format allows, and never held at full size longer than that.
                const QSize size = reader.size();
                if (size.isValid() && recognitionSize(size) != size)
                    reader.setScaledSize(recognitionSize(size));
                image = reader.read(); // the first image of the file
            } catch (...) {
                image = QImage();
            }
            data = QByteArray(); // the bytes are not needed while recognition runs
            if (image.isNull()) {
                done(Error(CocoaError::domain, CocoaError::fileReadCorruptFile));
                return;
            }
            self->recognize(std::move(image), kind, task, std::move(done));
        });
}

void TextRecognitionGate::recognize(QImage image, TextRecognitionKind kind,
                                    std::shared_ptr<TaskCancellation> task, Completion done) {
    if (kind == TextRecognitionKind::user)
        preemptBackground();
    bool ended = false;
    int abandoned = 0;
    {
        std::lock_guard guard(lock_);
        ended = shutDown_;
        abandoned = abandonedWorkers_;
    }
    if (ended || (task && task->isCancelled())) {
        done(CancellationError::make());
        return;
    }
    const int limit = kind == TextRecognitionKind::user ? 3 : 1;
    if (abandoned >= limit) {
        if (kind == TextRecognitionKind::user)
            qCCritical(lcTextRecognition, "Text recognition refused: %lld earlier requests have not returned",
                       static_cast<long long>(abandoned));
        done(TextRecognitionError::make(TextRecognitionError::timedOut));
        return;
    }
    JobID id = 0;
    {
        std::lock_guard guard(lock_);
        id = nextJobID_++;
    }
    // The user waits for their own request: it may spread over several cores. The
    // background stays on one.
    auto request =
        std::make_shared<TextRecognitionRequest>(kind == TextRecognitionKind::user ? userThreads() : 1);
    // The cancellation handler lives as long as the job waits; a token cancelled
    // before the job is stored runs it at once and finds nothing, which startJob's
    // last check covers.
    TaskCancellation::HandlerID handler = 0;
    if (task) {
        std::weak_ptr<TextRecognitionGate> weakSelf = weak_from_this();
        handler = task->addHandler([weakSelf, id] {
            if (auto self = weakSelf.lock())
                self->cancelJob(id);
        });
        done = [task, handler, done = std::move(done)](Outcome outcome) {
            task->removeHandler(handler);
            done(std::move(outcome));
        };
    }
    startJob(std::move(done), kind, std::move(request), id, std::move(image), task, deadline(kind));
}

void TextRecognitionGate::startJob(Completion done, TextRecognitionKind kind,
                                   std::shared_ptr<TextRecognitionRequest> request, JobID id, QImage image,
                                   const std::shared_ptr<TaskCancellation>& task, Duration deadline) {
    auto self = shared_from_this();
    Job job{kind, request, std::move(done), nullptr};
    auto timer = DeadlineQueue::makeItem([self, id, kind] { self->timeOut(id, kind); });
    job.timer = timer;
    {
        std::unique_lock guard(lock_);
        if (shutDown_) {
            guard.unlock();
            job.completion(CancellationError::make());
            return;
        }
        jobs_.emplace(id, std::move(job));
    }
    startThread(kind, workerThreadName, threads_,
                [self, image = std::move(image), request, id] { self->runWorker(image, request, id); });
    DeadlineQueue::shared().schedule(std::move(timer), DeadlineQueue::Clock::now() + deadline);
    if (task && task->isCancelled())
        finish(id, CancellationError::make(), true);
}

void TextRecognitionGate::runWorker(const QImage& image,
                                    const std::shared_ptr<TextRecognitionRequest>& request, JobID id) {
    Outcome outcome = runRecognizer(recognizer_, image, *request);
    // A worker that has returned is never counted as abandoned, whatever it
    // returned: it ends its own job or, when somebody else ended it, takes itself
    // off the count.
    if (!finish(id, std::move(outcome), false)) {
        std::lock_guard guard(lock_);
        --abandonedWorkers_;
    }
}

void TextRecognitionGate::timeOut(JobID id, TextRecognitionKind kind) {
    finish(id, TextRecognitionError::make(TextRecognitionError::timedOut), std::nullopt, [kind] {
        qCCritical(lcTextRecognition, "Text recognition timed out (%s)", qUtf8Printable(rawValue(kind)));
    });
}

void TextRecognitionGate::cancelJob(JobID id) {
    finish(id, CancellationError::make(), true);
}

void TextRecognitionGate::preemptBackground() {
    std::vector<JobID> background;
    {
        std::lock_guard guard(lock_);
        for (const auto& [id, job] : jobs_) {
            if (job.kind == TextRecognitionKind::background)
                background.push_back(id);
        }
    }
    for (JobID id : background)
        finish(id, TextRecognitionError::make(TextRecognitionError::preempted));
}

bool TextRecognitionGate::finish(JobID id, Outcome outcome, std::optional<bool> abandon,
                                 const std::function<void()>& beforeAnswer) {
    const bool abandoning = abandon.value_or([&] {
        const Error* error = std::get_if<Error>(&outcome);
        return error && TextRecognitionError::from(*error).has_value();
    }());
    std::optional<Job> job;
    {
        std::lock_guard guard(lock_);
        const auto it = jobs_.find(id);
        if (it == jobs_.end())
            return false;
        job.emplace(std::move(it->second));
        jobs_.erase(it);
        if (abandoning)
            ++abandonedWorkers_;
    }
    if (job->timer)
        job->timer->cancel();
    if (abandoning)
        job->request->cancel();
    if (beforeAnswer)
        beforeAnswer();
    job->completion(std::move(outcome));
    return true;
}

} // namespace brovik
