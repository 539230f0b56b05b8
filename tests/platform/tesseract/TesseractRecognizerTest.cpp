#include "platform/tesseract/TesseractRecognizer.h"
#include "app/textrecognition/TextRecognitionGate.h"
#include "platform/tesseract/TesseractModule.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace brovik {
namespace {

// Black text on white (or on a transparent background), one line per entry.
QImage rendered(const QStringList& lines, int pixelSize = 40, bool transparent = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    const int lineHeight = pixelSize * 2;
    QImage image(pixelSize * 24, lineHeight * (int(lines.size()) + 1),
                 transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(transparent ? Qt::transparent : Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(pixelSize, lineHeight * (i + 1), lines[i]);
    painter.end();
    return image;
}

QString read(TesseractRecognizer& recognizer, const QImage& image) {
    TextRecognitionRequest request;
    return recognizer.recognize(image, request);
}

TEST(TesseractRecognizerTest, ReadsRenderedLinesJoinedWithLineFeeds) {
    TesseractRecognizer recognizer([] { return QStringLiteral("eng"); });
    EXPECT_EQ(read(recognizer, rendered({QStringLiteral("a"), QStringLiteral("b")})), QStringLiteral("a\nb"));
    EXPECT_EQ(read(recognizer, rendered({QStringLiteral("quokkaline harbour")})),
              QStringLiteral("quokkaline harbour"));
    // Transparent pixels count as paper, not as ink.
    EXPECT_EQ(read(recognizer, rendered({QStringLiteral("Transparent")}, 40, true)),
              QStringLiteral("Transparent"));
}

// Two columns of numbered lines of words, as a screenshot of a two-column page shows them.
QImage twoColumns(const QStringList& left, const QStringList& right) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    const int lineHeight = 20;
    QImage image(1500, lineHeight * int(std::max(left.size(), right.size()) + 2), QImage::Format_RGB32);
    image.fill(QColor(250, 250, 250));
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    for (int i = 0; i < left.size(); ++i)
        painter.drawText(30, lineHeight * (i + 1) + 8, left[i]);
    for (int i = 0; i < right.size(); ++i)
        painter.drawText(760, lineHeight * (i + 1) + 8, right[i]);
    painter.end();
    return image;
}

TEST(TesseractRecognizerTest, APageReadOnSeveralThreadsKeepsItsLinesAndTheirOrder) {
    const QStringList words = QStringLiteral("harbour ferry letters parcels morning island coffee lighthouse "
                                             "wizards boxing matches quietly mainland slowly")
                                  .split(QLatin1Char(' '));
    QStringList left, right;
    for (int i = 0; i < 30; ++i) {
        left.append(QStringLiteral("left %1 %2 %3 %4")
                        .arg(i + 1)
                        .arg(words[i % 14], words[(i + 3) % 14], words[(i + 7) % 14]));
        right.append(
            QStringLiteral("right %1 %2 %3").arg(i + 1).arg(words[(i + 5) % 14], words[(i + 9) % 14]));
    }
    const QImage page = twoColumns(left, right);
    const QString expected = (left + right).join(QLatin1Char('\n'));
    TesseractRecognizer recognizer([] { return QStringLiteral("eng"); }, 2);
    // One thread, then four: the page is cut into runs of lines read side by side and
    // joined again, the whole left column before the right one. A short text stays whole.
    for (int threads : {1, 4}) {
        TextRecognitionRequest request(threads);
        EXPECT_EQ(recognizer.recognize(page, request).toStdString(), expected.toStdString())
            << threads << " threads";
        TextRecognitionRequest few(threads);
        EXPECT_EQ(recognizer.recognize(rendered({QStringLiteral("a"), QStringLiteral("b")}), few),
                  QStringLiteral("a\nb"))
            << threads << " threads";
    }
    // The helpers' engines went back to the pool, within its bound.
    EXPECT_EQ(recognizer.idleEngineCount(), 2);

    // Cancelled while the parts are read: every helper stops, and the request ends with
    // its own error.
    TextRecognitionRequest cancelled(4);
    auto reading = std::async(std::launch::async, [&] { return recognizer.recognize(page, cancelled); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    cancelled.cancel();
    try {
        reading.get();
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_TRUE(error.is(TesseractRecognizer::errorDomain, TesseractRecognizer::cancelled));
    }
    EXPECT_LE(recognizer.idleEngineCount(), 2);
}

// The threads of this process that run, but for the one that waits to free idle
// engines. A thread that has ended may still be listed for a moment, its name no
// longer readable: an idle-engine watch that has just given up its engines ends
// while the next one starts.
int processThreads() {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/comm")));
        const QByteArray name = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
        if (!name.isEmpty() && name != "Brovik.TextIdle")
            ++count;
    }
    return count;
}

TEST(TesseractRecognizerTest, OnceTheProcessLimitsOpenMPTesseractRunsOnNoThreadsOfItsOwn) {
    // The limit the application sets at its start, after OpenMP has read the
    // environment (Qt loads it before main, in this program too).
    const std::optional<QByteArray> before = qEnvironmentVariableIsSet("OMP_THREAD_LIMIT")
                                                 ? std::optional(qgetenv("OMP_THREAD_LIMIT"))
                                                 : std::nullopt;
    qputenv("OMP_THREAD_LIMIT", "1");
    const auto restore = qScopeGuard([&] {
        if (before)
            qputenv("OMP_THREAD_LIMIT", *before);
        else
            qunsetenv("OMP_THREAD_LIMIT");
    });
    QStringList left, right;
    for (int i = 0; i < 30; ++i) {
        left.append(QStringLiteral("left line %1 of the harbour ferry").arg(i + 1));
        right.append(QStringLiteral("right line %1 of the island letters").arg(i + 1));
    }
    const QImage page = twoColumns(left, right);
    TesseractRecognizer recognizer([] { return QStringLiteral("eng"); });
    const int idle = processThreads();
    // Read on a thread of its own, with one thread and with four: at most the
    // reader and its three helpers run beside the threads there were.
    for (int threads : {1, 4}) {
        std::atomic<bool> done{false};
        QString text;
        std::thread reader([&] {
            TextRecognitionRequest request(threads);
            text = recognizer.recognize(page, request);
            done = true;
        });
        int most = 0;
        while (!done) {
            most = std::max(most, processThreads());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        reader.join();
        EXPECT_EQ(text, (left + right).join(QLatin1Char('\n'))) << threads << " threads";
        EXPECT_LE(most - idle, threads) << threads << " threads";
    }
}

TEST(TesseractRecognizerTest, ImagesWithoutTextGiveTheEmptyString) {
    TesseractRecognizer recognizer([] { return QStringLiteral("eng"); });
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(read(recognizer, blank), QString());
    // Shapes that are no text: nothing comes back from the second, single-block reading either.
    QImage shapes(960, 400, QImage::Format_RGB32);
    shapes.fill(Qt::white);
    QPainter painter(&shapes);
    QRandomGenerator random(3);
    for (int i = 0; i < 40; ++i)
        painter.fillRect(random.bounded(960), random.bounded(400), 3 + random.bounded(30),
                         3 + random.bounded(30), Qt::black);
    painter.end();
    EXPECT_EQ(read(recognizer, shapes), QString());
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::white);
    EXPECT_EQ(read(recognizer, tiny), QString());
}

TEST(TesseractRecognizerTest, ACancelledRequestStopsWithItsOwnError) {
    TesseractRecognizer recognizer([] { return QStringLiteral("eng"); });
    TextRecognitionRequest request;
    request.cancel();
    try {
        recognizer.recognize(rendered({QStringLiteral("never read")}), request);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_TRUE(error.is(TesseractRecognizer::errorDomain, TesseractRecognizer::cancelled));
    }
}

TEST(TesseractRecognizerTest, OnlyPlainLanguageNamesAreUsed) {
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("eng"), true},
        {QStringLiteral("eng+deu"), true},
        {QStringLiteral("chi_sim"), true},
        {QStringLiteral("script/Latin"), true},
        {QStringLiteral("~eng"), true},
        {QStringLiteral("../eng"), false},
        {QStringLiteral("/tmp/eng"), false},
        {QStringLiteral("eng+"), false},
        {QStringLiteral("eng deu"), false},
        {QStringLiteral("script/../../x"), false},
        {QString(), false},
    };
    for (const auto& [languages, valid] : cases)
        EXPECT_EQ(TesseractRecognizer::validLanguages(languages).has_value(), valid) << qPrintable(languages);

    // A malformed setting falls back to English rather than failing.
    TesseractRecognizer recognizer([] { return QStringLiteral("../../etc/passwd"); });
    EXPECT_EQ(read(recognizer, rendered({QStringLiteral("fallback")})), QStringLiteral("fallback"));
}

TEST(TesseractRecognizerTest, ALanguageWithoutDataFailsClearly) {
    TesseractRecognizer recognizer([] { return QStringLiteral("qqq"); });
    try {
        read(recognizer, rendered({QStringLiteral("missing")}));
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_TRUE(error.is(TesseractRecognizer::errorDomain, TesseractRecognizer::engineUnavailable));
        EXPECT_TRUE(error.description.contains(QStringLiteral("qqq")));
    }
}

TEST(TesseractRecognizerTest, EnginesAreReusedAndAtMostTheBoundStaysAlive) {
    TesseractRecognizer recognizer([] { return QStringLiteral("eng"); }, 2);
    const QImage image = rendered({QStringLiteral("engines")});
    EXPECT_EQ(read(recognizer, image), QStringLiteral("engines"));
    EXPECT_EQ(recognizer.idleEngineCount(), 1);
    std::vector<std::future<QString>> runs;
    for (int i = 0; i < 4; ++i)
        runs.push_back(std::async(std::launch::async, [&] { return read(recognizer, image); }));
    for (auto& run : runs)
        EXPECT_EQ(run.get(), QStringLiteral("engines"));
    EXPECT_EQ(recognizer.idleEngineCount(), 2);
}

// Waits up to 20 s for the recogniser's idle engines to number `count`.
bool idleEnginesReach(const TesseractRecognizer& recognizer, int count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (recognizer.idleEngineCount() != count) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// An engine left idle for its lifetime is freed, with the dictionaries only it
// used; those another recogniser's engine uses stay. Both recognisers go on
// reading: the one whose engine was freed makes a new one, freed in its turn.
TEST(TesseractRecognizerTest, EnginesLeftIdleForTheirLifetimeAreFreed) {
    using namespace std::chrono_literals;
    TesseractRecognizer keeping([] { return QStringLiteral("eng"); }, 2, 1h);
    TesseractRecognizer freeing([] { return QStringLiteral("eng"); }, 2, 100ms);
    const QImage image = rendered({QStringLiteral("quokkaline harbour")});
    EXPECT_EQ(read(keeping, image), QStringLiteral("quokkaline harbour"));
    EXPECT_EQ(read(freeing, image), QStringLiteral("quokkaline harbour"));
    EXPECT_TRUE(idleEnginesReach(freeing, 0));
    EXPECT_EQ(keeping.idleEngineCount(), 1);
    EXPECT_EQ(read(keeping, image), QStringLiteral("quokkaline harbour"));
    EXPECT_EQ(read(freeing, image), QStringLiteral("quokkaline harbour"));
    EXPECT_TRUE(idleEnginesReach(freeing, 0));
    EXPECT_EQ(read(freeing, image), QStringLiteral("quokkaline harbour"));

    // A recogniser that ends does not wait out its engines' lifetime.
    const auto ending = std::chrono::steady_clock::now();
    {
        TesseractRecognizer ended([] { return QStringLiteral("eng"); }, 2, 1h);
        EXPECT_EQ(read(ended, image), QStringLiteral("quokkaline harbour"));
        EXPECT_EQ(ended.idleEngineCount(), 1);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - ending, 1min);
}

// Qt applications run in the user's locale, where the decimal separator may be a
// comma; Tesseract reads its data with the C library's number parsing.
TEST(TesseractRecognizerTest, WorksUnderALocaleWithADecimalComma) {
    QTemporaryDir locales;
    const QByteArray previous = std::setlocale(LC_ALL, nullptr);
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!german) {
        // Build the locale privately when the system has none.
        if (QProcess::execute(QStringLiteral("localedef"),
                              {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                               QStringLiteral("UTF-8"), locales.filePath(QStringLiteral("de_DE.UTF-8"))}) > 1)
            GTEST_SKIP() << "no German locale";
        qputenv("LOCPATH", QFile::encodeName(locales.path()));
        german = std::setlocale(LC_ALL, "de_DE.UTF-8");
        qunsetenv("LOCPATH");
    }
    if (!german)
        GTEST_SKIP() << "no German locale";
    ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));

    TesseractRecognizer recognizer([] { return QStringLiteral("eng"); });
    EXPECT_EQ(read(recognizer, rendered({QStringLiteral("Komma 3,5")})), QStringLiteral("Komma 3,5"));
    EXPECT_EQ(std::localeconv()->decimal_point, std::string(",")); // the process keeps its locale
    std::setlocale(LC_ALL, previous.constData());
}

