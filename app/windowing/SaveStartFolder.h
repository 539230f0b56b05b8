#pragma once

#include <QString>

namespace brovik {

// The folder a save dialog opens in: the one asked for (the default save
// folder), else the folder last saved to, else Pictures for an image and
// Documents for anything else, else the home folder. Each only while it is an
// existing folder. `pictures` and `documents` are the user's folders of those
// kinds (empty when the desktop names none).
QString saveStartFolder(const QString& asked, const QString& lastUsed, bool image, const QString& pictures,
                        const QString& documents, const QString& home);

} // namespace brovik
