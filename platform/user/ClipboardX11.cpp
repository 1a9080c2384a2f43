/*
 * Carries clipboard blocks between this process and other X clients by way of selections, property
 * writes and events. Outward, a SelectionRequest reaches Handle, Answer writes the block or an
 * INCR notice into the requestor's property, and SendNextPiece feeds a large block on as each
 * piece is deleted. Inward, Convert posts a request and sleeps on arrived_ while Handle and
 * TakePiece, on the reader thread, fill got_ and set done_. lock_ guards that request state and
 * the drag offers. Where both are needed, X work is entered first and lock_ taken second.
 */
#include "platform/user/ClipboardX11.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <cstring>

// Xlib's own typedef is renamed while its headers are read, so it declares the same XDisplay as
// the class header and leaves the name Display free.
#define Display XDisplay
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Display

#include "platform/user/Clipboard.h"
#include "platform/user/ClipboardInternal.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/X11Wake.h"
#include "platform/win/Errors.h"
#include "platform/win/Thread.h"

namespace talvo::user {
namespace {

// An owner that never answers does not hold the program up for longer than this.
constexpr auto kAnswerWait = std::chrono::seconds(2);
// Nor does one that sends its pieces slowly: the whole transfer has this long.
constexpr auto kTransferDeadline = std::chrono::seconds(8);
// How often a wait looks whether Escape was pressed.
constexpr auto kEscapeLook = std::chrono::milliseconds(50);
// Needs its own case in both name functions: a predefined format has no registered name to look
// up.
constexpr UINT kRiff = 11;
constexpr long kMaxWords = 0x10000000;  // 1 GB of 32-bit units: a property is never bigger
// What another client may hand over in pieces before it is refused.
constexpr size_t kMaxIncoming = 512u << 20;
// Each outgoing transfer holds a full copy of its block, so this also bounds the memory that
// unfinished ones can keep.
constexpr size_t kMaxTransfers = 8;

// What needs painting in the calling thread's top-level windows (and their children), now.
void PaintThreadWindows() {
    // UpdateWindow runs window procedures directly, so this must not be called with lock_ held;
    // Convert drops it first.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM) -> BOOL {
            UpdateWindow(hwnd);
            return TRUE;
        },
        0);
}

}  // namespace

// An empty result means the format has no target and is not shared. That covers predefined formats
// other than RIFF, such as CF_TEXT, for which the name lookup returns 0, and names with a
// character from 0x80 up.
std::string ClipboardTargetName(UINT format) {
    if (format == kRiff) return "CF_RIFF";
    WCHAR name[256] = {};
    const int n = GetClipboardFormatNameW(format, name, 256);
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (name[i] >= 0x80) return std::string();  // names of our formats are ASCII
        out += static_cast<char>(name[i]);
    }
    return out;
}

// The length limit matches the 256-unit buffer of ClipboardTargetName, which leaves room for 255
// characters and the terminator.
UINT ClipboardFormatOfTarget(const std::string& name) {
    if (name == "CF_RIFF") return kRiff;
    if (name.empty() || name.size() > 255) return 0;
    const std::u16string wide(name.begin(), name.end());
    // Only a format this process registered is one: a stranger's target is not made a format.
    return FindRegisteredName(wide.c_str());
}

// One unmapped InputOnly window plays every part: selection owner, requestor and receiver of
// client messages. X demands depth 0 and border 0 for that class. Passing False to XInternAtom
// creates an atom that does not exist yet, so none of these comes back None for being new.
ClipboardX11::ClipboardX11(XDisplay* dpy, unsigned long root, const X11Wake& wake) : dpy_(dpy), wake_(wake) {
    XSetWindowAttributes attrs = {};
    window_ = XCreateWindow(dpy_, root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attrs);
    clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
    targets_ = XInternAtom(dpy_, "TARGETS", False);
    property_ = XInternAtom(dpy_, "_TALVO_CLIPBOARD", False);
    incr_ = XInternAtom(dpy_, "INCR", False);
    drag_ = XInternAtom(dpy_, "XdndSelection", False);
    atom_ = XA_ATOM;
    // Pieces of an incremental transfer arrive as property changes.
    XSelectInput(dpy_, window_, PropertyChangeMask);
}

ClipboardX11::~ClipboardX11() {
    if (window_) XDestroyWindow(dpy_, window_);
}

// Setting the owner brings no reply of its own, so the server is asked afterwards whether this
// window really got the selection.
void ClipboardX11::Own() {
    X11Call call(dpy_, wake_);
    XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
    owned_ = XGetSelectionOwner(dpy_, clipboard_) == window_;
    XFlush(dpy_);
}

