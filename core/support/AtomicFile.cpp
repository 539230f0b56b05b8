#include "core/support/AtomicFile.h"

#include <QSaveFile>

namespace brovik {

void writeFileAtomically(const QString& path, const QByteArray& contents) {
    QSaveFile file(path);
    auto fail = [&](const QString& reason) {
        Error error(CocoaError::domain, CocoaError::fileWriteUnknown,
                    QStringLiteral("The file couldn’t be saved. (%1)").arg(reason));
        error.userInfo.insert(ErrorKey::filePath, path);
        file.cancelWriting();
        throw error;
    };
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    if (file.write(contents) != contents.size())
        fail(file.errorString());
    if (!file.commit())
        fail(file.errorString());
}

} // namespace brovik
