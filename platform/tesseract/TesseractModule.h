#pragma once

#include "core/services/TextRecognizer.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace brovik {

// Text recognition (Tesseract with leptonica and the image libraries it pulls
// in) lives in a module of its own, "pandelworth-tesseract.so", loaded the
// first time an image is read.
class TesseractModule {
public:
    // The module's file and entry point; the entry answers the module's one
    // instance, of this interface's `version`.
    static inline const QString fileName = QStringLiteral("pandelworth-tesseract.so");
    static constexpr const char* entryName = "brovik_tesseract_module";
    static constexpr int version = 1;

    virtual ~TesseractModule() = default;
    virtual int interfaceVersion() const = 0;
    // A TesseractRecognizer in the languages `languages` answers for each request.
    virtual TextRecognizer makeRecognizer(std::function<QString()> languages) = 0;

    // The application's recogniser, in the languages of the standard user
    // defaults. It loads the module, from the first of `folders` that holds it
    // (none: ModuleLibrary's folders), on its first request; a module that
    // cannot be loaded fails each request with TesseractRecognizer's
    // engineUnavailable, logged once, as does every request once the
    // application object is gone (the engines are freed with it).
    static TextRecognizer recognizer(QStringList folders = {});

    // Limits Tesseract's OpenMP to the thread that calls it (OMP_THREAD_LIMIT=1,
    // unless the environment already sets a limit): its workers spin while they
    // wait, which on a busy desktop costs more than they gain. OpenMP reads the
    // environment once, when it loads, which may be before main (Qt loads it):
    // the recogniser then applies the limit to each thread it runs Tesseract on.
    // This runs at the very start of the process, before any other thread
    // (changing the environment is not safe while other threads may read it).
    static void limitThreads();
};

} // namespace brovik
