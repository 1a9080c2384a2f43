// Drags from other X clients (the XDND protocol, version 5) onto our windows: every top-level
// X window says it takes drops, a file list offered as text/uri-list arrives as CF_HDROP, data
// offered as audio/midi as "Standard MIDI File" (asked for in place of the file list), and
// the drag reaches the targets registered for our windows as a drag inside the process would.
// Data sent in pieces (INCR) is gathered up to a limit; MIDI data that is larger, or whose
// pieces stop coming, is offered still, and asking for it fails with STG_E_MEDIUMFULL or
// STG_E_READFAULT.
// The X11 display's reader thread drives it: Read with the display locked, Deliver without.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Types.h"

union _XEvent;
struct IDataObject;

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

class ClipboardX11;
class X11Wake;

// Our drags onto other clients' windows (the XDND protocol as the source): while the pointer is
// over another client's window that takes drops, that window hears the drag; what the drag
// carries as a Standard MIDI File is offered as audio/midi and, written to the drag's file
// (DragFile.h), as text/uri-list; a file list as text/uri-list. The selection's window and
// its requests are the clipboard's. Called on the thread of the drag (display unlocked), which
// wakes the display's reader after its X work.
class XdndSource {
public:
    // ours: whether an X window is one of the program's (takes the display's own lock).
    XdndSource(void* display, unsigned long root, ClipboardX11& selections, const X11Wake& wake,
               std::function<bool(unsigned long)> ours);
    ~XdndSource();
    XdndSource(const XdndSource&) = delete;
    XdndSource& operator=(const XdndSource&) = delete;

    // The pointer is at pt (screen): false when it is over one of our windows or no window;
    // else true with what the other client's drop site said (NONE when it takes no drop).
    bool Over(IDataObject* data, POINT pt, DWORD keys, DWORD okEffects, DWORD* effect);
    // The drag left the other clients' windows, or ended without a drop there.
    void Leave();
    // Dropped where Over last answered: the effect the other client reports.
    DWORD Drop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::user
