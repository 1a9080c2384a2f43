/*
 * Runs a text or bitmap button from its window messages, with m_checked as the lasting state and
 * m_pressed as the look. Press takes the mouse capture and remembers the check, mouse moves
 * preview the outcome, and the release commits it through SetCheck and posts the click. For check
 * styles SetCheck keeps m_pressed equal to m_checked, so a checked button stays down. Paint draws
 * face, content and border from these flags, and timers advance the blink phase and the
 * auto-repeat. The command UI class at the end passes idle updates to the control as messages.
 */
#include "ui/framework/ChkBit.h"

#include "foundation/ColorUtil.h"
#include "foundation/DrawUtil.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"
#include "ui/framework/ControlUtil.h"
#include "ui/framework/WindowClass.h"

namespace {
constexpr UINT_PTR kBlinkTimer = 1;
// Auto-repeat runs on a timer rather than a nested loop, so the owner may close the window
// while the button is held.
constexpr UINT_PTR kRepeatTimer = 3;
}  // namespace

// The face colour is read once, at construction; a later change of system colours shows only
// through SetFaceColor.
CChkBit::CChkBit(int mode, BOOL doubleClicks)
    : m_mode(mode), m_doubleClicks(doubleClicks), m_face(GetSysColor(COLOR_BTNFACE)) {}

// The window is destroyed here so that its last messages still reach this class. Bitmap handles
// are not deleted: the caller owns them and must keep them valid as long as the button can paint.
CChkBit::~CChkBit() {
    if (m_hWnd) DestroyWindow();
    for (HCURSOR c : {m_cursor, m_shiftCursor, m_ctrlCursor})
        if (c) DestroyCursor(c);
}

BOOL CChkBit::CreateCommon(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    LPCWSTR cls = RegisterWindowClass(u"FC:ChkBit", CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
    if (!cls) return FALSE;
    // The border is drawn by Paint inside the client area, as it changes with the pressed state,
    // so the system must not add its own.
    m_border = (style & WS_BORDER) != 0;
    return CreateEx(0, cls, text, (style & ~static_cast<DWORD>(WS_BORDER)) | WS_CHILD, rect, parent, id);
}

// The bitmap shows only if the button was constructed in a mode other than kTextMode. Paint
// prefers a resource id to a handle.
BOOL CChkBit::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id, UINT bitmapId) {
    m_bitmapId = bitmapId;
    return CreateCommon(text, style, rect, parent, id);
}

BOOL CChkBit::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id, HBITMAP bitmap) {
    m_bitmapHandle = bitmap;
    return CreateCommon(text, style, rect, parent, id);
}

void CChkBit::SetCursors(LPCWSTR normal, LPCWSTR shift, LPCWSTR ctrl) {
    HINSTANCE module = AfxGetResourceHandle();
    m_cursor = normal ? LoadCursorW(module, normal) : nullptr;
    m_shiftCursor = shift ? LoadCursorW(module, shift) : nullptr;
    m_ctrlCursor = ctrl ? LoadCursorW(module, ctrl) : nullptr;
}

void CChkBit::SetCheckedBitmap(UINT bitmapId) {
    m_checkedBitmapId = bitmapId;
    if (m_hWnd) Invalidate();
}

void CChkBit::SetFaceColor(COLORREF colour) {
    m_face = colour;
    if (m_hWnd) Invalidate();
}

BOOL CChkBit::IsCheckStyle() const { return IsCheckButtonStyle(GetStyle()); }

void CChkBit::SetCheck(BOOL checked) {
    m_checked = checked ? TRUE : FALSE;
    if (IsCheckStyle()) m_pressed = m_checked;
    if (m_blink && m_hWnd) {
        if (m_checked) {
            // Starts in a visible phase. Content is hidden only in phase 0, so at 250 ms a step it
            // shows for 750 ms (phases 1, 2, 3) and is gone for 250 ms.
            m_blinkPhase = 1;
            SetTimer(kBlinkTimer, 250);
        } else {
            KillTimer(kBlinkTimer);
            m_blinkPhase = 0;
        }
    }
    if (m_hWnd) Invalidate();
}

