#pragma once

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
    // "Continue without Pandelworth Sync": only once the welcome was finished.
    bool offersContinueWithoutSync = false;

    static StartupViewContent make(const std::optional<QString>& error, bool syncEnabled,
                                   bool welcomeCompleted);
};

} // namespace brovik
