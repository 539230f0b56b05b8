/*
 * Checks how a sync status becomes the badge, symbol and menu title the user sees. The tests build
 * CloudSyncStatus values by hand, pass them to SyncStatusPresentation with the sync switch and a
 * fixed time, and compare the results with tables. Because the time is passed in, no result
 * depends on the clock.
 */
#include "core/sync/SyncStatusPresentation.h"

#include <gtest/gtest.h>

using namespace brovik;
using Kind = SyncStatusPresentation::Kind;

namespace {

// A fixed moment in UTC, so the ages in the table below come out the same on each run.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// The pending count can be set because the up-to-date message alone does not make a status count
// as synced.
CloudSyncStatus upToDate(std::optional<QDateTime> lastSync, qint64 pending = 0) {
    CloudSyncStatus status;
    status.message = CloudSyncStatus::upToDateMessage;
    status.phase = CloudSyncStatus::Phase::complete;
    status.pending = pending;
    status.lastSync = lastSync;
    return status;
}

} // namespace

TEST(CloudSyncStatus, StartsWaitingWithNothingCountedAndKeepsItsFixedLines) {
    const CloudSyncStatus status;
    EXPECT_EQ(status.message, QStringLiteral("Waiting to sync"));
    EXPECT_EQ(status.phase, CloudSyncStatus::Phase::waiting);
    EXPECT_EQ(status.pending, 0);
    EXPECT_EQ(status.receivedChanges, 0);
    EXPECT_EQ(status.uploadedChanges, 0);
    // One check covers four optional times: a single one being set makes the condition true and
    // fails it.
    EXPECT_FALSE(status.lastFetch || status.lastSend || status.lastReceive || status.lastSync);
    EXPECT_FALSE(status.running);
    EXPECT_FALSE(status.needsContinuation);

    EXPECT_EQ(CloudSyncStatus::upToDateMessage, QStringLiteral("Up to date with Pandelworth Sync"));
    EXPECT_EQ(CloudSyncStatus::checkingMessage, QStringLiteral("Checking Pandelworth Sync…"));
    EXPECT_EQ(CloudSyncStatus::waitingToUploadMessage(3), QStringLiteral("3 changes waiting to upload"));
    EXPECT_EQ(CloudSyncStatus::continuingMessage(4), QStringLiteral("4 changes saved; continuing sync…"));
    EXPECT_EQ(CloudSyncStatus::retryStateNotSavedMessage(QStringLiteral("Disk full.")),
              QStringLiteral("Sync paused: could not save retry state. Disk full."));
    // Given in local time, so the hour in the text is 3:45 whatever time zone the machine is in.
    const QDateTime retry(QDate(2026, 12, 16), QTime(15, 45), Qt::LocalTime);
    const QString retryLine =
        CloudSyncStatus::nextRetryMessage(retry, QLocale(QLocale::English, QLocale::UnitedStates));
    // Start and end are checked apart because the space before PM may be a plain or a narrow one,
    // depending on the locale data.
    EXPECT_TRUE(retryLine.startsWith(QStringLiteral("Next sync retry: Dec 16, 2026, 3:45")))
        << retryLine.toStdString();
    EXPECT_TRUE(retryLine.endsWith(QStringLiteral("PM"))) << retryLine.toStdString();
}

