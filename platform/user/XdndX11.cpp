#include "platform/user/XdndX11.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>

#define Display XDisplay
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Display

#include "platform/com/ComObject.h"
#include "platform/com/DataObject.h"
#include "platform/user/Clipboard.h"
#include "platform/user/ClipboardX11.h"
#include "platform/user/DragDropInternal.h"
#include "platform/user/DragFile.h"
#include "platform/user/OleDragDrop.h"
#include "platform/user/UriList.h"
#include "platform/user/X11Wake.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Debug.h"
#include "platform/win/Text.h"

namespace talvo::user {
namespace {

constexpr long kVersion = 5;
// A source that never hands over its data does not hold the drag up for longer than this.
constexpr auto kDataWait = std::chrono::seconds(2);
// The most another client's drag may hand over, in one piece or many: a larger offer is refused.
constexpr size_t kMaxDropData = 64u << 20;

CLIPFORMAT MidiFileFormat() { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"Standard MIDI File")); }

// What another client offers, once it has come: the file list of its text/uri-list, or the
// Standard MIDI File it gives as audio/midi. MIDI data that was refused on the way (too large,
// or cut short) is still offered, and asking for it gives the reason.
class XdndData final : public ComObject<IDataObject, IID_IDataObject> {
public:
    XdndData(std::vector<std::u16string> paths, std::string midi, HRESULT midiRefused)
        : paths_(std::move(paths)), midi_(std::move(midi)), midiRefused_(midiRefused) {}

    STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium) return E_INVALIDARG;
        const HRESULT hr = QueryGetData(format);
        if (hr != S_OK) return hr;
        if (format->cfFormat != CF_HDROP && FAILED(midiRefused_)) return midiRefused_;
        medium->tymed = TYMED_HGLOBAL;
        medium->pUnkForRelease = nullptr;
        if (format->cfFormat == CF_HDROP) {
            medium->hGlobal = CreateDropFiles(paths_);
        } else if ((medium->hGlobal = GlobalAlloc(GMEM_MOVEABLE, midi_.size()))) {
            if (void* at = GlobalLock(medium->hGlobal)) {
                std::memcpy(at, midi_.data(), midi_.size());
                GlobalUnlock(medium->hGlobal);
            }
        }
        return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    STDMETHODIMP QueryGetData(FORMATETC* format) override {
        if (!format) return E_INVALIDARG;
        const bool files = format->cfFormat == CF_HDROP && !paths_.empty();
        const bool midi = format->cfFormat == MidiFileFormat() && (!midi_.empty() || FAILED(midiRefused_));
        if (!files && !midi) return DV_E_FORMATETC;
        if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
        return S_OK;
    }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
        if (!in || !out) return E_INVALIDARG;
        *out = *in;
        out->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override {
        if (!formats) return E_POINTER;
        *formats = nullptr;
        if (direction != DATADIR_GET) return E_NOTIMPL;
        FORMATETC offered[2];
        UINT n = 0;
        if (!paths_.empty()) offered[n++] = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        if (!midi_.empty() || FAILED(midiRefused_)) offered[n++] = {MidiFileFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        return SHCreateStdEnumFmtEtc(n, offered, formats);
    }
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    std::vector<std::u16string> paths_;
    std::string midi_;
    HRESULT midiRefused_;
};

// One XDND message from our window 'from' to another client's window (display unlocked).
void SendXdndMessage(XDisplay* dpy, XID to, Atom type, XID from, long l1, long l2, long l3, long l4) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.display = dpy;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(from);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XLockDisplay(dpy);
    XSendEvent(dpy, to, False, NoEventMask, &e);
    XFlush(dpy);
    XUnlockDisplay(dpy);
}

struct Step {
    enum Kind { Enter, Position, Leave, Drop } kind;
    XID source = 0;
    POINT pt = {};
    DWORD keys = 0;
};

}  // namespace

struct XdndTarget::Impl {
    XDisplay* dpy;
    XID root;
    Atom aware, enter, position, status, leave, drop, finished, selection, typeList, uriList, midiType, property, incr;
    Atom copy, move, link;
    std::string host;

