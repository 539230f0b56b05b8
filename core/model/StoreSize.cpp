/*
 * Walks a folder tree and adds up file sizes, answering 0 for an empty path or one that is not a
 * folder.
 */
#include "core/model/StoreSize.h"

#include <QDirIterator>
#include <QFileInfo>

namespace brovik::StoreSize {

qint64 bytes(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    qint64 total = 0;
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // isFile() follows links, so links need their own test.
        if (info.isSymLink() || !info.isFile())
            continue;
        total += info.size();
    }
    return total;
}

} // namespace brovik::StoreSize
