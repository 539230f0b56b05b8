/*
 * Supplies the server sign-in with callbacks over the settings, the password store and the
 * Postgres module. The check runs on the global thread pool and its outcome returns as a queued
 * call on the store's thread, while the other callbacks run where they are called. They hold
 * references to both arguments, so the settings and the store must outlive the environment.
 */
#include "app/shell/SyncSignIn.h"

#include "core/model/UserDefaults.h"
#include "core/support/Error.h"
#include "core/support/Logging.h"
#include "platform/postgres/PostgresCloudSettings.h"
#include "platform/postgres/PostgresModule.h"
#include "platform/secrets/SyncPasswordStore.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace brovik {

SyncServerModel::Environment syncSignInEnvironment(UserDefaults& defaults, SyncPasswordStore& passwords) {
    SyncServerModel::Environment environment;
    environment.storedConnection = [&defaults] { return PostgresCloudSettings::connectionString(defaults); };
    environment.storeConnection = [&defaults](const QString& conninfo) {
        defaults.set(PostgresCloudSettings::connectionKey, conninfo);
        qCInfo(lcSync, "Sync server set: %s", qUtf8Printable(SyncServerModel::describe(conninfo)));
    };
    environment.test = [&passwords](const QString& conninfo, const std::optional<QString>& password,
                                    std::function<void(SyncServerModel::Checked)> done) {
        // Taken before the task starts: it turns null if the store is destroyed while the check is
        // running.
        QPointer<SyncPasswordStore> answerOn(&passwords);
        QThreadPool::globalInstance()->start([conninfo, password, done = std::move(done), answerOn] {
            SyncServerModel::Checked checked;
            try {
                checked.reached = PostgresModule::load().checkServer(conninfo, password);
            } catch (const Error& error) {
                // A failed check is an answer too: `reached` stays empty and `error` carries the
                // text, so `done` learns of both outcomes.
                checked.error = error.localizedDescription();
            }
            // The outcome names the server and the role, never the password.
            qCInfo(lcSync, "Sync server test of %s: %s", qUtf8Printable(SyncServerModel::describe(conninfo)),
                   qUtf8Printable(checked.reached
                                      ? QStringLiteral("reached ") + *checked.reached
                                      : QStringLiteral("failed: ") + checked.error.value_or(QString())));
            // The store serves only as the receiver that fixes the thread: `done` runs in that
            // thread's event loop, not on the pool thread. With the store gone, the answer is
            // dropped.
            if (answerOn)
                QMetaObject::invokeMethod(
                    answerOn.data(), [done, checked] { done(checked); }, Qt::QueuedConnection);
        });
    };
    environment.savePassword = [&passwords](const QString& conninfo, const QString& password,
                                            SyncServerModel::Done done) {
        passwords.save(conninfo, password, std::move(done));
    };
    const QString bundle = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
    // On a system that keeps its certificates elsewhere, the field is left at its default.
    if (QFileInfo::exists(bundle))
        environment.systemCertificates = bundle;
    return environment;
}

} // namespace brovik
