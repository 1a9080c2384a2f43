#include "platform/mfc/MdiFrame.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/win/Errors.h"
#include "platform/win/Module.h"

// ---- The client window ----

namespace {

struct ClientState {
    HMENU windowMenu = nullptr;
    UINT idFirstChild = AFX_IDM_FIRST_MDICHILD;
    HWND active = nullptr;
    BOOL maximized = FALSE;
    BOOL menuHasList = FALSE;
    std::vector<HWND> children;  // creation order: the order of the Window menu
};

std::map<HWND, ClientState>& Clients() {
    thread_local std::map<HWND, ClientState> clients;
    return clients;
}

ClientState* StateOf(HWND client) {
    auto it = Clients().find(client);
    return it == Clients().end() ? nullptr : &it->second;
}

void UpdateWindowMenu(ClientState& st) {
    HMENU m = st.windowMenu;
    if (!m) return;
    // Take the old list off: the items from idFirstChild on and the separator before them.
    for (int i = GetMenuItemCount(m) - 1; i >= 0; --i) {
        UINT id = GetMenuItemID(m, i);
        if (id >= st.idFirstChild && id < st.idFirstChild + 0x100) DeleteMenu(m, static_cast<UINT>(i), MF_BYPOSITION);
    }
    if (st.menuHasList) {
        int last = GetMenuItemCount(m) - 1;
        if (last >= 0 && (GetMenuState(m, static_cast<UINT>(last), MF_BYPOSITION) & MF_SEPARATOR))
            DeleteMenu(m, static_cast<UINT>(last), MF_BYPOSITION);
        st.menuHasList = FALSE;
    }
    if (st.children.empty()) return;
    AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    st.menuHasList = TRUE;
    for (size_t i = 0; i < st.children.size() && i < 9; ++i) {
        WCHAR title[256] = {};
        GetWindowTextW(st.children[i], title, 256);
        std::u16string text = u"&";
        text += static_cast<char16_t>(u'1' + i);
        text += u' ';
        text += title;
        UINT id = st.idFirstChild + static_cast<UINT>(i);
        AppendMenuW(m, MF_STRING | (st.children[i] == st.active ? MF_CHECKED : MF_UNCHECKED), id, text.c_str());
    }
}

void Activate(HWND client, ClientState& st, HWND child) {
    if (!child || std::find(st.children.begin(), st.children.end(), child) == st.children.end()) return;
    HWND old = st.active;
    if (old == child) {
        SetFocus(child);
        return;
    }
    st.active = child;
    if (old && IsWindow(old)) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
        // The maximised state goes from child to child.
        if (st.maximized) ShowWindow(old, SW_RESTORE);
    }
    if (st.maximized) ShowWindow(child, SW_MAXIMIZE);
    SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SendMessageW(child, WM_NCACTIVATE, TRUE, 0);
    SendMessageW(child, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
    if (IsWindow(child)) SetFocus(child);
    (void)client;
    UpdateWindowMenu(st);
}

void RemoveChild(HWND client, ClientState& st, HWND child) {
    auto it = std::find(st.children.begin(), st.children.end(), child);
    if (it == st.children.end()) return;
    size_t index = static_cast<size_t>(it - st.children.begin());
    st.children.erase(it);
    if (st.active == child) {
        st.active = nullptr;
        if (!st.children.empty()) {
            HWND next = st.children[std::min(index, st.children.size()) == st.children.size() ? st.children.size() - 1 : index];
            Activate(client, st, next);
        } else {
            st.maximized = FALSE;
        }
    }
    UpdateWindowMenu(st);
}

// The children to arrange: visible, not minimised (and enabled with MDITILE_SKIPDISABLED).
std::vector<HWND> Arrangeable(const ClientState& st, UINT flags) {
    std::vector<HWND> out;
    for (HWND h : st.children)
        if (IsWindowVisible(h) && !IsIconic(h) && (!(flags & MDITILE_SKIPDISABLED) || IsWindowEnabled(h)))
            out.push_back(h);
    return out;
}

LRESULT Arrange(HWND client, ClientState& st, UINT message, UINT flags) {
    if (st.maximized && st.active) {
        ShowWindow(st.active, SW_RESTORE);
        st.maximized = FALSE;
    }
    std::vector<HWND> list = Arrangeable(st, flags);
    if (list.empty()) return FALSE;
    RECT rc;
    GetClientRect(client, &rc);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    int n = static_cast<int>(list.size());
    if (message == WM_MDICASCADE) {
        const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
        int cw = w * 3 / 4, ch = h * 3 / 4;
        // Oldest at the back, the active child in front.
        for (int i = 0; i < n; ++i) {
            int off = (i * step) % std::max(1, h - ch + 1);
            MoveWindow(list[static_cast<size_t>(i)], off, off, cw, ch, TRUE);
        }
    } else {
        // Columns side by side (vertical) or rows (horizontal), a grid when there are many.
        int cols = 1;
        while (cols * cols < n) ++cols;
        int rows = (n + cols - 1) / cols;
        if (flags & MDITILE_HORIZONTAL) std::swap(cols, rows);
        if (n <= 3) {
            cols = (flags & MDITILE_HORIZONTAL) ? 1 : n;
            rows = (flags & MDITILE_HORIZONTAL) ? n : 1;
        }
        for (int i = 0; i < n; ++i) {
            int c = (flags & MDITILE_HORIZONTAL) ? i / rows : i % cols;
            int r = (flags & MDITILE_HORIZONTAL) ? i % rows : i / cols;
            int x0 = w * c / cols, x1 = w * (c + 1) / cols;
            int y0 = h * r / rows, y1 = h * (r + 1) / rows;
            MoveWindow(list[static_cast<size_t>(i)], x0, y0, x1 - x0, y1 - y0, TRUE);
        }
    }
    return TRUE;
}

LRESULT CALLBACK MdiClientProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ClientState* st = StateOf(hwnd);
    switch (message) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ClientState& s = Clients()[hwnd];
        if (cs && cs->lpCreateParams) {
            auto* ccs = static_cast<CLIENTCREATESTRUCT*>(cs->lpCreateParams);
            s.windowMenu = reinterpret_cast<HMENU>(ccs->hWindowMenu);
            s.idFirstChild = ccs->idFirstChild;
        }
        return 0;
    }
    case WM_NCDESTROY:
        Clients().erase(hwnd);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    default: break;
    }
    if (!st) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_MDICREATE: {
        auto* mcs = reinterpret_cast<MDICREATESTRUCTW*>(lParam);
        if (!mcs || st->children.size() >= 0x100) return 0;
        DWORD style = (mcs->style | WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE) & ~(WS_MAXIMIZE | WS_POPUP);
        int x = mcs->x, y = mcs->y, cx = mcs->cx, cy = mcs->cy;
        RECT rc;
        GetClientRect(hwnd, &rc);
        if (x == CW_USEDEFAULT) {
            int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
            x = y = static_cast<int>(st->children.size() % 8) * step;
        }
        if (cx == CW_USEDEFAULT || cx <= 0) cx = std::max(1, static_cast<int>(rc.right * 3 / 4));
        if (cy == CW_USEDEFAULT || cy <= 0) cy = std::max(1, static_cast<int>(rc.bottom * 3 / 4));
        UINT id = st->idFirstChild + static_cast<UINT>(st->children.size());
        HWND child = CreateWindowExW(WS_EX_MDICHILD, mcs->szClass, mcs->szTitle, style, x, y, cx, cy, hwnd,
                                     reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                                     reinterpret_cast<HINSTANCE>(mcs->hOwner), mcs);
        st = StateOf(hwnd);
        if (!child || !st) return 0;
        st->children.push_back(child);
        if (mcs->style & WS_MAXIMIZE) st->maximized = TRUE;
        Activate(hwnd, *st, child);
        return reinterpret_cast<LRESULT>(child);
    }
    case WM_MDIACTIVATE: Activate(hwnd, *st, reinterpret_cast<HWND>(wParam)); return 0;
    case WM_MDIGETACTIVE:
        if (lParam) *reinterpret_cast<BOOL*>(lParam) = st->active && st->maximized;
        return reinterpret_cast<LRESULT>(st->active);
    case WM_MDIDESTROY: {
        HWND child = reinterpret_cast<HWND>(wParam);
        if (std::find(st->children.begin(), st->children.end(), child) != st->children.end()) DestroyWindow(child);
        return 0;
    }
    case WM_PARENTNOTIFY:
        if (LOWORD(wParam) == WM_DESTROY) RemoveChild(hwnd, *st, reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_MDIMAXIMIZE: {
        HWND child = reinterpret_cast<HWND>(wParam);
        if (std::find(st->children.begin(), st->children.end(), child) == st->children.end()) return 0;
        st->maximized = TRUE;
        if (st->active != child) Activate(hwnd, *st, child);
        ShowWindow(child, SW_MAXIMIZE);
        return 0;
    }
    case WM_MDIRESTORE: {
        HWND child = reinterpret_cast<HWND>(wParam);
        if (std::find(st->children.begin(), st->children.end(), child) == st->children.end()) return 0;
        if (child == st->active) st->maximized = FALSE;
        ShowWindow(child, SW_RESTORE);
        return 0;
    }
    case WM_MDINEXT: {
        if (st->children.size() < 2) return 0;
        HWND from = wParam ? reinterpret_cast<HWND>(wParam) : st->active;
        auto it = std::find(st->children.begin(), st->children.end(), from);
        if (it == st->children.end()) return 0;
        size_t i = static_cast<size_t>(it - st->children.begin()), n = st->children.size();
        Activate(hwnd, *st, st->children[lParam ? (i + n - 1) % n : (i + 1) % n]);
        return 0;
    }
    case WM_MDITILE:
    case WM_MDICASCADE: return Arrange(hwnd, *st, message, static_cast<UINT>(wParam));
    case WM_MDISETMENU: {
        HWND frame = GetParent(hwnd);
        HMENU old = GetMenu(frame);
        if (lParam) {
            // The list moves to the new Window menu.
            ClientState copy = *st;
            copy.children.clear();
            UpdateWindowMenu(copy);
            st->menuHasList = FALSE;
            st->windowMenu = reinterpret_cast<HMENU>(lParam);
        }
        if (wParam) SetMenu(frame, reinterpret_cast<HMENU>(wParam));
        UpdateWindowMenu(*st);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_MDIREFRESHMENU: UpdateWindowMenu(*st); return reinterpret_cast<LRESULT>(GetMenu(GetParent(hwnd)));
    case WM_SIZE:
        if (st->maximized && st->active) ShowWindow(st->active, SW_MAXIMIZE);
        return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

BOOL AfxRegisterMdiClientClass() {
    static BOOL done = FALSE;
    if (done) return TRUE;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = MdiClientProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_APPWORKSPACE + 1));
    wc.lpszClassName = MDICLIENT_CLASS;
    done = RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    return done;
}

