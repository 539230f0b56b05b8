#pragma once

#include "app/capture/screens/CaptureRegion.h"
#include "app/capture/screens/CaptureScreen.h"
#include "app/capture/screens/ScreenCaptureCatalog.h"
#include "app/capture/screens/ScreenImageSource.h"
#include "core/capture/ScreenGrabber.h"

#include <QObject>

#include <memory>
#include <optional>

class QScreen;

namespace brovik {

// Screen capture on this desktop: the grabber over its own display connection, the
// process-wide content catalogue (emptied and fetched again when screens change), the
// screens with their display numbers and UUIDs, and the default source factory.
// Created on the interface thread; the factory and the catalogue work from any thread.
class DesktopScreenCapture : public QObject {
    Q_OBJECT
public:
    // The process-wide instance, over the X11 grabber (none without a display).
    static DesktopScreenCapture& shared();
    explicit DesktopScreenCapture(std::shared_ptr<ScreenGrabber> grabber, QObject* parent = nullptr);

    ScreenCaptureCatalog& catalog() { return *catalog_; }
    const std::shared_ptr<ScreenGrabber>& grabber() const { return grabber_; }

    // The default source factory: the streaming source for scrolling captures, a single
    // picture for every other kind. Errors of either pass on.
    MakeScreenImageSource sourceFactory();

    // The system's screens in its order, the primary first. Interface thread.
    QList<CaptureScreen> screens();
    // The toolkit's screens in the same order.
    static QList<QScreen*> orderedScreens();
    std::optional<CaptureScreen> screen(QScreen* screen);
    // A display's UUID from its monitor's EDID, else from its output's name and
    // place; none when neither is known.
    std::optional<QString> displayUUID(quint32 displayID);

    // Fills the catalogue on a worker thread; nothing waits for it.
    void prewarm();

private:
    void screensChanged();

    std::shared_ptr<ScreenGrabber> grabber_;
    std::shared_ptr<ScreenCaptureCatalog> catalog_;
};

} // namespace brovik
