/*
 * Turns the state of the history's opening into the texts and buttons of the start-up window,
 * without touching any widget. An error decides everything by its kind; without one, only the sync
 * setting chooses the progress texts.
 */
#include "app/shell/StartupViewContent.h"

namespace brovik {

StartupViewContent StartupViewContent::make(const std::optional<QString>& error, bool syncEnabled,
                                            bool welcomeCompleted, StartupStatus::Problem problem) {
    StartupViewContent content;
    // The test is for presence, so an error with an empty text still shows as an error.
    if (error) {
        content.showsError = true;
        content.detail = *error;
        // The offers start as false, so each case names only the buttons it wants.
        switch (problem) {
        case StartupStatus::Problem::syncServerMissing:
            content.headline = QStringLiteral("The sync server needs setting up");
            content.offersSyncServerSetup = true;
            content.offersContinueWithoutSync = true;
            break;
        case StartupStatus::Problem::unreadableActivation:
            content.headline = QStringLiteral("Pandelworth Sync can't start");
            content.offersTryAgain = true;
            content.offersContinueWithoutSync = true;
            break;
        case StartupStatus::Problem::other:
            content.headline = QStringLiteral("Pandelworth couldn't open your history");
            content.offersTryAgain = true;
            // Before the welcome is finished, this kind of failure leaves Try Again as the only
            // button.
            content.offersContinueWithoutSync = welcomeCompleted;
            break;
        }
        return content;
    }
    content.headline = syncEnabled ? QStringLiteral("Connecting to Pandelworth Sync…")
                                   : QStringLiteral("Opening your history…");
    content.detail = syncEnabled ? QStringLiteral("Your clippings and clip groups will appear automatically.")
                                 : QStringLiteral("Your clippings will stay on this computer.");
    return content;
}

} // namespace brovik
