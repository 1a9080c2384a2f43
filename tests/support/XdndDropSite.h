// Another X client that takes drops through XDND: a top-level window of its own, raised over the
// program's, that says it takes drops, accepts every position with a copy and, at the drop, asks
// the source's selection for the one type it wants (read whole, in pieces too) before it says it
// has finished. It answers on a thread of its own, over its own connection.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define Display XDisplay
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "tests/support/XdndSend.h"
#undef Display

namespace talvotest {

class XdndDropSite {
public:
    ~XdndDropSite() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (x_) XCloseDisplay(x_);
    }
    // The window at (x, y) of the root, w by h, asking for 'wanted' at a drop.
    bool Open(int x, int y, int w, int h, const std::string& wanted) {
        x_ = XOpenDisplay(nullptr);
        if (!x_) return false;
        const int screen = DefaultScreen(x_);
        win_ = XCreateSimpleWindow(x_, RootWindow(x_, screen), x, y, w, h, 0, 0, WhitePixel(x_, screen));
        aware_ = XInternAtom(x_, "XdndAware", False);
        enter_ = XInternAtom(x_, "XdndEnter", False);
        position_ = XInternAtom(x_, "XdndPosition", False);
        status_ = XInternAtom(x_, "XdndStatus", False);
        leave_ = XInternAtom(x_, "XdndLeave", False);
        drop_ = XInternAtom(x_, "XdndDrop", False);
        finished_ = XInternAtom(x_, "XdndFinished", False);
        selection_ = XInternAtom(x_, "XdndSelection", False);
        typeList_ = XInternAtom(x_, "XdndTypeList", False);
        copy_ = XInternAtom(x_, "XdndActionCopy", False);
        incr_ = XInternAtom(x_, "INCR", False);
        property_ = XInternAtom(x_, "SITE_DATA", False);
        wanted_ = XInternAtom(x_, wanted.c_str(), False);
        const Atom version = 5;
        XChangeProperty(x_, win_, aware_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&version), 1);
        XSelectInput(x_, win_, PropertyChangeMask | ExposureMask);
        XMapRaised(x_, win_);
        XSync(x_, False);
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    // Waits for the drop to be over (the data read and the finish sent); false after 20 s.
    bool WaitDrop() {
        std::unique_lock<std::mutex> guard(lock_);
        return done_.wait_for(guard, std::chrono::seconds(20), [&] { return dropped_; });
    }
    struct Seen {
        std::vector<std::string> offered;  // the types the source entered with
        std::vector<std::string> actions;  // the action of each position
        int leaves = 0;
        bool dropped = false;   // a drop came and is over
        bool answered = false;  // the selection answered the request
        std::string data;       // what it handed over as the wanted type
    };
    Seen Heard() {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }

private:
    void Send(Window to, Atom type, long l1, long l2, long l3, long l4) {
        SendXdndMessage(x_, win_, to, type, l1, l2, l3, l4);
    }
    std::string Name(Atom a) {
        char* n = a ? XGetAtomName(x_, a) : nullptr;
        std::string s = n ? n : "";
        if (n) XFree(n);
        return s;
    }
    // Reads and deletes the property; its type goes to *type. False when there is none.
    bool Take(std::string* out, Atom* type) {
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        const bool ok = XGetWindowProperty(x_, win_, property_, 0, 0x1000000, True, AnyPropertyType, type, &format,
                                           &count, &after, &value) == Success &&
                        *type != None;
        if (ok && value) out->assign(reinterpret_cast<const char*>(value), count * (format == 32 ? sizeof(long) : 1));
        if (value) XFree(value);
        return ok;
    }
    void Run() {
        Window source = 0;
        bool incoming = false;
        std::string data;
        while (!stop_) {
            while (XPending(x_)) {
                XEvent e;
                XNextEvent(x_, &e);
                if (e.type == ClientMessage) {
                    const XClientMessageEvent& c = e.xclient;
                    std::lock_guard<std::mutex> guard(lock_);
                    if (c.message_type == enter_) {
                        source = static_cast<Window>(c.data.l[0]);
                        seen_.offered.clear();
                        if (c.data.l[1] & 1) {
                            Atom type = 0;
                            int format = 0;
                            unsigned long count = 0, after = 0;
                            unsigned char* value = nullptr;
                            if (XGetWindowProperty(x_, source, typeList_, 0, 64, False, XA_ATOM, &type, &format, &count,
                                                   &after, &value) == Success && value)
                                for (unsigned long i = 0; i < count; ++i)
                                    seen_.offered.push_back(Name(reinterpret_cast<Atom*>(value)[i]));
                            if (value) XFree(value);
                        } else {
                            for (int i = 2; i < 5; ++i)
                                if (c.data.l[i]) seen_.offered.push_back(Name(static_cast<Atom>(c.data.l[i])));
                        }
                    } else if (c.message_type == position_) {
                        seen_.actions.push_back(Name(static_cast<Atom>(c.data.l[4])));
                        Send(source, status_, 1, 0, 0, static_cast<long>(copy_));
                    } else if (c.message_type == leave_) {
                        ++seen_.leaves;
                    } else if (c.message_type == drop_) {
                        XConvertSelection(x_, selection_, wanted_, property_, win_, static_cast<Time>(c.data.l[2]));
                        XFlush(x_);
                    }
                } else if (e.type == SelectionNotify && e.xselection.selection == selection_) {
                    Atom type = None;
                    data.clear();
                    const bool got = e.xselection.property != None && Take(&data, &type);
                    incoming = got && type == incr_;
                    if (incoming) {
                        data.clear();
                        continue;
                    }
                    Finish(source, got, data);
                } else if (e.type == PropertyNotify && incoming && e.xproperty.atom == property_ &&
                           e.xproperty.state == PropertyNewValue) {
                    std::string piece;
                    Atom type = None;
                    if (!Take(&piece, &type)) continue;
                    if (!piece.empty()) {
                        data += piece;
                        continue;
                    }
                    incoming = false;
                    Finish(source, true, data);
                }
            }
            pollfd fd = {ConnectionNumber(x_), POLLIN, 0};
            poll(&fd, 1, 50);
        }
    }
    void Finish(Window source, bool got, const std::string& data) {
        Send(source, finished_, got ? 1 : 0, got ? static_cast<long>(copy_) : 0, 0, 0);
        std::lock_guard<std::mutex> guard(lock_);
        seen_.dropped = true;
        seen_.answered = got;
        seen_.data = data;
        dropped_ = true;
        done_.notify_all();
    }

    XDisplay* x_ = nullptr;
    Window win_ = 0;
    Atom aware_ = 0, enter_ = 0, position_ = 0, status_ = 0, leave_ = 0, drop_ = 0, finished_ = 0, selection_ = 0,
         typeList_ = 0, copy_ = 0, incr_ = 0, property_ = 0, wanted_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable done_;
    bool dropped_ = false;
    Seen seen_;
};

}  // namespace talvotest
