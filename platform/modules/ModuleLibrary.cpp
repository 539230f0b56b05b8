/*
 * Locates a module file, loads it and looks up one entry function. searchFolders chooses between
 * the build tree's module folder and the installed one by where the executable really lies. load
 * then tries the folders it is given in order and returns either the function pointer or an error
 * text.
 */
#include "platform/modules/ModuleLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace brovik::ModuleLibrary {

QStringList searchFolders() {
    // The running executable's own path, also before an application object exists.
    return searchFolders(QCoreApplication::instance()
                             ? QCoreApplication::applicationFilePath()
                             : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}

QStringList searchFolders(const QString& executable) {
    // The folder of the file the executable is (through any links to it).
    const QFileInfo program(executable);
    // Empty when the file does not exist; the folder then comes from the path as given.
    const QString canonical = program.canonicalFilePath();
    const QString folder = canonical.isEmpty() ? program.absolutePath() : QFileInfo(canonical).path();
    const QString buildTree = QFileInfo(QStringLiteral(BROVIK_BUILD_TREE)).canonicalFilePath();
    // Both sides have their links resolved. The added slash keeps siblings out: for a tree
    // /src/build, /src/build/bin matches but /src/build-old does not.
    if (!buildTree.isEmpty() && (folder == buildTree || folder.startsWith(buildTree + QLatin1Char('/'))))
        return {QStringLiteral(BROVIK_BUILD_MODULE_DIR)};
    // A relative module folder is resolved against the executable's folder, and cleanPath folds
    // any ".." in the result.
    return {QDir::cleanPath(QDir(folder).filePath(QStringLiteral(BROVIK_INSTALL_MODULE_DIR)))};
}

Loaded load(const QString& fileName, const char* entry, const QStringList& folders) {
    QString path;
    for (const QString& folder : folders) {
        const QFileInfo candidate(QDir(folder).filePath(fileName));
        // The first folder holding the file decides; if loading it fails, later folders are not
        // tried.
        if (candidate.isFile()) {
            path = candidate.absoluteFilePath();
            break;
        }
    }
    if (path.isEmpty())
        return {nullptr, QStringLiteral("%1 is not installed (looked in %2)")
                             .arg(fileName, folders.join(QStringLiteral(", ")))};
    QLibrary library(path);
    // Has to be set before load. It keeps the module in memory, so the returned function pointer
    // stays valid after this QLibrary object is gone.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load())
        return {nullptr, library.errorString()};
    const QFunctionPointer resolved = library.resolve(entry);
    if (!resolved)
        return {nullptr, library.errorString()};
    return {resolved, {}};
}

} // namespace brovik::ModuleLibrary
