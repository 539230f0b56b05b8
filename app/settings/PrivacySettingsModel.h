#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brovik {

class AppSettings;

// The Privacy page's state: the excluded applications, whose copies are not
// kept. It mirrors the stored list: read again when the page appears, stored
// after every change. Main thread only.
class PrivacySettingsModel : public QObject {
    Q_OBJECT
public:
    // Asks the user for applications: their identifiers in the order chosen, or
    // none when the user cancelled.
    using ChooseApplications = std::function<std::optional<QStringList>()>;

    PrivacySettingsModel(AppSettings& settings, ChooseApplications choose, QObject* parent = nullptr);

    void load();
    const QStringList& ignored() const { return ignored_; }

    // Asks for applications and appends those not yet excluded, in the order
    // chosen; stores the list after every confirmed choice. A cancel changes nothing.
    void addApps();
    void add(const QStringList& identifiers);
    // Removes every entry equal to `identifier`.
    void removeApp(const QString& identifier);

signals:
    void changed();

private:
    AppSettings& settings_;
    ChooseApplications choose_;
    QStringList ignored_;
};

} // namespace brovik