void ClipboardX11::OfferDrag(std::vector<std::pair<std::string, std::vector<BYTE>>> offers) {
    X11Call call(dpy_, wake_);
    std::vector<std::pair<unsigned long, std::vector<BYTE>>> byAtom;
    for (auto& [name, bytes] : offers) byAtom.emplace_back(XInternAtom(dpy_, name.c_str(), False), std::move(bytes));
    {
        // The offers are in place before the selection is taken, so the first request already
        // finds them. The previous offers move into byAtom and are freed after lock_ is released.
        std::lock_guard<std::mutex> guard(lock_);
        dragOffers_.swap(byAtom);
    }
    XSetSelectionOwner(dpy_, drag_, window_, CurrentTime);
    XFlush(dpy_);
}

// The reply starts as a refusal (property None) and becomes a success only where data or an INCR
// notice was written. A format not held, an unknown target or a failed allocation therefore still
// gets an answer, and the requestor is not left waiting.
void ClipboardX11::Answer(const XEvent& e) {
    const XSelectionRequestEvent& r = e.xselectionrequest;
    XEvent reply = {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy_;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    // Old clients may send no property; the ICCCM convention is then to use the target atom as the
    // property name.
    const Atom property = r.property != None ? r.property : r.target;
    if (r.selection == clipboard_ && r.target == targets_) {
        std::vector<Atom> atoms{static_cast<Atom>(targets_)};
        for (UINT format : ClipboardHeldFormats()) {
            const std::string name = ClipboardTargetName(format);
            if (!name.empty()) atoms.push_back(XInternAtom(dpy_, name.c_str(), False));
        }
        // Format 32 data is handed to Xlib as an array of longs, which is what a vector of Atom
        // is, whatever the width on the wire.
        XChangeProperty(dpy_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        reply.xselection.property = property;
    } else if (r.selection == drag_ && r.target == targets_) {
        std::vector<Atom> atoms{static_cast<Atom>(targets_)};
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (const auto& offer : dragOffers_) atoms.push_back(static_cast<Atom>(offer.first));
        }
        XChangeProperty(dpy_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        reply.xselection.property = property;
    } else if (r.selection == clipboard_ || r.selection == drag_) {
        std::vector<BYTE> bytes;
        bool have = false;
        if (r.selection == drag_) {
            std::lock_guard<std::mutex> guard(lock_);
            for (const auto& offer : dragOffers_)
                if (offer.first == r.target) {
                    try {
                        bytes = offer.second;
                        have = true;
                    } catch (const std::bad_alloc&) {
                    }
                }
        } else {
            char* name = XGetAtomName(dpy_, r.target);
            const UINT format = name ? ClipboardFormatOfTarget(name) : 0;
            if (name) XFree(name);
            have = format && ClipboardSnapshot(format, &bytes);
        }
        if (have) {
            // An empty block held in the format also goes this way: it is a successful answer with
            // a zero-length property.
            if (bytes.size() <= PieceSize()) {
                XChangeProperty(dpy_, r.requestor, property, r.target, 8, PropModeReplace, bytes.data(),
                                static_cast<int>(bytes.size()));
                reply.xselection.property = property;
            } else {
                // Too big for one request: the requestor takes it piece by piece, each when it
                // deletes the property.
                try {
                    Outgoing out;
                    out.requestor = r.requestor;
                    out.property = property;
                    out.target = r.target;
                    out.bytes.swap(bytes);
                    // A requestor that went away mid-transfer never takes its pieces: the oldest
                    // such transfer is dropped rather than kept for good.
                    if (outgoing_.size() >= kMaxTransfers) outgoing_.erase(outgoing_.begin());
                    outgoing_.push_back(std::move(out));
                    // Deletions on the requestor's window must be selected before the notice is
                    // written, or the first one could be missed and the transfer would never
                    // start.
                    XSelectInput(dpy_, r.requestor, PropertyChangeMask);
                    const long size = static_cast<long>(std::min<size_t>(outgoing_.back().bytes.size(), 0x7FFFFFFF));
                    XChangeProperty(dpy_, r.requestor, property, incr_, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&size), 1);
                    reply.xselection.property = property;
                } catch (const std::bad_alloc&) {
                }
            }
        }
    }
    // With an empty event mask the event goes to the client that created the requestor window. It
    // must follow the property write, since the requestor reads the property on receiving it.
    XSendEvent(dpy_, r.requestor, False, NoEventMask, &reply);
    XFlush(dpy_);
}

// XMaxRequestSize counts 4-byte units, and 64 bytes are left for the request's header. With 65535
// units that is 262140 - 64 = 262076 bytes, just under the cap of 262144.
size_t ClipboardX11::PieceSize() const {
    return std::min<size_t>(static_cast<size_t>(XMaxRequestSize(dpy_)) * 4 - 64, 1u << 18);
}

// Each deletion by the requestor asks for the next piece, the first being the deletion of the INCR
// notice. With pieces of 262076, a block of 600000 bytes goes as 262076, 262076, 75848 and then 0
// bytes.
bool ClipboardX11::SendNextPiece(const XEvent& e) {
    for (auto it = outgoing_.begin(); it != outgoing_.end(); ++it) {
        if (it->requestor != e.xproperty.window || it->property != e.xproperty.atom) continue;
        const size_t n = std::min(PieceSize(), it->bytes.size() - it->sent);
        XChangeProperty(dpy_, it->requestor, it->property, it->target, 8, PropModeReplace,
                        n ? it->bytes.data() + it->sent : nullptr, static_cast<int>(n));
        it->sent += n;
        // The empty piece after the last ends the transfer.
        if (n == 0) {
            XSelectInput(dpy_, it->requestor, NoEventMask);
            // The iterator is dead after this, which is why the loop is left at once.
            outgoing_.erase(it);
        }
        XFlush(dpy_);
        return true;
    }
    return false;
}

void ClipboardX11::TakePiece() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Passing True deletes the property once it is read to its end, and that deletion is the
    // owner's signal to send the next piece.
    const bool read = XGetWindowProperty(dpy_, window_, property_, 0, kMaxWords, True, AnyPropertyType, &type, &format,
                                         &count, &after, &data) == Success;
    // In memory a 32-bit item takes a whole long: where long is 8 bytes, three items occupy 24
    // bytes, not 12.
    const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    bool finished = !read || type == None;
    bool ok = false;
    if (read && count == 0) {
        finished = ok = true;
    } else if (read && data && got_.size() + count * unit <= kMaxIncoming) {
        try {
            got_.insert(got_.end(), data, data + count * unit);
            gotFormat_ = format;
        } catch (const std::bad_alloc&) {
            finished = tooLarge_ = true;
        }
    } else {
        finished = true;
        if (read && data) tooLarge_ = true;
    }
    if (data) XFree(data);
    // Counted for every piece, also the last, because Convert compares this number to tell that
    // the owner is still alive.
    ++pieces_;
    if (finished) {
        incoming_ = false;
        ok_ = ok;
        done_ = true;
    }
    arrived_.notify_all();
}

