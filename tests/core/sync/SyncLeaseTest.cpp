/*
 * Checks the file locks that guard a sync store, taken through SyncStoreAccess for a store path
 * and through SyncLease for one lock file. Each test works in its own temporary root with a Brovik
 * folder already made. A lease lasts as long as its object, so the tests release one by resetting
 * an optional or leaving a block, then try again. A refused lease throws the busy failure, which
 * isBusy turns into true.
 */
#include "core/sync/SyncLease.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncMigration.h"
#include "core/sync/SyncStoreAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

using namespace brovik;

namespace {

class SyncLeaseTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString legacyPath() const { return root.filePath(QStringLiteral("Brovik/Brovik.sqlite")); }
    void SetUp() override { ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("Brovik"))); }
};

// A take that succeeds gives false, and so does an Error of another kind, so a missing folder
// cannot pass for a busy lock.
bool isBusy(const std::function<void()>& take) {
    try {
        take();
    } catch (const Error& error) {
        return SyncFailureError::matches(error, SyncFailure::busy);
    }
    return false;
}

} // namespace

TEST_F(SyncLeaseTest, SharedAccessesCoexistAndExcludeAnExclusiveOne) {
    // The optional lets each access end at a chosen line, through reset(), instead of at the end
    // of the test.
    std::optional<SyncStoreAccess> first(std::in_place, legacyPath(), false);
    std::optional<SyncStoreAccess> second(std::in_place, legacyPath(), false);
    EXPECT_TRUE(isBusy([&] { SyncStoreAccess(legacyPath(), true); }));
    first.reset();
    // One shared access is still held here, so releasing the first must not free the lock.
    EXPECT_TRUE(isBusy([&] { SyncStoreAccess(legacyPath(), true); }));
    second.reset();
    SyncStoreAccess exclusive(legacyPath(), true);
    EXPECT_TRUE(isBusy([&] { SyncStoreAccess(legacyPath(), false); }));
    EXPECT_TRUE(isBusy([&] { SyncStoreAccess(legacyPath(), true); }));
}

TEST_F(SyncLeaseTest, ASecondExclusiveEngineLeaseIsBusyAtOnce) {
    const QString folder = SyncMigration::directory(legacyPath());
    // The folder has to exist before a lock file can be opened in it.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString engineLock = folder + QLatin1Char('/') + SyncMigration::engineLockFileName;
    {
        SyncLease session(engineLock, true);
        EXPECT_TRUE(isBusy([&] { SyncLease(engineLock, true); }));
        // A lease on another file is unaffected.
        SyncStoreAccess access(legacyPath(), true);
    }
    SyncLease again(engineLock, true);
}

TEST_F(SyncLeaseTest, AMissingFolderIsAPosixErrorNotBusy) {
    const QString missing = root.filePath(QStringLiteral("nowhere/Brovik.sqlite"));
    try {
        SyncStoreAccess access(missing, true);
        ADD_FAILURE() << "took a lease in a missing folder";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain, PosixError::domain);
        EXPECT_EQ(error.code, ENOENT);
        EXPECT_TRUE(error.userInfo.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("nowhere"))));
}

TEST_F(SyncLeaseTest, LockFilesAreOwnerOnlyPrivateToTheProcessAndOutliveTheLease) {
    const QString lockPath = SyncStoreAccess::lockFilePath(legacyPath());
    EXPECT_EQ(lockPath, root.filePath(QStringLiteral("Brovik/sync-migration.lock")));
    // With the mask at 0 the mode checked below is the one the lease asked for, not one narrowed
    // by the user's mask. The mask belongs to the whole process, so it is put back afterwards.
    const mode_t previousMask = ::umask(0);
    {
        SyncStoreAccess access(legacyPath(), false);
        EXPECT_EQ(access.legacyPath(), legacyPath());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(lockPath).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_TRUE(::fcntl(access.lease().descriptor(), F_GETFD) & FD_CLOEXEC);
    }
    ::umask(previousMask);
    EXPECT_TRUE(QFileInfo::exists(lockPath));
    EXPECT_EQ(QFileInfo(lockPath).size(), 0);
}

TEST(SyncMigrationDirectory, IsTheOlderStoresFolderWithSyncV2Appended) {
    EXPECT_EQ(SyncMigration::directory(QStringLiteral("/nonexistent/Brovik/Brovik.sqlite")),
              QStringLiteral("/nonexistent/Brovik/SyncV2"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/nonexistent/Brovik/SyncV2")));
}