// ---- The frame ----

IMPLEMENT_DYNCREATE(CMDIFrameWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(CMDIFrameWnd, CFrameWnd)
    ON_COMMAND_EX(ID_WINDOW_CASCADE, &CMDIFrameWnd::OnMDIWindowCmd)
    ON_COMMAND_EX(ID_WINDOW_TILE_HORZ, &CMDIFrameWnd::OnMDIWindowCmd)
    ON_COMMAND_EX(ID_WINDOW_TILE_VERT, &CMDIFrameWnd::OnMDIWindowCmd)
    ON_COMMAND_EX(ID_WINDOW_ARRANGE, &CMDIFrameWnd::OnMDIWindowCmd)
    ON_COMMAND(ID_WINDOW_NEW, &CMDIFrameWnd::OnWindowNew)
    ON_WM_SETFOCUS()
END_MESSAGE_MAP()

void CMDIFrameWnd::OnSetFocus(CWnd* pOldWnd) {
    CMDIChildWnd* child = MDIGetActive();
    if (child && child->m_hWnd && ::IsWindowVisible(child->m_hWnd) && ::IsWindowEnabled(child->m_hWnd)) {
        child->SetFocus();
        return;
    }
    CFrameWnd::OnSetFocus(pOldWnd);
}

BOOL CMDIFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
    cs.style &= ~FWS_PREFIXTITLE;  // "<title> - <document>"
    cs.style |= WS_CLIPCHILDREN;
    return TRUE;
}

