#pragma once

#include "core/capture/ScreenGrabber.h"

#include <xcb/xcb.h>

#include <memory>
#include <mutex>

namespace brovik::x11 {

// The desktop's pixels and monitors over a connection of its own, so it works from any
// thread: monitors from RandR (1.5 monitors, each with its first output as the display
// number), pictures of the root window through MIT-SHM, or plain GetImage where shared
// memory is not available (a remote display). Requests are serialised by a lock.
class X11ScreenGrabber : public ScreenGrabber {
public:
    // Connects to `displayName` (the DISPLAY environment when empty); nothing without a
    // display server.
    static std::shared_ptr<X11ScreenGrabber> open(const QByteArray& displayName = {});
    ~X11ScreenGrabber() override;
    X11ScreenGrabber(const X11ScreenGrabber&) = delete;
    X11ScreenGrabber& operator=(const X11ScreenGrabber&) = delete;

    ScreenContent content() override;
    bool ownWindowVisible() override;
    QImage grab(const QRect& pixels) override;
    std::optional<QByteArray> edid(quint32 displayID) override;

    // Whether grabs go through shared memory; tests turn it off to check the fallback.
    bool usesSharedMemory() const;
    void setSharedMemoryEnabled(bool enabled);

    // Errors: the display connection broke, or a request failed.
    static inline const QString errorDomain = QStringLiteral("Brovik.X11Screen");
    enum ErrorCode : qint64 { connectionLost = 1, requestFailed = 2, unsupportedFormat = 3 };

private:
    X11ScreenGrabber(xcb_connection_t* connection, xcb_screen_t* screen);

    xcb_atom_t atom(const char* name);
    QString atomName(xcb_atom_t atom);
    void checkConnection();
    bool attachSharedMemory(std::size_t bytes);
    void detachSharedMemory();
    QImage grabShared(const QRect& pixels);
    QImage grabPlain(const QRect& pixels);
    bool ownWindowVisibleLocked();

    mutable std::mutex mutex_;
    xcb_connection_t* connection_;
    xcb_window_t root_;
    int bitsPerPixel_ = 0;
    bool leastSignificantFirst_ = true;
    bool sharedMemoryAvailable_ = false;
    bool sharedMemoryEnabled_ = true;
    quint32 segment_ = 0;
    void* sharedAddress_ = nullptr;
    std::size_t sharedBytes_ = 0;
    bool monitorsAvailable_ = false;
    xcb_atom_t edidAtom_ = XCB_NONE;
    xcb_atom_t clientListAtom_ = XCB_NONE;
    xcb_atom_t pidAtom_ = XCB_NONE;
};

} // namespace brovik::x11
