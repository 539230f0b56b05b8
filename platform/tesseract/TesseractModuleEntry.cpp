// The entry point of the text recognition module (see TesseractModule).
#include "platform/tesseract/TesseractModule.h"
#include "platform/tesseract/TesseractRecognizer.h"

#include <QtGlobal>

#include <memory>

namespace brovik {

namespace {

class Module final : public TesseractModule {
public:
    // The constant is compiled into the module, so it tells which interface the module was built
    // with.
    int interfaceVersion() const override { return version; }

    // Copies of the returned function share one recogniser and its idle engines; the last copy
    // frees it.
    TextRecognizer makeRecognizer(std::function<QString()> languages) override {
        auto recognizer = std::make_shared<TesseractRecognizer>(std::move(languages));
        return [recognizer](const QImage& image, TextRecognitionRequest& request) {
            return recognizer->recognize(image, request);
        };
    }
};

} // namespace

} // namespace brovik

// C linkage keeps the symbol as entryName spells it. The instance is static: callers must not
// delete it.
extern "C" Q_DECL_EXPORT brovik::TesseractModule* brovik_tesseract_module() {
    static brovik::Module module;
    return &module;
}
