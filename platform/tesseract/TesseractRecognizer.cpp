#include "platform/tesseract/TesseractRecognizer.h"

#include "core/support/RecognitionSize.h"

#include "core/model/UserDefaults.h"
#include "core/support/Logging.h"
#include "core/support/NamedThread.h"

#include <QPainter>
#include <QRegularExpression>
#include <QStringList>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <clocale>
#include <locale.h>
#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace brovik {

namespace {

// Tesseract reads numbers from its data files with the C library, which follows
// the numeric locale; Qt applications run in the user's locale. The engine is
// initialised and run with the "C" numeric locale on its own thread only, so the
// rest of the process keeps the user's.
class CNumericLocale {
public:
    CNumericLocale() {
        locale_t base = duplocale(uselocale(locale_t(0)));
        if (base == locale_t(0))
            return;
        locale_ = newlocale(LC_NUMERIC_MASK, "C", base);
        if (locale_ == locale_t(0)) {
            freelocale(base);
            return;
        }
        previous_ = uselocale(locale_);
    }
    ~CNumericLocale() {
        if (locale_ == locale_t(0))
            return;
        uselocale(previous_);
        freelocale(locale_);
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t locale_ = locale_t(0);
    locale_t previous_ = locale_t(0);
};

// Tesseract keeps image sizes in 16-bit fields.
constexpr int maxImageSide = 32767;

// Images of at least this many pixels are followed by a trim of the heap.
constexpr qint64 largeImagePixels = 1'000'000;

// Making and ending an engine writes state that Tesseract and Leptonica keep
// for the whole process (global parameters, the image libraries' message
// handlers, Leptonica's bitmap fonts) without a lock of their own; done on
// several threads at once, or while a parameter is set, it races. Engines are therefore
// made and ended one at a time; recognitions on made engines run side by side.
std::mutex& engineLifeLock() {
    static std::mutex lock;
    return lock;
}

// Tesseract's line recogniser runs parts of its work in OpenMP teams. The process
// limits OpenMP to one thread (TesseractModule::limitThreads), but OpenMP reads
// that limit once, when it loads, and it may load before main (Qt's hashing
// library uses it), so the limit can come too late. Each thread that runs
// Tesseract therefore keeps its own teams to itself as well (OpenMP keeps this
// setting per thread).
void keepOpenMPOnThisThread() {
    if (qEnvironmentVariableIntValue("OMP_THREAD_LIMIT") == 1)
        omp_set_max_active_levels(0);
}

// Leptonica's diagnostics ("Error in pixScanForForeground: ...") go to our log
// at debug level instead of to the standard error.
void leptonicaMessage(const char* message) {
    qCDebug(lcTextRecognition, "Leptonica: %s", qUtf8Printable(QString::fromLocal8Bit(message).trimmed()));
}

Error failure(TesseractRecognizer::ErrorCode code, const QString& description) {
    return Error(TesseractRecognizer::errorDomain, code, description);
}

// One byte per pixel, grey, with transparent parts on white (text on a
// transparent background would otherwise vanish into black).
QImage grayscale(const QImage& image) {
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

bool cancelRequested(void* request, int /*words*/) {
    return static_cast<TextRecognitionRequest*>(request)->isCancelled();
}

// Lines read from a single block must be this sure (0-100) to count.
constexpr float singleBlockMinimumConfidence = 80;

// The lines of the recognised page: trimmed, empty ones and those below the
// confidence left out. Read left to right, line by line, unless a word runs right
// to left: only then are words put in reading order, which costs a walk from the
// start of the page for every line.
QStringList recognisedLines(tesseract::TessBaseAPI& api, float minimumConfidence) {
    QStringList lines;
    std::unique_ptr<tesseract::ResultIterator> ordered(api.GetIterator());
    if (!ordered || ordered->Empty(tesseract::RIL_TEXTLINE))
        return lines;
    tesseract::LTRResultIterator leftToRight(*ordered);
    leftToRight.Begin();
    bool rightToLeft = false;
    do {
        const tesseract::StrongScriptDirection direction = leftToRight.WordDirection();
        rightToLeft = direction == tesseract::DIR_RIGHT_TO_LEFT || direction == tesseract::DIR_MIX;
    } while (!rightToLeft && leftToRight.Next(tesseract::RIL_WORD));
    leftToRight.Begin();
    // (Both types have a GetUTF8Text of their own, not an override.)
    const auto readWith = [&](auto& iterator) {
        do {
            std::unique_ptr<char[]> text(iterator.GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text || iterator.Confidence(tesseract::RIL_TEXTLINE) < minimumConfidence)
                continue;
            const QString line = QString::fromUtf8(text.get()).trimmed();
            if (!line.isEmpty())
                lines.append(line);
        } while (iterator.Next(tesseract::RIL_TEXTLINE));
    };
    if (rightToLeft)
        readWith(*ordered);
    else
        readWith(leftToRight);
    return lines;
}

// Recognises the image (or rectangle) set on the engine with a page segmentation
// mode: its lines in reading order; none when Tesseract failed or the request was
// cancelled.
std::optional<QStringList> readLines(tesseract::TessBaseAPI& api, tesseract::PageSegMode mode,
                                     float minimumConfidence, TextRecognitionRequest& request) {
    api.SetPageSegMode(mode);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancelRequested;
    monitor.cancel_this = &request;
    if (api.Recognize(&monitor) != 0 || request.isCancelled())
        return std::nullopt;
    return recognisedLines(api, minimumConfidence);
}

// A page of at least this many lines of text is read in parts on several engines
// when the request may use several threads.
constexpr int minimumLinesForParts = 12;

// A run of text lines of one block, read as a single block of text.
struct PagePart {
    QRect area;
};

// The text lines of the page set on the engine, found by its layout analysis, in
// reading order and cut into about `count` runs of similar width, each run split
// where its lines change block. A rectangle reaches a little beyond its lines but
// never halfway into a neighbouring line of its block. Empty when the page holds
// fewer lines than are worth reading in parts.
std::vector<std::vector<PagePart>> pageParts(tesseract::TessBaseAPI& api, QSize size, int count) {
    struct Line {
        int block;
        QRect box;
    };
    std::vector<Line> lines;
    api.SetPageSegMode(tesseract::PSM_AUTO);
    std::unique_ptr<tesseract::PageIterator> layout(api.AnalyseLayout());
    if (!layout)
        return {};
    int block = -1;
    layout->Begin();
    do {
        if (layout->IsAtBeginningOf(tesseract::RIL_BLOCK))
            ++block;
        if (!tesseract::PTIsTextType(layout->BlockType()))
            continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (layout->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom) && right > left &&
            bottom > top)
            lines.push_back({block, QRect(QPoint(left, top), QPoint(right - 1, bottom - 1))});
    } while (layout->Next(tesseract::RIL_TEXTLINE));
    if (int(lines.size()) < minimumLinesForParts)
        return {};

    constexpr int margin = 4;
    qint64 total = 0;
    for (const Line& line : lines)
        total += line.box.width();
    std::vector<std::vector<PagePart>> runs;
    qint64 before = 0;
    int run = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const int wanted = int(before * count / std::max<qint64>(total, 1));
        before += line.box.width();
        const bool sameBlock = i > 0 && lines[i - 1].block == line.block;
        // Room above and below: half the gap to a neighbouring line of the block.
        int above = margin;
        if (sameBlock)
            above = std::clamp((line.box.top() - lines[i - 1].box.bottom() - 1) / 2, 0, margin);
        int below = margin;
        if (i + 1 < lines.size() && lines[i + 1].block == line.block)
            below = std::clamp((lines[i + 1].box.top() - line.box.bottom() - 1) / 2, 0, margin);
        const QRect area =
            line.box.adjusted(-margin, -above, margin, below).intersected(QRect(QPoint(0, 0), size));
        if (wanted != run) {
            runs.emplace_back();
            run = wanted;
        }
        if (!runs.back().empty() && sameBlock)
            runs.back().back().area = runs.back().back().area.united(area);
        else
            runs.back().push_back({area});
    }
    return runs;
}

} // namespace

