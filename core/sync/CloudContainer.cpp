/*
 * Builds cloud service errors from a code and description, in one domain.
 */
#include "core/sync/CloudContainer.h"

namespace brovik {

Error CloudError::make(Code code, const QString& description) {
    return Error(domain, qint64(code), description);
}

} // namespace brovik
