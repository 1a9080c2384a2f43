/*
 * Wraps menu handles in objects and refreshes a pop-up's items through command routing. Each
 * thread has its own map between handles and objects: Attach and Detach go through it, and looking
 * up a handle it does not know makes a temporary object. The creating and loading calls end in
 * Attach, after which the object owns the handle and its destructor destroys it. The item methods
 * hand m_hMenu straight to the system calls.
 */
#include "platform/mfc/Menu.h"

#include <algorithm>

#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/HandleMap.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Menu.h"
#include "platform/win/Resource.h"

IMPLEMENT_DYNCREATE(CMenu, CObject)

namespace {
CHandleMap<HMENU, CMenu>& Map() {
    // The cleanup clears m_hMenu before the delete, since ~CMenu would otherwise destroy a menu
    // that the temporary object does not own.
    thread_local CHandleMap<HMENU, CMenu> map([](CMenu* o) {
        o->m_hMenu = nullptr;
        delete o;
    });
    return map;
}
}  // namespace

CMenu::~CMenu() { DestroyMenu(); }

CMenu* CMenu::FromHandle(HMENU h) {
    return Map().FromHandle(h, [](HMENU m) -> CMenu* {
        // A handle that is no menu gets no new object, so callers must be ready for null.
        if (!::IsMenu(m)) return nullptr;
        CMenu* o = new (std::nothrow) CMenu;
        if (o) o->m_hMenu = m;
        return o;
    });
}
void CMenu::DeleteTempMap() { Map().DeleteTemp(); }

BOOL CMenu::Attach(HMENU h) { return Map().Attach(m_hMenu, h, this); }
HMENU CMenu::Detach() { return Map().Detach(m_hMenu); }

BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }
BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
BOOL CMenu::LoadMenu(UINT id) { return LoadMenu(MAKEINTRESOURCEW(id)); }
BOOL CMenu::LoadMenu(LPCWSTR name) { return Attach(::LoadMenuW(AfxGetResourceHandle(), name)); }
BOOL CMenu::LoadMenuIndirect(const void* t) { return Attach(::LoadMenuIndirectW(t)); }
BOOL CMenu::DestroyMenu() {
    if (!m_hMenu) return FALSE;
    // Detached first, so the map does not keep an entry for a dead handle whose value the system
    // may hand out again.
    HMENU h = Detach();
    return ::DestroyMenu(h);
}

