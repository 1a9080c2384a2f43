// CSpinCtrl: a three-zone spin window that drives a buddy window with vertical-scroll codes.
// The upper zone steps up, the lower down (by pages with the right button), and dragging in the
// middle zone steps with every vertical move of the mouse.
#pragma once

#include "platform/mfc/Wnd.h"

class CSpinCtrl : public CWnd {
public:
    enum Zone { kNone = -1, kUpper = 0, kLower = 1, kMiddle = 2 };

    explicit CSpinCtrl(CWnd* buddy) : m_buddy(buddy) {}
    ~CSpinCtrl() override;

    // Visible, with a border; the last value is not used.
    BOOL Create(const RECT& rect, CWnd* parent, UINT id, DWORD unused = 0);
    Zone ZoneAt(POINT client) const;
    // The message posted to the parent, wParam the buddy's identifier, when a press ends.
    static UINT DroppedMessage();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CRect ZoneRect(Zone zone) const;
    BOOL Press(POINT client, BOOL right);
    void Step();
    void End();
    void Paint();
    void SendScroll(UINT code);

    CWnd* m_buddy;
    Zone m_zone = kNone;
    BOOL m_right = FALSE;
    BOOL m_cursorHidden = FALSE;
    POINT m_pressPoint{};  // screen coordinates
};
