/*
 * Runs an image-list button from its window messages: mouse input and timers change a few state
 * flags, and painting asks CurrentImage which image those flags select. A press takes the mouse
 * capture, moves preview the outcome, and the release settles the check and posts the click to the
 * parent. Separate timers drive blinking, the end of the hot state and auto-repeat. Drawing stays
 * in WM_PAINT; the handlers change state and invalidate.
 */
#include "ui/framework/BmpBtn.h"

#include "platform/mfc/CommonControls.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "ui/framework/ControlUtil.h"
#include "ui/framework/WindowClass.h"

namespace {
constexpr UINT_PTR kBlinkTimer = 1;
constexpr UINT_PTR kHoverTimer = 2;
// Auto-repeat on a timer, not a nested loop, so the owner may close the window meanwhile.
constexpr UINT_PTR kRepeatTimer = 3;
// Posted to the parent on a press, and after BN_CLICKED on each repeat step.
constexpr UINT kPushed = 2;
}  // namespace

// The window goes first, while this class's WindowProc still receives its messages and m_images
// can still be painted from. In the base destructor it would be too late for both.
CBmpBtn::~CBmpBtn() {
    if (m_hWnd) DestroyWindow();
    delete m_images;
}

// Short lists share images: with four, checked uses 2 and blink has none (-1); with five, checked
// and blink both use 4; with six or more they use 4 and 5.
void CBmpBtn::AssignIndices() {
    const int n = m_images ? m_images->GetImageCount() : 0;
    m_checkedImage = n < 5 ? 2 : 4;
    m_blinkImage = n < 6 ? (n == 5 ? 4 : -1) : 5;
    int cx = 0, cy = 0;
    if (m_images) ImageList_GetIconSize(m_images->GetSafeHandle(), &cx, &cy);
    m_imageSize = SIZE{cx, cy};
}

