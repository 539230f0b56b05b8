#include "core/support/AppPaths.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace brovik::AppPaths {

namespace {
QMutex overrideLock;
QString& overridePath() {
    static QString path;
    return path;
}
} // namespace

QString dataRoot() {
    {
        QMutexLocker locker(&overrideLock);
        if (!overridePath().isEmpty())
            return overridePath();
    }
    const QString fromEnvironment = qEnvironmentVariable("BROVIK_DATA_HOME");
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(fromEnvironment);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString appFolder() {
    return QDir(dataRoot()).filePath(QStringLiteral("Brovik"));
}

void setDataRootOverride(const QString& path) {
    QMutexLocker locker(&overrideLock);
    overridePath() = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

} // namespace brovik::AppPaths
