/*
 * Joins the screen grabber, the content catalogue and Qt's screen list. Qt's screen signals lead
 * to screensChanged(), which empties the catalogue and refills it on a worker thread. screens()
 * pairs the catalogue's monitors with Qt's screens, primary first, and sourceFactory() builds
 * picture sources from the same catalogue and grabber. Without a grabber the object still works,
 * but its factory and catalogue throw the no-display error.
 */
#include "app/capture/screens/DesktopScreenCapture.h"

#include "app/capture/screens/CaptureScreens.h"
#include "app/capture/screens/ScreenCaptureSource.h"
#include "app/capture/scrolling/ScrollingScreenSource.h"
#include "core/support/Logging.h"
#include "platform/x11/X11ScreenGrabber.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtConcurrent>

namespace brovik {

namespace {

// Uses the grabber's own domain and its connection-lost code, so callers can treat a missing
// display and a lost connection alike.
Error noDisplay() {
    return Error(x11::X11ScreenGrabber::errorDomain, x11::X11ScreenGrabber::connectionLost,
                 QStringLiteral("There is no display to capture."));
}

QList<ToolkitScreen> toolkitScreens(const QList<QScreen*>& screens) {
    QList<ToolkitScreen> result;
    for (QScreen* screen : screens)
        result.append(ToolkitScreen{screen->name(), screen->geometry(), screen->devicePixelRatio()});
    return result;
}

} // namespace

QList<QScreen*> DesktopScreenCapture::orderedScreens() {
    QList<QScreen*> screens = QGuiApplication::screens();
    // The primary is put in front only if it was found and removed, so it can neither appear twice
    // nor be added when the list lacks it.
    if (QScreen* primary = QGuiApplication::primaryScreen(); primary && screens.removeOne(primary))
        screens.prepend(primary);
    return screens;
}

DesktopScreenCapture& DesktopScreenCapture::shared() {
    // Built once, on the first call, and owned by qApp: the application object must exist before
    // that call, and the instance must not be used after it is gone. On platforms other than xcb
    // the grabber stays null.
    static DesktopScreenCapture* instance = [] {
        std::shared_ptr<ScreenGrabber> grabber;
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            grabber = x11::X11ScreenGrabber::open();
        return new DesktopScreenCapture(std::move(grabber), qApp);
    }();
    return *instance;
}

DesktopScreenCapture::DesktopScreenCapture(std::shared_ptr<ScreenGrabber> grabber, QObject* parent)
    : QObject(parent)
    , grabber_(std::move(grabber)) {
    // The catalogue can outlive this object, because workers and factories share it. Its callbacks
    // therefore hold the grabber weakly and lock it for the length of one call; once it is gone a
    // fetch throws and the window test answers false.
    std::weak_ptr<ScreenGrabber> weak = grabber_;
    catalog_ = std::make_shared<ScreenCaptureCatalog>(
        [weak] {
            const auto live = weak.lock();
            if (!live)
                throw noDisplay();
            return live->content();
        },
        [weak] {
            const auto live = weak.lock();
            return live && live->ownWindowVisible();
        });
    auto watch = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &DesktopScreenCapture::screensChanged);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    // Screens added later need their own geometry connection, or moving or resizing them would
    // leave old content in the catalogue.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
        watch(screen);
        screensChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &DesktopScreenCapture::screensChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &DesktopScreenCapture::screensChanged);
}

void DesktopScreenCapture::screensChanged() {
    // Screen recording is always allowed on X11, so the new content is fetched at once.
    catalog_->invalidate();
    // Has to follow the invalidation: before it, content() could simply return the old cache and
    // fetch nothing.
    prewarm();
}

void DesktopScreenCapture::prewarm() {
    // The worker gets its own share, so the catalogue lives until the fetch ends even if this
    // object is destroyed first.
    std::shared_ptr<ScreenCaptureCatalog> catalog = catalog_;
    (void)QtConcurrent::run([catalog] { catalog->prewarm(); });
}

MakeScreenImageSource DesktopScreenCapture::sourceFactory() {
    std::shared_ptr<ScreenCaptureCatalog> catalog = catalog_;
    std::shared_ptr<ScreenGrabber> grabber = grabber_;
    // The factory holds shares of the catalogue and the grabber and no pointer to this object, so
    // it can be kept and called independently of it.
    return [catalog, grabber](const CaptureRegion& region, ScreenCaptureKind kind,
                              std::stop_token stop) -> std::unique_ptr<ScreenImageSource> {
        if (!grabber)
            throw noDisplay();
        std::unique_ptr<ScreenCaptureSource> made =
            ScreenCaptureSource::make(region, *catalog, grabber, stop);
        if (kind != ScreenCaptureKind::scrolling)
            return made;
        // Shared so that the screenshot callback can keep the source alive after this function
        // returns. The frame callback needs only the fixed rectangle and size and goes straight to
        // the grabber.
        std::shared_ptr<ScreenCaptureSource> setup = std::move(made);
        const QRect pixels = setup->pixelRect();
        const QSize size = setup->outputSize();
        return std::make_unique<ScrollingScreenSource>(
            [grabber, pixels, size] {
                QImage frame = grabber->grab(pixels);
                // An area cut off at the monitor's edge yields fewer pixels than asked for;
                // scaling gives every frame the same size.
                if (frame.size() != size)
                    frame = frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                return frame;
            },
            [setup](std::stop_token token) { return setup->screenshot(token); });
    };
}

QList<CaptureScreen> DesktopScreenCapture::screens() {
    ScreenContent content;
    try {
        content = catalog_->content();
    } catch (const Error& error) {
        // A failed listing is only logged. The screens are still returned with their frames and
        // scales, matched against whatever content is left, which is the default one.
        qCWarning(lcScreenCapture, "Screens could not be listed: %s",
                  qUtf8Printable(error.localizedDescription()));
    }
    return CaptureScreens::match(toolkitScreens(orderedScreens()), content);
}

std::optional<CaptureScreen> DesktopScreenCapture::screen(QScreen* wanted) {
    const QList<QScreen*> ordered = orderedScreens();
    // The position links the Qt screen to its capture screen, since both lists come from
    // orderedScreens(). An unknown or null screen gives -1 and so no result.
    const qsizetype index = ordered.indexOf(wanted);
    const QList<CaptureScreen> all = screens();
    if (index < 0 || index >= all.size())
        return std::nullopt;
    return all[index];
}

std::optional<QString> DesktopScreenCapture::displayUUID(quint32 displayID) {
    if (!grabber_)
        return std::nullopt;
    // Asks the grabber directly, not the catalogue. An Error from either query ends as no UUID, so
    // callers need not handle exceptions for it.
    try {
        if (const std::optional<QByteArray> edid = grabber_->edid(displayID))
            return CaptureScreens::displayUUIDFromEdid(*edid);
        // No EDID: the output's name and place identify the display.
        const ScreenContent content = grabber_->content();
        if (const ScreenMonitor* monitor = content.monitor(displayID))
            return CaptureScreens::displayUUIDFromOutput(monitor->name, monitor->pixels);
        return std::nullopt;
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace brovik
