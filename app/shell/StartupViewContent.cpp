#include "app/shell/StartupViewContent.h"

namespace brovik {

StartupViewContent StartupViewContent::make(const std::optional<QString>& error, bool syncEnabled,
                                            bool welcomeCompleted) {
    StartupViewContent content;
    if (error) {
        content.showsError = true;
        content.headline = QStringLiteral("Pandelworth couldn't open your history");
        content.detail = *error;
        content.offersContinueWithoutSync = welcomeCompleted;
        return content;
    }
    content.headline = syncEnabled ? QStringLiteral("Connecting to Pandelworth Sync…")
                                   : QStringLiteral("Opening your history…");
    content.detail = syncEnabled ? QStringLiteral("Your clippings and clip groups will appear automatically.")
                                 : QStringLiteral("Your clippings will stay on this computer.");
    return content;
}

} // namespace brovik
