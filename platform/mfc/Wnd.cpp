#include "platform/mfc/Wnd.h"

#include <unordered_map>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/CommonControls.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/HandleMap.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WndState.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Dialog.h"
#include "platform/user/Hook.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Errors.h"
#include "platform/win/Module.h"
#include "platform/win/Registry.h"
#include "platform/win/Thread.h"

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

namespace {

struct WndThreadState {
    CHandleMap<HWND, CWnd> map{[](CWnd* w) {
        w->m_hWnd = nullptr;
        delete w;
    }};
    std::unordered_map<HWND, WNDPROC> supers;  // procedures of windows we subclassed
    CWnd* pWndInit = nullptr;
    HHOOK hHookCbt = nullptr;
    MSG current = {};
};

bool isCtlColor(UINT message) { return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC; }

WndThreadState& S() {
    thread_local WndThreadState state;
    return state;
}

LRESULT CALLBACK cbtFilterHook(int code, WPARAM wParam, LPARAM lParam) {
    WndThreadState& s = S();
    if (code == HCBT_CREATEWND && s.pWndInit) {
        HWND hWnd = reinterpret_cast<HWND>(wParam);
        CWnd* pWnd = s.pWndInit;
        s.pWndInit = nullptr;
        if (pWnd->Attach(hWnd)) {
            WNDPROC old = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc)));
            if (old != &CWnd::AfxWndProc) {
                pWnd->m_pfnSuper = old;
                s.supers[hWnd] = old;
            }
        }
    }
    return CallNextHookEx(s.hHookCbt, code, wParam, lParam);
}

}  // namespace

namespace talvo::mfc {
HWND& LockoutNotifyWindow() {
    thread_local HWND h = nullptr;
    return h;
}
}  // namespace talvo::mfc

// ---- The message map of the root window class ----

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
    ON_WM_NCDESTROY()
    ON_WM_DRAWITEM()
    ON_WM_MEASUREITEM()
END_MESSAGE_MAP()

// ---- Handle map ----

CWnd::~CWnd() {
    if (!m_hWnd) return;
    if (FromHandlePermanent(m_hWnd) == this && ::IsWindow(m_hWnd)) {
        ::DestroyWindow(m_hWnd);  // our OnNcDestroy detaches; PostNcDestroy is the base's here
    }
    if (m_hWnd) {
        S().map.RemoveHandle(m_hWnd);
        S().supers.erase(m_hWnd);
        m_hWnd = nullptr;
    }
}

namespace {
// A temporary object of a control's own wrapper class, so that the framework's habit of casting
// GetDlgItem's result to the control class holds.
CWnd* makeTemporary(HWND h) {
    WCHAR name[64] = {};
    ::GetClassNameW(h, name, 64);
    std::u16string cls = talvo::FoldNameCase(name);
    struct Kind {
        const char16_t* name;
        CWnd* (*make)();
    };
    static const Kind kinds[] = {
        {u"BUTTON", [] { return static_cast<CWnd*>(new (std::nothrow) CButton); }},
        {u"EDIT", [] { return static_cast<CWnd*>(new (std::nothrow) CEdit); }},
        {u"STATIC", [] { return static_cast<CWnd*>(new (std::nothrow) CStatic); }},
        {u"LISTBOX", [] { return static_cast<CWnd*>(new (std::nothrow) CListBox); }},
        {u"COMBOBOX", [] { return static_cast<CWnd*>(new (std::nothrow) CComboBox); }},
        {u"SCROLLBAR", [] { return static_cast<CWnd*>(new (std::nothrow) CScrollBar); }},
        {u"MSCTLS_TRACKBAR32", [] { return static_cast<CWnd*>(new (std::nothrow) CSliderCtrl); }},
        {u"MSCTLS_UPDOWN32", [] { return static_cast<CWnd*>(new (std::nothrow) CSpinButtonCtrl); }},
        {u"MSCTLS_PROGRESS32", [] { return static_cast<CWnd*>(new (std::nothrow) CProgressCtrl); }},
        {u"SYSTABCONTROL32", [] { return static_cast<CWnd*>(new (std::nothrow) CTabCtrl); }},
        {u"TOOLTIPS_CLASS32", [] { return static_cast<CWnd*>(new (std::nothrow) CToolTipCtrl); }},
        {u"MSCTLS_STATUSBAR32", [] { return static_cast<CWnd*>(new (std::nothrow) CStatusBarCtrl); }},
    };
    CWnd* w = nullptr;
    for (const Kind& k : kinds)
        if (cls == talvo::FoldNameCase(k.name)) w = k.make();
    if (!w && !cls.empty()) w = new (std::nothrow) CWnd;
    if (w) w->m_hWnd = h;
    return w;
}
}  // namespace