BOOL CMenu::AppendMenu(UINT f, UINT_PTR id, LPCWSTR text) { return ::AppendMenuW(m_hMenu, f, id, text); }
BOOL CMenu::InsertMenu(UINT pos, UINT f, UINT_PTR id, LPCWSTR text) { return ::InsertMenuW(m_hMenu, pos, f, id, text); }
BOOL CMenu::ModifyMenu(UINT pos, UINT f, UINT_PTR id, LPCWSTR text) { return ::ModifyMenuW(m_hMenu, pos, f, id, text); }
BOOL CMenu::RemoveMenu(UINT pos, UINT f) { return ::RemoveMenu(m_hMenu, pos, f); }
BOOL CMenu::DeleteMenu(UINT pos, UINT f) { return ::DeleteMenu(m_hMenu, pos, f); }
UINT CMenu::CheckMenuItem(UINT id, UINT check) { return ::CheckMenuItem(m_hMenu, id, check); }
UINT CMenu::EnableMenuItem(UINT id, UINT enable) { return static_cast<UINT>(::EnableMenuItem(m_hMenu, id, enable)); }
BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags) {
    return ::CheckMenuRadioItem(m_hMenu, first, last, item, flags);
}
BOOL CMenu::SetDefaultItem(UINT item, BOOL byPos) { return ::SetMenuDefaultItem(m_hMenu, item, byPos); }
// The system call takes these two arguments in the other order.
UINT CMenu::GetDefaultItem(UINT flags, BOOL byPos) { return ::GetMenuDefaultItem(m_hMenu, byPos, flags); }
int CMenu::GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
UINT CMenu::GetMenuItemID(int pos) const { return ::GetMenuItemID(m_hMenu, pos); }
UINT CMenu::GetMenuState(UINT id, UINT flags) const { return ::GetMenuState(m_hMenu, id, flags); }
int CMenu::GetMenuString(UINT id, LPWSTR s, int n, UINT flags) const { return ::GetMenuStringW(m_hMenu, id, s, n, flags); }
int CMenu::GetMenuString(UINT id, CString& s, UINT flags) const {
    s.Empty();
    // Without a buffer the call gives the length, not counting the terminator; hence the room of n
    // + 1 in the second call.
    int n = ::GetMenuStringW(m_hMenu, id, nullptr, 0, flags);
    if (n <= 0) return 0;
    WCHAR* buf = s.GetBuffer(n);
    int got = ::GetMenuStringW(m_hMenu, id, buf, n + 1, flags);
    s.ReleaseBuffer(got < 0 ? 0 : got);
    return s.GetLength();
}
BOOL CMenu::GetMenuItemInfo(UINT item, MENUITEMINFOW* info, BOOL byPos) { return ::GetMenuItemInfoW(m_hMenu, item, byPos, info); }
BOOL CMenu::SetMenuItemInfo(UINT item, MENUITEMINFOW* info, BOOL byPos) { return ::SetMenuItemInfoW(m_hMenu, item, byPos, info); }
// The result may be a temporary object, so it must not be kept past the thread's idle time.
CMenu* CMenu::GetSubMenu(int pos) const { return FromHandle(::GetSubMenu(m_hMenu, pos)); }
BOOL CMenu::TrackPopupMenu(UINT f, int x, int y, CWnd* pWnd, LPCRECT rc) {
    return ::TrackPopupMenu(m_hMenu, f, x, y, 0, pWnd ? pWnd->m_hWnd : nullptr, rc);
}
BOOL CMenu::TrackPopupMenuEx(UINT f, int x, int y, CWnd* pWnd, TPMPARAMS* p) {
    return ::TrackPopupMenuEx(m_hMenu, f, x, y, pWnd ? pWnd->m_hWnd : nullptr, p);
}

void AfxUpdateMenuCmdUI(CMenu* pPopupMenu, CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
    if (!pPopupMenu || !pTarget) return;
    CCmdUI state;
    state.m_pMenu = pPopupMenu;
    state.m_nIndexMax = static_cast<UINT>(pPopupMenu->GetMenuItemCount());
    for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
        state.m_nID = pPopupMenu->GetMenuItemID(static_cast<int>(state.m_nIndex));
        if (state.m_nID == 0) continue;  // separator
        if (state.m_nID == static_cast<UINT>(-1)) {
            // A pop-up item is updated through its first command.
            state.m_pSubMenu = pPopupMenu->GetSubMenu(static_cast<int>(state.m_nIndex));
            if (!state.m_pSubMenu) continue;
            state.m_nID = state.m_pSubMenu->GetMenuItemID(0);
            // 0 is a separator and -1 a nested pop-up; neither gives a command to ask about.
            if (state.m_nID == 0 || state.m_nID == static_cast<UINT>(-1)) continue;
            // FALSE, because a pop-up is not to be greyed merely for want of a handler for its
            // first command.
            state.DoUpdate(pTarget, FALSE);
        } else {
            state.m_pSubMenu = nullptr;
            // Items with ids from 0xF000 up are not greyed when no handler is found.
            state.DoUpdate(pTarget, bDisableIfNoHndler && state.m_nID < 0xF000);
        }
        // An update handler may have added or removed items.
        UINT count = static_cast<UINT>(pPopupMenu->GetMenuItemCount());
        if (count < state.m_nIndexMax) {
            // Steps back by the number removed, so that no item that moved up is passed over. With
            // 6 items, index 2 and 2 removed, the index becomes 0 and the loop goes on at 1. At
            // index 0 with one removed it wraps below zero, and the loop's increment brings it
            // back to 0.
            state.m_nIndex -= std::min(state.m_nIndex + 1, state.m_nIndexMax - count);
            // Items that follow with the id just updated are skipped, so a handler that rebuilds
            // its own items is not run again for them.
            while (state.m_nIndex + 1 < count && pPopupMenu->GetMenuItemID(static_cast<int>(state.m_nIndex + 1)) == state.m_nID)
                ++state.m_nIndex;
        }
        state.m_nIndexMax = count;
    }
}
