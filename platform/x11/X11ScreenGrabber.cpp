/*
 * Lists the monitors of an X screen, tells whether this process has a window showing, and copies
 * screen areas into images. open() makes the connection and the constructor asks once what the
 * server supports; the later calls choose their path by those answers. A grab goes through a
 * shared memory segment when it can and otherwise has the pixels sent over the connection. The
 * public calls that talk to the server take mutex_ and check the connection first, while the
 * private helpers rely on the caller holding the lock. Failed grabs and monitor listings are
 * thrown as Error; missing EDID data is an empty result.
 */
#include "platform/x11/X11ScreenGrabber.h"

#include <xcb/randr.h>
#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace brovik::x11 {

namespace {

// Replies and errors are malloc'ed by xcb.
template <typename T> struct Reply {
    // Both pointers are owned and freed with the struct, so a Reply must not be copied: two copies
    // would free the same memory.
    T* value = nullptr;
    // Filled only where a caller passes its address to the reply function; elsewhere it stays
    // null, which free() accepts.
    xcb_generic_error_t* error = nullptr;
    ~Reply() {
        std::free(value);
        std::free(error);
    }
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
};

Error failure(X11ScreenGrabber::ErrorCode code, const QString& what) {
    return Error(X11ScreenGrabber::errorDomain, code, what);
}

// Copies 32-bit rows into an opaque RGB32 image (the padding byte of depth 24 is 0).
QImage imageFromRows(const std::uint8_t* data, int width, int height, std::size_t stride, bool lsbFirst) {
    // The caller guarantees that data holds height rows of stride bytes. Qt expects the top byte
    // of an RGB32 pixel to be 0xff, so it is set on each one: 0x00336699 becomes 0xff336699.
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        throw failure(X11ScreenGrabber::requestFailed, QStringLiteral("not enough memory for the picture"));
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        if (lsbFirst) {
            for (int x = 0; x < width; ++x)
                out[x] = in[x] | 0xff000000u;
        } else {
            // The bytes are reversed before the top byte is set: 0x99663300 becomes 0x00336699,
            // then 0xff336699. In the other order the 0xff would land in a colour.
            for (int x = 0; x < width; ++x)
                out[x] = __builtin_bswap32(in[x]) | 0xff000000u;
        }
    }
    return image;
}

} // namespace

std::shared_ptr<X11ScreenGrabber> X11ScreenGrabber::open(const QByteArray& displayName) {
    int screenNumber = 0;
    // With a null name xcb takes the display from the DISPLAY variable. It also reports which
    // screen that name selects.
    xcb_connection_t* connection =
        xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    // xcb_connect returns an object even when connecting failed, so the error state has to be
    // asked for, and the failed connection still has to be released.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    // The setup lists the screens in order, so screen n is reached by n steps. If the list ends
    // first, rem is 0 and there is no screen to grab.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return nullptr;
    }
    // From here the grabber owns the connection and closes it in its destructor.
    return std::shared_ptr<X11ScreenGrabber>(new X11ScreenGrabber(connection, screens.data));
}

X11ScreenGrabber::X11ScreenGrabber(xcb_connection_t* connection, xcb_screen_t* screen)
    : connection_(connection)
    , root_(screen->root) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    leastSignificantFirst_ = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // The server names one pixel size per depth. A root of depth 24 commonly uses 32 bits per
    // pixel, and grab() accepts no other size.
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == screen->root_depth)
            bitsPerPixel_ = formats.data->bits_per_pixel;
    }
    if (const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
        shm && shm->present) {
        Reply<xcb_shm_query_version_reply_t> version{
            xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr)};
        // Only says that the extension answers. Whether memory can really be shared shows at the
        // first attach, which may clear this again.
        sharedMemoryAvailable_ = bool(version);
    }
    if (const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection_, &xcb_randr_id);
        randr && randr->present) {
        // The server replies with the version it will speak, which may be lower than the 1.5 asked
        // for. Listing monitors needs 1.5, so 1.4 leaves monitorsAvailable_ false.
        Reply<xcb_randr_query_version_reply_t> version{
            xcb_randr_query_version_reply(connection_, xcb_randr_query_version(connection_, 1, 5), nullptr)};
        monitorsAvailable_ = version && (version->major_version > 1 ||
                                         (version->major_version == 1 && version->minor_version >= 5));
    }
    // Looked up once, since an atom keeps its value as long as the server runs. XCB_NONE means the
    // lookup failed, and the users of each atom test for it.
    edidAtom_ = atom("EDID");
    clientListAtom_ = atom("_NET_CLIENT_LIST");
    pidAtom_ = atom("_NET_WM_PID");
}

