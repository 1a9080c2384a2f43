// Docking in a simple form: a frame that allows docking gets a dock bar along each edge it
// names; a docked control bar is a child of one of them (one bar per row), a floating one
// sits in a small tool window of its own, owned by the frame. Commands of a floating bar still
// go to the frame.
#pragma once

#include <vector>

#include "platform/mfc/ControlBar.h"
#include "platform/mfc/FrameWnd.h"

class CDockBar : public CControlBar {
    DECLARE_DYNAMIC(CDockBar)
public:
    CDockBar() = default;
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID);

    void DockControlBar(CControlBar* pBar);
    void RemoveControlBar(CControlBar* pBar);
    int GetDockedCount() const { return static_cast<int>(m_arrBars.size()); }
    CControlBar* GetDockedBar(int i) const;

    // Horizontal bars stack in rows, vertical ones side by side; nothing docked takes no room.
    CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
    void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}
    // Places the docked bars; a derived dock bar lays them out its own way.
    virtual void LayoutBars();
    void OnSize(UINT nType, int cx, int cy);

protected:
    // The docked bars in order; a derived dock bar may keep null entries as row separators.
    std::vector<CControlBar*> m_arrBars;
    DECLARE_MESSAGE_MAP()
};

// The tool window a floating bar lives in.
class CMiniDockFrameWnd : public CFrameWnd {
    DECLARE_DYNAMIC(CMiniDockFrameWnd)
public:
    BOOL Create(CFrameWnd* pOwner, DWORD dwBarStyle);
    void RecalcLayout(BOOL bNotify = TRUE) override;
    void OnClose();

    CDockBar m_wndDockBar;

protected:
    DECLARE_MESSAGE_MAP()
};
