// Another X client that drags files or data onto a window of the program through XDND: its own
// connection and window own the drag's selection and hand the files over as text/uri-list, data
// as the types it offers (audio/midi, say); in one piece, or in pieces (INCR) when asked to.
#pragma once

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#define Display XDisplay
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "tests/support/XdndSend.h"
#undef Display

namespace talvotest {

class XdndFileSource {
public:
    ~XdndFileSource() {
        if (x_) XCloseDisplay(x_);
    }
    bool Open() {
        x_ = XOpenDisplay(nullptr);
        if (!x_) return false;
        const int screen = DefaultScreen(x_);
        win_ = XCreateSimpleWindow(x_, RootWindow(x_, screen), 0, 0, 20, 20, 0, 0, WhitePixel(x_, screen));
        enter_ = XInternAtom(x_, "XdndEnter", False);
        position_ = XInternAtom(x_, "XdndPosition", False);
        status_ = XInternAtom(x_, "XdndStatus", False);
        drop_ = XInternAtom(x_, "XdndDrop", False);
        finished_ = XInternAtom(x_, "XdndFinished", False);
        selection_ = XInternAtom(x_, "XdndSelection", False);
        copy_ = XInternAtom(x_, "XdndActionCopy", False);
        XSetSelectionOwner(x_, selection_, win_, CurrentTime);
        XSync(x_, False);
        return XGetSelectionOwner(x_, selection_) == win_;
    }
    // The whole drag of the files onto the root point: enter, one position, drop, and the
    // program's answer. False when the program did not answer.
    bool DropAt(const std::vector<std::string>& paths, int rx, int ry) {
        std::string list;
        for (const std::string& p : paths) list += "file://" + p + "\r\n";
        return DropDataAt("text/uri-list", list, rx, ry);
    }
    // The same with bytes offered as the one type.
    bool DropDataAt(const std::string& type, const std::string& bytes, int rx, int ry) {
        return DropOffersAt({{type, bytes}}, rx, ry);
    }
    // The same with bytes of each of up to three types, offered in their order.
    bool DropOffersAt(const std::vector<std::pair<std::string, std::string>>& offers, int rx, int ry) {
        offers_.clear();
        asked_.clear();
        for (const auto& [type, bytes] : offers) offers_.emplace_back(XInternAtom(x_, type.c_str(), False), bytes);
        if (offers_.empty() || offers_.size() > 3) return false;
        if (requestor_) XSelectInput(x_, requestor_, NoEventMask);  // a transfer left cut short
        requestor_ = 0;
        Window child = 0;
        int wx = 0, wy = 0;
        XTranslateCoordinates(x_, DefaultRootWindow(x_), DefaultRootWindow(x_), rx, ry, &wx, &wy, &child);
        if (!child) return false;
        long types[3] = {0, 0, 0};
        for (size_t i = 0; i < offers_.size(); ++i) types[i] = static_cast<long>(offers_[i].first);
        Send(child, enter_, 5L << 24, types[0], types[1], types[2]);
        Send(child, position_, 0, (long(rx) << 16) | ry, CurrentTime, static_cast<long>(copy_));
        if (!Await(status_)) return false;
        Send(child, drop_, 0, CurrentTime, 0, 0);
        return Await(finished_);
    }
    // The accept bit of the last status or finish that came.
    bool Accepted() const { return accepted_; }
    // Data longer than 'piece' bytes goes in pieces of that size, each when the program took the
    // one before, then the empty piece that ends it; with stopAfter, no piece is sent once that
    // many bytes went, and the end never comes. A piece of 0 sends everything at once.
    void SendInPieces(size_t piece, size_t stopAfter = SIZE_MAX) {
        piece_ = piece;
        stopAfter_ = stopAfter;
    }
    // Pieces sent in the last transfer in pieces (the empty one counted).
    size_t PiecesSent() const { return piecesSent_; }
    // The types the program asked for during the last drag, in order.
    std::vector<std::string> Asked() const {
        std::vector<std::string> out;
        for (Atom a : asked_) {
            char* name = XGetAtomName(x_, a);
            out.push_back(name ? name : "");
            if (name) XFree(name);
        }
        return out;
    }

private:
    void SendNextPiece() {
        if (sent_ >= stopAfter_) return;  // cut short: nothing more comes
        const size_t n = std::min(piece_, pieces_->size() - sent_);
        XChangeProperty(x_, requestor_, property_, target_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(pieces_->data() + sent_), int(n));
        sent_ += n;
        ++piecesSent_;
        if (n == 0) {
            XSelectInput(x_, requestor_, NoEventMask);
            requestor_ = 0;
        }
        XFlush(x_);
    }
    void Send(Window to, Atom type, long l1, long l2, long l3, long l4) {
        SendXdndMessage(x_, win_, to, type, l1, l2, l3, l4);
    }
    // Answers the program's requests for the data until the message of the type comes; between
    // events it waits on the connection itself, up to the deadline.
    bool Await(Atom type) {
        // As long as the receiving side's own wait: 64 MB in pieces under a loaded sanitizer build.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            while (XPending(x_)) {
                XEvent e;
                XNextEvent(x_, &e);
                if (e.type == SelectionRequest) {
                    const XSelectionRequestEvent& r = e.xselectionrequest;
                    XEvent n = {};
                    n.xselection.type = SelectionNotify;
                    n.xselection.requestor = r.requestor;
                    n.xselection.selection = r.selection;
                    n.xselection.target = r.target;
                    n.xselection.time = r.time;
                    n.xselection.property = None;
                    const std::string* bytes = nullptr;
                    for (const auto& [type, data] : offers_)
                        if (r.selection == selection_ && r.target == type) bytes = &data;
                    if (r.selection == selection_) asked_.push_back(r.target);
                    if (bytes && piece_ && bytes->size() > piece_) {
                        // The notice of a transfer in pieces; the program deleting it asks for the first.
                        XSelectInput(x_, r.requestor, PropertyChangeMask);
                        const long size = static_cast<long>(bytes->size());
                        XChangeProperty(x_, r.requestor, r.property, XInternAtom(x_, "INCR", False), 32, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(&size), 1);
                        requestor_ = r.requestor;
                        property_ = r.property;
                        target_ = r.target;
                        pieces_ = bytes;
                        sent_ = piecesSent_ = 0;
                        n.xselection.property = r.property;
                    } else if (bytes) {
                        XChangeProperty(x_, r.requestor, r.property, r.target, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(bytes->data()), int(bytes->size()));
                        n.xselection.property = r.property;
                    }
                    XSendEvent(x_, r.requestor, False, NoEventMask, &n);
                    XFlush(x_);
                } else if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete && requestor_ &&
                           e.xproperty.window == requestor_ && e.xproperty.atom == property_) {
                    SendNextPiece();
                } else if (e.type == ClientMessage && e.xclient.message_type == type) {
                    accepted_ = (e.xclient.data.l[1] & 1) != 0;
                    return true;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            // XPending read everything the connection held: the next bytes wake the poll.
            pollfd fd = {ConnectionNumber(x_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left));
        }
    }

    XDisplay* x_ = nullptr;
    Window win_ = 0;
    Atom enter_ = 0, position_ = 0, status_ = 0, drop_ = 0, finished_ = 0, selection_ = 0, copy_ = 0;
    std::vector<std::pair<Atom, std::string>> offers_;
    std::vector<Atom> asked_;
    bool accepted_ = false;
    size_t piece_ = 0, stopAfter_ = SIZE_MAX, sent_ = 0, piecesSent_ = 0;
    // A transfer in pieces: the window it goes to (0: none under way), its property and target,
    // and the bytes (one of the offers).
    Window requestor_ = 0;
    Atom property_ = 0, target_ = 0;
    const std::string* pieces_ = nullptr;
};

}  // namespace talvotest