HMENU CMDIFrameWnd::GetWindowMenuPopup(HMENU bar) {
    if (!bar) return nullptr;
    for (int i = GetMenuItemCount(bar) - 1; i >= 0; --i) {
        HMENU sub = GetSubMenu(bar, i);
        if (!sub) continue;
        for (int j = 0; j < GetMenuItemCount(sub); ++j) {
            UINT id = GetMenuItemID(sub, j);
            if (id >= ID_WINDOW_NEW && id <= ID_WINDOW_TILE_VERT) return sub;
        }
    }
    return nullptr;
}

BOOL CMDIFrameWnd::OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext*) {
    CMenu* windowMenu = CMenu::FromHandle(GetWindowMenuPopup(::GetMenu(m_hWnd)));
    return CreateClient(lpcs, windowMenu);
}

BOOL CMDIFrameWnd::CreateClient(LPCREATESTRUCT, CMenu* pWindowMenu) {
    if (!AfxRegisterMdiClientClass()) return FALSE;
    CLIENTCREATESTRUCT ccs = {reinterpret_cast<HANDLE>(pWindowMenu ? pWindowMenu->m_hMenu : nullptr), AFX_IDM_FIRST_MDICHILD};
    m_hWndMDIClient = CreateWindowExW(WS_EX_CLIENTEDGE, MDICLIENT_CLASS, nullptr,
                                      WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0, m_hWnd,
                                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(AFX_IDW_PANE_FIRST_ID)),
                                      GetModuleHandleW(nullptr), &ccs);
    return m_hWndMDIClient != nullptr;
}

