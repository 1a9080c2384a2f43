// The X11 display's reader thread sleeps in poll() on the connection and on a pipe. Xlib takes
// in, with each reply, the events that came before it, whichever thread asked for the reply: those
// wait in Xlib's queue, where a poll() on the connection does not see them, and with no more input
// coming (a button's release in a drag, a test's ping) the reader never wakes for them. So all X
// work a thread other than the reader does holds the display through an X11Call, which wakes the
// reader when it ends.
#pragma once

typedef struct _XDisplay XDisplay;

namespace talvo::user {

class X11Wake {
public:
    X11Wake();
    ~X11Wake();
    X11Wake(const X11Wake&) = delete;
    X11Wake& operator=(const X11Wake&) = delete;

    // The end the reader polls; -1 when there is no pipe.
    int PollFd() const { return fds_[0]; }
    // From any thread: the reader's next poll() returns at once.
    void Poke() const;
    // The reader, after its poll(): the pokes so far are taken.
    void Clear() const;

private:
    int fds_[2] = {-1, -1};
};

// The display locked for X work off the reader thread; the reader is woken on release, for the
// events any reply brought in meanwhile.
class X11Call {
public:
    X11Call(XDisplay* dpy, const X11Wake& wake);
    ~X11Call();
    X11Call(const X11Call&) = delete;
    X11Call& operator=(const X11Call&) = delete;

private:
    XDisplay* dpy_;
    const X11Wake& wake_;
};

}  // namespace talvo::user