X11ScreenGrabber::~X11ScreenGrabber() {
    // Has to come before the disconnect, because detaching sends a request on the connection.
    detachSharedMemory();
    xcb_disconnect(connection_);
}

xcb_atom_t X11ScreenGrabber::atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), nullptr)};
    return reply ? reply->atom : XCB_NONE;
}

QString X11ScreenGrabber::atomName(xcb_atom_t name) {
    Reply<xcb_get_atom_name_reply_t> reply{
        xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, name), nullptr)};
    if (!reply)
        return {};
    // The name in the reply does not end in a zero byte, so its length must be passed along.
    return QString::fromUtf8(xcb_get_atom_name_name(reply.value), xcb_get_atom_name_name_length(reply.value));
}

// A broken xcb connection stays broken and yields null replies from then on. Asking here lets
// callers tell that apart from a single refused request.
void X11ScreenGrabber::checkConnection() {
    if (xcb_connection_has_error(connection_))
        throw failure(connectionLost, QStringLiteral("the connection to the display server was lost"));
}

ScreenContent X11ScreenGrabber::content() {
    std::lock_guard lock(mutex_);
    checkConnection();
    ScreenContent content;
    if (monitorsAvailable_) {
        Reply<xcb_randr_get_monitors_reply_t> reply;
        // The last argument asks for active monitors only.
        reply.value = xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 1),
                                                   &reply.error);
        if (!reply)
            throw failure(requestFailed, QStringLiteral("the monitors could not be listed"));
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.value); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* info = it.data;
            ScreenMonitor monitor;
            // A monitor can span several outputs; the first one stands for it. edid() hands this
            // ID back to RandR as an output.
            const int outputs = xcb_randr_monitor_info_outputs_length(info);
            // A monitor without an output (a virtual one) is known by its name.
            monitor.displayID = outputs > 0 ? xcb_randr_monitor_info_outputs(info)[0] : info->name;
            monitor.name = atomName(info->name);
            monitor.pixels = QRect(info->x, info->y, info->width, info->height);
            monitor.primary = info->primary != 0;
            content.monitors.append(monitor);
        }
    }
    // An empty list from RandR ends up here too, so a returned content holds at least one monitor.
    if (content.monitors.isEmpty()) {
        // Without RandR monitors the whole root window is the one display.
        Reply<xcb_get_geometry_reply_t> geometry{
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr)};
        if (!geometry)
            throw failure(requestFailed, QStringLiteral("the screen's size could not be read"));
        content.monitors.append(
            ScreenMonitor{root_, QString(), QRect(0, 0, geometry->width, geometry->height), true});
    }
    // The variant without locking is used because mutex_ is already held here.
    content.ownWindowsListed = ownWindowVisibleLocked();
    return content;
}

bool X11ScreenGrabber::ownWindowVisible() {
    std::lock_guard lock(mutex_);
    checkConnection();
    return ownWindowVisibleLocked();
}

