/*
 * Builds cloud errors as plain Error values and reads their extras back out. Item errors, the
 * retry delay and the server's record travel as QVariants in userInfo, so layers that pass an
 * Error along need not know about them. The readers look at the stored type before converting, and
 * answer none when the key is absent or holds something else.
 */
#include "core/cloud/CloudError.h"

#include <QVariant>

namespace brovik {

Error CloudError::make(Code code, const QString& description) {
    return Error(domain, qint64(code), description);
}

Error CloudError::makePartialFailure(CloudItemErrors items, const QString& description) {
    Error error = make(partialFailure, description);
    error.userInfo.insert(partialErrorsKey, QVariant::fromValue(std::move(items)));
    return error;
}

Error CloudError::makeServerRecordChanged(const CloudRecord& serverRecord) {
    Error error = make(serverRecordChanged);
    error.userInfo.insert(serverRecordKey, QVariant::fromValue(serverRecord));
    return error;
}

Error CloudError::withRetryAfter(Error error, double seconds) {
    error.userInfo.insert(retryAfterKey, seconds);
    return error;
}

bool CloudError::is(const Error& error, Code code) {
    return error.is(domain, qint64(code));
}

std::optional<CloudItemErrors> CloudError::itemErrors(const Error& error) {
    const QVariant value = error.userInfo.value(partialErrorsKey);
    // value() would turn a missing or foreign entry into an empty list. Comparing the type first
    // keeps that apart from a stored list that is empty.
    if (value.metaType() != QMetaType::fromType<CloudItemErrors>())
        return std::nullopt;
    return value.value<CloudItemErrors>();
}

std::optional<double> CloudError::retryAfter(const Error& error) {
    const QVariant value = error.userInfo.value(retryAfterKey);
    // An int 30 reads as 30.0, but the text "30" gives none, although QVariant could convert it.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<CloudRecord> CloudError::serverRecord(const Error& error) {
    const QVariant value = error.userInfo.value(serverRecordKey);
    if (value.metaType() != QMetaType::fromType<CloudRecord>())
        return std::nullopt;
    return value.value<CloudRecord>();
}

} // namespace brovik
