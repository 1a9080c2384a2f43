// One drag-and-drop client message of the X protocol, as the test clients that play another
// program send it: the sender's window first, then the message's four words.
#pragma once

#include <X11/Xlib.h>

namespace talvotest {

inline void SendXdndMessage(Display* x, Window from, Window to, Atom type, long l1, long l2, long l3, long l4) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(from);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(x, to, False, NoEventMask, &e);
    XFlush(x);
}

}  // namespace talvotest
