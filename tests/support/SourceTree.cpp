/*
 * Joins the source directory, fixed at compile time, and a relative path.
 */
#include "tests/support/SourceTree.h"

namespace brovik::fixtures {

QString sourceTreePath(const QString& relative) {
    return QStringLiteral(BROVIK_SOURCE_DIR "/") + relative;
}

} // namespace brovik::fixtures
