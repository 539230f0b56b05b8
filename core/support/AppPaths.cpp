/*
 * Works out the data and configuration roots afresh on each call, so an override or environment
 * change shows in the next call, while paths already handed out stay as they were. Both roots go
 * through resolveRoot(), and one mutex guards both overrides.
 */
#include "core/support/AppPaths.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace brovik::AppPaths {

namespace {
QMutex overrideLock;
// A function-local static is built on first use, so it is ready even if another file's static
// initialiser asks for a path.
QString& overridePath() {
    static QString path;
    return path;
}
QString& configOverridePath() {
    static QString path;
    return path;
}

QString resolveRoot(const QString& overridden, const char* variable,
                    QStandardPaths::StandardLocation location) {
    if (!overridden.isEmpty())
        return overridden;
    // A variable that is set but empty counts as unset. Cleaning turns "/tmp/a/../b/" into
    // "/tmp/b".
    const QString fromEnvironment = qEnvironmentVariable(variable);
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(fromEnvironment);
    return QStandardPaths::writableLocation(location);
}
} // namespace

QString dataRoot() {
    QString overridden;
    {
        // The override is copied under the lock, which is released before the environment and
        // standard paths are consulted.
        QMutexLocker locker(&overrideLock);
        overridden = overridePath();
    }
    return resolveRoot(overridden, "BROVIK_DATA_HOME", QStandardPaths::GenericDataLocation);
}

QString appFolder() {
    return QDir(dataRoot()).filePath(QStringLiteral("Brovik"));
}

void setDataRootOverride(const QString& path) {
    QMutexLocker locker(&overrideLock);
    overridePath() = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString configRoot() {
    QString overridden;
    {
        QMutexLocker locker(&overrideLock);
        overridden = configOverridePath();
    }
    return resolveRoot(overridden, "BROVIK_CONFIG_HOME", QStandardPaths::GenericConfigLocation);
}

QString configFolder() {
    return QDir(configRoot()).filePath(QStringLiteral("Brovik"));
}

void setConfigRootOverride(const QString& path) {
    QMutexLocker locker(&overrideLock);
    configOverridePath() = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

} // namespace brovik::AppPaths
