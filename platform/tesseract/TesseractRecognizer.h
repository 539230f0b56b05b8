#pragma once

#include "core/services/TextRecognizer.h"
#include "core/support/Error.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tesseract {
class TessBaseAPI;
}

namespace brovik {

// Text recognition with Tesseract: the LSTM engine with automatic page
// segmentation, in the languages of a setting ("eng" unless the user chose
// others; there is no automatic language detection). Lines are trimmed, empty
// ones skipped and the rest joined with "\n". A page of many lines, for a request
// that may use several threads, is cut by its layout into runs of lines that
// engines read side by side, joined again in reading order. When the automatic layout finds no
// text at all (it passes over lines of a single character), the image is read
// once more as a single block, keeping only lines read with high confidence.
//
// Initialising an engine costs 100-200 ms, so initialised engines are kept for
// reuse: each serves one thread at a time, a request takes an idle engine of its
// languages or makes one, and at most `maxIdleEngines` stay alive between
// requests (the least recently used beyond that are freed). An engine holds some
// 10 MB, and its dictionaries 4 MB more: one left idle for `idleEngineLifetime`
// is freed, with the dictionaries no engine uses any more, and the memory goes
// back to the system (a thread waits for that while engines are idle, and ends
// with the last of them). Safe to call from several threads at once. Cancelling
// the request stops recognition at the next word Tesseract checks in on.
class TesseractRecognizer {
public:
    // The user-defaults key of the languages: Tesseract's form, such as "eng" or
    // "eng+deu". A missing or malformed value means "eng".
    static inline const QString languagesKey = QStringLiteral("textRecognitionLanguages");
    static inline const QString defaultLanguages = QStringLiteral("eng");
    // The domain and codes of the recogniser's own errors.
    static inline const QString errorDomain = QStringLiteral("Brovik.Tesseract");
    enum ErrorCode : qint64 {
        // The languages' data could not be loaded.
        engineUnavailable = 1,
        // Tesseract reported a failure.
        recognitionFailed = 2,
        // The request was cancelled while recognition ran.
        cancelled = 3,
        // The image is larger than Tesseract can read.
        imageTooLarge = 4,
    };

    // `languages` answers the languages for each request; by default it reads
    // languagesKey from the standard user defaults.
    static constexpr std::chrono::milliseconds defaultIdleEngineLifetime = std::chrono::seconds(30);

    explicit TesseractRecognizer(std::function<QString()> languages = {}, int maxIdleEngines = 2,
                                 std::chrono::milliseconds idleEngineLifetime = defaultIdleEngineLifetime);
    ~TesseractRecognizer();
    TesseractRecognizer(const TesseractRecognizer&) = delete;
    TesseractRecognizer& operator=(const TesseractRecognizer&) = delete;

    // Throws Error (the codes above).
    QString recognize(const QImage& image, TextRecognitionRequest& request);

    // Languages in Tesseract's form with only plain language names ("eng",
    // "chi_sim", "script/Latin", joined with "+"), or none: the value names files
    // in Tesseract's data folder and must not reach anywhere else.
    static std::optional<QString> validLanguages(const QString& languages);

    int idleEngineCount() const;

private:
    struct Engine;
    struct EngineDeleter {
        void operator()(Engine* engine) const;
    };
    using EnginePointer = std::unique_ptr<Engine, EngineDeleter>;

    QString currentLanguages() const;
    // The page set on `api` (the image `grey`) read in parts on several engines at
    // once, as many as the request may use; none when the page has too few lines
    // for that, or a part could not be read.
    std::optional<QStringList> readInParts(tesseract::TessBaseAPI& api, const QImage& grey,
                                           const QString& languages, TextRecognitionRequest& request);
    EnginePointer takeEngine(const QString& languages);
    void returnEngine(EnginePointer engine);
    static EnginePointer makeEngine(const QString& languages);
    // The body of the thread that frees engines idle for their lifetime; it ends
    // when no engine is idle.
    void freeEnginesLeftIdle();

    const std::function<QString()> languages_;
    const int maxIdleEngines_;
    const std::chrono::milliseconds idleEngineLifetime_;
    mutable std::mutex lock_;
    // Idle engines, most recently used first.
    std::list<EnginePointer> idle_;
    std::condition_variable ending_;
    bool ended_ = false;
    // The thread of freeEnginesLeftIdle(), and whether it still waits.
    std::thread idleWatch_;
    bool watching_ = false;
};

} // namespace brovik
