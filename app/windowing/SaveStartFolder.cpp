/*
 * Returns the first candidate that is an existing directory. An image tries pictures and then
 * documents, anything else the reverse, and the result is empty when even home fails.
 */
#include "app/windowing/SaveStartFolder.h"

#include <QFileInfo>

namespace brovik {

QString saveStartFolder(const QString& asked, const QString& lastUsed, bool image, const QString& pictures,
                        const QString& documents, const QString& home) {
    for (const QString& folder :
         {asked, lastUsed, image ? pictures : documents, image ? documents : pictures, home})
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    return {};
}

} // namespace brovik
