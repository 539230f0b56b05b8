/*
 * Reads the two text fields of a push payload and decides whether the push concerns the given
 * container's history.
 */
#include "app/shell/RemoteNotification.h"

#include "core/sync/CloudHistoryJoin.h"

namespace brovik {

namespace {

// Absent is none; a value that is not text makes the whole payload unreadable.
bool readText(const QVariantMap& payload, const QString& key, std::optional<QString>& into) {
    const auto found = payload.constFind(key);
    // A null value counts as absent, whatever its type, because this test comes before the type
    // check.
    if (found == payload.constEnd() || found->isNull())
        return true;
    if (found->typeId() != QMetaType::QString)
        return false;
    into = found->toString();
    return true;
}

} // namespace

// An empty payload still parses, giving a notification with both fields none.
std::optional<RemoteNotification> RemoteNotification::parse(const QVariantMap& payload) {
    RemoteNotification notification;
    if (!readText(payload, containerIdentifierKey, notification.containerIdentifier) ||
        !readText(payload, subscriptionIDKey, notification.subscriptionID))
        return std::nullopt;
    return notification;
}

bool RemoteNotification::isHistoryPush(const QVariantMap& payload, const QString& containerIdentifier) {
    const std::optional<RemoteNotification> notification = parse(payload);
    // A field that is none equals no text, so a payload lacking either key is not a history push.
    return notification && notification->containerIdentifier == containerIdentifier &&
           notification->subscriptionID == CloudHistoryJoin::subscriptionID;
}

} // namespace brovik
