/*
 * Holds the welcome's sync choice and decides what Get Started does with it. The choice goes
 * straight to onStart, unless sync is on and no server is set: then signIn runs first and onStart
 * follows only if it succeeds.
 */
#include "app/shell/WelcomeModel.h"

#include "core/model/UserDefaults.h"

#include <memory>

namespace brovik {

const std::array<WelcomeModel::Feature, 3>& WelcomeModel::features() {
    static const std::array<Feature, 3> list{{
        {QStringLiteral("viewfinder"), QStringLiteral("Capture and mark up screenshots"),
         QStringLiteral("Capture an area or a scrolling page, then crop, annotate or pin images on screen.")},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("Manage your clipboard history"),
         QStringLiteral("Keep a searchable history of text, links, images and files. Organise favourites in "
                        "clip groups.")},
        {QStringLiteral("target"), QStringLiteral("Read colours anywhere on screen"),
         QStringLiteral(
             "Take a colour reading from any point on your screen, copy it in your preferred format "
             "and revisit recent picks.")},
    }};
    return list;
}

bool WelcomeModel::initialSyncChoice(const UserDefaults& defaults) {
    const QString key = QStringLiteral("iCloudSync");
    // A missing key means off, without asking what boolValue() would give for it.
    return defaults.contains(key) && defaults.boolValue(key);
}

WelcomeModel::WelcomeModel(bool syncEnabled, Environment environment)
    : syncEnabled_(syncEnabled)
    , environment_(std::move(environment)) {}

void WelcomeModel::getStarted() {
    // A second press while the sign-in is open would ask for it again.
    if (signingIn_)
        return;
    const bool sync = syncEnabled_;
    // If either callback is absent, no sign-in can be asked for and the choice goes out directly.
    if (sync && environment_.serverSet && !environment_.serverSet() && environment_.signIn) {
        // Set before the call, so that a sign-in that answers at once still leaves the flag
        // cleared.
        signingIn_ = true;
        // The window may be gone when the sign-in ends: the callback holds a copy.
        auto onStart = std::make_shared<std::function<void(bool)>>(environment_.onStart);
        environment_.signIn([this, onStart](bool signedIn) {
            signingIn_ = false;
            // A sign-in given up calls nothing; the welcome stays as it was and Get Started can be
            // pressed again.
            if (signedIn && *onStart)
                (*onStart)(true);
        });
        return;
    }
    if (environment_.onStart)
        environment_.onStart(sync);
}

} // namespace brovik
