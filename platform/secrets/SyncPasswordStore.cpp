/*
 * Keeps passwords in the desktop's secret store through QtKeychain's asynchronous jobs, with a
 * copy in memory. Writing, deleting and reading each start a job whose finished handler updates
 * known_ through remember where the outcome is certain, then calls done. known_ tells three cases
 * apart: no entry means the store has given no answer yet, an entry without a value means it holds
 * no password, and otherwise the password is there. lock_ guards known_, since lookUp reads it on
 * connection threads while the handlers run on the object's own.
 */
#include "platform/secrets/SyncPasswordStore.h"

#include "core/support/Logging.h"

#include <QThread>

#include <qt6keychain/keychain.h>

#include <future>
#include <memory>

namespace brovik {

SyncPasswordStore::SyncPasswordStore(QObject* parent)
    : QObject(parent) {}

// Refused access can be cured by unlocking the keyring; every other code, listed or not, gets the
// advice to start one or use the password file.
QString SyncPasswordStore::failureMessage(int keychainError, const QString& detail) {
    switch (keychainError) {
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return QStringLiteral("The secret store did not let Pandelworth keep the password (%1). Unlock your "
                              "keyring and test the connection again.")
            .arg(detail);
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    default:
        return QStringLiteral("No secret store is available to keep the password (%1). Start your "
                              "desktop's keyring, or keep the password in the PostgreSQL password file "
                              "(~/.pgpass) and leave the password empty.")
            .arg(detail);
    }
}

void SyncPasswordStore::remember(const QString& conninfo, std::optional<QString> password) {
    std::lock_guard guard(lock_);
    known_.insert(conninfo, std::move(password));
}

void SyncPasswordStore::save(const QString& conninfo, const QString& password, Done done) {
    auto* job = new QKeychain::WritePasswordJob(service, this);
    // Keeps QtKeychain from falling back to plain text settings when there is no secret store: the
    // job fails instead.
    job->setInsecureFallback(false);
    job->setKey(conninfo);
    job->setTextData(password);
    connect(job, &QKeychain::Job::finished, this,
            [this, conninfo, password, done = std::move(done)](QKeychain::Job* finished) {
                if (finished->error() != QKeychain::NoError) {
                    qCWarning(lcSync, "The sync server's password could not be kept in the secret store: %s",
                              qUtf8Printable(finished->errorString()));
                    if (done)
                        done(failureMessage(finished->error(), finished->errorString()));
                    return;
                }
                // Only a confirmed write reaches the memory, so after a failure lookUp still
                // answers what it did before.
                remember(conninfo, password);
                if (done)
                    done(std::nullopt);
            });
    job->start();
}

void SyncPasswordStore::forget(const QString& conninfo, Done done) {
    auto* job = new QKeychain::DeletePasswordJob(service, this);
    job->setInsecureFallback(false);
    job->setKey(conninfo);
    connect(job, &QKeychain::Job::finished, this,
            [this, conninfo, done = std::move(done)](QKeychain::Job* finished) {
                // An entry that was not there counts as removed, so forgetting twice is no error.
                const bool gone =
                    finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound;
                if (gone)
                    remember(conninfo, std::nullopt);
                if (done)
                    done(gone ? std::nullopt
                              : std::optional<QString>(
                                    failureMessage(finished->error(), finished->errorString())));
            });
    job->start();
}

void SyncPasswordStore::read(const QString& conninfo, std::function<void(std::optional<QString>)> done) {
    auto* job = new QKeychain::ReadPasswordJob(service, this);
    job->setInsecureFallback(false);
    job->setKey(conninfo);
    connect(job, &QKeychain::Job::finished, this, [this, conninfo, done](QKeychain::Job* finished) {
        std::optional<QString> password;
        if (finished->error() == QKeychain::NoError) {
            password = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
            remember(conninfo, password);
        } else if (finished->error() == QKeychain::EntryNotFound) {
            // That there is none is kept too: later lookups return at once instead of asking
            // again.
            remember(conninfo, std::nullopt);
        } else {
            // Not remembered: the store may answer later.
            qCInfo(lcSync, "The secret store did not give the sync server's password: %s",
                   qUtf8Printable(finished->errorString()));
        }
        done(password);
    });
    job->start();
}

std::optional<QString> SyncPasswordStore::lookUp(const QString& conninfo) {
    {
        // Held for the search only: the handler that ends the wait below takes the same lock in
        // remember.
        std::lock_guard guard(lock_);
        if (auto known = known_.find(conninfo); known != known_.end())
            return *known;
    }
    // Waiting here would stop the event loop that has to run the queued read, so no answer could
    // come before the timeout.
    if (QThread::currentThread() == thread())
        return std::nullopt;
    // Shared with the queued call, because the wait may end first: a reply after 12 s still finds
    // its promise, and read has by then remembered the password for the next lookUp.
    auto answer = std::make_shared<std::promise<std::optional<QString>>>();
    std::future<std::optional<QString>> future = answer->get_future();
    QMetaObject::invokeMethod(
        this,
        [this, conninfo, answer] {
            read(conninfo, [answer](std::optional<QString> p) { answer->set_value(p); });
        },
        Qt::QueuedConnection);
    if (future.wait_for(lookUpTimeout) != std::future_status::ready) {
        qCWarning(lcSync, "The secret store did not answer within %lld s; connecting without its password",
                  static_cast<long long>(lookUpTimeout.count()));
        return std::nullopt;
    }
    return future.get();
}

} // namespace brovik
