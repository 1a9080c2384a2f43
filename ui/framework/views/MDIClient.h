// The main frame's MDI client area: the wallpaper behind the children, and minimised children
// kept inside the area when it shrinks.
#pragma once

#include "platform/mfc/Wnd.h"

class CMDIClient : public CWnd {
public:
    // Loads the wallpaper named by "Wallpaper" under the settings key (the default one when the
    // value is empty or missing).
    CMDIClient();

    BOOL OnEraseBkgnd(CDC* dc);
    void OnSize(UINT type, int cx, int cy);

protected:
    // The last client size seen; the children are moved only when a side got smaller.
    int m_lastWidth = 0;
    int m_lastHeight = 0;

    DECLARE_MESSAGE_MAP()
};

// A new client window object; the frame subclasses its MDI client with it.
CMDIClient* CreateMDIClient();
