#include "app/AutomationToolBar.h"

#include "platform/mfc/MessageMap.h"

BEGIN_MESSAGE_MAP(CToolBarAutomation, CFlatBar)
    ON_WM_CREATE()
END_MESSAGE_MAP()

// The tool tip goes first, leaving the set of live tool tips, then the bar.
CToolBarAutomation::~CToolBarAutomation() {
    if (m_toolTip.GetSafeHwnd()) m_toolTip.DestroyWindow();
}

int CToolBarAutomation::OnCreate(LPCREATESTRUCT lpcs) {
    if (CFlatBar::OnCreate(lpcs) == -1) return -1;
    // A bar that cannot show its buttons or their tips is not made at all.
    if (!LoadToolBar(kToolbarResource) || !m_toolTip.Create(this)) return -1;
    return 0;
}
