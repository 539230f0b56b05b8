#pragma once

#include "app/shell/StartupStatus.h"

#include <QString>

#include <optional>

namespace brovik {

// What the start-up window shows: progress while the history opens, or the
// error of the failed open with the ways on.
struct StartupViewContent {
    bool showsError = false;
    QString headline;
    // The explanation, or the error text itself.
    QString detail;
    // "Try Again": for a failure that may pass by itself (a busy store, the network).
    bool offersTryAgain = false;
    // "Continue without Pandelworth Sync": once the welcome was finished, and
    // whenever sync is what stands in the way.
    bool offersContinueWithoutSync = false;
    // "Set Up Sync Server…": sync is on without a server.
    bool offersSyncServerSetup = false;

    static StartupViewContent make(const std::optional<QString>& error, bool syncEnabled,
                                   bool welcomeCompleted,
                                   StartupStatus::Problem problem = StartupStatus::Problem::other);
};

} // namespace brovik
