#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace brovik {

// How long a capture preview stays on screen; stored as its raw value, the
// seconds (0 for off, -1 for a preview that stays until dismissed).
class CapturePreviewDuration {
public:
    enum Value {
        off = 0,
        threeSeconds = 3,
        fiveSeconds = 5,
        tenSeconds = 10,
        thirtySeconds = 30,
        untilDismissed = -1
    };

    constexpr CapturePreviewDuration(Value value = fiveSeconds)
        : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const std::array<CapturePreviewDuration, 6>& allCases();
    // Exactly one of the six raw values, or nothing.
    static std::optional<CapturePreviewDuration> fromRawValue(qint64 rawValue);
    qint64 rawValue() const { return value_; }
    qint64 id() const { return rawValue(); }
    // "Off", "3 seconds", ..., "Until dismissed".
    QString title() const;
    // Seconds until the preview closes itself; nothing for off and untilDismissed.
    std::optional<double> timeout() const;

private:
    Value value_;
};

inline size_t qHash(CapturePreviewDuration duration, size_t seed = 0) noexcept {
    return ::qHash(duration.rawValue(), seed);
}

} // namespace brovik
