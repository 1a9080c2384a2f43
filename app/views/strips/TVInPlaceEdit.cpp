#include "app/views/strips/TVInPlaceEdit.h"

#include "platform/user/Input.h"
#include "ui/controls/NWControl.h"

CTVInPlaceEdit::CTVInPlaceEdit(std::function<void(const CString*)> done) : m_done(std::move(done)) {}

BOOL CTVInPlaceEdit::Open(CWnd* parent, const RECT& rect, const CString& text) {
    if (!Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, rect, parent, 0xFFFF)) return FALSE;
    if (CFont* font = CNWControl::NormalFont()) SetFont(font, FALSE);
    SetWindowText(text);
    SetSel(0, -1);
    SetFocus();
    return TRUE;
}

void CTVInPlaceEdit::Finish(BOOL keep) {
    if (m_finished) return;
    m_finished = TRUE;
    CString text;
    GetWindowText(text);
    auto done = std::move(m_done);
    ShowWindow(SW_HIDE);
    if (done) done(keep ? &text : nullptr);
    // Gone after the message in hand is handled.
    PostMessage(WM_CLOSE);
}

void CTVInPlaceEdit::Abandon() {
    m_finished = TRUE;
    m_done = nullptr;
    DestroyWindow();
}

LRESULT CTVInPlaceEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS | CEdit::WindowProc(message, wParam, lParam);
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
            Finish(wParam == VK_RETURN);
            return 0;
        }
        break;
    case WM_CHAR:
        if (wParam == '\r' || wParam == 27) return 0;
        break;
    case WM_KILLFOCUS:
        if (!m_finished) Finish(FALSE);
        break;
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    default:
        break;
    }
    return CEdit::WindowProc(message, wParam, lParam);
}

void CTVInPlaceEdit::PostNcDestroy() { delete this; }