void CMDIFrameWnd::MDIActivate(CWnd* w) {
    if (w) ::SendMessageW(m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(w->m_hWnd), 0);
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive(BOOL* pbMaximized) const {
    BOOL max = FALSE;
    HWND h = m_hWndMDIClient ? reinterpret_cast<HWND>(
                                   ::SendMessageW(m_hWndMDIClient, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&max)))
                             : nullptr;
    if (pbMaximized) *pbMaximized = max;
    CWnd* w = FromHandlePermanent(h);
    return w && w->IsKindOf(RUNTIME_CLASS(CMDIChildWnd)) ? static_cast<CMDIChildWnd*>(w) : nullptr;
}

void CMDIFrameWnd::MDIMaximize(CWnd* w) {
    if (w) ::SendMessageW(m_hWndMDIClient, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(w->m_hWnd), 0);
}
void CMDIFrameWnd::MDIRestore(CWnd* w) {
    if (w) ::SendMessageW(m_hWndMDIClient, WM_MDIRESTORE, reinterpret_cast<WPARAM>(w->m_hWnd), 0);
}
BOOL CMDIFrameWnd::PreTranslateMessage(MSG* pMsg) {
    if ((pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSKEYDOWN) && (pMsg->wParam == VK_F4 || pMsg->wParam == VK_F6) &&
        ::GetKeyState(VK_CONTROL) < 0 && ::GetKeyState(VK_MENU) >= 0)
        if (CMDIChildWnd* child = MDIGetActive()) {
            if (pMsg->wParam == VK_F4) ::SendMessageW(child->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            else if (::GetKeyState(VK_SHIFT) < 0) MDIPrev();
            else MDINext();
            return TRUE;
        }
    return CFrameWnd::PreTranslateMessage(pMsg);
}

void CMDIFrameWnd::MDINext() { ::SendMessageW(m_hWndMDIClient, WM_MDINEXT, 0, 0); }
void CMDIFrameWnd::MDIPrev() { ::SendMessageW(m_hWndMDIClient, WM_MDINEXT, 0, 1); }
void CMDIFrameWnd::MDICascade() { ::SendMessageW(m_hWndMDIClient, WM_MDICASCADE, 0, 0); }
void CMDIFrameWnd::MDITile(int nType) { ::SendMessageW(m_hWndMDIClient, WM_MDITILE, static_cast<WPARAM>(nType), 0); }
HMENU CMDIFrameWnd::MDISetMenu(HMENU frameMenu, HMENU windowMenu) {
    return reinterpret_cast<HMENU>(::SendMessageW(m_hWndMDIClient, WM_MDISETMENU, reinterpret_cast<WPARAM>(frameMenu),
                                                  reinterpret_cast<LPARAM>(windowMenu)));
}

CFrameWnd* CMDIFrameWnd::GetActiveFrame() {
    CMDIChildWnd* child = MDIGetActive();
    return child ? static_cast<CFrameWnd*>(child) : this;
}

CDocument* CMDIFrameWnd::GetActiveDocument() {
    CMDIChildWnd* child = MDIGetActive();
    return child ? child->GetActiveDocument() : nullptr;
}

BOOL CMDIFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The active child (its view and document) first.
    if (CMDIChildWnd* child = MDIGetActive())
        if (child->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CMDIFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    if (lParam == 0 && id >= AFX_IDM_FIRST_MDICHILD) {
        // A child's entry of the Window menu.
        ClientState* st = StateOf(m_hWndMDIClient);
        size_t index = id - AFX_IDM_FIRST_MDICHILD;
        if (st && index < st->children.size()) {
            ::SendMessageW(m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(st->children[index]), 0);
            return TRUE;
        }
    }
    return CFrameWnd::OnCommand(wParam, lParam);
}

BOOL CMDIFrameWnd::OnMDIWindowCmd(UINT nID) {
    switch (nID) {
    case ID_WINDOW_CASCADE: MDICascade(); return TRUE;
    case ID_WINDOW_TILE_HORZ: MDITile(MDITILE_HORIZONTAL); return TRUE;
    case ID_WINDOW_TILE_VERT: MDITile(MDITILE_VERTICAL); return TRUE;
    case ID_WINDOW_ARRANGE: return TRUE;  // minimised children have no icons to line up here
    default: return FALSE;
    }
}

// Another frame on the active document.
void CMDIFrameWnd::OnWindowNew() {
    CMDIChildWnd* child = MDIGetActive();
    CDocument* doc = child ? child->GetActiveDocument() : nullptr;
    CDocTemplate* tpl = doc ? doc->GetDocTemplate() : nullptr;
    if (!tpl) return;
    CFrameWnd* frame = tpl->CreateNewFrame(doc, child);
    if (frame) tpl->InitialUpdateFrame(frame, doc);
}

void CMDIFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
    CDocument* doc = GetActiveDocument();
    UpdateFrameTitleForDocument(bAddToTitle && doc ? doc->GetTitle().GetString() : nullptr);
}