void CChkBit::SetState(int state) {
    if (state == 0) SetCheck(FALSE);
    else if (state == 1) SetCheck(TRUE);
}

BOOL CChkBit::CursorInside() const { return CursorInClient(this); }

void CChkBit::Notify(UINT code) { PostControlNotify(this, code); }

void CChkBit::Press(BOOL) {
    if (m_autoRepeat) {
        // A capture already held, by this button or another window of the thread, means a press is
        // in progress.
        if (GetCapture()) return;
        SetCapture();
        m_pressed = TRUE;
        m_repeating = TRUE;
        Invalidate();
        UpdateWindow();
        Notify(BN_CLICKED);
        // The click has been posted at the press already, so this tells the button-up not to post
        // another.
        m_repeated = TRUE;
        SetTimer(kRepeatTimer, 500);
        return;
    }
    SetCapture();
    m_checkedAtPress = m_checked;
    // Ends the state a double click left behind; otherwise the release of this press would be
    // ignored.
    m_swallow = FALSE;
    if (!m_pressed) {
        m_pressed = TRUE;
        Invalidate();
    }
}

// Ends the hold after a release, when the cursor leaves, or on a cancel. m_repeated is left alone,
// for the button-up handler to consume.
void CChkBit::EndRepeat() {
    KillTimer(kRepeatTimer);
    m_repeating = FALSE;
    if (GetCapture() == this) ReleaseCapture();
    m_pressed = FALSE;
    Invalidate();
}

void CChkBit::UpdateCmdUI() {
    if (!m_updateCmdUI) return;
    CChkBitCmdUI ui;
    UpdateControlCmdUI(this, &ui);
}

// The bitmap must not be selected into another device context, or it cannot be selected here. One
// larger than the rectangle is not scaled and runs over both sides equally.
void CChkBit::DrawTransparent(CDC* dc, HBITMAP bitmap, const RECT& rect, int shift) {
    BITMAP info{};
    if (!dc || !bitmap || !GetObjectW(bitmap, sizeof(info), &info)) return;
    HDC mem = CreateCompatibleDC(dc->GetSafeHdc());
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    // The key is mapped to a colour the target can show, since the comparison is made with colours
    // as they appear there.
    const COLORREF key = GetNearestColor(dc->GetSafeHdc(), ::GetPixel(mem, 0, 0));
    // A 16 pixel bitmap in a 40 pixel rectangle starts at 12, or at 13 with the shift of 1 for a
    // pressed button.
    const int x = rect.left + (rect.right - rect.left - info.bmWidth) / 2 + shift;
    const int y = rect.top + (rect.bottom - rect.top - info.bmHeight) / 2 + shift;
    TransparentBlt(dc->GetSafeHdc(), x, y, info.bmWidth, info.bmHeight, mem, 0, 0, info.bmWidth, info.bmHeight, key);
    ::SelectObject(mem, old);
    DeleteDC(mem);
}