CWnd* CWnd::FromHandle(HWND hWnd) {
    return S().map.FromHandle(hWnd, [](HWND h) -> CWnd* { return ::IsWindow(h) ? makeTemporary(h) : nullptr; });
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) { return hWnd ? S().map.LookupPermanent(hWnd) : nullptr; }

void CWnd::DeleteTempMap() { S().map.DeleteTemp(); }

BOOL CWnd::Attach(HWND hWndNew) { return S().map.Attach(m_hWnd, hWndNew, this); }
HWND CWnd::Detach() { return S().map.Detach(m_hWnd); }

BOOL CWnd::SubclassWindow(HWND hWnd) {
    if (!::IsWindow(hWnd) || !Attach(hWnd)) return FALSE;
    WNDPROC old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (old != &AfxWndProc) {
        m_pfnSuper = old;
        S().supers[hWnd] = old;
    }
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    if (!pParent) return FALSE;
    HWND h = ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID));
    return h ? SubclassWindow(h) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    if (!m_hWnd) return nullptr;
    if (m_pfnSuper) SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    S().supers.erase(m_hWnd);
    m_pfnSuper = nullptr;
    return Detach();
}

// ---- Creation ----

void CWnd::HookWindowCreate(CWnd* pWnd) {
    WndThreadState& s = S();
    if (!s.hHookCbt) s.hHookCbt = SetWindowsHookExW(WH_CBT, cbtFilterHook, nullptr, GetCurrentThreadId());
    s.pWndInit = pWnd;
}

BOOL CWnd::UnhookWindowCreate() {
    WndThreadState& s = S();
    BOOL consumed = s.pWndInit == nullptr;
    s.pWndInit = nullptr;
    return consumed;
}

BOOL CWnd::RegisterFrameworkClass() {
    static const bool done = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &CWnd::AfxWndProc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = AFX_WND_CLASS;
        return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return done;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass) {
        if (!RegisterFrameworkClass()) return FALSE;
        cs.lpszClass = AFX_WND_CLASS;
    }
    return TRUE;
}

BOOL CWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, void*) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, pParentWnd ? pParentWnd->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
    if (m_hWnd) {
        SetLastError(ERROR_INVALID_PARAMETER);  // one window per object
        return FALSE;
    }
    CREATESTRUCT cs = {};
    cs.dwExStyle = dwExStyle;
    cs.lpszClass = lpszClassName;
    cs.lpszName = lpszWindowName;
    cs.style = static_cast<LONG>(dwStyle);
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.hwndParent = hWndParent;
    cs.hMenu = nIDorHMenu;
    cs.hInstance = GetModuleHandleW(nullptr);
    cs.lpCreateParams = lpParam;
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }
    HookWindowCreate(this);
    HWND hWnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                                  cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    // When the window never came to exist, nothing called PostNcDestroy yet. When it did and
    // failed, WM_NCDESTROY already did, and the object may be gone: do not touch it.
    if (!UnhookWindowCreate()) PostNcDestroy();
    return hWnd != nullptr;
}

BOOL CWnd::DestroyWindow() {
    HWND h = m_hWnd;
    if (!h) return FALSE;
    bool permanent = FromHandlePermanent(h) == this;
    BOOL result = ::DestroyWindow(h);
    // A permanent object may have deleted itself in PostNcDestroy.
    if (!permanent) m_hWnd = nullptr;
    return result;
}

void CWnd::PostNcDestroy() {}

void CWnd::OnNcDestroy() {
    HWND h = m_hWnd;
    Default();
    WNDPROC current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC));
    if (current == &AfxWndProc && m_pfnSuper) SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    S().supers.erase(h);
    Detach();
    PostNcDestroy();
}

