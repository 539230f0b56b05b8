/*
 * Chooses the text for a retention value that matches no policy by the type UserDefaults holds it
 * in. Scalars are spelled out, while lists, objects and data are only named.
 */
#include "core/model/UnreadableRetention.h"

#include "core/model/AppSettings.h"
#include "core/model/RetentionPolicy.h"
#include "core/model/UserDefaults.h"

#include <QVariant>

namespace brovik {

std::optional<QString> unreadableRetention(const AppSettings& settings) {
    const QString key = QStringLiteral("retention");
    const UserDefaults& defaults = settings.defaults();
    const QVariant stored = defaults.object(key);
    if (!stored.isValid())
        return std::nullopt;
    // A real without a fraction is tested as its integer: 2.0 is looked up as raw value 2, while
    // 2.5 goes on to the switch.
    if (const auto raw = defaults.exactInteger(key); raw && RetentionPolicy::fromRawValue(*raw))
        return std::nullopt;
    switch (stored.typeId()) {
    case QMetaType::Nullptr:
        return QStringLiteral("null");
    case QMetaType::Bool:
        return stored.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return stored.toString();
    case QMetaType::Double:
        // 17 significant digits tell any two doubles apart, at the price of 0.1 showing as
        // 0.10000000000000001.
        return QString::number(stored.toDouble(), 'g', 17);
    case QMetaType::QString:
        return QLatin1Char('"') + stored.toString() + QLatin1Char('"');
    case QMetaType::QVariantList:
        return QStringLiteral("a list");
    case QMetaType::QVariantMap:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("data");
    }
}

} // namespace brovik