bool X11ScreenGrabber::ownWindowVisibleLocked() {
    // Candidates: the windows the window manager manages, and the root's children
    // (override-redirect windows such as menus and overlays).
    std::vector<xcb_window_t> windows;
    if (clientListAtom_ != XCB_NONE) {
        // The length is counted in 32-bit units, so up to 4096 window IDs are read.
        Reply<xcb_get_property_reply_t> clients{xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root_, clientListAtom_, XCB_ATOM_WINDOW, 0, 4096),
            nullptr)};
        if (clients && clients->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(clients.value));
            // The value length is in bytes: 12 bytes are 3 window IDs.
            windows.insert(windows.end(), ids, ids + xcb_get_property_value_length(clients.value) / 4);
        }
    }
    Reply<xcb_query_tree_reply_t> tree{
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr)};
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.value);
        // A window may now be in the list twice. That does no harm, as the answer is only yes or
        // no.
        windows.insert(windows.end(), children, children + xcb_query_tree_children_length(tree.value));
    }
    if (pidAtom_ == XCB_NONE || windows.empty())
        return false;
    // All requests go out before the first reply is awaited, so the wait is about one round trip
    // rather than two for each window.
    std::vector<xcb_get_property_cookie_t> pids;
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    for (xcb_window_t window : windows) {
        pids.push_back(xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1));
        attributes.push_back(xcb_get_window_attributes(connection_, window));
    }
    const std::uint32_t self = std::uint32_t(getpid());
    bool visible = false;
    // The loop does not stop at the first match: each cookie still has a reply coming, and one
    // left uncollected would stay queued in the connection.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        Reply<xcb_get_property_reply_t> pid{xcb_get_property_reply(connection_, pids[i], nullptr)};
        Reply<xcb_get_window_attributes_reply_t> state{
            xcb_get_window_attributes_reply(connection_, attributes[i], nullptr)};
        // A window may have closed since it was listed, or carry no process ID. The format and
        // length are tested first so that the value is read only when it is exactly one 32-bit
        // number.
        const bool ours = pid && pid->format == 32 && xcb_get_property_value_length(pid.value) == 4 &&
                          *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.value)) == self;
        // Viewable means that the window and all its ancestors are mapped, so a window inside an
        // unmapped parent does not count.
        if (ours && state && state->map_state == XCB_MAP_STATE_VIEWABLE)
            visible = true;
    }
    return visible;
}

std::optional<QByteArray> X11ScreenGrabber::edid(quint32 displayID) {
    std::lock_guard lock(mutex_);
    checkConnection();
    if (!monitorsAvailable_ || edidAtom_ == XCB_NONE)
        return std::nullopt;
    Reply<xcb_randr_get_output_property_reply_t> reply;
    reply.value = xcb_randr_get_output_property_reply(
        connection_,
        xcb_randr_get_output_property(connection_, displayID, edidAtom_, XCB_ATOM_ANY, 0, 1024, 0, 0),
        &reply.error);
    if (!reply || reply->format != 8 || reply->num_items == 0)
        return std::nullopt;
    // With format 8 an item is one byte, so the item count is the size of the data.
    return QByteArray(reinterpret_cast<const char*>(xcb_randr_get_output_property_data(reply.value)),
                      int(reply->num_items));
}

bool X11ScreenGrabber::usesSharedMemory() const {
    std::lock_guard lock(mutex_);
    // The first flag is what the server can do, the second what the caller wants. The first can
    // turn false during a grab.
    return sharedMemoryAvailable_ && sharedMemoryEnabled_;
}

void X11ScreenGrabber::setSharedMemoryEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    // A segment already attached is kept while this is off, and is used again once it is back on.
    sharedMemoryEnabled_ = enabled;
}

QImage X11ScreenGrabber::grab(const QRect& pixels) {
    std::lock_guard lock(mutex_);
    checkConnection();
    // Both ways of grabbing read each pixel as one 32-bit value and compute rows as width times 4.
    if (bitsPerPixel_ != 32)
        throw failure(unsupportedFormat, QStringLiteral("the display's pixel format is not supported"));
    if (pixels.isEmpty())
        throw failure(requestFailed, QStringLiteral("the area is empty"));
    if (sharedMemoryAvailable_ && sharedMemoryEnabled_) {
        // A null image means only that no segment could be set up, and the plain way is tried
        // instead. A failed read of the screen throws and is not retried.
        QImage image = grabShared(pixels);
        if (!image.isNull())
            return image;
    }
    return grabPlain(pixels);
}

