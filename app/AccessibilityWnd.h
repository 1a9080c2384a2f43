// The accessibility window: a small top-level window whose title carries the spoken description
// of the value a control just changed, for screen readers that follow window titles. Visible
// only in the strongest mode (3); with the headless display each announcement is also logged.
#pragma once

#include "platform/mfc/Wnd.h"

class CAccessibilityWnd : public CWnd {
public:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
};

// The process-wide window, made on the first call (null when it could not be made). mode is
// the "AccessibilityMode" option: 3 shows the window.
CAccessibilityWnd* CreateAccessibilityWindow(int mode);
void DestroyAccessibilityWindow();
CAccessibilityWnd* GetAccessibilityWindow();

// The announcement reaches the title only in modes 2 and 3 (0 announces nothing; in 1 the strips
// use their own parent's title). TRUE when the title now carries the text.
BOOL AnnounceAccessibleText(LPCWSTR text, int mode);
