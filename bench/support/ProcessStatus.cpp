/*
 * Scans the process's status file for one key and converts its kB figure to bytes.
 */
#include "bench/support/ProcessStatus.h"

#include <QByteArray>
#include <QFile>

namespace brovik::bench {

qint64 statusBytes(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        // "VmRSS:  2048 kB" leaves "2048 kB", then 2048, giving 2097152.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace brovik::bench