// ---- The window procedure ----

LRESULT CALLBACK CWnd::AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* pWnd = FromHandlePermanent(hWnd);
    if (!pWnd) {
        WndThreadState& s = S();
        auto it = s.supers.find(hWnd);
        if (it != s.supers.end()) {
            WNDPROC super = it->second;
            if (message == WM_NCDESTROY) s.supers.erase(it);
            return CallWindowProcW(super, hWnd, message, wParam, lParam);
        }
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }
    return CallWndProc(pWnd, hWnd, message, wParam, lParam);
}

LRESULT CWnd::CallWndProc(CWnd* pWnd, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WndThreadState& s = S();
    MSG saved = s.current;
    s.current = MSG{hWnd, message, wParam, lParam, 0, {0, 0}};
    LRESULT result = pWnd->WindowProc(message, wParam, lParam);  // pWnd may be gone after this
    s.current = saved;
    return result;
}

const MSG* CWnd::GetCurrentMessage() { return &S().current; }
void CWnd::SetCurrentMessage(const MSG& message) { S().current = message; }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    const MSG& m = S().current;
    return DefWindowProc(m.message, m.wParam, m.lParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    LRESULT result = 0;
    switch (message) {
    case WM_COMMAND:
        if (OnCommand(wParam, lParam)) {
            *pResult = 1;
            return TRUE;
        }
        return FALSE;
    case WM_NOTIFY: {
        const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
        if (nm && nm->hwndFrom && OnNotify(wParam, lParam, &result)) {
            *pResult = result;
            return TRUE;
        }
        return FALSE;
    }
    default: break;
    }
    if (isCtlColor(message)) {
        AFX_CTLCOLOR cc = {reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam), message - WM_CTLCOLORMSGBOX};
        if (const AFX_MSGMAP_ENTRY* e = FindMessageEntry(WM_CTLCOLOR, 0, 0)) {
            AFX_MSGCALL call = {WM_CTLCOLOR, wParam, reinterpret_cast<LPARAM>(&cc), 0, nullptr, &result};
            e->pfn(this, call);
        } else {
            result = reinterpret_cast<LRESULT>(
                OnCtlColor(CDC::FromHandle(cc.hDC), CWnd::FromHandle(cc.hWnd), cc.nCtlType));
        }
        *pResult = result;
        return TRUE;
    }
    switch (message) {
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (lParam && ReflectMessage(reinterpret_cast<HWND>(lParam), message, wParam, lParam, pResult)) return TRUE;
        break;
    case WM_PARENTNOTIFY:
        if (LOWORD(wParam) == WM_CREATE || LOWORD(wParam) == WM_DESTROY)
            if (ReflectMessage(reinterpret_cast<HWND>(lParam), message, wParam, lParam, pResult)) return TRUE;
        break;
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
        if (HWND ctl = ::GetDlgItem(m_hWnd, static_cast<int>(wParam)))
            if (ReflectMessage(ctl, message, wParam, lParam, pResult)) return TRUE;
        break;
    default:
        // A drag list's reports go back to the list box's own object.
        if (static const UINT dragList = RegisterWindowMessageW(DRAGLISTMSGSTRING); message == dragList && lParam)
            if (ReflectMessage(reinterpret_cast<const DRAGLISTINFO*>(lParam)->hWnd, message, wParam, lParam, pResult))
                return TRUE;
        break;
    }
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message, 0, 0);
    // Windows of the framework's classes ask for double clicks: one that handles only presses
    // would lose the second of two quick clicks, so it gets that click as a press.
    if (!e && message == WM_LBUTTONDBLCLK && (e = FindMessageEntry(WM_LBUTTONDOWN, 0, 0))) message = WM_LBUTTONDOWN;
    if (!e) return FALSE;
    AFX_MSGCALL call = {message, wParam, lParam, 0, nullptr, &result};
    e->pfn(this, call);  // the object may be gone after this
    *pResult = result;
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT nID = LOWORD(wParam);
    HWND hWndCtrl = reinterpret_cast<HWND>(lParam);
    int nCode = HIWORD(wParam);
    if (!hWndCtrl) {
        if (nID == 0) return FALSE;
        // A disabled command from a menu or accelerator is not carried out.
        CTestCmdUI state;
        state.m_nID = nID;
        OnCmdMsg(nID, CN_UPDATE_COMMAND_UI, &state, nullptr);
        if (!state.m_bEnabled) return TRUE;
        nCode = CN_COMMAND;
    } else {
        if (talvo::mfc::LockoutNotifyWindow() == m_hWnd) return TRUE;  // data exchange is filling the controls
        LRESULT r = 0;
        if (ReflectMessage(hWndCtrl, WM_COMMAND, wParam, lParam, &r)) return TRUE;
        if (nID == 0) return FALSE;
    }
    return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
    NMHDR* nm = reinterpret_cast<NMHDR*>(lParam);
    HWND hWndCtrl = nm->hwndFrom;
    UINT nID = static_cast<UINT>(::GetDlgCtrlID(hWndCtrl));
    int nCode = static_cast<int>(nm->code);
    if (talvo::mfc::LockoutNotifyWindow() == m_hWnd) return TRUE;
    if (ReflectMessage(hWndCtrl, WM_NOTIFY, nID, lParam, pResult)) return TRUE;
    AFX_NOTIFY notify = {pResult, reinterpret_cast<tagNMHDR*>(nm)};
    return OnCmdMsg(nID, static_cast<int>(MAKELONG(nCode & 0xFFFF, WM_NOTIFY)), &notify, nullptr);
}

