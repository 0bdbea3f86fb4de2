#include "platform/VTLScreenCompositing.h"

#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

bool VTLScreenHasCompositor()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    // Asked anew each time (a compositor may start or stop while the program runs); the answer
    // takes one round trip on a connection of its own.
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return false;
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    bool owned = false;
    if (xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr)) {
        if (atom->atom != XCB_ATOM_NONE) {
            if (xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr)) {
                owned = owner->owner != XCB_WINDOW_NONE;
                free(owner);
            }
        }
        free(atom);
    }
    xcb_disconnect(connection);
    return owned;
}
