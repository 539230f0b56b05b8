/*
 * Turns a captured region into a small JSON record and back into a region on the screens present
 * now. from and encoded serve the storing side, decode and region the reading side. decode checks
 * only the shape of the record; whether the numbers make sense on a present screen is left to
 * region, so a decoded record may still match nothing.
 */
#include "app/capture/flow/SavedCaptureArea.h"

#include "core/support/Json.h"

#include <cmath>

namespace brovik {

const QString SavedCaptureArea::defaultsKey = QStringLiteral("capture.lastArea");

namespace {

// The first two elements of an array as numbers.
std::optional<std::pair<double, double>> pairOf(const json::Value& value) {
    // The size is tested before the elements are touched, so a short array is refused and not read
    // past its end. Whole numbers count as well as fractions.
    if (!value.is_array() || value.size() < 2 || !value[0].is_number() || !value[1].is_number())
        return std::nullopt;
    return std::make_pair(value[0].get<double>(), value[1].get<double>());
}

} // namespace

std::optional<SavedCaptureArea> SavedCaptureArea::from(const CaptureRegion& region,
                                                       const DisplayUUIDLookup& uuidOf) {
    std::optional<QString> uuid = uuidOf ? uuidOf(region.displayID) : std::nullopt;
    if (!uuid)
        return std::nullopt;
    return SavedCaptureArea{*uuid, region.screenFrame.size(), region.sourceRect};
}

std::optional<QByteArray> SavedCaptureArea::encoded() const {
    // JSON has no form for infinity or NaN, so one such number gives up the whole record.
    for (double number : {screenSize.width(), screenSize.height(), sourceRect.x(), sourceRect.y(),
                          sourceRect.width(), sourceRect.height()}) {
        if (!std::isfinite(number))
            return std::nullopt;
    }
    json::OrderedValue object = json::OrderedValue::object();
    object["displayUUID"] = json::str(displayUUID);
    object["screenSize"] = {screenSize.width(), screenSize.height()};
    object["sourceRect"] = {json::OrderedValue::array({sourceRect.x(), sourceRect.y()}),
                            json::OrderedValue::array({sourceRect.width(), sourceRect.height()})};
    return json::encode(object);
}

std::optional<SavedCaptureArea> SavedCaptureArea::decode(const QByteArray& data) {
    json::Value root;
    try {
        root = json::decode(data);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!root.is_object())
        return std::nullopt;
    const auto uuid = root.find("displayUUID");
    const auto size = root.find("screenSize");
    const auto rect = root.find("sourceRect");
    if (uuid == root.end() || !uuid->is_string() || size == root.end() || rect == root.end())
        return std::nullopt;
    const auto screenSize = pairOf(*size);
    if (!screenSize || !rect->is_array() || rect->size() < 2)
        return std::nullopt;
    const auto origin = pairOf((*rect)[0]);
    const auto extent = pairOf((*rect)[1]);
    if (!origin || !extent)
        return std::nullopt;
    return SavedCaptureArea{json::qstr(uuid->get<std::string>()),
                            QSizeF(screenSize->first, screenSize->second),
                            QRectF(origin->first, origin->second, extent->first, extent->second)};
}

std::optional<CaptureRegion> SavedCaptureArea::region(const QList<CaptureScreen>& screens,
                                                      const DisplayUUIDLookup& uuidOf) const {
    for (const CaptureScreen& screen : screens) {
        const std::optional<CaptureRegion> whole = CaptureRegion::make(screen);
        if (!whole)
            continue;
        const std::optional<QString> uuid = uuidOf ? uuidOf(whole->displayID) : std::nullopt;
        // A screen that fails this or a later test is passed over and the search goes on, so a
        // second screen with the same UUID can still match.
        if (!uuid || *uuid != displayUUID)
            continue;
        // Exact comparison: after a change of resolution or scaling that alters the size in
        // points, the old rectangle no longer applies.
        if (screen.frame.width() != screenSize.width() || screen.frame.height() != screenSize.height())
            continue;
        const QRectF& r = sourceRect;
        // decode does not limit the numbers, so they are tested here. The sizes are compared as
        // !(x >= 2), which is also true for NaN.
        if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) ||
            !std::isfinite(r.height()) || !(r.width() >= 2) || !(r.height() >= 2))
            continue;
        if (r.x() < 0 || r.y() < 0 || r.x() + r.width() > screenSize.width() ||
            r.y() + r.height() > screenSize.height())
            continue;
        // Turns the stored y, measured down from the top, into one measured up from the bottom. On
        // a screen 900 points high, a rectangle at y 100 with height 200 ends at 300 and gets y
        // 600.
        return CaptureRegion::make(
            screen, QRectF(r.x(), screen.frame.height() - (r.y() + r.height()), r.width(), r.height()));
    }
    return std::nullopt;
}

} // namespace brovik