BOOL CWnd::ReflectMessage(HWND hWndChild, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    CWnd* child = FromHandlePermanent(hWndChild);
    if (!child) return FALSE;
    return child->OnChildNotify(message, wParam, lParam, pResult);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    return ReflectChildNotify(message, wParam, lParam, pResult);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
    case WM_COMMAND: {
        int code = HIWORD(wParam);
        if (CCmdTarget::OnCmdMsg(0, static_cast<int>(MAKELONG(code, WM_REFLECT_BASE + WM_COMMAND)), nullptr, nullptr)) {
            if (pResult) *pResult = 1;
            return TRUE;
        }
        return FALSE;
    }
    case WM_NOTIFY: {
        NMHDR* nm = reinterpret_cast<NMHDR*>(lParam);
        AFX_NOTIFY notify = {pResult, reinterpret_cast<tagNMHDR*>(nm)};
        return CCmdTarget::OnCmdMsg(0, static_cast<int>(MAKELONG(nm->code & 0xFFFF, WM_REFLECT_BASE + WM_NOTIFY)),
                                    &notify, nullptr);
    }
    default: break;
    }
    if (isCtlColor(message)) {
        const AFX_MSGMAP_ENTRY* e = FindMessageEntry(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0);
        if (!e) return FALSE;
        LRESULT brush = 0;
        AFX_MSGCALL call = {WM_REFLECT_BASE + WM_CTLCOLOR, wParam, static_cast<LPARAM>(message - WM_CTLCOLORMSGBOX), 0,
                            nullptr, &brush};
        e->pfn(this, call);
        if (!brush) return FALSE;  // the control leaves it to the parent
        if (pResult) *pResult = brush;
        return TRUE;
    }
    LRESULT r = 0;
    BOOL handled = OnWndMsg(WM_REFLECT_BASE + message, wParam, lParam, &r);
    if (handled && pResult) *pResult = r;
    return handled;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep, BOOL bOnlyPerm) const {
    for (HWND child = ::GetTopWindow(m_hWnd); child; child = ::GetNextWindow(child, GW_HWNDNEXT)) {
        if (bOnlyPerm) {
            if (CWnd* w = FromHandlePermanent(child)) CallWndProc(w, child, message, wParam, lParam);
        } else {
            ::SendMessageW(child, message, wParam, lParam);
        }
        if (bDeep && ::IsWindow(child) && ::GetTopWindow(child)) {
            CWnd tmp;
            tmp.m_hWnd = child;
            tmp.SendMessageToDescendants(message, wParam, lParam, bDeep, bOnlyPerm);
            tmp.m_hWnd = nullptr;
        }
        if (!::IsWindow(child)) break;
    }
}

