/*
 * Drives a modeless progress bar from inside the working code, with no message loop of its own to
 * return to. Each SetProgress call turns done and total into a pixel width, repaints the bar if
 * that width changed, and then dispatches the dialog's waiting messages for a short while. Cancel
 * arrives during that pumping: it sets a flag and destroys the window, and SetProgress returns the
 * flag. The bar is owner-drawn from the stored width and percentage. The C++ object outlives its
 * window, so its state can still be read after the window has closed.
 */
#include "ui/framework/dialogs/PercentDoneDlg.h"

#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/Menu.h"
#include "platform/user/Dialog.h"
#include "platform/user/Display.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/Time.h"
#include "ui/framework/BaseApp.h"

BEGIN_MESSAGE_MAP(CPercentDoneDlg, CDialog)
    ON_WM_DRAWITEM()
END_MESSAGE_MAP()

CPercentDoneDlg::CPercentDoneDlg(const CString& caption, const CString& message, BOOL cancelAllowed, CWnd* layInto,
                                 BOOL embedded, CWnd* owner)
    : m_caption(caption), m_message(message), m_cancelAllowed(cancelAllowed), m_embedded(embedded),
      m_layInto(layInto), m_owner(owner) {
    // Create runs OnInitDialog before it returns, so the members used there must already be set by
    // the initializer list.
    Create(kPercentDoneTemplate, owner);
}