    // The drag under way (reader thread only).
    XID source = 0;  // 0: none
    XID window = 0;  // our X window it is over
    long version = 0;
    bool offersFiles = false;
    bool offersMidi = false;  // audio/midi, asked for before a file list
    bool asked = false;       // the data was asked for
    bool arrived = false;
    std::chrono::steady_clock::time_point askedAt;
    std::vector<std::u16string> paths;
    std::string midi;
    // The type asked for; the data sent in pieces (INCR) so far; why the MIDI data was refused
    // (S_OK while it is not).
    Atom askedType = None;
    bool incoming = false;
    std::string pieces;
    HRESULT refused = S_OK;
    POINT lastPoint = {};
    std::deque<Step> steps;
    XdndData* data = nullptr;
    std::unique_ptr<DropTracker> tracker;

    Impl(XDisplay* d, XID r) : dpy(d), root(r) {
        aware = XInternAtom(dpy, "XdndAware", False);
        enter = XInternAtom(dpy, "XdndEnter", False);
        position = XInternAtom(dpy, "XdndPosition", False);
        status = XInternAtom(dpy, "XdndStatus", False);
        leave = XInternAtom(dpy, "XdndLeave", False);
        drop = XInternAtom(dpy, "XdndDrop", False);
        finished = XInternAtom(dpy, "XdndFinished", False);
        selection = XInternAtom(dpy, "XdndSelection", False);
        typeList = XInternAtom(dpy, "XdndTypeList", False);
        uriList = XInternAtom(dpy, "text/uri-list", False);
        midiType = XInternAtom(dpy, "audio/midi", False);
        property = XInternAtom(dpy, "TALVO_XDND_DATA", False);
        incr = XInternAtom(dpy, "INCR", False);
        copy = XInternAtom(dpy, "XdndActionCopy", False);
        move = XInternAtom(dpy, "XdndActionMove", False);
        link = XInternAtom(dpy, "XdndActionLink", False);
        char name[256] = {};
        if (gethostname(name, sizeof name - 1) == 0) host = name;
    }

    void forget() {
        if (tracker) tracker->release();
        tracker.reset();
        if (data) data->Release();
        data = nullptr;
        source = window = 0;
        offersFiles = offersMidi = asked = arrived = incoming = false;
        paths.clear();
        midi.clear();
        pieces.clear();
        pieces.shrink_to_fit();
        askedType = None;
        refused = S_OK;
    }

    // The whole data of the type asked for has come (display locked).
    void take(Atom type, std::string_view got) {
        if (type == midiType) midi.assign(got);
        else if (type == uriList) paths = UriListFilePaths(got, host);
    }

    // The data sent in pieces ends: taken when whole (S_OK); else MIDI data is refused with the
    // reason, and a file list is none.
    void finish(HRESULT why) {
        if (SUCCEEDED(why)) take(askedType, pieces);
        else if (askedType == midiType) refused = why;
        incoming = false;
        arrived = true;
        pieces.clear();
        pieces.shrink_to_fit();
    }

    // The next piece of data sent in pieces is on our window (display locked): the empty piece
    // ends it.
    void takePiece() {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        const bool read = XGetWindowProperty(dpy, window, property, 0, long(kMaxDropData / 4 + 1), True, AnyPropertyType,
                                             &type, &format, &count, &after, &value) == Success;
        if (read && type == None) return;  // no piece there (news of one already taken)
        askedAt = std::chrono::steady_clock::now();  // each piece gives the source the time for the next
        if (!read) {
            finish(STG_E_READFAULT);
        } else if (count == 0) {
            finish(S_OK);  // the empty piece: the transfer is whole
        } else if (format != 8) {
            finish(STG_E_READFAULT);
        } else if (after != 0 || pieces.size() + count > kMaxDropData) {
            finish(STG_E_MEDIUMFULL);
        } else {
            try {
                pieces.append(reinterpret_cast<const char*>(value), count);
            } catch (const std::bad_alloc&) {
                finish(STG_E_MEDIUMFULL);
            }
        }
        if (value) XFree(value);
    }