TEST(TesseractRecognizerTest, TheGateReadsImageDataThroughTesseract) {
    auto tesseract = std::make_shared<TesseractRecognizer>([] { return QStringLiteral("eng"); });
    // Deadlines far off: a loaded machine running sanitizer builds is slow.
    auto gate = TextRecognitionGate::make(
        [tesseract](const QImage& image, TextRecognitionRequest& request) {
            return tesseract->recognize(image, request);
        },
        std::chrono::minutes(10), std::chrono::minutes(10));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png")
        .write(rendered({QStringLiteral("first line"), QStringLiteral("second line")}));
    std::promise<TextRecognitionGate::Outcome> promise;
    gate->recognizeData(buffer.data(), TextRecognitionKind::user, nullptr,
                        [&](TextRecognitionGate::Outcome outcome) { promise.set_value(std::move(outcome)); });
    const auto outcome = promise.get_future().get();
    ASSERT_TRUE(std::holds_alternative<QString>(outcome));
    EXPECT_EQ(std::get<QString>(outcome), QStringLiteral("first line\nsecond line"));
    // The worker may still hold the engine after answering: it ends before the
    // program does, not while Tesseract's own caches are torn down.
    EXPECT_TRUE(gate->shutDown(std::chrono::seconds(30)));
}

TEST(TesseractRecognizerTest, TheApplicationsRecognizerReadsThroughItsModule) {
    const TextRecognizer recognizer = TesseractModule::recognizer();
    TextRecognitionRequest request;
    EXPECT_EQ(recognizer(rendered({QStringLiteral("quokkaline harbour")}), request),
              QStringLiteral("quokkaline harbour"));
}

TEST(TesseractRecognizerTest, WithoutItsModuleEveryRequestIsAnsweredThatTheEngineIsUnavailable) {
    QTemporaryDir empty;
    auto gate = TextRecognitionGate::make(TesseractModule::recognizer({empty.path()}),
                                          std::chrono::minutes(10), std::chrono::minutes(10));
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::promise<TextRecognitionGate::Outcome> promise;
        gate->recognize(rendered({QStringLiteral("never read")}), TextRecognitionKind::user, nullptr,
                        [&](TextRecognitionGate::Outcome outcome) { promise.set_value(std::move(outcome)); });
        const auto outcome = promise.get_future().get();
        ASSERT_TRUE(std::holds_alternative<Error>(outcome)) << attempt;
        const Error& error = std::get<Error>(outcome);
        EXPECT_TRUE(error.is(TesseractRecognizer::errorDomain, TesseractRecognizer::engineUnavailable))
            << qPrintable(error.domain) << error.code;
        EXPECT_TRUE(error.description.contains(TesseractModule::fileName)) << qPrintable(error.description);
    }
}

} // namespace
} // namespace brovik
