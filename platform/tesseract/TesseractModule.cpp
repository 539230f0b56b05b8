/*
 * Wraps the module in a recogniser that loads it on the first request. The function that
 * recognizer returns holds a shared Loading; its first call fills the outcome through
 * loadRecognizer, with the module's recogniser or an Error, and each call then runs the one or
 * throws the other. When the application object is destroyed, an Error replaces the recogniser,
 * which lets go of the engines.
 */
#include "platform/tesseract/TesseractModule.h"

#include "core/model/UserDefaults.h"
#include "core/support/Error.h"
#include "core/support/Logging.h"
#include "platform/modules/ModuleLibrary.h"
#include "platform/tesseract/TesseractRecognizer.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <memory>
#include <mutex>
#include <variant>

namespace brovik {

namespace {

using Entry = TesseractModule* (*)();

// The module's recogniser, or why there is none.
std::variant<TextRecognizer, Error> loadRecognizer(const QStringList& folders) {
    const ModuleLibrary::Loaded loaded =
        ModuleLibrary::load(TesseractModule::fileName, TesseractModule::entryName, folders);
    QString problem = loaded.error;
    TesseractModule* module = loaded.entry ? reinterpret_cast<Entry>(loaded.entry)() : nullptr;
    // Checked before the module is asked for a recogniser. The check is itself a virtual call, so
    // interfaceVersion must keep its place among the virtual functions from one version to the
    // next.
    if (module && module->interfaceVersion() != TesseractModule::version) {
        problem = QStringLiteral("%1 is of another version of Pandelworth").arg(TesseractModule::fileName);
        module = nullptr;
    }
    if (!module) {
        qCWarning(lcTextRecognition, "Text recognition is not available: %s", qUtf8Printable(problem));
        return Error(TesseractRecognizer::errorDomain, TesseractRecognizer::engineUnavailable,
                     QStringLiteral("Text recognition is not installed completely (%1).").arg(problem));
    }
    // Asked anew for each request, so a changed setting counts without a reload; an unset one
    // gives an empty string, for which TesseractRecognizer takes its default languages.
    return module->makeRecognizer([] {
        return UserDefaults::standard().string(TesseractRecognizer::languagesKey).value_or(QString());
    });
}

} // namespace

// A limit of 4 already in the environment stays 4, and TesseractRecognizer then leaves OpenMP's
// teams alone, as it acts only on 1.
void TesseractModule::limitThreads() {
    if (!qEnvironmentVariableIsSet("OMP_THREAD_LIMIT"))
        qputenv("OMP_THREAD_LIMIT", "1");
}

TextRecognizer TesseractModule::recognizer(QStringList folders) {
    struct Loading {
        std::once_flag once;
        std::mutex lock;
        std::variant<TextRecognizer, Error> outcome;
    };
    auto loading = std::make_shared<Loading>();
    return [loading, folders = std::move(folders)](const QImage& image, TextRecognitionRequest& request) {
        // First requests that arrive together wait here for one load. An Error is stored just as a
        // recogniser is, so a failed load is not repeated.
        std::call_once(loading->once, [&] {
            std::variant<TextRecognizer, Error> outcome =
                loadRecognizer(folders.isEmpty() ? ModuleLibrary::searchFolders() : folders);
            // Tesseract's engines go with the application object: the module's
            // libraries end with the process, before the statics of the
            // application that hold this recogniser would.
            if (std::holds_alternative<TextRecognizer>(outcome) && QCoreApplication::instance()) {
                // The weak pointer keeps this connection from holding the engines of a recogniser
                // that was dropped earlier.
                QObject::connect(QCoreApplication::instance(), &QObject::destroyed,
                                 [weak = std::weak_ptr<Loading>(loading)] {
                                     if (const std::shared_ptr<Loading> ending = weak.lock()) {
                                         std::lock_guard guard(ending->lock);
                                         ending->outcome =
                                             Error(TesseractRecognizer::errorDomain,
                                                   TesseractRecognizer::engineUnavailable,
                                                   QStringLiteral("Text recognition has ended."));
                                     }
                                 });
            }
            std::lock_guard guard(loading->lock);
            loading->outcome = std::move(outcome);
        });
        // Filled under the lock but run outside it, so that requests can run side by side.
        TextRecognizer engine;
        {
            std::lock_guard guard(loading->lock);
            if (const Error* error = std::get_if<Error>(&loading->outcome))
                throw *error;
            // A copy: a request under way keeps the engine while it runs.
            engine = std::get<TextRecognizer>(loading->outcome);
        }
        return engine(image, request);
    };
}

} // namespace brovik
