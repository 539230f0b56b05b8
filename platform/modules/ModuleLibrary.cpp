#include "platform/modules/ModuleLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace brovik::ModuleLibrary {

QStringList searchFolders() {
    QStringList folders;
    if (QCoreApplication::instance()) {
        const QDir executable(QCoreApplication::applicationDirPath());
        folders << executable.path()
                << QDir::cleanPath(executable.filePath(QStringLiteral(BROVIK_INSTALL_MODULE_DIR)));
    }
    folders << QStringLiteral(BROVIK_BUILD_MODULE_DIR);
    folders.removeDuplicates();
    return folders;
}

Loaded load(const QString& fileName, const char* entry, const QStringList& folders) {
    QString path;
    for (const QString& folder : folders) {
        const QFileInfo candidate(QDir(folder).filePath(fileName));
        if (candidate.isFile()) {
            path = candidate.absoluteFilePath();
            break;
        }
    }
    if (path.isEmpty())
        return {nullptr, QStringLiteral("%1 is not installed (looked in %2)")
                             .arg(fileName, folders.join(QStringLiteral(", ")))};
    QLibrary library(path);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load())
        return {nullptr, library.errorString()};
    const QFunctionPointer resolved = library.resolve(entry);
    if (!resolved)
        return {nullptr, library.errorString()};
    return {resolved, {}};
}

} // namespace brovik::ModuleLibrary
