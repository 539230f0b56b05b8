#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace brovik {

// The sync server's passwords, kept in the desktop's secret store (the Secret
// Service, through QtKeychain) under the server's connection string, and
// nowhere else: never in the settings file, never in the log, never in a file
// in the clear. Connections find them through `lookUp` on their own threads.
//
// save and forget run on the thread the store lives on (the interface thread)
// and answer there without blocking it.
class SyncPasswordStore : public QObject {
    Q_OBJECT
public:
    // The secret store's name for the entries.
    static inline const QString service = QStringLiteral("Pandelworth Sync");
    // How long a connection waits for the secret store to answer.
    static constexpr std::chrono::seconds lookUpTimeout{10};

    // None when it worked, else a message for the user.
    using Done = std::function<void(const std::optional<QString>& error)>;

    explicit SyncPasswordStore(QObject* parent = nullptr);

    // Keeps `password` for the server of `conninfo`.
    void save(const QString& conninfo, const QString& password, Done done);
    // Removes the password kept for `conninfo`, if any.
    void forget(const QString& conninfo, Done done);

    // The password kept for `conninfo`: from memory once known, else asked of
    // the secret store through this object's thread and waited for (at most
    // `lookUpTimeout`). None when none is kept or no secret store answers (the
    // password file then counts). Never blocks this object's own thread: there
    // it answers what is known.
    std::optional<QString> lookUp(const QString& conninfo);

    // The message for a secret store's failure.
    static QString failureMessage(int keychainError, const QString& detail);

private:
    void remember(const QString& conninfo, std::optional<QString> password);
    void read(const QString& conninfo, std::function<void(std::optional<QString>)> done);

    std::mutex lock_;
    QHash<QString, std::optional<QString>> known_;
};

} // namespace brovik
