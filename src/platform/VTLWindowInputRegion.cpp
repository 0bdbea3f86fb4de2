/*
 * Turns a Qt region into X rectangles in device pixels and makes them the input shape of a
 * top-level window, over a private connection kept for the rest of the run. A request counts as
 * done once it is sent: the X server's answer is not read.
 */
#include "platform/VTLWindowInputRegion.h"

#include <QGuiApplication>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cmath>
#include <vector>

namespace {

// A connection of our own to the same display: the window is named by its id, so it need not be
// Qt's connection. Opened once, on first use.
xcb_connection_t* vtlInputRegionConnection()
{
    static xcb_connection_t* connection = [] {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        // A failed xcb_connect still hands back an object, which has to be released. The null then
        // stays in the static, so no second try follows.
        if (c && xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return static_cast<xcb_connection_t*>(nullptr);
        }
        return c;
    }();
    return connection;
}

} // namespace

bool VTLWindowSetInputRegion(QWidget* window, const QRegion& region)
{
    if (!window || !window->isWindow() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    QWindow* handle = window->windowHandle();
    if (!handle)
        return false;
    xcb_connection_t* connection = vtlInputRegionConnection();
    if (!connection)
        return false;
    const double ratio = handle->devicePixelRatio();
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect& r : region) {
        // At ratio 1.5, a rectangle at 10,20 of 100x40 becomes 15,30 of 150x60.
        rectangles.push_back({int16_t(std::lround(r.x() * ratio)), int16_t(std::lround(r.y() * ratio)),
                              uint16_t(std::lround(r.width() * ratio)), uint16_t(std::lround(r.height() * ratio))});
    }
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         xcb_window_t(handle->winId()), 0, 0, uint32_t(rectangles.size()), rectangles.data());
    // Nothing else drives this connection, so without the flush the request could stay in its
    // buffer.
    xcb_flush(connection);
    return true;
}
