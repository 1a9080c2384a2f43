// The process's clipboard shared with the other clients of an X server through the CLIPBOARD
// selection: each clipboard format is the target of its name ("Standard MIDI File"; CF_RIFF for
// the predefined RIFF format), offered in TARGETS and rendered from the clipboard's block when
// asked; another client's contents are read by those targets. A block too big for one request
// goes, either way, in pieces (the INCR transfer). The same window owns the selection of a drag
// of ours to another client (XdndSelection) and hears that client's answers. The display's
// reader thread hands the selection events in; Own, Read and OfferDrag are called from any other
// thread, and wake the reader when their X work is done.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/Types.h"

typedef struct _XDisplay XDisplay;
union _XEvent;

namespace talvo::user {

class X11Wake;

class ClipboardX11 {
public:
    ClipboardX11(XDisplay* dpy, unsigned long root, const X11Wake& wake);
    ~ClipboardX11();
    ClipboardX11(const ClipboardX11&) = delete;
    ClipboardX11& operator=(const ClipboardX11&) = delete;

    // The reader thread, display locked: true when the event was the clipboard's.
    bool Handle(const _XEvent& e);
    // The program's clipboard has new contents: the selection becomes ours.
    void Own();
    // The other owner's contents under the format's target; false when it has none, answers
    // nothing in time or the selection is ours.
    bool Read(UINT format, std::vector<BYTE>* out);
    // The formats the other owner offers.
    bool Formats(std::vector<UINT>* out);

    // What a drag of ours offers, by target name: the drag's selection becomes ours.
    void OfferDrag(std::vector<std::pair<std::string, std::vector<BYTE>>> offers);
    // The window a drag's messages name as their source.
    unsigned long Window() const { return window_; }
    // Called on the reader thread (display locked) with each client message sent to the window.
    // Set before the reader starts.
    void SetMessageHook(std::function<void(const _XEvent&)> hook) { hook_ = std::move(hook); }

private:
    // A block handed to a requestor in pieces, each when it took the one before.
    struct Outgoing {
        unsigned long requestor = 0, property = 0, target = 0;
        std::vector<BYTE> bytes;
        size_t sent = 0;
    };
    bool Convert(unsigned long target, std::vector<BYTE>* out, int* itemFormat);
    void Answer(const _XEvent& e);
    // The reader thread: a requestor took a piece (or the INCR notice) of ours.
    bool SendNextPiece(const _XEvent& e);
    // The reader thread, request lock held: the owner's next piece arrived on our window.
    void TakePiece();
    // The most one request carries.
    size_t PieceSize() const;

    XDisplay* dpy_;
    const X11Wake& wake_;
    unsigned long window_ = 0;
    unsigned long clipboard_ = 0, targets_ = 0, property_ = 0, incr_ = 0, atom_ = 0, drag_ = 0;
    std::vector<std::pair<unsigned long, std::vector<BYTE>>> dragOffers_;  // lock_
    std::function<void(const _XEvent&)> hook_;
    bool owned_ = false;
    std::mutex lock_;
    std::condition_variable arrived_;
    unsigned long wanted_ = 0;  // the target asked for, 0 when no request waits
    bool done_ = false, ok_ = false;
    int gotFormat_ = 0;
    // The transfer was refused for its size or for want of memory to hold it.
    bool tooLarge_ = false;
    std::vector<BYTE> got_;
    bool incoming_ = false;      // an INCR transfer to us is under way
    unsigned long pieces_ = 0;   // pieces taken in so far (a wait goes on while they come)
    std::vector<Outgoing> outgoing_;  // reader thread only
};

// The X target of a clipboard format, and back (0 for a name that is no format).
std::string ClipboardTargetName(UINT format);
UINT ClipboardFormatOfTarget(const std::string& name);

}  // namespace talvo::user
