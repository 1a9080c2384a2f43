// The small popup beside the pointer that shows a control's name and value while the user drags
// or adjusts it. It never takes the activation or the focus.
#pragma once

#include "platform/mfc/Wnd.h"

class CFont;

class CCtrlMouseTip : public CWnd {
public:
    CCtrlMouseTip();
    ~CCtrlMouseTip() override;

    void ShowTip(BOOL show);
    // x, y in screen coordinates; the tip is kept on the screen.
    void MoveTip(int x, int y, const CString& text);

    // The status-bar font of the system, shared by all tips.
    static CFont* TipFont();

    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);

protected:
    DECLARE_MESSAGE_MAP()
};
