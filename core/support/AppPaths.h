#pragma once

#include <QString>

namespace brovik::AppPaths {

// The per-user data folder that stands in for Application Support: the XDG data
// folder, or the folder named by BROVIK_DATA_HOME, or one set by a test.
QString dataRoot();
// The application's own folder inside it: "<data root>/Brovik" (not created here).
QString appFolder();

// Redirects dataRoot() for this process (tests); an empty path restores the default.
void setDataRootOverride(const QString& path);

// The per-user configuration folder that holds the user defaults: the XDG config
// folder, or the folder named by BROVIK_CONFIG_HOME, or one set by a test.
QString configRoot();
// The application's own folder inside it: "<config root>/Brovik" (not created here).
QString configFolder();

// Redirects configRoot() for this process (tests); an empty path restores the default.
void setConfigRootOverride(const QString& path);

} // namespace brovik::AppPaths