void CWnd::UpdateDialogControls(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
    CCmdUI state;
    for (HWND child = ::GetTopWindow(m_hWnd); child; child = ::GetNextWindow(child, GW_HWNDNEXT)) {
        state.m_nID = static_cast<UINT>(::GetDlgCtrlID(child));
        state.m_pOther = FromHandle(child);
        // The window's own update handlers come first.
        if (pTarget != this && state.m_nID != 0 && LOWORD(state.m_nID) != 0xFFFF) {
            state.m_bEnableChanged = FALSE;
            if (CCmdTarget::OnCmdMsg(state.m_nID, CN_UPDATE_COMMAND_UI, &state, nullptr)) continue;
        }
        BOOL disable = bDisableIfNoHndler;
        if (disable) {
            if (!(::SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON)) {
                disable = FALSE;  // only buttons go grey for want of a handler
            } else {
                DWORD kind = static_cast<DWORD>(::GetWindowLongW(child, GWL_STYLE)) & 0x0F;
                if (kind == BS_AUTOCHECKBOX || kind == BS_AUTO3STATE || kind == BS_GROUPBOX || kind == BS_AUTORADIOBUTTON)
                    disable = FALSE;
            }
        }
        state.DoUpdate(pTarget, disable);
    }
}

// ---- Data exchange ----

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    HWND& lockout = talvo::mfc::LockoutNotifyWindow();
    HWND saved = lockout;
    lockout = m_hWnd;
    DoDataExchange(&dx);
    lockout = saved;
    return !dx.m_bFail;
}

void CWnd::DoDataExchange(CDataExchange*) {}

// ---- Wrappers ----

DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }

static BOOL modifyStyle(HWND h, int index, DWORD remove, DWORD add, UINT flags) {
    DWORD style = static_cast<DWORD>(::GetWindowLongW(h, index));
    DWORD next = (style & ~remove) | add;
    if (style == next) return FALSE;
    ::SetWindowLongW(h, index, static_cast<LONG>(next));
    if (flags) ::SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}
BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) { return modifyStyle(m_hWnd, GWL_STYLE, dwRemove, dwAdd, nFlags); }
BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    return modifyStyle(m_hWnd, GWL_EXSTYLE, dwRemove, dwAdd, nFlags);
}
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
int CWnd::SetDlgCtrlID(int nID) { return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWLP_ID, nID)); }
CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
void CWnd::GetDlgItem(int nID, HWND* phWnd) const { *phWnd = ::GetDlgItem(m_hWnd, nID); }
UINT CWnd::GetDlgItemInt(int nID, BOOL* lpTrans, BOOL bSigned) const { return ::GetDlgItemInt(m_hWnd, nID, lpTrans, bSigned); }
void CWnd::SetDlgItemInt(int nID, UINT nValue, BOOL bSigned) { ::SetDlgItemInt(m_hWnd, nID, nValue, bSigned); }
int CWnd::GetDlgItemText(int nID, CString& rString) const {
    rString.Empty();
    HWND item = ::GetDlgItem(m_hWnd, nID);
    if (!item) return 0;
    CWnd tmp;
    tmp.m_hWnd = item;
    tmp.GetWindowText(rString);
    tmp.m_hWnd = nullptr;
    return rString.GetLength();
}
void CWnd::SetDlgItemText(int nID, LPCWSTR lpszString) { ::SetDlgItemTextW(m_hWnd, nID, lpszString); }
void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) { ::CheckDlgButton(m_hWnd, nIDButton, nCheck); }
UINT CWnd::IsDlgButtonChecked(int nIDButton) const { return ::IsDlgButtonChecked(m_hWnd, nIDButton); }
void CWnd::CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }
LRESULT CWnd::SendDlgItemMessage(int nID, UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendDlgItemMessageW(m_hWnd, nID, message, wParam, lParam);
}
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::SetParent(CWnd* pWndNewParent) { return FromHandle(::SetParent(m_hWnd, pWndNewParent ? pWndNewParent->m_hWnd : nullptr)); }
CWnd* CWnd::GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
CWnd* CWnd::GetTopLevelParent() const {
    HWND h = m_hWnd;
    for (HWND p; (p = ::GetParent(h)) != nullptr;) h = p;
    return FromHandle(h);
}
CWnd* CWnd::GetWindow(UINT nCmd) const { return FromHandle(::GetWindow(m_hWnd, nCmd)); }
CWnd* CWnd::GetNextDlgTabItem(CWnd* pWndCtl, BOOL bPrevious) const {
    return FromHandle(::GetNextDlgTabItem(m_hWnd, pWndCtl ? pWndCtl->m_hWnd : nullptr, bPrevious));
}
CWnd* CWnd::GetNextDlgGroupItem(CWnd* pWndCtl, BOOL bPrevious) const {
    return FromHandle(::GetNextDlgGroupItem(m_hWnd, pWndCtl ? pWndCtl->m_hWnd : nullptr, bPrevious));
}
BOOL CWnd::IsChild(const CWnd* pWnd) const { return pWnd && ::IsChild(m_hWnd, pWnd->m_hWnd); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetCapture() { return FromHandle(::GetCapture()); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
CWnd* CWnd::GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
CWnd* CWnd::GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }
CWnd* CWnd::FindWindow(LPCWSTR cls, LPCWSTR name) { return FromHandle(::FindWindowW(cls, name)); }
CWnd* CWnd::WindowFromPoint(POINT point) { return FromHandle(::WindowFromPoint(point)); }

void CWnd::SetWindowText(LPCWSTR lpszString) { ::SetWindowTextW(m_hWnd, lpszString); }
int CWnd::GetWindowText(LPWSTR buf, int nMaxCount) const { return ::GetWindowTextW(m_hWnd, buf, nMaxCount); }
void CWnd::GetWindowText(CString& rString) const {
    int n = ::GetWindowTextLengthW(m_hWnd);
    WCHAR* buf = rString.GetBuffer(n);
    int got = ::GetWindowTextW(m_hWnd, buf, n + 1);
    rString.ReleaseBuffer(got < 0 ? 0 : got);
}
int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
void CWnd::SetFont(CFont* pFont, BOOL bRedraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->m_hObject : nullptr), bRedraw);
}
CFont* CWnd::GetFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))); }