TEST(SyncStatusPresentation, TheFirstMatchingRuleDecidesEveryField) {
    CloudSyncStatus running;
    running.running = true;
    CloudSyncStatus continuing;
    continuing.needsContinuation = true;
    // A message that sounds like a failure, to show that needsContinuation is looked at first and
    // gives syncing.
    continuing.message = QStringLiteral("Sync paused");
    CloudSyncStatus failed;
    // Differs from a default status only in its message; the phase is still waiting. The message
    // alone therefore turns waiting into attention.
    failed.message = QStringLiteral("Another Pandelworth process is syncing. Changes remain queued.");

    // Rows that match several rules fix their order. The first is running but switched off, and
    // off wins. The fifth is up to date with 3 changes pending, and gets attention and "(paused)"
    // instead of the time of its last sync.
    const struct {
        const char* name;
        CloudSyncStatus status;
        bool enabled;
        Kind kind;
        const char* badge;
        const char* symbol;
        const char* menuTitle;
    } cases[] = {
        {"off wins over running", running, false, Kind::disabled, "Off", "icloud.slash",
         "Sync with Pandelworth Sync (off)"},
        {"running", running, true, Kind::syncing, "Syncing", "arrow.triangle.2.circlepath.icloud",
         "Syncing with Pandelworth Sync…"},
        {"continuation", continuing, true, Kind::syncing, "Syncing", "arrow.triangle.2.circlepath.icloud",
         "Syncing with Pandelworth Sync…"},
        {"synced, never before", upToDate(std::nullopt), true, Kind::synced, "Synced", "checkmark.icloud",
         "Sync with Pandelworth Sync"},
        {"up to date with pending", upToDate(now, 3), true, Kind::attention, "Check sync",
         "exclamationmark.icloud", "Sync with Pandelworth Sync (paused)"},
        {"waiting", CloudSyncStatus(), true, Kind::waiting, "Pandelworth Sync", "icloud",
         "Sync with Pandelworth Sync"},
        {"failure", failed, true, Kind::attention, "Check sync", "exclamationmark.icloud",
         "Sync with Pandelworth Sync (paused)"},
    };
    for (const auto& c : cases) {
        const SyncStatusPresentation presentation(c.status, c.enabled, now);
        EXPECT_EQ(presentation.kind(), c.kind) << c.name;
        // Decoded as UTF-8 because some of the titles contain an ellipsis character.
        EXPECT_EQ(presentation.badge(), QString::fromUtf8(c.badge)) << c.name;
        EXPECT_EQ(presentation.symbol(), QString::fromUtf8(c.symbol)) << c.name;
        EXPECT_EQ(presentation.menuTitle(), QString::fromUtf8(c.menuTitle)) << c.name;
    }
}

TEST(SyncStatusPresentation, TheLastSyncReadsInTheLargestWholeUnit) {
    // The values sit on both sides of each change of unit, and parts are cut off, not rounded:
    // 3599 s is 59 min, 86399 s is 23 hr. Only days have a plural, so 48 hours reads "2 days".
    const struct {
        double secondsAgo;
        const char* title;
    } cases[] = {
        {59, "Sync with Pandelworth Sync (just now)"},
        {60, "Sync with Pandelworth Sync (1 min ago)"},
        {61, "Sync with Pandelworth Sync (1 min ago)"},
        {3599, "Sync with Pandelworth Sync (59 min ago)"},
        {3600, "Sync with Pandelworth Sync (1 hr ago)"},
        {7200, "Sync with Pandelworth Sync (2 hr ago)"},
        {86399, "Sync with Pandelworth Sync (23 hr ago)"},
        {86400, "Sync with Pandelworth Sync (1 day ago)"},
        {48 * 3600, "Sync with Pandelworth Sync (2 days ago)"},
        {-10, "Sync with Pandelworth Sync (just now)"},
    };
    for (const auto& c : cases) {
        // Turns an age into a time: 59 becomes 59000 ms before now. The row with -10 lies 10 s in
        // the future, as after a clock change, and reads "just now".
        const QDateTime lastSync = now.addMSecs(qint64(-c.secondsAgo * 1000));
        EXPECT_EQ(SyncStatusPresentation(upToDate(lastSync), true, now).menuTitle(),
                  QString::fromUtf8(c.title))
            << c.secondsAgo;
    }
    // A date that was never set has no age to compute and reads the same as a fresh one.
    EXPECT_EQ(SyncStatusPresentation::relativeTime(QDateTime(), now), QStringLiteral("just now"));
}