BOOL CPercentDoneDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_filled = GetSysColor(COLOR_ACTIVECAPTION);
    m_text = GetSysColor(COLOR_CAPTIONTEXT);
    CWnd* cancel = GetDlgItem(IDCANCEL);
    if (m_embedded && m_owner && m_layInto) {
        Embed();
    } else {
        if (CMenu* system = GetSystemMenu(FALSE)) system->EnableMenuItem(SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
        if (!m_cancelAllowed && cancel) {
            CRect button, box;
            cancel->GetWindowRect(&button);
            GetWindowRect(&box);
            cancel->ShowWindow(SW_HIDE);
            // The box shrinks by the height of the hidden button: 120 pixels with a 25-pixel
            // button become 95. This comes before CenterWindow, which has to centre the final
            // size.
            SetWindowPos(nullptr, 0, 0, box.Width(), box.Height() - button.Height(),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        CenterWindow(m_owner);
    }
    SetWindowText(m_caption);
    if (cancel) cancel->EnableWindow(m_cancelAllowed);
    ShowWindow(SW_SHOW);
    UpdateWindow();
    SetFocus();
    // FALSE keeps the dialog manager from moving the focus that was set just above.
    return FALSE;
}

void CPercentDoneDlg::Embed() {
    ModifyStyle(WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0);
    CRect p, g;
    m_owner->GetWindowRect(&p);
    m_layInto->GetWindowRect(&g);
    const int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME), ex = GetSystemMetrics(SM_CXEDGE);
    // Screen coordinates. With an owner bottom of 800, a laid-over height of 20, ex 2 and fy 4,
    // the top is 800 - 20 - 12 = 768 and the height 28, so the dialog ends at 796, one frame width
    // above the owner's edge. SWP_FRAMECHANGED makes the removed caption and frame styles take
    // effect.
    SetWindowPos(nullptr, p.left + fx, p.bottom - g.bottom + g.top - 2 * (ex + fy), p.right - p.left - 2 * fx,
                 g.bottom - g.top + 2 * ex + fy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    const int h = g.bottom - g.top + ex;
    int buttonWidth = 0;
    if (CWnd* cancel = GetDlgItem(IDCANCEL)) {
        CRect button;
        cancel->GetWindowRect(&button);
        buttonWidth = button.Width();
        cancel->SetWindowPos(nullptr, 0, 0, buttonWidth, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (CWnd* bar = GetDlgItem(kPercentDoneBar))
        bar->SetWindowPos(nullptr, buttonWidth + 6, 0, p.right - p.left - fx - (buttonWidth + 6), h,
                          SWP_NOZORDER | SWP_NOACTIVATE);
}

int CPercentDoneDlg::BarWidth() {
    CWnd* bar = GetDlgItem(kPercentDoneBar);
    if (!bar) return 0;
    CRect rc;
    bar->GetClientRect(&rc);
    return rc.Width();
}

BOOL CPercentDoneDlg::SetProgress(ULONGLONG done, ULONGLONG total) {
    if (CBaseApp* app = GetBaseApp()) app->PollTransport();
    if (!m_hWnd || !::IsWindow(m_hWnd)) return FALSE;
    if (total == 0) {
        DestroyWindow();
        return FALSE;
    }
    done = std::min(done, total);
    // 300 of 1200 on a bar 200 pixels wide gives position 50 and 25 percent. The clamp above keeps
    // the position within the bar's width.
    const int position = int(done * ULONGLONG(BarWidth()) / total);
    // Steps too small to move the bar by a pixel cost no repaint. The percentage changes only
    // together with the position, so text and bar stay in step.
    if (position != m_position) {
        m_position = position;
        m_percent = int(std::min<ULONGLONG>(100, done * 100 / total));
        if (CWnd* bar = GetDlgItem(kPercentDoneBar)) bar->Invalidate(FALSE);
    }
    Pump();
    // When Cancel is handled in the pump above, this call returns TRUE. Later calls find the
    // window gone and return FALSE, so a caller that missed it must ask IsCancelled.
    return m_cancelled;
}

// Only the dialog's own messages and paints are dispatched here: anything else (a close of the
// owner among them) waits for the main loop, so the operation that called cannot lose its
// owner, nor this dialog, under it.
void CPercentDoneDlg::Pump() {
    const ULONGLONG until = GetTickCount64() + kPumpMs;
    MSG m;
    // The window is tested on each round because a dispatched message may have destroyed it. The
    // time limit bounds a busy queue, and an empty one ends the loop at once.
    while (m_hWnd && ::IsWindow(m_hWnd) && GetTickCount64() < until) {
        if (::PeekMessageW(&m, m_hWnd, 0, 0, PM_REMOVE)) {
            if (!::IsDialogMessageW(m_hWnd, &m)) {
                ::TranslateMessage(&m);
                ::DispatchMessageW(&m);
            }
        } else if (::PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
            ::DispatchMessageW(&m);
        } else {
            break;
        }
    }
}

CString CPercentDoneDlg::GetBarText() const {
    CString percent, text;
    percent.Format(kPercentDoneFormat, m_percent);
    // An embedded dialog has no caption bar, so the caption goes into the bar's text.
    if (m_embedded) text = m_caption + u" - ";
    text += m_message + u" " + percent;
    return text;
}

void CPercentDoneDlg::OnDrawItem(int id, LPDRAWITEMSTRUCT draw) {
    if (id != kPercentDoneBar || !draw) return;
    CDC* dc = CDC::FromHandle(draw->hDC);
    const CString text = GetBarText();
    CRect all(draw->rcItem);
    CRect left(all.left, all.top, all.left + m_position, all.bottom), right(left.right, all.top, all.right, all.bottom);
    CFont* old = g_fontNormal.GetSafeHandle() ? dc->SelectObject(&g_fontNormal) : nullptr;
    // The same centred text twice, clipped to each part, so it changes colour where the bar ends.
    auto part = [&](const CRect& rc, COLORREF back, COLORREF ink) {
        dc->SetBkColor(back);
        dc->SetTextColor(ink);
        dc->ExtTextOut(rc.left, rc.top, ETO_OPAQUE, &rc, u"", 0, nullptr);
        // The clip must be undone after each part: the right part's rectangle intersected with the
        // left one would be empty, and its text would not appear.
        dc->SaveDC();
        dc->IntersectClipRect(&rc);
        dc->SetBkMode(TRANSPARENT);
        dc->DrawText(text, all, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
        dc->RestoreDC(-1);
    };
    part(left, m_filled, m_text);
    part(right, m_text, m_filled);
    if (old) dc->SelectObject(old);
}

// A modeless dialog has to be destroyed here, as the base class would only end a modal loop. The
// flag stays readable in the object.
void CPercentDoneDlg::OnCancel() {
    if (m_cancelAllowed) m_cancelled = TRUE;
    DestroyWindow();
}