struct TesseractRecognizer::Engine {
    QString languages;
    tesseract::TessBaseAPI api;
    // When it was last returned to the idle engines.
    std::chrono::steady_clock::time_point idleSince;
};

void TesseractRecognizer::EngineDeleter::operator()(Engine* engine) const {
    if (!engine)
        return;
    std::lock_guard guard(engineLifeLock());
    engine->api.End();
    delete engine;
}

TesseractRecognizer::TesseractRecognizer(std::function<QString()> languages, int maxIdleEngines,
                                         std::chrono::milliseconds idleEngineLifetime)
    : languages_(std::move(languages))
    , maxIdleEngines_(maxIdleEngines < 0 ? 0 : maxIdleEngines)
    , idleEngineLifetime_(std::max(idleEngineLifetime, std::chrono::milliseconds(0))) {
    // Engines share their dictionaries through a process-wide cache that is made
    // on first use and freed at exit. Making it now, before any recogniser that
    // may live until exit, means it is freed after them and not under them.
    std::lock_guard life(engineLifeLock());
    tesseract::TessBaseAPI::ClearPersistentCache();
    static std::once_flag processWide;
    std::call_once(processWide, [] {
        // Tesseract's diagnostics would go to the standard error. Its debug file
        // is a process-wide setting that running engines read: it is set once,
        // before the first engine, and never again.
        tesseract::TessBaseAPI settings;
        settings.SetVariable("debug_file", "/dev/null");
        settings.End();
        leptSetStderrHandler(&leptonicaMessage);
    });
}

