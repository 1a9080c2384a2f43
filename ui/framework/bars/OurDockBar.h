// The dock bar of the program's frames: painted in screen colour 94, and laying its bars out in
// rows that wrap at the frame's edge only while toolbar wrapping is on; a bar is never pushed
// back from the far end.
#pragma once

#include "platform/mfc/DockBar.h"

struct IScreenColors;

// The main frame's "WrapToolbars" option, read by every dock bar's layout.
void SetToolbarWrapping(BOOL wrap);
BOOL IsToolbarWrapping();

class COurDockBar : public CDockBar {
public:
    COurDockBar(BOOL floating, IScreenColors& colors);

    CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
    void LayoutBars() override;
    // The next bar docked here starts a row of its own.
    void BreakRow();
    // The row separators a wrap inserted count as slots (null bars).
    int GetSlotCount() const { return GetDockedCount(); }

    // Screen colour entry of the background.
    static const int kBackgroundColor = 94;

    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);

protected:
    DECLARE_MESSAGE_MAP()

private:
    CSize Layout(BOOL bStretch, BOOL bHorz, BOOL query);

    BOOL m_floating;
    IScreenColors& m_colors;
};

// Dock bars of this kind along the frame's edges the style names (top, bottom, left, right),
// where the frame has none yet.
BOOL EnableOurDocking(CFrameWnd* frame, DWORD dockStyle, IScreenColors& colors);
