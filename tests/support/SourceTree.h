#pragma once

#include <QString>

namespace brovik::fixtures {

// The path of a file of the source tree (scripts, reference pictures), from a
// path relative to its top. Only SourceTree.cpp knows where the tree is, so every
// other test object stays the same in any checkout and a compiler cache shares it.
QString sourceTreePath(const QString& relative);

} // namespace brovik::fixtures