TesseractRecognizer::~TesseractRecognizer() {
    {
        std::lock_guard guard(lock_);
        ended_ = true;
    }
    ending_.notify_all();
    if (idleWatch_.joinable())
        idleWatch_.join();
}

std::optional<QString> TesseractRecognizer::validLanguages(const QString& languages) {
    static const QRegularExpression name(QStringLiteral("^~?(script/)?[A-Za-z0-9_]+$"));
    const QStringList parts = languages.split(QLatin1Char('+'));
    for (const QString& part : parts) {
        if (!name.match(part).hasMatch())
            return std::nullopt;
    }
    return languages;
}

QString TesseractRecognizer::currentLanguages() const {
    const std::optional<QString> chosen =
        languages_ ? std::optional<QString>(languages_()) : UserDefaults::standard().string(languagesKey);
    if (!chosen || chosen->isEmpty())
        return defaultLanguages;
    if (auto valid = validLanguages(*chosen))
        return *valid;
    qCWarning(lcTextRecognition, "Text recognition languages \"%s\" are not valid; using \"%s\"",
              qUtf8Printable(*chosen), qUtf8Printable(defaultLanguages));
    return defaultLanguages;
}

int TesseractRecognizer::idleEngineCount() const {
    std::lock_guard guard(lock_);
    return int(idle_.size());
}

TesseractRecognizer::EnginePointer TesseractRecognizer::makeEngine(const QString& languages) {
    EnginePointer engine(new Engine);
    engine->languages = languages;
    const QByteArray language = languages.toUtf8();
    bool ready = false;
    {
        std::lock_guard life(engineLifeLock());
        CNumericLocale cLocale;
        ready = engine->api.Init(nullptr, language.constData(), tesseract::OEM_LSTM_ONLY) == 0;
        // Paragraphs are found from the lines' places before recognition, not from
        // their text after it: only lines are read here, and the text-based pass
        // walks the page from its start for every line (on a page of a hundred
        // lines, a fifth of the time). The text read is the same.
        if (ready)
            engine->api.SetVariable("paragraph_text_based", "0");
    }
    if (!ready)
        throw failure(
            engineUnavailable,
            QStringLiteral("Text recognition is not available for the language “%1”.").arg(languages));
    return engine;
}

TesseractRecognizer::EnginePointer TesseractRecognizer::takeEngine(const QString& languages) {
    {
        std::lock_guard guard(lock_);
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if ((*it)->languages == languages) {
                EnginePointer engine = std::move(*it);
                idle_.erase(it);
                return engine;
            }
        }
    }
    return makeEngine(languages);
}

void TesseractRecognizer::returnEngine(EnginePointer engine) {
    std::list<EnginePointer> freed;
    std::thread endedWatch;
    {
        std::lock_guard guard(lock_);
        engine->idleSince = std::chrono::steady_clock::now();
        idle_.push_front(std::move(engine));
        while (int(idle_.size()) > maxIdleEngines_) {
            freed.push_back(std::move(idle_.back()));
            idle_.pop_back();
        }
        if (!idle_.empty() && !watching_ && !ended_) {
            // The last watch ended when no engine was idle (or never started).
            endedWatch = std::move(idleWatch_);
            try {
                idleWatch_ = startNamedThread("Brovik.TextIdle", [this] { freeEnginesLeftIdle(); });
                watching_ = true;
            } catch (const std::system_error&) {
                // No thread to spare: the engines stay until the next return tries again.
            }
        }
    }
    if (endedWatch.joinable())
        endedWatch.join();
    if (freed.empty())
        return;
    freed.clear();
    // An engine holds tens of megabytes in many small blocks; hand them back.
    malloc_trim(0);
}

void TesseractRecognizer::freeEnginesLeftIdle() {
    std::unique_lock guard(lock_);
    while (!ended_ && !idle_.empty()) {
        // The least recently used engine is the first to have been idle long enough.
        const auto now = std::chrono::steady_clock::now();
        const auto expiry = idle_.back()->idleSince + idleEngineLifetime_;
        if (now < expiry) {
            ending_.wait_until(guard, expiry);
            continue;
        }
        std::list<EnginePointer> expired;
        while (!idle_.empty() && idle_.back()->idleSince + idleEngineLifetime_ <= now) {
            expired.push_back(std::move(idle_.back()));
            idle_.pop_back();
        }
        guard.unlock();
        const auto count = expired.size();
        expired.clear();
        {
            // The dictionaries outlive their last engine in Tesseract's cache;
            // those no engine uses any more go now.
            std::lock_guard life(engineLifeLock());
            tesseract::TessBaseAPI::ClearPersistentCache();
        }
        malloc_trim(0);
        qCDebug(lcTextRecognition, "Text recognition engines left idle were freed (%zu)", count);
        guard.lock();
    }
    watching_ = false;
}