// ---- The child ----

IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(CMDIChildWnd, CFrameWnd)
    ON_MESSAGE(WM_MDIACTIVATE, &CMDIChildWnd::OnMdiActivateMessage)
    ON_WM_MOUSEACTIVATE()
END_MESSAGE_MAP()

int CMDIChildWnd::OnMouseActivate(CWnd* pDesktopWnd, UINT nHitTest, UINT message) {
    const int result = CFrameWnd::OnMouseActivate(pDesktopWnd, nHitTest, message);
    if (result == MA_NOACTIVATE || result == MA_NOACTIVATEANDEAT) return result;
    CMDIFrameWnd* frame = GetMDIFrame();
    const HWND focus = ::GetFocus();
    if (frame && (frame->MDIGetActive() != this || (focus != m_hWnd && !::IsChild(m_hWnd, focus)))) MDIActivate();
    return result;
}

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const {
    HWND client = ::GetParent(m_hWnd);
    CWnd* w = FromHandlePermanent(client ? ::GetParent(client) : nullptr);
    return w && w->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd)) ? static_cast<CMDIFrameWnd*>(w) : nullptr;
}

BOOL CMDIChildWnd::Create(LPCWSTR cls, LPCWSTR title, DWORD style, const RECT& rect, CMDIFrameWnd* parent,
                          CCreateContext* pContext) {
    if (!parent) {
        CWnd* main = AfxGetMainWnd();
        if (main && main->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd))) parent = static_cast<CMDIFrameWnd*>(main);
    }
    if (!parent || !parent->m_hWndMDIClient) {
        PostNcDestroy();
        return FALSE;
    }
    CREATESTRUCT cs = {};
    cs.lpszClass = cls;
    cs.lpszName = title;
    cs.style = static_cast<LONG>(style | WS_CHILD);
    cs.hwndParent = parent->m_hWndMDIClient;
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }
    m_strTitle = title ? title : u"";
    m_pCreateContext = pContext;
    MDICREATESTRUCTW mcs = {};
    mcs.szClass = cs.lpszClass;
    mcs.szTitle = cs.lpszName;
    mcs.hOwner = reinterpret_cast<HANDLE>(GetModuleHandleW(nullptr));
    bool def = rect.left == CW_USEDEFAULT;
    mcs.x = def ? CW_USEDEFAULT : rect.left;
    mcs.y = def ? CW_USEDEFAULT : rect.top;
    mcs.cx = def ? CW_USEDEFAULT : rect.right - rect.left;
    mcs.cy = def ? CW_USEDEFAULT : rect.bottom - rect.top;
    mcs.style = static_cast<DWORD>(cs.style) & ~(WS_MAXIMIZE | WS_VISIBLE);
    mcs.lParam = reinterpret_cast<LPARAM>(pContext);
    HookWindowCreate(this);
    HWND h = reinterpret_cast<HWND>(::SendMessageW(parent->m_hWndMDIClient, WM_MDICREATE, 0,
                                                   reinterpret_cast<LPARAM>(&mcs)));
    // As in CWnd::CreateEx: a window that never came to exist still owes its PostNcDestroy.
    if (!UnhookWindowCreate()) PostNcDestroy();
    return h != nullptr;
}

