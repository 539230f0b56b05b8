#include "platform/tesseract/TesseractModule.h"

#include "core/model/UserDefaults.h"
#include "core/support/Error.h"
#include "core/support/Logging.h"
#include "platform/modules/ModuleLibrary.h"
#include "platform/tesseract/TesseractRecognizer.h"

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
    if (module && module->interfaceVersion() != TesseractModule::version) {
        problem = QStringLiteral("%1 is of another version of Pandelworth").arg(TesseractModule::fileName);
        module = nullptr;
    }
    if (!module) {
        qCWarning(lcTextRecognition, "Text recognition is not available: %s", qUtf8Printable(problem));
        return Error(TesseractRecognizer::errorDomain, TesseractRecognizer::engineUnavailable,
                     QStringLiteral("Text recognition is not installed completely (%1).").arg(problem));
    }
    return module->makeRecognizer([] {
        return UserDefaults::standard().string(TesseractRecognizer::languagesKey).value_or(QString());
    });
}

} // namespace

TextRecognizer TesseractModule::recognizer(QStringList folders) {
    struct Loading {
        std::once_flag once;
        std::variant<TextRecognizer, Error> outcome;
    };
    auto loading = std::make_shared<Loading>();
    return [loading, folders = std::move(folders)](const QImage& image, TextRecognitionRequest& request) {
        std::call_once(loading->once, [&] {
            loading->outcome = loadRecognizer(folders.isEmpty() ? ModuleLibrary::searchFolders() : folders);
        });
        if (const Error* error = std::get_if<Error>(&loading->outcome))
            throw *error;
        return std::get<TextRecognizer>(loading->outcome)(image, request);
    };
}

} // namespace brovik