    // Display locked.
    std::vector<Atom> offeredTypes(const XClientMessageEvent& e) {
        std::vector<Atom> types;
        if (e.data.l[1] & 1) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* value = nullptr;
            if (XGetWindowProperty(dpy, static_cast<XID>(e.data.l[0]), typeList, 0, 1024, False, XA_ATOM, &type,
                                   &format, &count, &after, &value) == Success &&
                value && format == 32)
                for (unsigned long i = 0; i < count; ++i) types.push_back(reinterpret_cast<Atom*>(value)[i]);
            if (value) XFree(value);
        } else {
            for (int i = 2; i < 5; ++i)
                if (e.data.l[i]) types.push_back(static_cast<Atom>(e.data.l[i]));
        }
        return types;
    }

    DWORD pointerKeys() {
        XID r = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(dpy, root, &r, &child, &rx, &ry, &wx, &wy, &mask)) return 0;
        DWORD keys = 0;
        if (mask & Button1Mask) keys |= MK_LBUTTON;
        if (mask & Button3Mask) keys |= MK_RBUTTON;
        if (mask & Button2Mask) keys |= MK_MBUTTON;
        if (mask & ShiftMask) keys |= MK_SHIFT;
        if (mask & ControlMask) keys |= MK_CONTROL;
        if (mask & Mod1Mask) keys |= MK_ALT;
        return keys;
    }

    void send(XID to, Atom type, long l1, long l2, long l3, long l4) {
        SendXdndMessage(dpy, to, type, window, l1, l2, l3, l4);
    }

    Atom actionOf(DWORD effect) const {
        if (effect & DROPEFFECT_COPY) return copy;
        if (effect & DROPEFFECT_MOVE) return move;
        if (effect & DROPEFFECT_LINK) return link;
        return None;
    }

    // Display unlocked, on the reader thread.
    void work(const Step& s) {
        if (s.kind == Step::Enter) return;
        if (!data) data = new (std::nothrow) XdndData(paths, midi, refused);
        if (!data) return;
        if (!tracker) tracker = std::make_unique<DropTracker>(data, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
        switch (s.kind) {
        case Step::Position: {
            tracker->move(s.pt, s.keys);
            const DWORD effect = tracker->effect();
            // No rectangle: every move of the pointer is to be told.
            send(s.source, status, (effect ? 1 : 0) | 2, 0, 0, static_cast<long>(actionOf(effect)));
            break;
        }
        case Step::Drop: {
            const DWORD effect = tracker->drop(s.pt, s.keys);
            send(s.source, finished, version >= 5 ? (effect ? 1 : 0) : 0, version >= 5 ? static_cast<long>(actionOf(effect)) : 0,
                 0, 0);
            forget();
            break;
        }
        case Step::Leave:
            tracker->leave();
            forget();
            break;
        case Step::Enter: break;
        }
    }
};

XdndTarget::XdndTarget(void* display, unsigned long root)
    : impl_(std::make_unique<Impl>(static_cast<XDisplay*>(display), root)) {}

XdndTarget::~XdndTarget() { impl_->forget(); }

