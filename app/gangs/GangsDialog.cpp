/*
 * Keeps a working name and colour while the dialog is open. Updates of the edit box feed m_name
 * and the colour picker feeds m_colour; a picked colour invalidates the swatch, which WindowProc
 * then paints through DrawColourSwatch. The caller's colour is written in OnOK alone, so a
 * cancelled dialog leaves it as it was.
 */
#include "app/gangs/GangsDialog.h"

#include "app/ScreenColorTable.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"

namespace {

// Names as the edit box takes them: at most 259 characters.
constexpr int kNameLength = 259;
int g_gangCounter = 0;

CString DefaultName(UINT formatId) {
    CString format;
    // A missing or empty string still gives a usable name: with the count at 2, the fallback makes
    // "Gang 3".
    if (!format.LoadString(formatId) || format.IsEmpty()) format = u"Gang %d";
    CString name;
    // Counted from 1 for the user; the count itself starts at 0.
    name.Format(format.GetString(), g_gangCounter + 1);
    return name;
}

}  // namespace

void DrawColourSwatch(HDC dc, const RECT& r, COLORREF colour) {
    // The top byte of a COLORREF is no part of the colour and can change how GDI reads the value,
    // so it is masked off.
    HBRUSH fill = ::CreateSolidBrush(colour & 0x00FFFFFF);
    ::FillRect(dc, &r, fill);
    ::DeleteObject(fill);
    HBRUSH frame = ::CreateSolidBrush(RGB(0, 0, 0));
    ::FrameRect(dc, &r, frame);
    ::DeleteObject(frame);
}

// A null colour pointer is allowed: the swatch starts black and nothing is written back.
CGangsDialog::CGangsDialog(CWnd* parent, UINT formatId, COLORREF* colour)
    : CDialog(kGangsDialog, parent), m_out(colour), m_colour(colour ? *colour : 0), m_name(DefaultName(formatId)) {}

CGangsDialog::CGangsDialog(CWnd* parent, const CString& name, COLORREF* colour)
    : CDialog(kGangsDialog, parent), m_out(colour), m_colour(colour ? *colour : 0), m_name(name) {}

int CGangsDialog::Counter() { return g_gangCounter; }

BOOL CGangsDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    CString title;
    if (title.LoadString(kGangsTitle) && !title.IsEmpty()) ::SetWindowTextW(m_hWnd, title.GetString());
    ::SendDlgItemMessageW(m_hWnd, kGangsName, EM_LIMITTEXT, kNameLength, 0);
    ::SetDlgItemTextW(m_hWnd, kGangsName, m_name.GetString());
    return TRUE;
}

BOOL CGangsDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kGangsName && code == EN_UPDATE) {
        WCHAR text[kNameLength + 1] = {};
        ::GetDlgItemTextW(m_hWnd, kGangsName, text, kNameLength + 1);
        m_name = text;
        // OnOK advances the count only when this is set, so a confirmation without an update of
        // the name box uses up no number.
        m_nameTaken = true;
        return TRUE;
    }
    if (id == kGangsPick && code == BN_CLICKED) {
        COLORREF chosen = m_colour & 0x00FFFFFF;
        if (PickColour(m_hWnd, &chosen, CC_ANYCOLOR)) {
            m_colour = chosen;
            if (HWND swatch = ::GetDlgItem(m_hWnd, kGangsSwatch)) ::InvalidateRect(swatch, nullptr, TRUE);
        }
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

LRESULT CGangsDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DRAWITEM && wParam == kGangsSwatch && lParam) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        DrawColourSwatch(item->hDC, item->rcItem, m_colour);
        return TRUE;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void CGangsDialog::OnOK() {
    // Read once more, so that the name handed out is the text standing in the box at OK.
    WCHAR text[kNameLength + 1] = {};
    ::GetDlgItemTextW(m_hWnd, kGangsName, text, kNameLength + 1);
    m_name = text;
    if (m_nameTaken) ++g_gangCounter;
    if (m_out) *m_out = m_colour;
    CDialog::OnOK();
}
