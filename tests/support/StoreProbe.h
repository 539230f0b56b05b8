#pragma once

#include <QString>

#include <map>

namespace brovik::testing {

// The application's store file read as another program reads it while the
// application runs: read-only, waiting a moment for its writer.

// The stored clippings by kind (text 0, link 1, image 2, file 3); empty while
// the file cannot be read.
std::map<int, int> storedKinds(const QString& storePath);
// The number of stored clippings of one kind; -1 while the file cannot be read.
int storedCount(const QString& storePath, int kind);
// Whether a stored clipping has exactly that text.
bool storeHasText(const QString& storePath, const QString& text);

} // namespace brovik::testing
