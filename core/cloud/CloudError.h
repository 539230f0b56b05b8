#pragma once

#include "core/cloud/CloudRecord.h"
#include "core/cloud/CloudRecordID.h"
#include "core/support/Error.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace brovik {

// The item a partial failure reports on: a record, or a whole zone.
using CloudItemID = std::variant<CloudRecordID, CloudZoneID>;

// One item's error inside a partial failure.
struct CloudItemError {
    CloudItemID item;
    Error error;
};
using CloudItemErrors = QList<CloudItemError>;

// Errors of the cloud service, by its codes. The cloud layer reports no
// account, a network outage or a restriction as one of these; callers pass
// them on unchanged. A partial failure carries its item errors (which may be
// partial failures themselves); any error may carry the seconds after which
// the server wants to be asked again, and may wrap an underlying error.
namespace CloudError {
inline const QString domain = QStringLiteral("CKErrorDomain");
enum Code : qint64 {
    internalError = 1,
    partialFailure = 2,
    networkUnavailable = 3,
    networkFailure = 4,
    serviceUnavailable = 6,
    requestRateLimited = 7,
    notAuthenticated = 9,
    unknownItem = 11,
    invalidArguments = 12,
    serverRecordChanged = 14,
    assetFileNotFound = 16,
    operationCancelled = 20,
    zoneNotFound = 26,
    userDeletedZone = 28,
    accountTemporarilyUnavailable = 36,
};

// User-info keys.
inline const QString partialErrorsKey = QStringLiteral("CKPartialErrors");
inline const QString retryAfterKey = QStringLiteral("CKRetryAfter");
inline const QString serverRecordKey = QStringLiteral("ServerRecord");

Error make(Code code, const QString& description = {});
// Code 2 with the item errors under `partialErrorsKey`.
Error makePartialFailure(CloudItemErrors items, const QString& description = {});
// Code 14 carrying the server's copy of the record.
Error makeServerRecordChanged(const CloudRecord& serverRecord);
// The error with a retry-after value in seconds.
Error withRetryAfter(Error error, double seconds);

// Whether the error is this cloud error.
bool is(const Error& error, Code code);
// The item errors of an error, when it holds a list of them under the key.
std::optional<CloudItemErrors> itemErrors(const Error& error);
// The number under `retryAfterKey`, as it was given (not checked).
std::optional<double> retryAfter(const Error& error);
// The server's copy that a code-14 error carries.
std::optional<CloudRecord> serverRecord(const Error& error);
} // namespace CloudError

} // namespace brovik
