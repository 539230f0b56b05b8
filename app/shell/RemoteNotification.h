#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace brovik {

// A push from the cloud service, as the application receives it: a payload of
// string keys naming the cloud container and the subscription that fired.
// Pushes that are not about the application's cloud history start no sync.
struct RemoteNotification {
    // The payload's keys.
    static inline const QString containerIdentifierKey = QStringLiteral("containerIdentifier");
    static inline const QString subscriptionIDKey = QStringLiteral("subscriptionID");

    std::optional<QString> containerIdentifier;
    std::optional<QString> subscriptionID;

    // None when the payload is not a notification of the cloud service (a key
    // of the wrong type).
    static std::optional<RemoteNotification> parse(const QVariantMap& payload);

    // Whether a payload is a push of the application's cloud history: a
    // notification of `containerIdentifier` carrying the history's subscription
    // ("BrovikV2-changes").
    static bool isHistoryPush(const QVariantMap& payload, const QString& containerIdentifier);
};

} // namespace brovik
