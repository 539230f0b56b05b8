/*
 * Builds and describes errors identified by a domain and a code, with factories for POSIX and
 * cancellation errors that fill in their own domain.
 */
#include "core/support/Error.h"

#include <cstring>

namespace brovik {

Error::Error(QString domain_, qint64 code_, QString description_)
    : domain(std::move(domain_))
    , code(code_)
    , description(std::move(description_)) {}

Error& Error::setUnderlying(const Error& error) {
    // Stores a copy that can no longer change, so copies of this error can share it.
    underlying_ = std::make_shared<const Error>(error);
    return *this;
}

QString Error::localizedDescription() const {
    if (!description.isEmpty())
        return description;
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(domain).arg(code);
}

bool Error::operator==(const Error& other) const {
    // The underlying error and userInfo take no part in the comparison.
    return domain == other.domain && code == other.code && description == other.description;
}

const char* Error::what() const noexcept {
    // The text is kept in a member because the returned pointer must outlive this call; the next
    // what() replaces it.
    what_ = QStringLiteral("%1 %2: %3").arg(domain).arg(code).arg(localizedDescription()).toUtf8();
    return what_.constData();
}

Error PosixError::fromErrno(int errnoValue, const QString& description) {
    return Error(domain, errnoValue,
                 description.isEmpty() ? QString::fromLocal8Bit(std::strerror(errnoValue)) : description);
}

Error CancellationError::make() {
    return Error(domain, code);
}

bool CancellationError::matches(const Error& error) {
    return error.is(domain, code);
}

} // namespace brovik
