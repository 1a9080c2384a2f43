// A host window for the windowless controls in the benchmarks: forwards its messages to the site
// and counts its paints; Pump runs the thread's queue dry.
#pragma once

#include <vector>

#include "platform/mfc/Dc.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Message.h"
#include "platform/user/WindowMessages.h"
#include "ui/controls/NWControlSite.h"

namespace benchui {

class BenchHost final : public CWnd, public CNWControlSite {
public:
    int paints = 0;
    void Invalidate() override { CWnd::Invalidate(TRUE); }
    void ClientToScreen(POINT* pt) override { CWnd::ClientToScreen(pt); }
    void ScreenToClient(POINT* pt) override { CWnd::ScreenToClient(pt); }
    CWnd* GetWnd() override { return this; }
    void RecalcLayout() override {}
    DWORD GetHostCookie() override { return 0; }
    int GetIndex() override { return -1; }
    BOOL EditControlText(CNWControl*, CString*) override { return FALSE; }
    void OnHostHook() override {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PAINT) {
            CPaintDC dc(this);
            Paint(&dc);
            ++paints;
            return 0;
        }
        LRESULT r = 0;
        if (RouteMessage(message, wParam, lParam, &r)) return r;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

inline void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// The reference beside a frame of strips: each window's client area filled plainly through its
// own DC; the pixels filled, summed.
template <class W>
double FillClientAreas(const std::vector<W*>& windows, HBRUSH brush) {
    double pixels = 0;
    for (W* w : windows) {
        RECT rc;
        w->GetClientRect(&rc);
        HDC dc = ::GetDC(w->m_hWnd);
        ::FillRect(dc, &rc, brush);
        ::ReleaseDC(w->m_hWnd, dc);
        pixels += double(rc.right - rc.left) * double(rc.bottom - rc.top);
    }
    return pixels;
}

}  // namespace benchui
