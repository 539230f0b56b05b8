#pragma once

#include <QFunctionPointer>
#include <QString>
#include <QStringList>

namespace brovik::ModuleLibrary {

// Parts of the application that pull in large libraries (the sync server's
// client, text recognition) are built as modules and loaded on first use, so
// that an idle application does not carry them.

// The folders a module is looked for in: the one where the build puts them for
// an executable of the build tree, else the one installed with the executable
// ("lib/pandelworth" below its prefix, in the system's library folder).
QStringList searchFolders();
// The same for the executable at `executable`.
QStringList searchFolders(const QString& executable);

struct Loaded {
    // The module's entry point; none when it could not be loaded.
    QFunctionPointer entry = nullptr;
    // Why not, for the log and the feature's error.
    QString error;
};

// Loads the first `fileName` found in `folders` and resolves its `entry`. A
// loaded module stays loaded until the process ends.
Loaded load(const QString& fileName, const char* entry, const QStringList& folders = searchFolders());

} // namespace brovik::ModuleLibrary
