// A headless host window for the windowless controls: forwards its messages to the site and
// records the site's notifications in order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "ui/controls/NWControl.h"
#include "ui/controls/NWControlSite.h"
#include "ui/framework/BitmapCache.h"

namespace nwtest {

// Handles what is pending for this thread and returns as soon as the queue is empty; it does not
// wait for new messages.
inline void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// The resource library as the supplier of skins while the object lives.
struct Skins {
    // Members are initialised in this order, so the old handle is saved before the constructor
    // body replaces it.
    HINSTANCE saved = AfxGetResourceHandle();
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    Skins() { AfxSetResourceHandle(library); }
    ~Skins() {
        // The cache is emptied before the old handle returns, so bitmaps loaded from this library
        // are not handed out after it.
        CBitmapCache::DestroyInstance();
        AfxSetResourceHandle(saved);
    }
    Skins(const Skins&) = delete;
    Skins& operator=(const Skins&) = delete;
};

class Host : public CWnd, public CNWControlSite {
public:
    std::vector<std::string> events;
    int index = -1;

    BOOL Make(int x = 100, int y = 100, int cx = 400, int cy = 200) {
        return CreateEx(0, nullptr, u"Host", WS_OVERLAPPED | WS_VISIBLE, x, y, cx, cy, nullptr, nullptr);
    }
    ~Host() override {
        RemoveAllControls();
        if (m_hWnd) DestroyWindow();
    }

    // The calls below name CWnd explicitly; without that they would call these overrides again and
    // never end.
    void Invalidate() override { CWnd::Invalidate(TRUE); }
    void ClientToScreen(POINT* pt) override { CWnd::ClientToScreen(pt); }
    void ScreenToClient(POINT* pt) override { CWnd::ScreenToClient(pt); }
    CWnd* GetWnd() override { return this; }
    void RecalcLayout() override {}
    DWORD GetHostCookie() override { return 0; }
    int GetIndex() override { return index; }
    BOOL EditControlText(CNWControl*, CString*) override { return FALSE; }
    void OnHostHook() override {}

    void OnControlClicked(CNWControl* c, UINT) override { Log("click", c); }
    void OnControlValueChanged(CNWControl* c) override {
        // Read during the notification, because a control may change its value again without
        // notifying, as the spinner does.
        lastValue = c->GetValue();
        Log("value", c);
    }
    double lastValue = -1.0;
    void OnControlBeginEdit(CNWControl* c) override { Log("begin", c); }
    void OnControlEndEdit(CNWControl* c) override { Log("end", c); }
    void OnControlContextMenu(CNWControl* c, UINT, CMenu*) override { Log("menu", c); }

    // The colon is part of the compared prefix, so the whole kind must match: "click" counts
    // "click:10" and any other id.
    int Count(const std::string& what) const {
        int n = 0;
        for (const std::string& e : events)
            if (e.rfind(what + ":", 0) == 0) ++n;
        return n;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        LRESULT r = 0;
        if (message == WM_PAINT) {
            // CPaintDC validates the window. Without it PeekMessageW would keep returning WM_PAINT
            // and Pump would not finish.
            CPaintDC dc(this);
            Paint(&dc);
            return 0;
        }
        // The site sees a message first, and r then carries its result. Only what it does not
        // claim goes on to the window's default handling.
        if (RouteMessage(message, wParam, lParam, &r)) return r;
        return CWnd::WindowProc(message, wParam, lParam);
    }

    // Tests think in client points, while the simulated mouse takes screen points.
    POINT Screen(int x, int y) {
        POINT p{x, y};
        ClientToScreen(&p);
        return p;
    }

private:
    void Log(const char* what, CNWControl* c) { events.push_back(std::string(what) + ":" + std::to_string(c->GetId())); }
};

// A 32-bit memory picture to draw controls into.
struct Canvas {
    CDC dc;
    CBitmap bmp;
    CBitmap* old = nullptr;
    Canvas(int cx, int cy, COLORREF fill = RGB(255, 255, 255)) {
        dc.CreateCompatibleDC(nullptr);
        bmp.CreateBitmap(cx, cy, 1, 32, nullptr);
        old = dc.SelectObject(&bmp);
        dc.FillSolidRect(0, 0, cx, cy, fill);
    }
    // The bitmap must be out of the device context before it can be deleted, and members are
    // destroyed only after this body has run.
    ~Canvas() { dc.SelectObject(old); }
    COLORREF At(int x, int y) const { return dc.GetPixel(x, y); }
};

}  // namespace nwtest
