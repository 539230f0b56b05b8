/*
 * Turns D-Bus method calls into automation actions and sends each outcome back as a reply or a
 * named error. Each exported slot marks its reply as delayed, stores the connection and the call
 * message in a PendingReply, and gives the action a completion holding its own copy, so several
 * calls can wait at once. The completions don't use the service object itself. Results travel only
 * through PendingReply: what a slot returns is ignored once its reply is delayed.
 */
#include "app/shell/AutomationService.h"

#include "app/shell/BrovikAutomationError.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace brovik {

QDBusArgument& operator<<(QDBusArgument& argument, const DBusClipGroup& group) {
    argument.beginStructure();
    argument << group.id << group.name;
    argument.endStructure();
    return argument;
}

// Reads the fields in the order operator<< writes them; both are strings, so a swap in just one of
// the two would mix up id and name without any type error.
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusClipGroup& group) {
    argument.beginStructure();
    argument >> group.id >> group.name;
    argument.endStructure();
    return argument;
}

namespace {

// A call whose reply is sent later.
struct PendingReply {
    // Both are copied while the slot runs, because QDBusContext offers the connection and message
    // only during the call.
    QDBusConnection bus;
    QDBusMessage call;

    void send(const QVariantList& arguments) const { bus.send(call.createReply(arguments)); }
    void fail(const Error& error) const {
        bus.send(call.createErrorReply(AutomationService::errorName(error), error.localizedDescription()));
    }
};

// Identifiers go out in upper case without braces, a form QUuid::fromString reads back, so a
// caller can pass them to the other methods.
QVariant groupsArgument(const QList<ClipGroupEntity>& groups) {
    QList<DBusClipGroup> list;
    for (const ClipGroupEntity& group : groups)
        list.append({group.id.toString(QUuid::WithoutBraces).toUpper(), group.name});
    return QVariant::fromValue(list);
}

std::function<void(const AutomationActions::Result<QList<ClipGroupEntity>>&)>
answerGroups(PendingReply reply) {
    return [reply](const AutomationActions::Result<QList<ClipGroupEntity>>& result) {
        if (const auto* error = std::get_if<Error>(&result))
            reply.fail(*error);
        else
            reply.send({groupsArgument(std::get<QList<ClipGroupEntity>>(result))});
    };
}

} // namespace

AutomationService::AutomationService(AutomationActions& actions, QObject* parent)
    : QObject(parent)
    , actions_(actions)
    , bus_(QDBusConnection::sessionBus()) {
    // Qt D-Bus can marshal only registered types, and the list counts as a type of its own. This
    // must come before registerOn exports the slots that use them.
    qDBusRegisterMetaType<DBusClipGroup>();
    qDBusRegisterMetaType<QList<DBusClipGroup>>();
}

AutomationService::~AutomationService() {
    // Unregistering goes by path alone, so a path this object did not obtain is left as it is.
    if (registered_)
        bus_.unregisterObject(objectPath);
}

bool AutomationService::registerOn(QDBusConnection bus) {
    bus_ = bus;
    // Only slots marked Q_SCRIPTABLE are exported, which keeps inherited ones such as deleteLater
    // off the bus.
    registered_ =
        bus_.isConnected() && bus_.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    return registered_;
}

QString AutomationService::errorName(const Error& error) {
    if (const auto kind = BrovikAutomationErrorCase::from(error)) {
        switch (*kind) {
        case BrovikAutomationError::unavailable:
            return errorPrefix + QStringLiteral("Unavailable");
        case BrovikAutomationError::emptyHistory:
            return errorPrefix + QStringLiteral("EmptyHistory");
        case BrovikAutomationError::missingGroup:
            return errorPrefix + QStringLiteral("MissingGroup");
        case BrovikAutomationError::missingItem:
            return errorPrefix + QStringLiteral("MissingItem");
        case BrovikAutomationError::sessionLocked:
            return errorPrefix + QStringLiteral("SessionLocked");
        }
    }
    if (error.domain == QStringLiteral("Brovik.CaptureAutomationFailure")) {
        static const QStringList names{QStringLiteral("Busy"), QStringLiteral("NoDisplay"),
                                       QStringLiteral("Permission")};
        // The code is an index into the names: 1 gives "app.brovik.Brovik.Error.NoDisplay", while
        // -1 or 3 falls through to "Failed".
        if (error.code >= 0 && error.code < names.size())
            return errorPrefix + names[qsizetype(error.code)];
    }
    return errorPrefix + QStringLiteral("Failed");
}

// The reply carries two values, in signature order: the returned bytes, then the file name. The
// reference parameter stays unset because the completion supplies the name.
QByteArray AutomationService::CaptureArea(QString&) {
    setDelayedReply(true);
    const PendingReply reply{connection(), message()};
    actions_.captureArea([reply](const AutomationActions::Result<QByteArray>& result) {
        if (const auto* error = std::get_if<Error>(&result))
            reply.fail(*error);
        else
            reply.send({std::get<QByteArray>(result), AutomationActions::screenshotFileName});
    });
    return {};
}

void AutomationService::CopyLatestClipping() {
    setDelayedReply(true);
    const PendingReply reply{connection(), message()};
    actions_.copyLatestClipping([reply](const std::optional<Error>& error) {
        if (error)
            reply.fail(*error);
        else
            reply.send({});
    });
}

void AutomationService::CopyClippingFromGroup(const QString& group, int position) {
    setDelayedReply(true);
    const PendingReply reply{connection(), message()};
    // An identifier that does not parse names no group.
    actions_.copyClippingFromGroup(QUuid::fromString(group), position,
                                   [reply](const std::optional<Error>& error) {
                                       if (error)
                                           reply.fail(*error);
                                       else
                                           reply.send({});
                                   });
}

QList<DBusClipGroup> AutomationService::SuggestedClipGroups() {
    setDelayedReply(true);
    actions_.suggestedClipGroups(answerGroups({connection(), message()}));
    return {};
}

QList<DBusClipGroup> AutomationService::ClipGroupsForIdentifiers(const QStringList& identifiers) {
    setDelayedReply(true);
    QList<QUuid> uuids;
    // Text that does not parse stays in the list as a null identifier, so the other entries keep
    // their order.
    for (const QString& identifier : identifiers)
        uuids.append(QUuid::fromString(identifier));
    actions_.clipGroupsForIdentifiers(uuids, answerGroups({connection(), message()}));
    return {};
}

QList<DBusClipGroup> AutomationService::ClipGroupsMatching(const QString& text) {
    setDelayedReply(true);
    actions_.clipGroupsMatching(text, answerGroups({connection(), message()}));
    return {};
}

} // namespace brovik
