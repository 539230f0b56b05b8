/*
 * Builds the error for a content replacement that failed and recognises it again by domain and
 * code, so matching does not depend on the message wording.
 */
#include "core/model/ClippingContentSaveError.h"

namespace brovik::ClippingContentSaveError {

Error make(Code code) {
    switch (code) {
    case removed:
        break;
    }
    return Error(domain, code,
                 QStringLiteral("This clipping is no longer in your library. Your edits are still open; use "
                                "Save to Files to keep the edited image."));
}

bool matches(const Error& error, Code code) {
    return error.is(domain, code);
}

} // namespace brovik::ClippingContentSaveError
