#pragma once

#include "app/capture/screens/CaptureRegion.h"
#include "app/capture/screens/ScreenImageSource.h"

#include <QList>

#include <stop_token>

namespace brovik {

// Photographs every display at once before the area picker opens: one worker per
// region (in list order) makes a whole-display source through `makeSource` with the
// kind fullScreen and takes one picture. Any failure cancels the other workers, waits
// for them and is thrown, so no partial set is ever returned; a stop request ends the
// freeze with the cancellation error once the pictures in flight have returned.
// Blocks: call it from a worker thread.
FrozenDisplays freezeDisplays(const QList<CaptureRegion>& regions, const MakeScreenImageSource& makeSource,
                              std::stop_token stop = {});

} // namespace brovik
