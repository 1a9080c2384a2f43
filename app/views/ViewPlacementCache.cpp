/*
 * Carries a view's frame placements between the live window, a shared cache and a saved block.
 * Save goes from window to cache to file; Load goes from file to window and then to cache.
 */
#include "app/views/ViewPlacementRecord.h"

#include "app/FloatingFrame.h"
#include "platform/mfc/File.h"
#include "platform/mfc/Wnd.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/BaseAppFrame.h"
#include "ui/framework/views/ChildFrame.h"
#include "ui/framework/views/ViewHosting.h"

CPlacementCache::CPlacementCache() { m_cache.undocked = m_cache.docked = EmptyPlacement(); }

BOOL CPlacementCache::Save(CBaseAppView* view, CFile* file) {
    m_cache.wasDocked = RememberDockPlacement(AppViewWnd(view), view->GetHostFrame(), &m_cache.undocked, &m_cache.docked);
    BYTE block[8 + kPlacementRecordBytes];
    PutPlacementBlock(block, m_cache);
    file->Write(block, sizeof block);
    return TRUE;
}

void ApplyViewPlacements(CBaseAppView* view, const ViewPlacements& p, int mode) {
    CWnd* wnd = AppViewWnd(view);
    CWnd* frame = wnd ? wnd->GetParentFrame() : nullptr;
    // A docked view loaded with another mode than 2 takes the undocked placement.
    if (p.wasDocked && mode == 2) {
        RestoreWindowPlacement(view, frame && IsPlaced(p.docked), &p.docked);
        // The dock command follows the placement and is sent just to a frame still floating, so
        // one already docked is left alone.
        if (frame && view->GetHostFrame() && view->GetHostFrame()->IsFloating())
            frame->SendMessage(WM_SYSCOMMAND, kSysDockView, -1);
    } else {
        RestoreWindowPlacement(view, frame && IsPlaced(p.undocked), &p.undocked);
    }
}

BOOL CPlacementCache::Load(CBaseAppView* view, CFile* file, BOOL current, DWORD size, int mode) {
    ViewPlacements p;
    if (!ReadPlacementBlock(file, current, size, &p)) return FALSE;
    ApplyViewPlacements(view, p, mode);
    // wasDocked is not taken over: the next Save works it out afresh from the frame.
    m_cache.undocked = p.undocked;
    m_cache.docked = p.docked;
    return TRUE;
}