void XdndTarget::Advertise(unsigned long xid) {
    const Atom version = kVersion;
    XChangeProperty(impl_->dpy, xid, impl_->aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
}

bool XdndTarget::Read(XEvent& e, HWND) {
    Impl& d = *impl_;
    if (e.type == PropertyNotify) {
        if (e.xproperty.window != d.window || e.xproperty.atom != d.property) return false;
        if (e.xproperty.state == PropertyNewValue && d.source && d.incoming) d.takePiece();
        return true;
    }
    if (e.type == SelectionNotify) {
        if (e.xselection.selection != d.selection) return false;
        if (d.source && d.asked && !d.arrived && !d.incoming) {
            if (e.xselection.property == None) {
                d.arrived = true;  // the source has no such data
                return true;
            }
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* value = nullptr;
            const bool read = XGetWindowProperty(d.dpy, e.xselection.requestor, e.xselection.property, 0,
                                                 long(kMaxDropData / 4 + 1), True, AnyPropertyType, &type, &format,
                                                 &count, &after, &value) == Success;
            if (read && type == d.incr) {
                // Sent in pieces, now that the notice is deleted: each arrives as a new value of
                // the property.
                d.incoming = true;
                d.askedAt = std::chrono::steady_clock::now();
            } else if (read && value && format == 8 && after == 0) {
                d.take(e.xselection.target, std::string_view(reinterpret_cast<const char*>(value), count));
                d.arrived = true;
            } else {
                d.finish(read && after != 0 ? STG_E_MEDIUMFULL : STG_E_READFAULT);
            }
            if (value) XFree(value);
        }
        return true;
    }
    if (e.type != ClientMessage) return false;
    const XClientMessageEvent& c = e.xclient;
    const XID from = static_cast<XID>(c.data.l[0]);
    if (c.message_type == d.enter) {
        d.forget();
        d.steps.clear();
        d.source = from;
        d.window = c.window;
        d.version = (c.data.l[1] >> 24) & 0xFF;
        for (Atom t : d.offeredTypes(c)) {
            if (t == d.uriList) d.offersFiles = true;
            if (t == d.midiType) d.offersMidi = true;
        }
        d.arrived = !d.offersFiles && !d.offersMidi;  // nothing to wait for
        d.steps.push_back(Step{Step::Enter, from});
        return true;
    }
    if (c.message_type != d.position && c.message_type != d.leave && c.message_type != d.drop) return false;
    if (from != d.source) return true;  // news of a drag that is not (or no longer) the one here
    if (c.message_type == d.position) {
        if ((d.offersFiles || d.offersMidi) && !d.asked) {
            d.askedType = d.offersMidi ? d.midiType : d.uriList;
            XConvertSelection(d.dpy, d.selection, d.askedType, d.property, d.window, static_cast<Time>(c.data.l[3]));
            d.asked = true;
            d.askedAt = std::chrono::steady_clock::now();
        }
        const POINT pt = {static_cast<LONG>((c.data.l[2] >> 16) & 0xFFFF), static_cast<LONG>(c.data.l[2] & 0xFFFF)};
        d.lastPoint = pt;
        // Only the newest position of a run counts.
        if (!d.steps.empty() && d.steps.back().kind == Step::Position) d.steps.pop_back();
        d.steps.push_back(Step{Step::Position, from, pt, d.pointerKeys()});
    } else if (c.message_type == d.drop) {
        d.steps.push_back(Step{Step::Drop, from, d.lastPoint, d.pointerKeys()});
    } else {
        d.steps.push_back(Step{Step::Leave, from});
    }
    return true;
}

bool XdndTarget::Waiting() const { return !impl_->steps.empty() && impl_->asked && !impl_->arrived; }

void XdndTarget::Deliver() {
    Impl& d = *impl_;
    while (!d.steps.empty()) {
        // The targets see the drag only once its data is here (or will not come: data whose
        // pieces stop coming is cut short).
        if (d.asked && !d.arrived) {
            if (std::chrono::steady_clock::now() - d.askedAt < kDataWait) return;
            if (d.incoming) d.finish(STG_E_READFAULT);
            d.arrived = true;
        }
        Step s = d.steps.front();
        d.steps.pop_front();
        d.work(s);
    }
}

}  // namespace talvo::user

// ---- Our drags onto other clients ----

