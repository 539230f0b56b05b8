/*
 * Turns a stored number of seconds into one of six preview durations, and a duration into its
 * label and timer length; fromRawValue() searches allCases(), so a duration missing from that list
 * could not be read back.
 */
#include "core/model/CapturePreviewDuration.h"

namespace brovik {

const std::array<CapturePreviewDuration, 6>& CapturePreviewDuration::allCases() {
    static const std::array<CapturePreviewDuration, 6> cases = {off,        threeSeconds,  fiveSeconds,
                                                                tenSeconds, thirtySeconds, untilDismissed};
    return cases;
}

std::optional<CapturePreviewDuration> CapturePreviewDuration::fromRawValue(qint64 rawValue) {
    for (CapturePreviewDuration duration : allCases()) {
        if (duration.rawValue() == rawValue)
            return duration;
    }
    return std::nullopt;
}

QString CapturePreviewDuration::title() const {
    switch (value_) {
    case off:
        return QStringLiteral("Off");
    case untilDismissed:
        return QStringLiteral("Until dismissed");
    default:
        return QStringLiteral("%1 seconds").arg(rawValue());
    }
}

std::optional<double> CapturePreviewDuration::timeout() const {
    // Filtered out first because 0 and -1 are markers, not lengths: converted like the rest,
    // untilDismissed would give a timeout of -1 seconds.
    if (value_ == off || value_ == untilDismissed)
        return std::nullopt;
    return double(rawValue());
}

} // namespace brovik
