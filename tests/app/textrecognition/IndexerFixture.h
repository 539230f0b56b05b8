#pragma once

#include "app/textrecognition/ImageClippingSource.h"
#include "app/textrecognition/ImageTextIndexer.h"
#include "app/textrecognition/IndexerClock.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brovik::fixtures {

// A clock that moves only when told to: advance() fires the due timers in time order.
class VirtualClock final : public IndexerClock {
public:
    QDateTime now() const override;
    std::unique_ptr<Timer> after(double seconds, std::function<void()> fire) override;

    // Moves time forward, firing every timer due by then, each at its own time.
    void advance(double seconds);
    int pendingTimers() const;
    // Seconds until the earliest pending timer; none without one.
    std::optional<double> nextTimerIn() const;

private:
    struct Pending {
        double at;
        std::uint64_t order;
        std::shared_ptr<std::function<void()>> fire;
    };
    double seconds_ = 0;
    std::uint64_t nextOrder_ = 0;
    std::vector<Pending> pending_;
};

// An in-memory history of image clippings, newest first.
class FakeImageSource final : public ImageClippingSource {
public:
    struct Image {
        int id;
        std::optional<QString> checksum;
        std::optional<QByteArray> data;
    };

    std::shared_ptr<ImageTextIndex> index;
    std::vector<Image> images;
    bool fetchFails = false;
    int fetches = 0;
    int dataReads = 0;

    // Adds an image on top; its data is its checksum's bytes.
    void add(int id, const QString& checksum);
    void remove(int id);
    Image* find(int id);
    // Tells the indexer that the history changed.
    void notifyChanged();

    std::shared_ptr<ImageTextIndex> imageTextIndex() const override { return index; }
    std::optional<std::vector<std::optional<QString>>> imageChecksums() override;
    std::unique_ptr<Clipping> clipping(std::size_t position) override;
    QMetaObject::Connection observeChanges(QObject* receiver, std::function<void()> changed) override;

private:
    std::vector<int> listed_;
    QObject notifier_;
};

// A recogniser that keeps each request until the test answers it.
class ManualRecognizer {
public:
    struct Request {
        QByteArray data;
        std::shared_ptr<TaskCancellation> task;
        TextRecognitionGate::Completion done;
    };

    ImageTextIndexer::Recognize function();
    // Answers the oldest open request.
    void answer(TextRecognitionGate::Outcome outcome);
    std::vector<Request> open;
    QList<QByteArray> asked;
};

// Runs the queued calls of the event loop (answers and requested passes).
void drainEvents();

} // namespace brovik::fixtures