void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
void CWnd::ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }
void CWnd::ClientToScreen(LPRECT lpRect) const { ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(lpRect), 2); }
void CWnd::ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
void CWnd::ScreenToClient(LPRECT lpRect) const { ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(lpRect), 2); }
void CWnd::MapWindowPoints(CWnd* pwndTo, LPPOINT lpPoint, UINT nCount) const {
    ::MapWindowPoints(m_hWnd, pwndTo ? pwndTo->m_hWnd : nullptr, lpPoint, nCount);
}
void CWnd::MapWindowPoints(CWnd* pwndTo, LPRECT lpRect) const {
    ::MapWindowPoints(m_hWnd, pwndTo ? pwndTo->m_hWnd : nullptr, reinterpret_cast<LPPOINT>(lpRect), 2);
}
void CWnd::MoveWindow(int x, int y, int w, int h, BOOL bRepaint) { ::MoveWindow(m_hWnd, x, y, w, h, bRepaint); }
void CWnd::MoveWindow(LPCRECT rc, BOOL bRepaint) {
    ::MoveWindow(m_hWnd, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, bRepaint);
}
BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT nFlags) {
    return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, nFlags);
}
BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* p) const { return ::GetWindowPlacement(m_hWnd, p); }
BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* p) { return ::SetWindowPlacement(m_hWnd, p); }
void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    RECT rc;
    ::GetWindowRect(m_hWnd, &rc);
    RECT area;
    HWND owner = pAlternateOwner ? pAlternateOwner->m_hWnd : ::GetParent(m_hWnd);
    bool child = (GetStyle() & WS_CHILD) != 0;
    if (child && owner) {
        ::GetClientRect(owner, &area);
    } else if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
        ::GetWindowRect(owner, &area);
    } else {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    ::SetWindowPos(m_hWnd, nullptr, area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2,
                   0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
BOOL CWnd::IsZoomed() const { return ::IsZoomed(m_hWnd); }

void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
void CWnd::ValidateRect(LPCRECT lpRect) { ::ValidateRect(m_hWnd, lpRect); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
BOOL CWnd::RedrawWindow(LPCRECT rc, CRgn* rgn, UINT flags) {
    return ::RedrawWindow(m_hWnd, rc, rgn ? static_cast<HRGN>(*rgn) : nullptr, flags);
}
CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
CDC* CWnd::GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
int CWnd::ReleaseDC(CDC* pDC) {
    if (!pDC) return 0;
    HDC dc = pDC->m_hDC;
    int r = ::ReleaseDC(m_hWnd, dc);
    CDC::RemoveTemporary(dc);
    return r;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, nIDEvent, nElapse, proc); }
BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

CMenu* CWnd::GetMenu() const { return CMenu::FromHandle(::GetMenu(m_hWnd)); }
BOOL CWnd::SetMenu(CMenu* pMenu) { return ::SetMenu(m_hWnd, pMenu ? pMenu->m_hMenu : nullptr); }
CMenu* CWnd::GetSystemMenu(BOOL bRevert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert)); }
void CWnd::DrawMenuBar() { ::DrawMenuBar(m_hWnd); }