bool ClipboardX11::Handle(const XEvent& e) {
    if (e.type == ClientMessage && e.xclient.window == window_) {
        if (hook_) hook_(e);
        return true;
    }
    if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete && !outgoing_.empty() && SendNextPiece(e))
        return true;
    if (e.type == PropertyNotify && e.xproperty.window == window_) {
        // Only new values matter: our own deletions come back here as PropertyDelete. An owner's
        // plain write or INCR notice also raises a new value, but incoming_ is still false then
        // and the SelectionNotify branch reads it.
        if (e.xproperty.atom == property_ && e.xproperty.state == PropertyNewValue) {
            std::lock_guard<std::mutex> guard(lock_);
            if (incoming_) TakePiece();
        }
        return true;
    }
    if (e.type == SelectionRequest && e.xselectionrequest.owner == window_) {
        Answer(e);
        return true;
    }
    if (e.type == SelectionClear && e.xselectionclear.window == window_) {
        // Losing the drag selection needs no action; only losing the clipboard frees what this
        // process holds.
        if (e.xselectionclear.selection == clipboard_) {
            owned_ = false;
            ClipboardTakenByOtherClient();
        }
        return true;
    }
    if (e.type != SelectionNotify || e.xselection.requestor != window_) return false;
    std::lock_guard<std::mutex> guard(lock_);
    if (!wanted_ || e.xselection.target != wanted_) return true;  // an answer nobody waits for
    ok_ = false;
    got_.clear();
    // Property None is the owner's refusal; it falls through to done_ with ok_ false, so the
    // waiter wakes at once.
    if (e.xselection.property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool read = XGetWindowProperty(dpy_, window_, e.xselection.property, 0, kMaxWords, True,
                                             AnyPropertyType, &type, &format, &count, &after, &data) == Success;
        if (read && type == incr_) {
            // The owner sends it in pieces now that the notice is deleted; the wait goes on.
            if (data) XFree(data);
            incoming_ = true;
            ++pieces_;
            arrived_.notify_all();
            return true;
        }
        // A property with bytes left over is not taken in part; the request then ends as failed.
        if (read && type != None && after == 0) {
            // 32-bit items come as longs.
            const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
            try {
                got_.assign(data, data + count * unit);
                gotFormat_ = format;
                ok_ = true;
            } catch (const std::bad_alloc&) {
                ok_ = false;
                tooLarge_ = true;
            }
        }
        if (data) XFree(data);
    }
    done_ = true;
    arrived_.notify_all();
    return true;
}

