#pragma once

#include "core/cloud/CloudDatabase.h"
#include "core/cloud/CloudRecord.h"
#include "core/cloud/CloudRecordID.h"
#include "core/cloud/CloudSyncEngineState.h"
#include "core/support/Error.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace brovik {

// What the sync engine tells its delegate while it sends and fetches.
namespace CloudSyncEngineEvents {

// The engine's state changed; store the serialization to resume from it.
struct StateUpdate {
    CloudSyncEngineState::Serialization stateSerialization;
};

// The signed-in account is not the one the engine last saw.
struct AccountChange {
    enum class Kind { signIn, signOut, switchAccounts };
    Kind kind = Kind::signIn;
    // The record names of the account before and after the change.
    std::optional<QString> previousUser;
    std::optional<QString> currentUser;
};

struct FetchedDatabaseChanges {
    QList<CloudZoneID> modifications;
    QList<CloudZoneDeletion> deletions;
};

struct FetchedRecordZoneChanges {
    QList<CloudRecord> modifications;
    QList<CloudRecordDeletion> deletions;
};

struct SentRecordZoneChanges {
    QList<CloudRecord> savedRecords;
    QList<CloudModifyResults::FailedSave> failedRecordSaves;
    QList<CloudRecordID> deletedRecordIDs;
    QList<CloudModifyResults::FailedDelete> failedRecordDeletes;
};

struct WillFetchChanges {};
struct WillFetchRecordZoneChanges {
    CloudZoneID zoneID;
};
// A zone's fetch ended; with an error when the zone could not be fetched.
struct DidFetchRecordZoneChanges {
    CloudZoneID zoneID;
    std::optional<Error> error;
};
struct DidFetchChanges {};
struct WillSendChanges {};
struct DidSendChanges {};

} // namespace CloudSyncEngineEvents

// One event of any kind.
using CloudSyncEngineEvent =
    std::variant<CloudSyncEngineEvents::StateUpdate, CloudSyncEngineEvents::AccountChange,
                 CloudSyncEngineEvents::FetchedDatabaseChanges,
                 CloudSyncEngineEvents::FetchedRecordZoneChanges,
                 CloudSyncEngineEvents::SentRecordZoneChanges, CloudSyncEngineEvents::WillFetchChanges,
                 CloudSyncEngineEvents::WillFetchRecordZoneChanges,
                 CloudSyncEngineEvents::DidFetchRecordZoneChanges, CloudSyncEngineEvents::DidFetchChanges,
                 CloudSyncEngineEvents::WillSendChanges, CloudSyncEngineEvents::DidSendChanges>;

} // namespace brovik
