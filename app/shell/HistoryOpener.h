#pragma once

#include "app/shell/HistoryOpening.h"
#include "core/sync/SyncStartup.h"

#include <QObject>
#include <QString>

namespace brovik {

class UserDefaults;

// Opens the live history store with SyncStartup::open on a worker thread, with
// the settings as they are when the worker starts: sync on or off
// ("iCloudSync") and whether the local history comes first ("welcomeCompleted").
// With sync on and no sync server set (`syncServerSet` answers false), nothing
// is opened: the outcome is StartupFailure syncServerMissing.
// The outcome comes back on the main thread; it is dropped when the opener is
// gone by then.
class HistoryOpener : public QObject, public HistoryOpening {
    Q_OBJECT
public:
    HistoryOpener(UserDefaults& defaults, QString legacyStorePath, SyncStartup::Environment environment = {},
                  std::function<bool()> syncServerSet = {}, QObject* parent = nullptr);

    void open(std::function<void(Outcome)> done) override;

    // One open on the calling thread, its errors caught.
    static Outcome openNow(UserDefaults& defaults, const QString& legacyStorePath,
                           const SyncStartup::Environment& environment,
                           const std::function<bool()>& syncServerSet = {});

private:
    UserDefaults& defaults_;
    QString legacyStorePath_;
    SyncStartup::Environment environment_;
    std::function<bool()> syncServerSet_;
};

} // namespace brovik
