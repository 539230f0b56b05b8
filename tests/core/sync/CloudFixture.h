#pragma once

#include "core/cloud/CloudContainer.h"
#include "core/support/Error.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace brovik::fixtures {

// A cloud container in memory: it answers with the account and zones it is
// given, or fails, or never answers until its caller gives up. Safe to change
// from the test while a query runs on a race's thread.
class FakeCloudContainer final : public CloudContainer {
public:
    enum class Call { userRecordName, zoneNames };

    explicit FakeCloudContainer(std::optional<QString> account = QStringLiteral("_user1"),
                                std::optional<QStringList> zones = QStringList{})
        : account_(std::move(account))
        , zones_(std::move(zones)) {}

    // The answers; none is an answer with neither a value nor an error.
    void setAccount(std::optional<QString> account) {
        std::lock_guard lock(mutex_);
        account_ = std::move(account);
    }
    void setZones(std::optional<QStringList> zones) {
        std::lock_guard lock(mutex_);
        zones_ = std::move(zones);
    }
    // Every call of that kind fails with the error (none: answers again).
    void failWith(Call call, std::optional<Error> error) {
        std::lock_guard lock(mutex_);
        errors_[call] = std::move(error);
    }
    // Every call of that kind waits, without answering, until its caller stops
    // waiting for it.
    void hang(Call call, bool hangs) {
        std::lock_guard lock(mutex_);
        hangs_[call] = hangs;
    }
    // Run at the start of every call, on the call's thread (to switch the
    // account between two questions, or to move a clock past a deadline).
    void onCall(std::function<void(Call)> hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }
    int calls(Call call) const {
        std::lock_guard lock(mutex_);
        const auto found = counts_.find(call);
        return found == counts_.end() ? 0 : found->second;
    }
    int totalCalls() const { return calls(Call::userRecordName) + calls(Call::zoneNames); }
    // Calls that gave up because their caller stopped waiting.
    int abandonedCalls() const {
        std::lock_guard lock(mutex_);
        return abandoned_;
    }

    std::optional<QString> fetchUserRecordName(std::stop_token stop) override {
        answer(Call::userRecordName, stop);
        std::lock_guard lock(mutex_);
        return account_;
    }
    std::optional<QStringList> fetchPrivateRecordZoneNames(std::stop_token stop) override {
        answer(Call::zoneNames, stop);
        std::lock_guard lock(mutex_);
        return zones_;
    }
    // The launch never reaches the database.
    std::shared_ptr<CloudDatabase> privateCloudDatabase() override { return nullptr; }

private:
    void answer(Call call, std::stop_token stop) {
        std::function<void(Call)> hook;
        {
            std::lock_guard lock(mutex_);
            ++counts_[call];
            hook = hook_;
        }
        if (hook)
            hook(call);
        std::unique_lock lock(mutex_);
        if (hangs_[call]) {
            // Only the caller's giving up ends the wait.
            std::condition_variable_any never;
            never.wait(lock, stop, [] { return false; });
            ++abandoned_;
            throw CloudError::make(CloudError::networkFailure, QStringLiteral("abandoned"));
        }
        if (const auto& error = errors_[call])
            throw *error;
    }

    mutable std::mutex mutex_;
    std::optional<QString> account_;
    std::optional<QStringList> zones_;
    std::map<Call, std::optional<Error>> errors_;
    std::map<Call, bool> hangs_;
    std::map<Call, int> counts_;
    int abandoned_ = 0;
    std::function<void(Call)> hook_;
};

} // namespace brovik::fixtures
