/*
 * Keeps a working copy of the excluded identifiers: an edit changes the copy, writes the whole
 * list back to the settings, then emits changed() so that listeners read the list again.
 */
#include "app/settings/PrivacySettingsModel.h"

#include "core/model/AppSettings.h"

namespace brovik {

PrivacySettingsModel::PrivacySettingsModel(AppSettings& settings, ChooseApplications choose, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , choose_(std::move(choose)) {}

void PrivacySettingsModel::load() {
    ignored_ = settings_.ignoredBundleIDs();
    emit changed();
}

void PrivacySettingsModel::addApps() {
    if (!choose_)
        return;
    const std::optional<QStringList> chosen = choose_();
    if (!chosen)
        return;
    add(*chosen);
}

void PrivacySettingsModel::add(const QStringList& identifiers) {
    // The list grows during the loop, so repeats within one call drop out too: with [a] held,
    // adding [b, a, b] gives [a, b].
    for (const QString& identifier : identifiers) {
        if (!identifier.isEmpty() && !ignored_.contains(identifier))
            ignored_ << identifier;
    }
    settings_.setIgnoredBundleIDs(ignored_);
    emit changed();
}

void PrivacySettingsModel::removeApp(const QString& identifier) {
    ignored_.removeAll(identifier);
    settings_.setIgnoredBundleIDs(ignored_);
    emit changed();
}

} // namespace brovik
