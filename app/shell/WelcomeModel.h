#pragma once

#include <QString>

#include <array>
#include <functional>

namespace brovik {

class UserDefaults;

// The first-run welcome's state and decisions: the sync switch, and "Get
// Started", which hands the switch's position to `onStart` once per press.
// Choosing sync without a sync server set first asks for the sign-in; the
// choice goes out only once a server is set. Closing the window calls nothing.
class WelcomeModel {
public:
    struct Environment {
        std::function<void(bool syncEnabled)> onStart = {};
        // Whether a sync server is set; none: none is needed.
        std::function<bool()> serverSet = {};
        // Asks for the sync server's sign-in; `done` answers whether one is set now.
        std::function<void(std::function<void(bool signedIn)> done)> signIn = {};
    };

    struct Feature {
        QString symbol;
        QString title;
        QString text;
    };

    static constexpr int contentMaxWidth = 560;
    static constexpr int headerIconSize = 80;
    static inline const QString privacyPolicyAddress = QStringLiteral("https://pandelworth.app/privacy");
    static const std::array<Feature, 3>& features();

    // The switch's first position: the sync choice the settings file already
    // holds (a file written before the first launch), else off.
    static bool initialSyncChoice(const UserDefaults& defaults);

    WelcomeModel(bool syncEnabled, Environment environment);

    bool syncEnabled() const { return syncEnabled_; }
    void setSyncEnabled(bool on) { syncEnabled_ = on; }
    // "Get Started" (or Return).
    void getStarted();
    bool signingIn() const { return signingIn_; }

private:
    bool syncEnabled_;
    Environment environment_;
    bool signingIn_ = false;
};

} // namespace brovik
