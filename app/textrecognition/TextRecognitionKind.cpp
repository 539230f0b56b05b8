/*
 * Maps each recognition kind to a fixed lowercase word; a value outside the enum gives a null
 * string.
 */
#include "app/textrecognition/TextRecognitionKind.h"

namespace brovik {

QString rawValue(TextRecognitionKind kind) {
    switch (kind) {
    case TextRecognitionKind::user:
        return QStringLiteral("user");
    case TextRecognitionKind::background:
        return QStringLiteral("background");
    }
    return {};
}

} // namespace brovik