BOOL CMDIChildWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    m_nIDHelp = nIDResource;
    CMDIFrameWnd* parent = pParentWnd && pParentWnd->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd))
                               ? static_cast<CMDIFrameWnd*>(pParentWnd)
                               : nullptr;
    return Create(nullptr, nullptr, dwDefaultStyle, RECT{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0}, parent, pContext);
}

void CMDIChildWnd::MDIDestroy() {
    HWND client = ::GetParent(m_hWnd);
    ::SendMessageW(client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(m_hWnd), 0);
}
void CMDIChildWnd::MDIActivate() {
    ::SendMessageW(::GetParent(m_hWnd), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(m_hWnd), 0);
}
void CMDIChildWnd::MDIMaximize() {
    ::SendMessageW(::GetParent(m_hWnd), WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(m_hWnd), 0);
}
void CMDIChildWnd::MDIRestore() {
    ::SendMessageW(::GetParent(m_hWnd), WM_MDIRESTORE, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

void CMDIChildWnd::ActivateFrame(int nCmdShow) {
    if (nCmdShow == -1) nCmdShow = SW_SHOW;
    if (nCmdShow == SW_SHOWMAXIMIZED || nCmdShow == SW_MAXIMIZE) {
        MDIMaximize();
        return;
    }
    ShowWindow(nCmdShow);
    MDIActivate();
}

LRESULT CMDIChildWnd::OnMdiActivateMessage(WPARAM, LPARAM lParam) {
    BOOL activating = reinterpret_cast<HWND>(lParam) == m_hWnd;
    if (CView* v = GetActiveView()) v->OnActivateView(activating, v, v);
    if (activating) {
        CMDIFrameWnd* frame = GetMDIFrame();
        if (frame) frame->OnUpdateFrameTitle(TRUE);
    }
    return 0;
}

void CMDIChildWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
    CDocument* doc = GetActiveDocument();
    if (bAddToTitle && (GetStyle() & FWS_ADDTOTITLE) && doc) {
        CString now;
        GetWindowText(now);
        if (now != doc->GetTitle()) {
            SetWindowText(doc->GetTitle().GetString());
            if (ClientState* st = StateOf(::GetParent(m_hWnd))) UpdateWindowMenu(*st);
        }
    }
    if (CMDIFrameWnd* frame = GetMDIFrame()) frame->OnUpdateFrameTitle(bAddToTitle);
}