// Posts the request, then waits for the reader thread to finish it. A nonzero wanted_ marks the
// request as running, so a second caller is turned away, not queued. It also fails without asking
// when nobody owns the clipboard or this window does.
bool ClipboardX11::Convert(unsigned long target, std::vector<BYTE>* out, int* itemFormat) {
    std::unique_lock<std::mutex> guard(lock_);
    if (wanted_) return false;  // one request at a time
    wanted_ = target;
    done_ = ok_ = tooLarge_ = false;
    // Handle takes lock_ with the display already locked, so holding lock_ across the X calls
    // below could deadlock. The flags were reset before this, so an answer that comes before the
    // lock is retaken is not lost.
    guard.unlock();
    bool ours = false, someone = false;
    {
        X11Call call(dpy_, wake_);
        ours = XGetSelectionOwner(dpy_, clipboard_) == window_;
        someone = XGetSelectionOwner(dpy_, clipboard_) != None;
        if (!ours && someone) XConvertSelection(dpy_, clipboard_, target, property_, window_, CurrentTime);
        XFlush(dpy_);
    }
    guard.lock();
    // Each piece of a transfer in pieces gives the owner the time for the next.
    bool answered = !ours && someone;
    const auto deadline = std::chrono::steady_clock::now() + kTransferDeadline;
    // Escape pressed while it waits gives the paste up; one pressed before does not count. The
    // caller's windows paint meanwhile, so a long paste does not leave them blank or stale.
    auto escaped = [&] {
        guard.unlock();
        // The high bit says the key is down now, the low bit that it was pressed since the last
        // call.
        const bool pressed = (GetAsyncKeyState(VK_ESCAPE) & 0x8001) != 0;
        if (!pressed) PaintThreadWindows();
        guard.lock();
        return pressed;
    };
    // The result is ignored: this call uses up the low bit left by an earlier press.
    if (answered) escaped();
    while (answered && !done_) {
        // Each pass allows two seconds for a change in pieces_, cut short by the overall deadline,
        // and sleeps in 50 ms slices to look at Escape. Pieces 1.5 seconds apart keep the wait
        // going, but a transfer unfinished after 8 seconds fails.
        const unsigned long seen = pieces_;
        const auto until = std::min(std::chrono::steady_clock::now() + kAnswerWait, deadline);
        answered = false;
        while (!answered && std::chrono::steady_clock::now() < until && !escaped())
            answered = arrived_.wait_until(guard, std::min(until, std::chrono::steady_clock::now() + kEscapeLook),
                                           [&] { return done_ || pieces_ != seen; });
        if (!done_ && std::chrono::steady_clock::now() >= deadline) answered = false;
    }
    // From here a late piece is ignored by Handle, and clearing wanted_ below does the same for a
    // late answer.
    incoming_ = false;
    const bool ok = answered && ok_;
    if (ok) {
        out->swap(got_);
        if (itemFormat) *itemFormat = gotFormat_;
    }
    got_.clear();
    wanted_ = 0;
    // As the platform answers a block it has no memory for.
    if (!ok && tooLarge_) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return ok;
}

// Only byte data counts as a block, so an answer in 16- or 32-bit items gives false, though out
// has by then been overwritten.
bool ClipboardX11::Read(UINT format, std::vector<BYTE>* out) {
    const std::string name = ClipboardTargetName(format);
    if (name.empty() || !out) return false;
    Atom target = None;
    {
        X11Call call(dpy_, wake_);
        target = XInternAtom(dpy_, name.c_str(), False);
    }
    int itemFormat = 0;
    return Convert(target, out, &itemFormat) && itemFormat == 8;
}

// Targets whose names are not registered formats here are left out, so true may come with an empty
// list. On false, out is unchanged.
bool ClipboardX11::Formats(std::vector<UINT>* out) {
    std::vector<BYTE> bytes;
    int itemFormat = 0;
    if (!out || !Convert(targets_, &bytes, &itemFormat) || itemFormat != 32) return false;
    out->clear();
    for (size_t i = 0; i + sizeof(long) <= bytes.size(); i += sizeof(long)) {
        long atom = 0;
        // Copied out because the byte buffer does not hold long objects; 24 bytes with 8-byte
        // longs give three atoms.
        std::memcpy(&atom, &bytes[i], sizeof atom);
        char* name = nullptr;
        {
            X11Call call(dpy_, wake_);
            name = XGetAtomName(dpy_, static_cast<Atom>(atom));
        }
        if (!name) continue;
        if (const UINT format = ClipboardFormatOfTarget(name)) out->push_back(format);
        XFree(name);
    }
    return true;
}

}  // namespace talvo::user