bool X11ScreenGrabber::attachSharedMemory(std::size_t bytes) {
    // The segment is kept between grabs and only ever replaced by a larger one. After a 1920x1080
    // grab (8,294,400 bytes), an 800x600 one (1,920,000 bytes) reuses it.
    if (sharedAddress_ && sharedBytes_ >= bytes)
        return true;
    detachSharedMemory();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    // Failures on this side leave sharedMemoryAvailable_ set, so the next grab tries again; only a
    // refusal by the server turns sharing off.
    if (id < 0)
        return false;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        // Without this the segment would outlive the process, as System V memory is not freed on
        // exit.
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const quint32 segment = xcb_generate_id(connection_);
    // The checked request waits for the server's verdict, so the server has attached or refused
    // before the segment is marked for removal.
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment, std::uint32_t(id), 0));
    // Marked for removal now: it goes away once both sides have detached.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(address);
        sharedMemoryAvailable_ = false; // a remote display server cannot share memory
        return false;
    }
    // Set only once both sides are attached, so a non-null sharedAddress_ stands for a segment
    // that the server knows as segment_.
    segment_ = segment;
    sharedAddress_ = address;
    sharedBytes_ = bytes;
    return true;
}

void X11ScreenGrabber::detachSharedMemory() {
    if (!sharedAddress_)
        return;
    xcb_shm_detach(connection_, segment_);
    // Requests are buffered; the flush sends the detach now, so the server does not hold on to the
    // old segment until some later request.
    xcb_flush(connection_);
    shmdt(sharedAddress_);
    sharedAddress_ = nullptr;
    sharedBytes_ = 0;
}

QImage X11ScreenGrabber::grabShared(const QRect& pixels) {
    // Widened before multiplying, so a large area does not overflow int.
    const std::size_t bytes = std::size_t(pixels.width()) * std::size_t(pixels.height()) * 4;
    if (!attachSharedMemory(bytes))
        return {};
    Reply<xcb_shm_get_image_reply_t> reply;
    // The server writes the pixels into the segment before it replies, so the memory may be read
    // only after this wait.
    reply.value = xcb_shm_get_image_reply(
        connection_,
        xcb_shm_get_image(connection_, root_, std::int16_t(pixels.x()), std::int16_t(pixels.y()),
                          std::uint16_t(pixels.width()), std::uint16_t(pixels.height()), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
        &reply.error);
    if (!reply) {
        // If the connection is gone this throws connectionLost; otherwise the server refused this
        // one request.
        checkConnection();
        throw failure(requestFailed, QStringLiteral("the screen could not be read"));
    }
    // The pixels are copied out, so the image stays valid when the next grab overwrites or
    // replaces the segment.
    return imageFromRows(static_cast<const std::uint8_t*>(sharedAddress_), pixels.width(), pixels.height(),
                         std::size_t(pixels.width()) * 4, leastSignificantFirst_);
}

QImage X11ScreenGrabber::grabPlain(const QRect& pixels) {
    Reply<xcb_get_image_reply_t> reply;
    reply.value =
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                                          std::int16_t(pixels.x()), std::int16_t(pixels.y()),
                                          std::uint16_t(pixels.width()), std::uint16_t(pixels.height()), ~0u),
                            &reply.error);
    if (!reply) {
        checkConnection();
        throw failure(requestFailed, QStringLiteral("the screen could not be read"));
    }
    const std::size_t stride = std::size_t(pixels.width()) * 4;
    // Checked before copying, because imageFromRows trusts the size. An area of 100x50 has a
    // stride of 400 and needs 20,000 bytes.
    if (std::size_t(xcb_get_image_data_length(reply.value)) < stride * std::size_t(pixels.height()))
        throw failure(requestFailed, QStringLiteral("the display server sent a short picture"));
    return imageFromRows(xcb_get_image_data(reply.value), pixels.width(), pixels.height(), stride,
                         leastSignificantFirst_);
}

} // namespace brovik::x11
