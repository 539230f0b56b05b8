#pragma once

#include "core/model/ClipContent.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace brovik {

// The first-in-first-out queue of captures waiting to be saved into the history.
// Captures are saved strictly in arrival order through one save callback; a
// capture whose save fails stays at the head (and every later one behind it)
// until a later retry() succeeds. Nothing is kept on disk. Main thread only.
class ClipboardCaptureQueue {
public:
    struct Capture {
        ClipContent content;
        std::optional<QString> sourceAppName;
        std::optional<QString> sourceBundleID;
        std::optional<QByteArray> rtfData;
        std::optional<QString> suggestedTitle;
        QDateTime date;
    };

    // Stores one capture; throws (any exception) when the save failed.
    using Save = std::function<void(const Capture&)>;

    explicit ClipboardCaptureQueue(Save save);

    // Appends the capture, then runs retry().
    void enqueue(Capture capture);
    // Saves from the head until the queue is empty or a save fails, then calls
    // `changed`. Does nothing on an empty queue or while a run is in progress
    // further up the stack (that run reaches any capture added meanwhile).
    void retry();

    qsizetype pendingCount() const { return pending_.size(); }

    // Told at the end of every run of saves.
    std::function<void()> changed;

private:
    QList<Capture> pending_;
    Save save_;
    bool saving_ = false;
};

} // namespace brovik
