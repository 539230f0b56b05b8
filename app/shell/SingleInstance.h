#pragma once

#include <QObject>
#include <QString>

namespace brovik {

// One running application per user session: the first launch owns the name
// "app.brovik.Brovik" on the session bus and serves its object; a later launch
// finds the name taken, asks the running application to reopen, and exits.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.brovik.Brovik")
public:
    static inline const QString serviceName = QStringLiteral("app.brovik.Brovik");
    static inline const QString objectPath = QStringLiteral("/app/brovik/Brovik");
    static inline const QString interfaceName = QStringLiteral("app.brovik.Brovik");

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        // This process owns the name.
        first,
        // Another process owns it.
        alreadyRunning,
        // No session bus: the application runs without the single-instance guard.
        noBus,
    };
    Claim claim();

    // Whether an application owns the name on the session bus.
    static bool isRunning();
    // Asks the running application to reopen; false when it did not answer.
    static bool askRunningToReopen(int timeoutMs = 5000);
    // Asks the running application to open its settings window; false when it
    // did not answer.
    static bool askRunningToOpenSettings(int timeoutMs = 5000);

public slots:
    // The D-Bus methods a later launch calls: plainly, and with --settings.
    Q_SCRIPTABLE void Reopen();
    Q_SCRIPTABLE void OpenSettings();

signals:
    void reopenRequested();
    void settingsRequested();

private:
    bool registered_ = false;
};

} // namespace brovik
