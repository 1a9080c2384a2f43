/*
 * Wakes a thread sleeping in poll() by writing to a non-blocking pipe, and ties that wake to the
 * release of an Xlib display lock.
 */
#include "platform/user/X11Wake.h"

#include <fcntl.h>
#include <unistd.h>

#define Display XDisplay
#include <X11/Xlib.h>
#undef Display

namespace talvo::user {

X11Wake::X11Wake() {
    if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
}

X11Wake::~X11Wake() {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
}

void X11Wake::Poke() const {
    if (fds_[1] < 0) return;
    const char c = 1;
    ssize_t n = write(fds_[1], &c, 1);
    (void)n;  // a full pipe already wakes the reader
}

void X11Wake::Clear() const {
    if (fds_[0] < 0) return;
    char buf[64];
    while (read(fds_[0], buf, sizeof buf) > 0) {
    }
}

X11Call::X11Call(XDisplay* dpy, const X11Wake& wake) : dpy_(dpy), wake_(wake) { XLockDisplay(dpy_); }

X11Call::~X11Call() {
    // Unlocking first lets the woken reader take the display without waiting on this call.
    XUnlockDisplay(dpy_);
    wake_.Poke();
}

}  // namespace talvo::user
