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
    auto* floating = dynamic_cast<CFloatingFrame*>(view->GetHostFrame());
    const BOOL docked = floating && floating->IsDocked();
    CWnd* wnd = AppViewWnd(view);
    if (CWnd* frame = wnd ? wnd->GetParentFrame() : nullptr) {
        WINDOWPLACEMENT now = EmptyPlacement();
        if (frame->GetWindowPlacement(&now)) (docked ? m_cache.docked : m_cache.undocked) = now;
    }
    m_cache.wasDocked = docked;
    BYTE block[8 + kPlacementRecordBytes];
    PutPlacementBlock(block, m_cache);
    file->Write(block, sizeof block);
    return TRUE;
}

BOOL CPlacementCache::Load(CBaseAppView* view, CFile* file, BOOL current, DWORD size, int mode) {
    ViewPlacements p;
    if (!ReadPlacementBlock(file, current, size, &p)) return FALSE;
    CWnd* wnd = AppViewWnd(view);
    CWnd* frame = wnd ? wnd->GetParentFrame() : nullptr;
    if (p.wasDocked && mode == 2) {
        RestoreWindowPlacement(view, frame && IsPlaced(p.docked), &p.docked);
        if (frame && view->GetHostFrame() && view->GetHostFrame()->IsFloating())
            frame->SendMessage(WM_SYSCOMMAND, kSysDockView, -1);
    } else {
        RestoreWindowPlacement(view, frame && IsPlaced(p.undocked), &p.undocked);
    }
    m_cache.undocked = p.undocked;
    m_cache.docked = p.docked;
    return TRUE;
}
