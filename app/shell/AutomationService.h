#pragma once

#include "app/shell/AutomationActions.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace brovik {

// One clip group on the bus: (identifier, name), "(ss)".
struct DBusClipGroup {
    QString id;
    QString name;
};
QDBusArgument& operator<<(QDBusArgument& argument, const DBusClipGroup& group);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusClipGroup& group);

} // namespace brovik

Q_DECLARE_METATYPE(brovik::DBusClipGroup)

namespace brovik {

// The automation actions as methods of the application's D-Bus service
// ("app.brovik.Brovik", object "/app/brovik/Brovik/Automation", interface
// "app.brovik.Brovik.Automation"). Every reply is sent when its action has
// answered, so a call made while the application opens its history waits for
// it. Failures are D-Bus errors named "app.brovik.Brovik.Error." + the case,
// with the action's message. A capture is returned as bytes, never written to
// a path the caller names.
class AutomationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.brovik.Brovik.Automation")
public:
    static inline const QString objectPath = QStringLiteral("/app/brovik/Brovik/Automation");
    static inline const QString interfaceName = QStringLiteral("app.brovik.Brovik.Automation");
    static inline const QString errorPrefix = QStringLiteral("app.brovik.Brovik.Error.");

    explicit AutomationService(AutomationActions& actions, QObject* parent = nullptr);
    ~AutomationService() override;

    // Serves the methods on the session bus; false when the object cannot be registered.
    bool registerOn(QDBusConnection bus);

    // The D-Bus error name of a failure.
    static QString errorName(const Error& error);

public slots:
    // PNG bytes and their file name, "Screenshot.png".
    Q_SCRIPTABLE QByteArray CaptureArea(QString& fileName);
    Q_SCRIPTABLE void CopyLatestClipping();
    // `group` is a clip group's identifier; `position` counts from 1.
    Q_SCRIPTABLE void CopyClippingFromGroup(const QString& group, int position);
    Q_SCRIPTABLE QList<brovik::DBusClipGroup> SuggestedClipGroups();
    Q_SCRIPTABLE QList<brovik::DBusClipGroup> ClipGroupsForIdentifiers(const QStringList& identifiers);
    Q_SCRIPTABLE QList<brovik::DBusClipGroup> ClipGroupsMatching(const QString& text);

private:
    AutomationActions& actions_;
    QDBusConnection bus_;
    bool registered_ = false;
};

} // namespace brovik