BOOL CBmpBtn::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id, CImageList* images) {
    if (!images || images->GetImageCount() < 4) return FALSE;
    LPCWSTR cls = RegisterWindowClass(u"FC:CBmpBtn", CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
    if (!cls) return FALSE;
    // From here the button owns the list, even when CreateEx fails. The earlier failures leave it
    // with the caller.
    m_images = images;
    AssignIndices();
    if (!CreateEx(0, cls, text, style | WS_CHILD, rect, parent, id)) return FALSE;
    // SetBlink only stores a flag and StartBlink needs a window, so a blink asked for before
    // creation begins here.
    if (m_blink && !m_checked) StartBlink();
    return TRUE;
}

CImageList* CBmpBtn::SetImageList(CImageList* images, BOOL deleteOld) {
    if (!images) return nullptr;
    CImageList* old = m_images;
    m_images = images;
    AssignIndices();
    if (m_hWnd) Invalidate();
    if (deleteOld) {
        delete old;
        return nullptr;
    }
    return old;
}

BOOL CBmpBtn::IsCheckStyle() const { return IsCheckButtonStyle(GetStyle()); }

// Blinking marks the unchecked state: checking stops the timer, unchecking starts it again from
// phase 0.
void CBmpBtn::SetCheck(BOOL checked) {
    m_checked = checked ? TRUE : FALSE;
    if (m_blink) {
        if (m_checked) StopBlink();
        else StartBlink();
    }
    if (m_hWnd) Invalidate();
}

void CBmpBtn::StartBlink() {
    if (!m_hWnd || !IsWindowEnabled()) return;
    m_blinkPhase = 0;
    SetTimer(kBlinkTimer, 333);
}

void CBmpBtn::StopBlink() {
    if (m_hWnd) KillTimer(kBlinkTimer);
    m_blinkPhase = 0;
    if (m_hWnd) Invalidate();
}

// The tests stand in order of priority: disabled, blink phase, checked, pressed, hot. With four
// images the blink phase gives -1, which WM_PAINT shows as a plain button-face fill.
int CBmpBtn::CurrentImage() const {
    if (m_hWnd && !IsWindowEnabled()) return m_disabledImage;
    if (m_blink && !m_pressed && !m_checked && m_blinkPhase == 1) return m_blinkImage;
    if (m_checked) return m_checkedImage;
    if (m_pressed) return m_pressedImage;
    if (m_hot) return m_hotImage;
    return m_normal;
}

BOOL CBmpBtn::CursorInside() const { return CursorInClient(this); }

void CBmpBtn::Notify(UINT code) { PostControlNotify(this, code); }

// Leaves m_repeated set, so that a button-up still to come is not counted as one more click.
void CBmpBtn::EndRepeat() {
    KillTimer(kRepeatTimer);
    m_repeating = FALSE;
    if (GetCapture() == this) ReleaseCapture();
    m_pressed = FALSE;
    Invalidate();
}

void CBmpBtn::UpdateCmdUI() {
    if (!m_updateCmdUI) return;
    CBmpBtnCmdUI ui;
    UpdateControlCmdUI(this, &ui);
}

LRESULT CBmpBtn::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return TRUE;
    case WM_PAINT: {
        CPaintDC dc(this);
        CRect rc;
        GetClientRect(&rc);
        const int image = CurrentImage();
        if (image < 0 || !m_images) {
            dc.FillSolidRect(&rc, GetSysColor(COLOR_BTNFACE));
        } else {
            ImageList_Draw(m_images->GetSafeHandle(), image, dc.GetSafeHdc(), 0, 0, ILD_NORMAL);
        }
        return 0;
    }
    // The window class has CS_DBLCLKS, so the second press of a quick pair arrives as a double
    // click. Handling it as a press keeps fast clicking from losing clicks.
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONDOWN:
        if (m_autoRepeat) {
            if (GetCapture()) return 0;
            SetCapture();
            m_pressed = TRUE;
            m_repeating = TRUE;
            Invalidate();
            Notify(BN_CLICKED);
            Notify(kPushed);
            m_repeated = TRUE;
            SetTimer(kRepeatTimer, 500);
            return 0;
        }
        SetCapture();
        m_checkedAtPress = m_checked;
        m_swallow = FALSE;
        m_pressed = TRUE;
        Invalidate();
        Notify(kPushed);
        return 0;
    case WM_MOUSEMOVE:
        if (m_repeating) {
            if (!CursorInside()) EndRepeat();
        } else if (GetCapture() == this && (wParam & MK_LBUTTON)) {
            const BOOL inside = CursorInside();
            // For check styles the look previews the result of letting go here: a button that was
            // checked looks released inside and pressed again outside.
            const BOOL look = IsCheckStyle() ? (inside ? !m_checkedAtPress : m_checkedAtPress) : inside;
            if (look != m_pressed) {
                m_pressed = look;
                Invalidate();
            }
        } else if (!m_hot && !m_pressed && !m_checked && !GetCapture()) {
            m_hot = TRUE;
            m_timerRunning = TRUE;
            // The hot state has no leave message to end it, so this timer polls the cursor until
            // it is over another window.
            SetTimer(kHoverTimer, 10);
            Invalidate();
        }
        return 0;
    case WM_LBUTTONUP:
        if (m_repeating) EndRepeat();
        if (m_repeated) {
            m_repeated = FALSE;
            return 0;
        }
        if (GetCapture() == this) {
            ReleaseCapture();
            if (CursorInside()) {
                // The new check is set before the click is posted, so the parent's handler reads
                // the new value.
                if (IsCheckStyle()) SetCheck(!m_checkedAtPress);
                m_pressed = FALSE;
                Notify(BN_CLICKED);
            } else {
                SetCheck(m_checkedAtPress);
                m_pressed = FALSE;
            }
            Invalidate();
        }
        return 0;
    case WM_CANCELMODE:
        if (m_repeating) {
            EndRepeat();
            m_repeated = FALSE;
        } else {
            if (GetCapture() == this) ReleaseCapture();
            SetCheck(m_checkedAtPress);
            m_pressed = FALSE;
            Invalidate();
        }
        return 0;
    case WM_RBUTTONDOWN:
        SetCapture();
        return 0;
    case WM_RBUTTONUP:
        if (GetCapture() == this) {
            // While the left button is still down its press needs the capture, so it is kept.
            if (!(GetKeyState(VK_LBUTTON) & 0x8000)) ReleaseCapture();
            Notify(8);
        }
        return 0;
    case WM_TIMER:
        if (wParam == kBlinkTimer) {
            m_blinkPhase ^= 1;
            Invalidate();
        } else if (wParam == kHoverTimer) {
            POINT pt;
            GetCursorPos(&pt);
            if (::WindowFromPoint(pt) != m_hWnd || GetCapture()) {
                KillTimer(kHoverTimer);
                m_timerRunning = FALSE;
                m_hot = FALSE;
                Invalidate();
            }
        } else if (wParam == kRepeatTimer) {
            if (GetCapture() == this && (GetKeyState(VK_LBUTTON) & 0x8000) && CursorInside()) {
                Notify(BN_CLICKED);
                Notify(kPushed);
                // The same timer id replaces the first delay of 500 ms with the shorter step of 50
                // ms.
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
        if (wParam == 0) SetCheck(FALSE);
        else if (wParam == 1) SetCheck(TRUE);
        return 0;
    case WM_SETTEXT: {
        LRESULT r = CWnd::WindowProc(message, wParam, lParam);
        Invalidate();
        return r;
    }
    case WM_SETFONT:
        // The font is kept just to answer WM_GETFONT; the caller still owns it.
        m_font = reinterpret_cast<HFONT>(wParam);
        if (lParam) Invalidate();
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(m_font);
    case WM_GETDLGCODE:
        return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case WM_ENABLE:
        // WM_ENABLE arrives after the window's enabled state has changed, so the IsWindowEnabled
        // test in StartBlink already sees the new state.
        if (m_blink) {
            if (!wParam) StopBlink();
            else if (!m_checked) StartBlink();
        }
        Invalidate();
        return 0;
    case WM_IDLEUPDATECMDUI:
        UpdateCmdUI();
        return 0;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

// Comparing first matters for blinking: each SetCheck(FALSE) restarts the 333 ms timer at phase 0,
// so frequent idle updates would keep the blink image from ever showing.
void CBmpBtnCmdUI::SetCheck(int check) {
    if (m_pOther && m_pOther->SendMessage(BM_GETCHECK) != check)
        m_pOther->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
}
