/*
 * Passes file operations on to the real file layer, recording each one and throwing at a chosen
 * one to imitate a launch that dies. The overrides all go through run, which numbers the operation
 * by the length of the log, logs it, and throws before or after the real work. Since the log is
 * also the counter, a test either makes a new object for each launch or clears the log. Files
 * really are written, so what a failed launch leaves on disk is there for the next one.
 */
#pragma once

#include "core/model/PersistenceController.h"
#include "core/support/Error.h"
#include "core/sync/SyncStoreFiles.h"

#include <QDir>
#include <QStringList>

#include <cerrno>
#include <functional>

namespace brovik::fixtures {

// The file system with a log of every operation and, on request, one operation
// that fails: before it does anything (the launch dies just before it), or
// after it has done its work (the launch dies just after).
class TestStoreFiles final : public SyncStoreFiles {
public:
    enum class Failure { before, after };

    explicit TestStoreFiles(QString root)
        : root_(std::move(root)) {}

    // Clearing it also starts the count again, so failAt then refers to the operations that
    // follow.
    QStringList log;
    // The index of the operation to fail, from 0. The count is never negative, so -1 matches none.
    int failAt = -1;
    Failure failure = Failure::before;
    // Run when the live store has been opened (a cancellation, say).
    std::function<void()> afterOpeningStore;

    int operationCount() const { return int(log.size()); }
    // The log entries of one operation ("write", "exportArchive", ...).
    QStringList logOf(const QString& operation) const {
        QStringList result;
        for (const QString& entry : log) {
            // The space keeps a name from matching a longer one that starts the same way. For
            // "write", the entry "write Brovik/SyncV2/activation.json" gives
            // "Brovik/SyncV2/activation.json".
            if (entry.startsWith(operation + QLatin1Char(' ')))
                result.append(entry.mid(operation.size() + 1));
        }
        return result;
    }

    bool exists(const QString& path) override {
        return run(QStringLiteral("exists"), path, [&] { return system().exists(path); });
    }
    void makeFolder(const QString& path) override {
        // run hands back a bool for the sake of exists; operations without a result return true,
        // and it is ignored.
        run(QStringLiteral("makeFolder"), path, [&] {
            system().makeFolder(path);
            return true;
        });
    }
    void writeAtomically(const QString& path, const QByteArray& contents) override {
        run(QStringLiteral("write"), path, [&] {
            system().writeAtomically(path, contents);
            return true;
        });
    }
    std::unique_ptr<PersistenceController> openLiveStore(const QString& path) override {
        // Held outside the lambda because run returns only a bool. If run throws after the
        // opening, unwinding destroys the controller and the caller never receives it.
        std::unique_ptr<PersistenceController> controller;
        run(QStringLiteral("openLiveStore"), path, [&] {
            controller = system().openLiveStore(path);
            return true;
        });
        // Not reached when the opening fails, since run has thrown by then.
        if (afterOpeningStore)
            afterOpeningStore();
        return controller;
    }
    QByteArray readFile(const QString& path, qint64 maximumSize) override {
        QByteArray contents;
        run(QStringLiteral("read"), path, [&] {
            contents = system().readFile(path, maximumSize);
            return true;
        });
        return contents;
    }
    std::unique_ptr<PersistenceController> openHistoryStore(const QString& path) override {
        std::unique_ptr<PersistenceController> controller;
        run(QStringLiteral("openHistoryStore"), path, [&] {
            controller = system().openHistoryStore(path);
            return true;
        });
        return controller;
    }
    void exportArchive(ManagedObjectContext& context, const QString& folder) override {
        run(QStringLiteral("exportArchive"), folder, [&] {
            system().exportArchive(context, folder);
            return true;
        });
    }
    std::unique_ptr<PersistenceController> openArchive(const QString& folder) override {
        std::unique_ptr<PersistenceController> controller;
        run(QStringLiteral("openArchive"), folder, [&] {
            controller = system().openArchive(folder);
            return true;
        });
        return controller;
    }
    void importArchive(const QString& folder, ManagedObjectContext& context) override {
        run(QStringLiteral("importArchive"), folder, [&] {
            system().importArchive(folder, context);
            return true;
        });
    }

    // EIO is 5 on Linux, which the tests meet as "NSPOSIXErrorDomain 5".
    static Error simulatedFailure() {
        return PosixError::fromErrno(EIO, QStringLiteral("simulated failure"));
    }

private:
    static SyncStoreFiles& system() { return *SyncStoreFiles::system(); }

    template <typename F> bool run(const QString& name, const QString& path, F&& operation) {
        // Compared before the entry is added, so the count is this operation's own index: 0 for
        // the first.
        const bool fails = operationCount() == failAt;
        // Logged before any failure, so a test can read the failed operation at log.at(failAt).
        // The path is made relative to the root, which has a different name on each run.
        log.append(name + QLatin1Char(' ') + QDir(root_).relativeFilePath(path));
        if (fails && failure == Failure::before)
            throw simulatedFailure();
        const bool result = operation();
        // The real work is done and stays on disk. An error from the operation itself passes
        // through instead of this one.
        if (fails)
            throw simulatedFailure();
        return result;
    }

    QString root_;
};

} // namespace brovik::fixtures
