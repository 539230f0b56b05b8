#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <memory>

namespace brovik {

// An error value in the shape the rest of the system reports and logs: a domain,
// a numeric code, a user-facing description, an optional underlying error and a
// list of detailed errors (several validation failures of one save, say).
// It is thrown by value and caught as `const Error&`.
class Error : public std::exception {
public:
    Error() = default;
    Error(QString domain, qint64 code, QString description = {});

    QString domain;
    qint64 code = 0;
    // The user-facing text; empty means "use the generic text" (see localizedDescription).
    QString description;
    QVariantMap userInfo;
    QList<Error> detailedErrors;

    const Error* underlying() const { return underlying_.get(); }
    Error& setUnderlying(const Error& error);

    // The description, or the generic "The operation couldn’t be completed." text
    // that names domain and code when none was given.
    QString localizedDescription() const;

    bool is(const QString& otherDomain, qint64 otherCode) const {
        return domain == otherDomain && code == otherCode;
    }
    bool operator==(const Error& other) const;

    const char* what() const noexcept override;

private:
    std::shared_ptr<const Error> underlying_;
    mutable QByteArray what_;
};

// Domains and codes of the platform errors the history and sync layers report.
namespace CocoaError {
inline const QString domain = QStringLiteral("NSCocoaErrorDomain");
enum Code : qint64 {
    fileNoSuchFile = 4,
    fileReadUnknown = 256,
    fileReadNoPermission = 257,
    fileReadCorruptFile = 259,
    fileReadNoSuchFile = 260,
    fileReadUnsupportedScheme = 262,
    fileReadTooLarge = 263,
    fileWriteUnknown = 512,
    fileWriteFileExists = 516,
    userCancelled = 3072,
    managedObjectValidation = 1550,
    managedObjectConstraintValidation = 1551,
    validationMultipleErrors = 1560,
    validationMissingMandatoryProperty = 1570,
    validationNumberTooLarge = 1610,
    validationNumberTooSmall = 1620,
    managedObjectReferentialIntegrity = 133000,
    managedObjectMerge = 133020,
    managedObjectConstraintMerge = 133021,
    persistentStoreInvalidType = 134000,
    persistentStoreIncompatibleSchema = 134020,
    persistentStoreSave = 134030,
    persistentStoreSaveConflicts = 134050,
    coreData = 134060,
    persistentStoreOperation = 134070,
    persistentStoreOpen = 134080,
    persistentStoreTimeout = 134090,
    persistentStoreIncompatibleVersionHash = 134100,
};
} // namespace CocoaError

// Errors of the SQLite library itself, by its result code; carried as the
// underlying error of the store's Cocoa errors.
namespace SqliteError {
inline const QString domain = QStringLiteral("NSSQLiteErrorDomain");
} // namespace SqliteError

namespace PosixError {
inline const QString domain = QStringLiteral("NSPOSIXErrorDomain");
// An error of this domain for the current value of errno, or a given one.
Error fromErrno(int errnoValue, const QString& description = {});
} // namespace PosixError

// The error that a cancelled or timed-out operation fails with.
namespace CancellationError {
inline const QString domain = QStringLiteral("Swift.CancellationError");
constexpr qint64 code = 1;
Error make();
bool matches(const Error& error);
} // namespace CancellationError

// User-info keys with the platform's meaning.
namespace ErrorKey {
inline const QString filePath = QStringLiteral("NSFilePath");
inline const QString validationObject = QStringLiteral("NSValidationErrorObject");
inline const QString validationKey = QStringLiteral("NSValidationErrorKey");
inline const QString validationValue = QStringLiteral("NSValidationErrorValue");
inline const QString affectedObjects = QStringLiteral("NSAffectedObjectsErrorKey");
inline const QString conflictList = QStringLiteral("conflictList");
} // namespace ErrorKey

} // namespace brovik
