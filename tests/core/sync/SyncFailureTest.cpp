/*
 * Checks the two-way mapping between sync failures and general Error values. The first test walks
 * a table, turns each case into an Error, compares its domain, code, message and name with
 * literals, then reads the case back from that Error. The second test feeds in errors that must
 * not read back as a failure, and matches one case against another. The tests share no state, so a
 * new failure needs a table row here and a higher out-of-range code below.
 */
#include "core/sync/SyncFailure.h"

#include <gtest/gtest.h>

using namespace brovik;

TEST(SyncFailure, EachCaseHasItsCodeNameAndExactMessage) {
    struct Case {
        SyncFailure failure;
        qint64 code;
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {SyncFailure::invalidRecord, 0, "invalidRecord",
         "Pandelworth Sync supplied an unsupported or inconsistent sync record. Local history is preserved."},
        {SyncFailure::missingIdentity, 1, "missingIdentity",
         "Pandelworth could not verify every item in this history. Your existing data has not been "
         "replaced."},
        {SyncFailure::accountChanged, 2, "accountChanged",
         "Sync is paused because the Pandelworth Sync account changed. Sign back into the original account; "
         "local "
         "changes "
         "are preserved."},
        {SyncFailure::zoneRemoved, 3, "zoneRemoved",
         "The Pandelworth Sync zone or a record was removed. Sync is paused to avoid restoring deleted "
         "history."},
        {SyncFailure::busy, 4, "busy", "Another Pandelworth process is syncing. Changes remain queued."},
        {SyncFailure::migrationRequired, 5, "migrationRequired",
         "Pandelworth could not open its verified history. Your existing data has not been replaced."},
        {SyncFailure::historyDiffers, 6, "historyDiffers",
         "This backup does not match the history being restored. Your existing history has not been "
         "replaced."},
        {SyncFailure::incompleteSnapshot, 7, "incompleteSnapshot",
         "This backup is incomplete or has changed. Choose a complete backup, including its attachments. "
         "Your "
         "existing history has not been replaced."},
    };
    for (const Case& c : cases) {
        const Error error = SyncFailureError::make(c.failure);
        // The domain is spelled out rather than taken from SyncFailureError::domain, so changing
        // that constant fails here.
        EXPECT_EQ(error.domain, QStringLiteral("BrovikCore.SyncFailure"));
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(c.message));
        EXPECT_EQ(SyncFailureError::caseName(c.failure), QString::fromUtf8(c.name));
        // from returns an optional, so an empty result fails this comparison too.
        EXPECT_EQ(SyncFailureError::from(error), c.failure);
    }
}

TEST(SyncFailure, OnlyErrorsOfItsDomainAndRangeReadBack) {
    // Code 4 belongs to busy, so only the foreign domain can make this error unreadable.
    EXPECT_FALSE(SyncFailureError::from(Error(PosixError::domain, 4)).has_value());
    // The codes run from 0 to 7, so 8 is the first one past the end.
    EXPECT_FALSE(SyncFailureError::from(Error(SyncFailureError::domain, 8)).has_value());
    EXPECT_FALSE(SyncFailureError::from(Error(SyncFailureError::domain, -1)).has_value());
    EXPECT_TRUE(SyncFailureError::matches(SyncFailureError::make(SyncFailure::busy), SyncFailure::busy));
    EXPECT_FALSE(
        SyncFailureError::matches(SyncFailureError::make(SyncFailure::busy), SyncFailure::zoneRemoved));
}
