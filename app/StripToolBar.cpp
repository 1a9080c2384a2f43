#include "app/StripToolBar.h"

#include <algorithm>

#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/MessageMap.h"

BEGIN_MESSAGE_MAP(CStripToolBar, CFlatBar)
    ON_WM_CREATE()
END_MESSAGE_MAP()

// The tool tip goes first, leaving the set of live tool tips, then the bar.
CStripToolBar::~CStripToolBar() {
    if (m_toolTip.GetSafeHwnd()) m_toolTip.DestroyWindow();
}

int CStripToolBar::OnCreate(LPCREATESTRUCT lpcs) {
    if (CFlatBar::OnCreate(lpcs) == -1) return -1;
    // A bar that cannot show its buttons or their tips is not made at all.
    if (!LoadToolBar(m_resource) || !m_toolTip.Create(this)) return -1;
    return 0;
}

void CStripToolBar::InsertSeparator(int index, int width) {
    index = std::clamp(index, 0, int(m_buttons.size()));
    m_buttons.insert(m_buttons.begin() + index, Button{0, TBBS_SEPARATOR, width});
    m_nCount = int(m_buttons.size());
    if (m_pDockSite) m_pDockSite->RecalcLayout();
    Invalidate();
}