namespace talvo::user {
namespace {

// A drop site that never answers holds the drag up no longer than these.
constexpr auto kStatusWait = std::chrono::milliseconds(500);
constexpr auto kFinishWait = std::chrono::seconds(10);

// A file URI of a path: the bytes a path may hold without escaping kept, the rest as %XX.
std::string FileUri(const std::string& path) {
    std::string out = "file://";
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The bytes the data holds in a format as one global block; false when it has none.
bool DataBytes(IDataObject* data, CLIPFORMAT format, std::vector<BYTE>* out) {
    FORMATETC f = {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m = {};
    if (!data || data->GetData(&f, &m) != S_OK) return false;
    bool ok = false;
    if (m.tymed == TYMED_HGLOBAL && m.hGlobal) {
        if (const auto* at = static_cast<const BYTE*>(GlobalLock(m.hGlobal))) {
            out->assign(at, at + GlobalSize(m.hGlobal));
            GlobalUnlock(m.hGlobal);
            ok = true;
        }
    }
    ReleaseStgMedium(&m);
    return ok;
}

}  // namespace

struct XdndSource::Impl {
    XDisplay* dpy;
    XID root;
    ClipboardX11& selections;
    const X11Wake& wake;
    std::function<bool(unsigned long)> ours;
    Atom aware, enter, position, status, leave, drop, finished, typeList, copy, move;

    // The drag under way (the drag's thread).
    IDataObject* offered = nullptr;  // the data whose offers the selection holds, while over sites
    bool offersAny = false;
    std::vector<Atom> types;
    XID target = 0;
    long version = 0;
    DWORD ok = 0;

    // The drop site's answers (the reader thread writes them).
    std::mutex lock;
    std::condition_variable heard;
    bool statusCame = false, accepted = false, finishCame = false, finishAccepted = false;
    bool asked = false;  // a position was sent to this site
    Atom answeredAction = None;

    Impl(XDisplay* d, XID r, ClipboardX11& s, const X11Wake& w, std::function<bool(unsigned long)> o)
        : dpy(d), root(r), selections(s), wake(w), ours(std::move(o)) {
        aware = XInternAtom(dpy, "XdndAware", False);
        enter = XInternAtom(dpy, "XdndEnter", False);
        position = XInternAtom(dpy, "XdndPosition", False);
        status = XInternAtom(dpy, "XdndStatus", False);
        leave = XInternAtom(dpy, "XdndLeave", False);
        drop = XInternAtom(dpy, "XdndDrop", False);
        finished = XInternAtom(dpy, "XdndFinished", False);
        typeList = XInternAtom(dpy, "XdndTypeList", False);
        copy = XInternAtom(dpy, "XdndActionCopy", False);
        move = XInternAtom(dpy, "XdndActionMove", False);
    }

    // Reader thread, display locked.
    void hear(const XEvent& e) {
        const XClientMessageEvent& c = e.xclient;
        std::lock_guard<std::mutex> guard(lock);
        if (!target || static_cast<XID>(c.data.l[0]) != target) return;
        if (c.message_type == status) {
            statusCame = true;
            accepted = (c.data.l[1] & 1) != 0;
            answeredAction = static_cast<Atom>(c.data.l[4]);
        } else if (c.message_type == finished) {
            finishCame = true;
            finishAccepted = version < 5 ? accepted : (c.data.l[1] & 1) != 0;
            if (version >= 5) answeredAction = static_cast<Atom>(c.data.l[2]);
        }
        heard.notify_all();
    }

    void send(XID to, Atom type, long l1, long l2, long l3, long l4) {
        X11Call call(dpy, wake);
        SendXdndMessage(dpy, to, type, selections.Window(), l1, l2, l3, l4);
    }

    // What the data can be handed over as, put into the drag's selection once per drag.
    void offer(IDataObject* data) {
        if (data == offered) return;
        offered = data;
        types.clear();
        std::vector<std::pair<std::string, std::vector<BYTE>>> offers;
        std::vector<BYTE> midi;
        std::string list;
        if (DataBytes(data, MidiFileFormat(), &midi) && !midi.empty()) {
            std::string why;
            const std::string file = WriteDragFile(midi, &why);
            if (!file.empty())
                list = FileUri(file) + "\r\n";
            else
                OutputDebugStringA(("Drag: no file offered (" + why + ")\n").c_str());
            offers.emplace_back("audio/midi", std::move(midi));
        } else {
            // The last drag's file is done with: this one hands over none.
            RemoveDragFile();
            FORMATETC f = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
            STGMEDIUM m = {};
            if (data->GetData(&f, &m) == S_OK) {
                std::vector<std::u16string> paths;
                if (m.tymed == TYMED_HGLOBAL && ReadDropFiles(m.hGlobal, &paths))
                    for (const std::u16string& p : paths) list += FileUri(Utf16ToUtf8(p)) + "\r\n";
                ReleaseStgMedium(&m);
            }
        }
        if (!list.empty()) offers.emplace_back("text/uri-list", std::vector<BYTE>(list.begin(), list.end()));
        offersAny = !offers.empty();
        {
            X11Call call(dpy, wake);
            for (const auto& o : offers) types.push_back(XInternAtom(dpy, o.first.c_str(), False));
        }
        if (offersAny) selections.OfferDrag(std::move(offers));
    }

    // The windows under the point from the root down; the drop site among them (0: none) and
    // its protocol version. False when the point is over one of ours or over no window.
    bool siteAt(POINT pt, XID* site, long* siteVersion) {
        std::vector<XID> chain;
        {
            X11Call call(dpy, wake);
            XID from = root;
            for (int depth = 0; depth < 32; ++depth) {
                XID child = 0;
                int x = 0, y = 0;
                if (!XTranslateCoordinates(dpy, root, from, pt.x, pt.y, &x, &y, &child) || !child) break;
                chain.push_back(child);
                from = child;
            }
        }
        if (chain.empty()) return false;
        for (XID w : chain)
            if (ours(w)) return false;
        *site = 0;
        X11Call call(dpy, wake);
        for (XID w : chain) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* value = nullptr;
            const bool found = XGetWindowProperty(dpy, w, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                                                  &value) == Success &&
                               value && format == 32 && count == 1;
            if (found) {
                *site = w;
                *siteVersion = std::min<long>(kVersion, static_cast<long>(*reinterpret_cast<Atom*>(value)));
            }
            if (value) XFree(value);
            if (found) break;
        }
        return true;
    }

    DWORD effectOf(bool took) const {
        if (!took) return DROPEFFECT_NONE;
        const DWORD e = answeredAction == move ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
        return (e & ok) ? e : (ok & (DROPEFFECT_COPY | DROPEFFECT_MOVE));
    }

    void leaveTarget() {
        XID was = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            was = target;
            target = 0;
        }
        if (was) send(was, leave, 0, 0, 0, 0);
    }
};

XdndSource::XdndSource(void* display, unsigned long root, ClipboardX11& selections, const X11Wake& wake,
                       std::function<bool(unsigned long)> ours)
    : impl_(std::make_unique<Impl>(static_cast<XDisplay*>(display), root, selections, wake, std::move(ours))) {
    Impl* impl = impl_.get();
    selections.SetMessageHook([impl](const XEvent& e) { impl->hear(e); });
}

XdndSource::~XdndSource() = default;

bool XdndSource::Over(IDataObject* data, POINT pt, DWORD keys, DWORD okEffects, DWORD* effect) {
    Impl& d = *impl_;
    *effect = DROPEFFECT_NONE;
    XID site = 0;
    long version = 0;
    if (!d.siteAt(pt, &site, &version)) {
        Leave();
        return false;
    }
    d.ok = okEffects;
    if (site != d.target) {
        d.leaveTarget();
        if (!site) return true;
        d.offer(data);
        if (!d.offersAny) return true;
        {
            std::lock_guard<std::mutex> guard(d.lock);
            d.target = site;
            d.version = version;
            d.statusCame = d.accepted = d.finishCame = d.finishAccepted = d.asked = false;
        }
        long l[3] = {0, 0, 0};
        for (size_t i = 0; i < d.types.size() && i < 3; ++i) l[i] = static_cast<long>(d.types[i]);
        d.send(site, d.enter, (version << 24) | (d.types.size() > 3 ? 1 : 0), l[0], l[1], l[2]);
    }
    if (!d.target) return true;
    // Copy unless only a move is allowed, or Shift asks for one: a drag out leaves the clips.
    const bool moving = (okEffects & DROPEFFECT_MOVE) && (!(okEffects & DROPEFFECT_COPY) || (keys & MK_SHIFT));
    bool wait = true;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        // A site that left the last position unanswered holds up no further move: its answer, if
        // it comes, is taken as it comes.
        wait = d.statusCame || !d.asked;
        d.statusCame = false;
        d.asked = true;
    }
    d.send(d.target, d.position, 0, (long(pt.x) << 16) | (pt.y & 0xFFFF), CurrentTime,
           static_cast<long>(moving ? d.move : d.copy));
    std::unique_lock<std::mutex> guard(d.lock);
    if (wait) d.heard.wait_for(guard, kStatusWait, [&] { return d.statusCame; });
    *effect = d.effectOf(d.statusCame && d.accepted);
    return true;
}

void XdndSource::Leave() {
    impl_->leaveTarget();
    // The next drag (or this one coming back) offers what it carries then.
    impl_->offered = nullptr;
}

DWORD XdndSource::Drop() {
    Impl& d = *impl_;
    XID site = 0;
    {
        // The answer to the last position, when it has not come yet.
        std::unique_lock<std::mutex> guard(d.lock);
        if (d.target && !d.statusCame) d.heard.wait_for(guard, kStatusWait, [&] { return d.statusCame; });
        if (d.target && d.statusCame && d.accepted) site = d.target;
    }
    d.offered = nullptr;
    if (!site) {
        Leave();
        return DROPEFFECT_NONE;
    }
    d.send(site, d.drop, 0, CurrentTime, 0, 0);
    std::unique_lock<std::mutex> guard(d.lock);
    d.heard.wait_for(guard, kFinishWait, [&] { return d.finishCame; });
    const DWORD effect = d.effectOf(d.finishCame && d.finishAccepted);
    d.target = 0;
    return effect;
}

}  // namespace talvo::user
