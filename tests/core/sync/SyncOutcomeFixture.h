#pragma once

#include "core/support/Error.h"
#include "core/sync/CloudHistoryJoin.h"
#include "core/sync/SyncFailure.h"

#include <QString>

#include <functional>
#include <string>

namespace brovik::fixtures {

// What a launch step ended with, for table-driven checks: "ok", a sync
// failure's case name, "ambiguousHistory"/"noHistory", "cancelled", or the
// error's domain and code.
inline std::string outcomeOf(const std::function<void()>& call) {
    try {
        call();
        return "ok";
    } catch (const Error& error) {
        if (const auto failure = SyncFailureError::from(error))
            return SyncFailureError::caseName(*failure).toStdString();
        if (const auto join = CloudHistoryJoin::FailureError::from(error))
            return *join == CloudHistoryJoin::Failure::ambiguousHistory ? "ambiguousHistory" : "noHistory";
        if (CancellationError::matches(error))
            return "cancelled";
        return (error.domain + QLatin1Char(' ') + QString::number(error.code)).toStdString();
    }
}

} // namespace brovik::fixtures
