#pragma once

#include <QFunctionPointer>
#include <QString>
#include <QStringList>

namespace brovik::ModuleLibrary {

// Parts of the application that pull in large libraries (the sync server's
// client, text recognition) are built as modules and loaded on first use, so
// that an idle application does not carry them.

// The folders a module is looked for in, in order: beside the executable, the
// installed modules folder, and the build tree's.
QStringList searchFolders();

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