std::optional<QStringList> TesseractRecognizer::readInParts(tesseract::TessBaseAPI& api, const QImage& grey,
                                                            const QString& languages,
                                                            TextRecognitionRequest& request) {
    const int threads = request.threads();
    // Twice as many parts as threads, taken in turn: a thread that starts late
    // (its engine being made) takes fewer.
    const std::vector<std::vector<PagePart>> parts = pageParts(api, grey.size(), 2 * threads);
    if (parts.empty() || request.isCancelled())
        return std::nullopt;
    std::vector<std::optional<QStringList>> read(parts.size());
    std::atomic<std::size_t> next{0};
    const auto readParts = [&](tesseract::TessBaseAPI& engine) {
        engine.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        for (std::size_t i; (i = next.fetch_add(1)) < parts.size();) {
            QStringList partLines;
            for (const PagePart& part : parts[i]) {
                engine.SetRectangle(part.area.x(), part.area.y(), part.area.width(), part.area.height());
                const std::optional<QStringList> partRead =
                    readLines(engine, tesseract::PSM_SINGLE_BLOCK, 0, request);
                if (!partRead)
                    return; // failed or cancelled: this part stays unread
                partLines += *partRead;
            }
            read[i] = std::move(partLines);
        }
    };
    std::vector<std::thread> helpers;
    std::atomic<bool> helperFailed{false};
    for (int t = 1; t < threads && t < int(parts.size()); ++t) {
        helpers.emplace_back([&] {
            try {
                CNumericLocale cLocale;
                keepOpenMPOnThisThread();
                EnginePointer helper = takeEngine(languages);
                helper->api.SetImage(grey.constBits(), grey.width(), grey.height(), 1,
                                     int(grey.bytesPerLine()));
                readParts(helper->api);
                helper->api.Clear();
                returnEngine(std::move(helper));
            } catch (...) {
                helperFailed = true; // the parts it did not take are read by the others
            }
        });
    }
    readParts(api);
    for (std::thread& helper : helpers)
        helper.join();
    if (helperFailed)
        qCWarning(lcTextRecognition, "Text recognition used fewer threads than it could");
    QStringList lines;
    for (std::optional<QStringList>& partLines : read) {
        if (!partLines)
            return std::nullopt; // cancelled, or a part failed: read as one page
        lines += std::move(*partLines);
    }
    return lines;
}

QString TesseractRecognizer::recognize(const QImage& image, TextRecognitionRequest& request) {
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return QString();
    const QSize size = recognitionSize(image.size());
    if (size.width() > maxImageSide || size.height() > maxImageSide)
        throw failure(imageTooLarge, QStringLiteral("The image is too large to read its text."));
    QImage grey = grayscale(image);
    if (grey.size() != size)
        grey = grey.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (request.isCancelled())
        throw failure(cancelled, QStringLiteral("Text recognition was cancelled."));

    const QString languages = currentLanguages();
    keepOpenMPOnThisThread();
    EnginePointer engine = takeEngine(languages);
    std::optional<QStringList> lines;
    {
        CNumericLocale cLocale;
        tesseract::TessBaseAPI& api = engine->api;
        api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
        if (request.threads() > 1) {
            lines = readInParts(api, grey, languages, request);
            api.SetRectangle(0, 0, grey.width(), grey.height());
        }
        if (!lines)
            lines = readLines(api, tesseract::PSM_AUTO, 0, request);
        // The automatic layout passes over lines of a single character ("a" above
        // "b"); when it finds nothing, the image is read once more as one block of
        // text, keeping only lines read with high confidence (noise reads low).
        if (lines && lines->isEmpty())
            lines = readLines(api, tesseract::PSM_SINGLE_BLOCK, singleBlockMinimumConfidence, request);
        api.Clear();
    }
    returnEngine(std::move(engine));
    // A large image leaves tens of megabytes of freed blocks behind: hand them back.
    if (qint64(size.width()) * size.height() >= largeImagePixels)
        malloc_trim(0);
    if (request.isCancelled())
        throw failure(cancelled, QStringLiteral("Text recognition was cancelled."));
    if (!lines)
        throw failure(recognitionFailed, QStringLiteral("The text of the image could not be read."));
    return lines->join(QLatin1Char('\n'));
}

} // namespace brovik