int CWnd::SetScrollPos(int nBar, int nPos, BOOL bRedraw) { return ::SetScrollPos(m_hWnd, nBar, nPos, bRedraw); }
int CWnd::GetScrollPos(int nBar) const { return ::GetScrollPos(m_hWnd, nBar); }
void CWnd::SetScrollRange(int nBar, int minPos, int maxPos, BOOL bRedraw) { ::SetScrollRange(m_hWnd, nBar, minPos, maxPos, bRedraw); }
void CWnd::GetScrollRange(int nBar, int* minPos, int* maxPos) const { ::GetScrollRange(m_hWnd, nBar, minPos, maxPos); }
BOOL CWnd::SetScrollInfo(int nBar, LPSCROLLINFO info, BOOL bRedraw) {
    info->cbSize = sizeof(SCROLLINFO);
    ::SetScrollInfo(m_hWnd, nBar, info, bRedraw);
    return TRUE;
}
BOOL CWnd::GetScrollInfo(int nBar, LPSCROLLINFO info, UINT nMask) {
    info->cbSize = sizeof(SCROLLINFO);
    info->fMask = nMask;
    return ::GetScrollInfo(m_hWnd, nBar, info);
}

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT nType) { return ::MessageBoxW(m_hWnd, text, caption, nType); }

CWnd* CWnd::GetParentFrame() const {
    for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h)) {
        CWnd* w = FromHandlePermanent(h);
        if (w && w->IsFrameWnd()) return w;
    }
    return nullptr;
}

// ---- Default handlers ----

int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseLeave() { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnCancelMode() { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd* pWnd, UINT) {
    const MSG& m = S().current;
    LRESULT r = 0;
    if (pWnd && pWnd->m_hWnd != m_hWnd && ReflectMessage(pWnd->m_hWnd, m.message, m.wParam, m.lParam, &r))
        return reinterpret_cast<HBRUSH>(r);
    return reinterpret_cast<HBRUSH>(Default());
}
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT dis) {
    if (dis && dis->CtlType != ODT_MENU && ReflectMessage(dis->hwndItem, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(dis), nullptr))
        return;
    Default();
}
void CWnd::OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT mis) {
    if (mis && mis->CtlType != ODT_MENU) {
        HWND ctl = ::GetDlgItem(m_hWnd, nIDCtl);
        if (ctl && ReflectMessage(ctl, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(mis), nullptr)) return;
    }
    Default();
}
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnWindowPosChanged(WINDOWPOS*) { Default(); }
void CWnd::OnSettingChange(UINT, LPCWSTR) { Default(); }
void CWnd::OnSysColorChange() { Default(); }
void CWnd::OnNcPaint() { Default(); }
BOOL CWnd::OnNcActivate(BOOL) { return static_cast<BOOL>(Default()); }
void CWnd::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS*) { Default(); }
void CWnd::OnNcLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnNcMouseMove(UINT, CPoint) { Default(); }
int CWnd::OnMouseActivate(CWnd*, UINT, UINT) { return static_cast<int>(Default()); }
void CWnd::OnMenuSelect(UINT, UINT, HMENU) { Default(); }
LRESULT CWnd::OnSetText(WPARAM, LPARAM) { return Default(); }
void CWnd::OnSetFont(CFont*, BOOL) { Default(); }