void CChkBit::Paint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    COLORREF face = m_face;
    // A button held down by its check gets a lighter face, or a darker one after a double click,
    // for which m_swallow is the mark.
    if (m_checked && m_pressed) face = m_swallow ? DarkenColor(m_face, 0.2) : LightenColor(m_face, 0.2);
    dc.FillSolidRect(&rc, face);
    const int p = m_pressed ? 1 : 0;
    // In the hidden blink phase the face and border are still drawn.
    if (!(m_blink && m_checked && m_blinkPhase == 0)) {
        if (m_mode == kTextMode) {
            CString text;
            GetWindowText(text);
            HGDIOBJ font = m_font ? reinterpret_cast<HGDIOBJ>(m_font) : GetStockObject(DEFAULT_GUI_FONT);
            HGDIOBJ oldFont = ::SelectObject(dc.GetSafeHdc(), font);
            dc.SetTextColor(GetSysColor(IsWindowEnabled() ? COLOR_BTNTEXT : COLOR_BTNSHADOW));
            dc.SetBkMode(TRANSPARENT);
            CRect box(rc.left + 4 + p, rc.top, rc.right - 4 + p, rc.bottom);
            // BS_CENTER is BS_LEFT and BS_RIGHT together, so it serves as the mask; no alignment
            // bits at all also gives centred text.
            const DWORD align = GetStyle() & BS_CENTER;
            const UINT h = align == BS_LEFT ? DT_LEFT : align == BS_RIGHT ? DT_RIGHT : DT_CENTER;
            dc.DrawText(text, &box, h | DT_SINGLELINE | DT_VCENTER);
            ::SelectObject(dc.GetSafeHdc(), oldFont);
        } else if (m_bitmapId) {
            const UINT id = m_checked && m_checkedBitmapId ? m_checkedBitmapId : m_bitmapId;
            CBitmap bmp;
            BITMAP info{};
            if (bmp.LoadBitmap(id) && bmp.GetBitmap(&info)) {
                CDC mem;
                mem.CreateCompatibleDC(&dc);
                CBitmap* old = mem.SelectObject(&bmp);
                // Too large in one direction is enough to stretch both: a 32 x 20 bitmap in a 30 x
                // 30 button is drawn 28 x 28, losing its proportions, and is copied opaque.
                if (info.bmWidth > rc.Width() || info.bmHeight > rc.Height()) {
                    dc.StretchBlt(p + 1, p + 1, rc.Width() - 2, rc.Height() - 2, &mem, 0, 0, info.bmWidth,
                                  info.bmHeight, SRCCOPY);
                } else {
                    const int x = (rc.Width() - info.bmWidth) / 2 + p, y = (rc.Height() - info.bmHeight) / 2 + p;
                    StretchTransparentBlt(dc.GetSafeHdc(), x, y, info.bmWidth, info.bmHeight, mem.GetSafeHdc(), 0, 0,
                                          info.bmWidth, info.bmHeight, RGB(192, 192, 192));
                }
                // The bitmap has to leave the memory context before its destructor deletes it.
                mem.SelectObject(old);
            }
        } else {
            HBITMAP h = m_checked && m_checkedHandle ? m_checkedHandle : m_bitmapHandle;
            DrawTransparent(&dc, h, rc, p);
        }
    }
    if (m_border) {
        CRect edge = rc;
        // The border goes on last, over the content. Pressed, it is an outer line at the right and
        // bottom with a sunken edge inside the remaining area.
        if (!m_pressed) {
            dc.DrawEdge(&edge, EDGE_RAISED, BF_RECT);
        } else {
            dc.DrawEdge(&edge, BDR_RAISEDOUTER, BF_RIGHT | BF_BOTTOM);
            edge.right -= 1;
            edge.bottom -= 1;
            dc.DrawEdge(&edge, EDGE_SUNKEN, BF_RECT);
        }
    }
}

