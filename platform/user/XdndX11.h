// Drags from other X clients (the XDND protocol, version 5) onto our windows: every top-level
// X window says it takes drops, a file list offered as text/uri-list arrives as CF_HDROP, data
// offered as audio/midi as "Standard MIDI File" (asked for in place of the file list), and
// the drag reaches the targets registered for our windows as a drag inside the process would.
// The X11 display's reader thread drives it: Read with the display locked, Deliver without.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Types.h"

union _XEvent;

namespace talvo::user {

class XdndTarget {
public:
    XdndTarget(void* display, unsigned long root);
    ~XdndTarget();
    XdndTarget(const XdndTarget&) = delete;
    XdndTarget& operator=(const XdndTarget&) = delete;

    // Marks one of our top-level X windows as a drop site (display locked).
    void Advertise(unsigned long xid);
    // Takes the event when it is the drag's (display locked); 'window' is ours it came to.
    bool Read(_XEvent& event, HWND window);
    // Works the steps read meanwhile: calls the targets and answers the source (display unlocked).
    void Deliver();
    // Steps wait for the source's data: the reader should come back soon even without events.
    bool Waiting() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::user
