#pragma once

#include "core/model/AppSettings.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/services/PasteboardReading.h"
#include "core/services/TindrellCapture.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

namespace brovik {

// Polls the clipboard four times a second and turns each change into at most
// one capture, by these rules in order: skip the application's own write (see
// ignoreNextChange), skip concealed, transient and auto-generated contents, skip
// excluded applications, classify the contents, recognise the dictation app's
// transcripts (titled "Tindrell") and do not capture the text that the dictation
// app puts back right after one. Main thread only.
class ClipboardWatcher : public QObject {
    Q_OBJECT
public:
    struct FrontmostApp {
        std::optional<QString> name;
        std::optional<QString> bundleID;
    };

    using FrontmostAppProvider = std::function<FrontmostApp()>;
    using Clock = std::function<QDateTime()>;
    using CaptureHandler = std::function<void(
        const ClipContent& content, const std::optional<QString>& sourceAppName,
        const std::optional<QString>& sourceBundleID, const std::optional<QByteArray>& rtfData,
        const std::optional<QString>& suggestedTitle)>;

    // Marker types whose contents are never captured.
    static const QSet<QString>& sensitiveTypes();
    static inline const QString tindrellBundleID = QStringLiteral("app.tindrell");
    static inline const QString& tindrellTitle = Clipping::dictationTitle;
    static constexpr int pollIntervalMs = 250;
    // The longest text (in UTF-16 code units) remembered as the last ordinary
    // text, which the dictation app may put back after a transcript.
    static constexpr qsizetype rememberedTextLimit = 512 * 1024;

    // The pasteboard, the settings and the transcript source (optional) must
    // outlive the watcher. Whatever the pasteboard holds now is never captured.
    // The excluded applications ("ignoredBundleIDs") are read from the settings
    // afresh on every pass that needs them.
    ClipboardWatcher(PasteboardReading& pasteboard, AppSettings& settings, FrontmostAppProvider frontmostApp,
                     TindrellCaptureReading* tindrellSource, Clock now, CaptureHandler onCapture,
                     QObject* parent = nullptr);

    // Starts (or restarts) polling every 0.25 s on this thread's event loop.
    void start();
    void stop();
    bool isRunning() const { return timer_.isActive(); }

    // One pass of the rules.
    void poll();

    // Marks the next observed change as this application's own write: set it
    // right before writing, and the pass that sees the write consumes the mark
    // without capturing. A mark without a following change swallows the next
    // change of any origin.
    void ignoreNextChange() { skipNext_ = true; }
    // The clipboard's change count as of the latest pass: it moves whenever a
    // pass sees anything copied, this application's own writes included.
    qint64 changeCount() const { return lastChangeCount_; }

private:
    struct ExpectedRestoration {
        QString text;
        QDateTime until;
    };

    bool isIgnored(const QString& bundleID) const;
    static std::optional<QString> rememberedText(const std::optional<QString>& text);

    PasteboardReading& pasteboard_;
    AppSettings& settings_;
    FrontmostAppProvider frontmostApp_;
    CaptureHandler onCapture_;
    TindrellCaptureReading* tindrellSource_;
    Clock now_;
    std::optional<TindrellCapture> pendingTindrell_;
    std::optional<QString> lastOrdinaryText_;
    std::optional<ExpectedRestoration> expectedRestoration_;
    qint64 lastChangeCount_;
    bool skipNext_ = false;
    QTimer timer_;
};

} // namespace brovik