LRESULT CChkBit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return TRUE;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_LBUTTONDOWN:
        Press(FALSE);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (!m_doubleClicks) {
            Press(TRUE);
            return 0;
        }
        // The first click of the pair has already toggled a check button. If that left it checked,
        // just the double click is posted; if it left it unchecked, the check set below is
        // reported as a click too.
        if (!m_checked) Notify(BN_CLICKED);
        Notify(BN_DOUBLECLICKED);
        m_swallow = TRUE;
        m_pressed = TRUE;
        SetCheck(TRUE);
        m_pressed = TRUE;
        Invalidate();
        return 0;
    case WM_MOUSEMOVE: {
        // Ctrl wins over Shift. If the cursor chosen is not set, the current one is left, without
        // falling back to the normal one.
        HCURSOR c = (wParam & MK_CONTROL) ? m_ctrlCursor : (wParam & MK_SHIFT) ? m_shiftCursor : m_cursor;
        if (c) SetCursor(c);
        if (m_repeating) {
            if (!CursorInside()) EndRepeat();
        } else if (GetCapture() == this && (wParam & MK_LBUTTON)) {
            const BOOL inside = CursorInside();
            // Shows what a release at this point would give: for an unchecked check button, down
            // inside and up outside.
            const BOOL look = IsCheckStyle() ? (inside ? !m_checkedAtPress : m_checkedAtPress) : inside;
            if (look != m_pressed) {
                m_pressed = look;
                Invalidate();
            }
        }
        return 0;
    }
    case WM_LBUTTONUP:
        // The flag is not cleared here because Paint still needs it for the darker face; the next
        // ordinary press clears it.
        if (m_swallow) {
            if (GetCapture() == this) ReleaseCapture();
            return 0;
        }
        // The repeat must end before m_repeated is tested, as the early return would otherwise
        // leave capture and timer running.
        if (m_repeating) EndRepeat();
        if (m_repeated) {
            m_repeated = FALSE;
            return 0;
        }
        if (GetCapture() == this) {
            ReleaseCapture();
            if (CursorInside()) {
                // SetCheck sets m_pressed for check styles; a push button has to be raised
                // separately.
                if (IsCheckStyle()) SetCheck(!m_checkedAtPress);
                else m_pressed = FALSE;
                Notify(BN_CLICKED);
            } else {
                SetCheck(m_checkedAtPress);
                if (!IsCheckStyle()) m_pressed = FALSE;
            }
            Invalidate();
        }
        return 0;
    case WM_CANCELMODE:
        if (m_repeating) {
            EndRepeat();
            // A cancelled hold gets no button-up to consume the flag, so it is cleared here.
            m_repeated = FALSE;
        } else {
            if (GetCapture() == this) ReleaseCapture();
            SetCheck(m_checkedAtPress);
            if (!IsCheckStyle()) m_pressed = FALSE;
        }
        return 0;
    case WM_RBUTTONDOWN:
        SetCapture();
        return 0;
    case WM_RBUTTONUP:
        // The capture brings the release here wherever the cursor is, and its position is not
        // tested.
        if (GetCapture() == this) {
            ReleaseCapture();
            Notify(8);
        }
        return 0;
    case WM_TIMER:
        if (wParam == kBlinkTimer) {
            m_blinkPhase = (m_blinkPhase + 1) % 4;
            Invalidate();
        } else if (wParam == kRepeatTimer) {
            // The high bit of GetKeyState means the button is down. Held for 700 ms, a button
            // posts at most six clicks: at 0, 500, 550, 600, 650 and 700 ms.
            if (GetCapture() == this && (GetKeyState(VK_LBUTTON) & 0x8000) && CursorInside()) {
                Notify(BN_CLICKED);
                SetTimer(kRepeatTimer, 50);
            } else {
                EndRepeat();
            }
        }
        return 0;
    case BM_GETCHECK:
        return m_checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        SetCheck(wParam != 0);
        return 0;
    case BM_GETSTATE:
        return (m_checked ? BST_CHECKED : 0) | (m_pressed ? BST_PUSHED : 0);
    case BM_SETSTATE:
        // Unlike a standard button, where this message sets the highlight, the value is taken as a
        // check state.
        SetState(static_cast<int>(wParam));
        return 0;
    case WM_SETTEXT: {
        LRESULT r = CWnd::WindowProc(message, wParam, lParam);
        Invalidate();
        return r;
    }
    case WM_SETFONT:
        m_font = reinterpret_cast<HFONT>(wParam);
        if (lParam) Invalidate();
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(m_font);
    case WM_GETDLGCODE:
        return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case WM_ENABLE:
        // Text is drawn in another colour when disabled.
        Invalidate();
        return 0;
    case WM_IDLEUPDATECMDUI:
        UpdateCmdUI();
        return 0;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

// The flag is set even without a control, to record that a handler decided the state. Both sides
// are reduced to true or false before comparing, so an unchanged state causes no EnableWindow call
// and no repaint.
void CChkBitCmdUI::Enable(BOOL on) {
    m_bEnableChanged = TRUE;
    if (!m_pOther) return;
    if ((m_pOther->IsWindowEnabled() != FALSE) != (on != FALSE)) m_pOther->EnableWindow(on);
}

// CChkBit takes any nonzero value as checked, so the indeterminate state 2 shows as checked.
void CChkBitCmdUI::SetCheck(int check) {
    if (m_pOther) m_pOther->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
}

void CChkBitCmdUI::SetText(LPCWSTR text) {
    if (m_pOther) m_pOther->SetWindowText(text);
}
