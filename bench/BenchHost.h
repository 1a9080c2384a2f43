// A host window for the windowless controls in the benchmarks: forwards its messages to the site
// and counts its paints; Pump runs the thread's queue dry.
#pragma once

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

}  // namespace benchui
