/*
 * Builds a control bar out of a dialog template and takes the bar's size from it. Both Create
 * overloads lead to CreateIndirect, which rewrites the window style in a private copy of the
 * template before making the window. The size measured there goes into m_sizeDefault, which
 * CalcFixedLayout answers from, so creation has to come before layout.
 */
#include "platform/mfc/DialogBar.h"

#include <vector>

#include "platform/mfc/Dialog.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/user/Dialog.h"
#include "platform/win/Resource.h"

IMPLEMENT_DYNAMIC(CDialogBar, CControlBar)

BOOL CDialogBar::Create(CWnd* parent, UINT nIDTemplate, UINT nStyle, UINT nID) {
    return Create(parent, MAKEINTRESOURCEW(nIDTemplate), nStyle, nID);
}

BOOL CDialogBar::Create(CWnd* parent, LPCWSTR name, UINT nStyle, UINT nID) {
    HINSTANCE module = AfxGetResourceHandle();
    HRSRC res = ::FindResourceW(module, name, RT_DIALOG);
    if (!res) return FALSE;
    DWORD size = ::SizeofResource(module, res);
    const void* bytes = ::LockResource(::LoadResource(module, res));
    return bytes && CreateIndirect(parent, bytes, size, nStyle, nID);
}

BOOL CDialogBar::CreateIndirect(CWnd* parent, const void* t, DWORD size, UINT nStyle, UINT nID) {
    if (!t || size < 18 || !parent) return FALSE;
    std::vector<BYTE> copy(static_cast<const BYTE*>(t), static_cast<const BYTE*>(t) + size);
    // An extended template starts with the words 1 and 0xFFFF and holds its style at byte 12,
    // after the help id and extended style; a plain one starts with the style itself.
    bool ex = copy[0] == 1 && copy[1] == 0 && copy[2] == 0xFF && copy[3] == 0xFF;
    size_t at = ex ? 12 : 0;
    DWORD style = copy[at] | (copy[at + 1] << 8) | (copy[at + 2] << 16) | (static_cast<DWORD>(copy[at + 3]) << 24);
    // A bar is a child without a frame of its own; visibility comes from the bar style.
    style &= ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE);
    style |= WS_CHILD | DS_CONTROL | (nStyle & WS_VISIBLE);
    for (int i = 0; i < 4; ++i) copy[at + static_cast<size_t>(i)] = static_cast<BYTE>(style >> (8 * i));
    m_dwStyle = nStyle & CBRS_ALL;
    m_pDockSite = parent->IsFrameWnd() ? static_cast<CFrameWnd*>(parent) : nullptr;
    HookWindowCreate(this);
    HWND h = ::CreateDialogIndirectParamSizedW(nullptr, copy.data(), static_cast<DWORD>(copy.size()), parent->m_hWnd,
                                               &CDialog::AfxDlgProc, 0);
    if (!UnhookWindowCreate()) PostNcDestroy();
    if (!h) return FALSE;
    ::SetWindowLongPtrW(h, GWLP_ID, static_cast<LONG_PTR>(nID));
    RECT rc;
    ::GetWindowRect(h, &rc);
    // Measured from the real window, because the template gives its size in dialog units, not
    // pixels.
    m_sizeDefault = CSize(rc.right - rc.left, rc.bottom - rc.top);
    if (m_pDockSite) m_pDockSite->RecalcLayout();
    return TRUE;
}

CSize CDialogBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
    if (!bStretch) return m_sizeDefault;
    CSize full = CControlBar::CalcFixedLayout(TRUE, bHorz);
    // Only the length stretches: if the base answers 800 wide for a 300 x 40 horizontal bar, the
    // result is 800 x 40.
    return bHorz ? CSize(std::max(full.cx, m_sizeDefault.cx), m_sizeDefault.cy)
                 : CSize(m_sizeDefault.cx, std::max(full.cy, m_sizeDefault.cy));
}

void CDialogBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
    UpdateDialogControls(pTarget, bDisableIfNoHndler);
}
