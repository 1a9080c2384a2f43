/*
 * Runs a fader control: mouse, keyboard, step squares and an optional popup change the value, and
 * Notify tells the parent. A left press records the value to restore and then jumps, steps, opens
 * a popup or begins a drag; LeftUp ends the edit with kEndEdit, Cancel ends it with kCancelled. A
 * popup sends its codes back as WM_COMMAND to this window, where PopupCommand handles them.
 * GetNormalizedPos and ValueFromNormalized convert between the value and its position along the
 * track; painting uses the first, dragging both.
 */
#include "ui/framework/ZoomFader.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/CommonControls.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"
#include "ui/framework/ControlUtil.h"
#include "ui/framework/JogFader.h"
#include "ui/framework/KeptKeys.h"
#include "ui/framework/WindowClass.h"
#include "ui/framework/ZoomedFader.h"

namespace {
// Stepping runs on a timer rather than a nested loop, so the owner may close the window while
// a step square is held.
constexpr UINT_PTR kStepTimer = 1;

// The caption font shared by all faders, made by the first and deleted with the last.
int g_faderCount = 0;
CFont* g_captionFont = nullptr;
}  // namespace

CZoomFader::CZoomFader(float minimum, float maximum, float lowerLimit, float upperLimit, float value,
                       float defaultValue, BOOL logarithmic, int orientation, LPCWSTR caption, LPCWSTR secondText,
                       BOOL popupDrag, COLORREF popupColour, COLORREF fillColour, BOOL centred, BOOL crossedDrag,
                       BOOL stepButtons, BOOL tooltips, float stepSize, int popupSide, BOOL focusOnRelease,
                       COLORREF textColour, BOOL showCaption, COLORREF backgroundColour)
    : m_min(minimum), m_max(maximum), m_lower(lowerLimit), m_upper(upperLimit), m_value(value),
      m_default(defaultValue), m_restore(value), m_log(logarithmic), m_orientation(orientation),
      m_caption(caption ? caption : u""), m_secondText(secondText ? secondText : u""), m_popupDrag(popupDrag),
      m_popupColour(popupColour), m_fillColour(fillColour), m_centred(centred), m_crossedDrag(crossedDrag),
      m_stepButtons(stepButtons), m_tooltips(tooltips), m_stepSize(stepSize), m_popupSide(popupSide),
      m_focusOnRelease(focusOnRelease), m_textColour(textColour), m_showCaption(showCaption),
      m_background(backgroundColour) {
    // A step size of 0 means a twentieth of the range: 0.5 for a range of 0 to 10.
    if (m_stepSize == 0.0f) m_stepSize = 0.05f * (m_max - m_min);
    // The factor cancels out of both conversions, as log(2v) - log(2min) equals log(v) - log(min),
    // so it must be the same in each.
    if (m_log && m_min == 1.0f) m_scale = 2.0f;
    m_dragCursor = LoadCursorW(nullptr, DragAxisVertical() ? IDC_SIZENS : IDC_SIZEWE);
    if (g_faderCount++ == 0) {
        g_captionFont = new CFont;
        g_captionFont->CreateFont(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
    }
}

CZoomFader::~CZoomFader() {
    // Popup and tip were created with this window as their parent, so they go while it still
    // exists.
    m_popup.reset();
    m_toolTip.reset();
    if (m_hWnd) DestroyWindow();
    for (HCURSOR c : {m_shiftCursor, m_ctrlCursor})
        if (c) DestroyCursor(c);
    if (--g_faderCount == 0) {
        delete g_captionFont;
        g_captionFont = nullptr;
    }
}

BOOL CZoomFader::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (!CWnd::Create(nullptr, u"", style, rect, parent, id)) return FALSE;
    // A tip that cannot be made is dropped; the fader works without it and Create still succeeds.
    if (m_tooltips) {
        m_toolTip = std::make_unique<CToolTipCtrl>();
        // The tip's text buffer holds 80 characters.
        if (m_toolTip->Create(this, TTS_ALWAYSTIP)) m_toolTip->AddTool(this, m_caption.Left(79).GetString());
        else m_toolTip.reset();
    }
    return TRUE;
}

BOOL CZoomFader::PreCreateWindow(CREATESTRUCT& cs) {
    // The class has no cursor, so the one MouseMove sets is not replaced by the default handling.
    LPCWSTR cls = RegisterWindowClass(u"FC:ZoomFader", 0, nullptr, nullptr, nullptr);
    if (!cls) return FALSE;
    cs.lpszClass = cls;
    return TRUE;
}

// A logarithmic range needs both ends above zero; one that reaches zero or below is mapped linearly.
BOOL CZoomFader::LogMapped() const {
    return m_log && m_scale * m_min > 0.0f && m_scale * m_max > 0.0f;
}

// The result is not clamped: a value of 15 on a linear range of 0 to 10 gives 1.5, so code that
// needs a place on the track clamps it. A range running downwards works too: from 10 to 0, the
// value 2.5 gives 0.75.
float CZoomFader::GetNormalizedPos() const {
    if (LogMapped()) {
        const float s = m_scale;
        const float lo = std::log(s * m_min), hi = std::log(s * m_max);
        if (hi == lo) return 0.0f;
        // A value at or below zero sits at the low end's side of the track.
        if (s * m_value <= 0.0f) return lo < hi ? 0.0f : 1.0f;
        return (std::log(s * m_value) - lo) / (hi - lo);
    }
    return m_max == m_min ? 0.0f : (m_value - m_min) / (m_max - m_min);
}

float CZoomFader::ValueFromNormalized(float t) const {
    if (LogMapped()) {
        const float s = m_scale;
        // Interpolates geometrically, the inverse of the logarithm in GetNormalizedPos: halfway
        // between 20 and 20000 lies about 632, the square root of their product.
        return std::pow(s * m_min, 1.0f - t) * std::pow(s * m_max, t) / s;
    }
    return m_min + t * (m_max - m_min);
}

float CZoomFader::Limited(float v) const {
    // std::clamp requires a low bound that is not above the high one, and the limits may have been
    // given in either order.
    const float lo = std::min(m_lower, m_upper), hi = std::max(m_lower, m_upper);
    return std::clamp(v, lo, hi);
}

// Stores the value as given, without applying the limits. Before the window exists nothing is
// notified or redrawn.
void CZoomFader::SetPos(float value, BOOL notify) {
    m_value = value;
    if (!m_hWnd) return;
    if (notify) Notify(kChanged);
    Invalidate();
}

void CZoomFader::SetModifierCursors(LPCWSTR shiftCursor, LPCWSTR ctrlCursor) {
    HINSTANCE module = AfxGetResourceHandle();
    if (shiftCursor) m_shiftCursor = LoadCursorW(module, shiftCursor);
    if (ctrlCursor) m_ctrlCursor = LoadCursorW(module, ctrlCursor);
}

void CZoomFader::SetTrackSize(int width, int height, BOOL redraw) {
    // Length runs along the track, thickness across it. WM_SIZE also comes here, so a resize
    // replaces the extents the owner gave.
    m_trackLength = m_orientation == 0 ? height : width;
    m_trackThickness = m_orientation == 0 ? width : height;
    if (redraw && m_hWnd) Invalidate();
}

BOOL CZoomFader::HitIncrementButton(POINT pt) const {
    CRect rc;
    GetClientRect(&rc);
    const int w = rc.Width(), h = rc.Height();
    // The square's side is the fader's thickness, edges included: a vertical fader 20 wide and 100
    // high has increment at y 0 to 20 and decrement at y 80 to 100.
    if (m_orientation == 0) return pt.x >= 0 && pt.x <= w && pt.y >= 0 && pt.y <= w;
    return pt.x >= w - h && pt.x <= w && pt.y >= 0 && pt.y <= h;
}

BOOL CZoomFader::HitDecrementButton(POINT pt) const {
    CRect rc;
    GetClientRect(&rc);
    const int w = rc.Width(), h = rc.Height();
    if (m_orientation == 0) return pt.x >= 0 && pt.x <= w && pt.y >= h - w && pt.y <= h;
    return pt.x >= 0 && pt.x <= h && pt.y >= 0 && pt.y <= h;
}

void CZoomFader::Notify(UINT code) { PostControlNotify(this, code); }

// Shift is tested first, then the step squares, then the popup, so the squares also work on a
// fader that drags by popup. Such a fader takes neither focus nor capture at the press, and
// without the capture MouseMove does not drag it.
void CZoomFader::LeftDown(UINT flags, POINT pt) {
    m_restore = m_value;
    if (!m_popupDrag) {
        SetFocus();
        SetCapture();
        Invalidate();
    }
    m_pressNormalized = GetNormalizedPos();
    // Set for jumps and steps as well, so that LeftUp closes those edits with kEndEdit too.
    m_dragging = TRUE;
    Notify(kSteppedLeft);
    if (flags & MK_SHIFT) {
        if (m_stepButtons && HitDecrementButton(pt)) {
            m_value = m_lower;
            m_decPressed = TRUE;
        } else if (m_stepButtons && HitIncrementButton(pt)) {
            m_value = m_upper;
            m_incPressed = TRUE;
        } else {
            m_value = m_default;
        }
        Invalidate();
        Notify(kChanged);
        return;
    }
    if (m_stepButtons && (HitIncrementButton(pt) || HitDecrementButton(pt))) {
        StartStepping(pt, FALSE);
        return;
    }
    if (m_popupDrag) {
        OpenPopup();
        return;
    }
    m_pressPoint = pt;
}

void CZoomFader::OpenPopup() {
    CRect rc;
    GetWindowRect(&rc);
    const BOOL vertical = DragAxisVertical();
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    const BOOL rightHalf = rc.left > screenW / 2, lowerHalf = rc.top > screenH / 2;
    POINT offset{0, 0};
    switch (m_popupSide) {
    case 0: offset = POINT{-40, -40}; break;
    case 1: offset = POINT{20, 0}; break;
    case 2: offset = POINT{0, 20}; break;
    case 3: offset = POINT{-20, 0}; break;
    // Any other side opens the popup towards the middle of the screen: for a vertical fader at
    // (1500, 900) on a 1920 by 1080 screen it goes to (1450, 690), while one in the upper left
    // quarter gets it 10 pixels right and down.
    default:
        offset = vertical ? POINT{rightHalf ? -50 : 10, lowerHalf ? -210 : 10}
                          : POINT{rightHalf ? -210 : 10, lowerHalf ? -50 : 10};
        break;
    }
    if (m_jogPopup) m_popup = std::make_unique<CJogFader>(this);
    else m_popup = std::make_unique<CZoomedFader>(this);
    const SIZE size = m_popup->PopupSize();
    const CRect at(rc.left + offset.x, rc.top + offset.y, rc.left + offset.x + size.cx, rc.top + offset.y + size.cy);
    // A popup that cannot be made leaves the fader pressed until the button is released.
    if (!m_popup->Create(this, at, 0, WS_POPUP)) m_popup.reset();
}

void CZoomFader::PopupCommand(UINT code) {
    switch (code) {
    case kEndEdit: {
        m_popup.reset();
        // The cursor is put back over the fader at the value's place: at position 0.25 on a height
        // of 200, y becomes 200 - 50 = 150. LeftUp then ends the edit that this window's own press
        // began.
        CRect rc;
        GetClientRect(&rc);
        const float t = std::clamp(GetNormalizedPos(), 0.0f, 1.0f);
        POINT pt = m_orientation == 0
                       ? POINT{rc.Width() / 2, rc.bottom - static_cast<int>(std::lround(t * rc.Height()))}
                       : POINT{rc.left + static_cast<int>(std::lround(t * rc.Width())), rc.Height() / 2};
        ClientToScreen(&pt);
        SetCursorPos(pt.x, pt.y);
        LeftUp();
        break;
    }
    case kChanged:
        UpdateWindow();
        Notify(kChanged);
        break;
    case kMouseMoved:
        Notify(kMouseMoved);
        break;
    case kCancelled:
        m_popup.reset();
        // The old value is back and reported before Cancel sends kCancelled, and as Cancel clears
        // m_dragging, no kEndEdit follows.
        m_value = m_restore;
        Notify(kChanged);
        Cancel();
        break;
    default:
        break;
    }
}

void CZoomFader::StartStepping(POINT pt, BOOL right) {
    // The caller has checked that pt lies in one of the squares; a point outside the increment
    // square counts as decrement.
    m_stepDirection = HitIncrementButton(pt) ? 1 : -1;
    (m_stepDirection > 0 ? m_incPressed : m_decPressed) = TRUE;
    m_stepRight = right;
    if (GetCapture() != this) SetCapture();
    Step();
    // Step clears the direction when the cursor has already left the squares, and then no timer
    // may start.
    if (m_stepDirection) SetTimer(kStepTimer, 500);
}

void CZoomFader::Step() {
    POINT pt;
    GetCursorPos(&pt);
    ScreenToClient(&pt);
    // Either square keeps the stepping alive, but the direction stays that of the press.
    if (!HitIncrementButton(pt) && !HitDecrementButton(pt)) {
        StopStepping();
        return;
    }
    const float amount = (m_stepRight ? 5.0f : 1.0f) * m_stepSize;
    const float limit = m_stepDirection > 0 ? m_upper : m_lower;
    // At the limit nothing is notified, though the timer runs on until the press ends. Short of it
    // the last step is cut: 9.8 plus 0.5 with a limit of 10 gives 10.
    if (m_value == limit) return;
    float v = m_value + m_stepDirection * amount;
    if (m_stepDirection > 0 ? v > limit : v < limit) v = limit;
    m_value = v;
    Invalidate();
    Notify(m_stepRight ? kSteppedRight : kSteppedLeft);
    Notify(kChanged);
}

void CZoomFader::StopStepping() {
    if (!m_stepDirection) return;
    m_stepDirection = 0;
    KillTimer(kStepTimer);
    // With the left button still down the press ends as if it had been released; the real release
    // later finds m_dragging clear and sends no second kEndEdit.
    if (GetKeyState(VK_LBUTTON) & 0x8000) LeftUp();
    else RightUp();
}

void CZoomFader::LeftUp() {
    if (m_stepDirection) {
        m_stepDirection = 0;
        KillTimer(kStepTimer);
    }
    if (m_focusOnRelease) {
        SetFocus();
        Invalidate();
    }
    m_incPressed = m_decPressed = FALSE;
    if (m_dragging) {
        Notify(kEndEdit);
        m_dragging = FALSE;
    }
    if (GetCapture() == this) ReleaseCapture();
    Invalidate();
}

void CZoomFader::RightUp() {
    if (m_stepDirection) {
        m_stepDirection = 0;
        KillTimer(kStepTimer);
    }
    if (m_incPressed || m_decPressed) Invalidate();
    m_incPressed = m_decPressed = FALSE;
    // The capture stays while the left button is down, since a left press may still need it.
    if (GetCapture() == this && !(GetKeyState(VK_LBUTTON) & 0x8000)) ReleaseCapture();
    Notify(kRightUp);
}

// Does not touch the value: the Escape key and the popup's cancel put m_restore back first,
// whereas WM_CANCELMODE keeps the value reached.
void CZoomFader::Cancel() {
    if (m_stepDirection) {
        m_stepDirection = 0;
        KillTimer(kStepTimer);
    }
    m_dragging = FALSE;
    m_incPressed = m_decPressed = FALSE;
    if (GetCapture() == this) ReleaseCapture();
    Invalidate();
    Notify(kCancelled);
}

void CZoomFader::MouseMove(UINT flags, POINT pt) {
    if (m_incPressed || m_decPressed) return;
    HCURSOR c = m_dragCursor;
    if (m_stepButtons && (HitIncrementButton(pt) || HitDecrementButton(pt))) c = LoadCursorW(nullptr, IDC_ARROW);
    else if ((flags & MK_SHIFT) && m_shiftCursor) c = m_shiftCursor;
    else if ((flags & MK_CONTROL) && m_ctrlCursor) c = m_ctrlCursor;
    if (c) SetCursor(c);
    Notify(kMouseMoved);
    if (!m_dragging || GetCapture() != this) return;
    const int d = DragAxisVertical() ? m_pressPoint.y - pt.y : pt.x - m_pressPoint.x;
    CRect rc;
    GetClientRect(&rc);
    const int length = std::max(1, m_trackLength ? m_trackLength : (m_orientation == 0 ? rc.Height() : rc.Width()));
    // The drag is relative to the press and takes three track lengths for the full range: on a
    // track of 100, starting at 0.5, 30 pixels up gives 0.5 + 30 / 300 = 0.6. Moving the position
    // rather than the value makes a logarithmic range respond evenly along the track.
    const float t = std::clamp(static_cast<float>(d) / (3.0f * static_cast<float>(length)) + m_pressNormalized, 0.0f, 1.0f);
    float v = ValueFromNormalized(t);
    // The limits may be narrower than the track's range. They must be in order here: with m_lower
    // above m_upper the result would be m_lower for any drag.
    v = std::min(v, m_upper);
    v = std::max(v, m_lower);
    m_value = v;
    Invalidate();
    Notify(kChanged);
}

void CZoomFader::KeyDown(UINT vk) {
    // A tenth of the range for VK_OEM_4 and VK_OEM_6, so 5 on a range of 0 to 50; plus and minus
    // move by 1.
    const float wide = 0.1f * std::fabs(m_max - m_min);
    float delta = 0.0f;
    switch (vk) {
    case VK_ESCAPE:
        // The value from before the last left press, or the initial one when there was none.
        m_value = m_restore;
        Notify(kChanged);
        Cancel();
        return;
    case VK_TAB:
        Notify((GetKeyState(VK_SHIFT) & 0x8000) ? kShiftTab : kTab);
        Notify(kChanged);
        Notify(kKeyChanged);
        return;
    case VK_ADD:
    case VK_OEM_PLUS: delta = 1.0f; break;
    case VK_SUBTRACT:
    case VK_OEM_MINUS: delta = -1.0f; break;
    case VK_OEM_6: delta = wide; break;
    case VK_OEM_4: delta = -wide; break;
    default: return;
    }
    const float v = m_value + delta;
    SetPos(delta > 0.0f ? std::min(v, m_upper) : std::max(v, m_lower), TRUE);
    Notify(kChanged);
    Notify(kKeyChanged);
}

void CZoomFader::Paint() {
    if (!m_painted) {
        // Done once, and before the paint context opens, so that the client size read for drawing
        // is the final one.
        m_painted = TRUE;
        // The window takes the extents its owner gave the track.
        const int w = m_orientation == 0 ? m_trackThickness : m_trackLength;
        const int h = m_orientation == 0 ? m_trackLength : m_trackThickness;
        CRect now;
        GetClientRect(&now);
        if (w > 0 && h > 0 && (w != now.Width() || h != now.Height()))
            SetWindowPos(nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, m_background);
    const BOOL vertical = m_orientation == 0;
    const int side = vertical ? rc.Width() : rc.Height();
    // The track between the step squares: start is the bottom (vertical) or the left end.
    int start = vertical ? rc.bottom : rc.left, end = vertical ? rc.top : rc.right;
    if (m_stepButtons) {
        start += vertical ? -side : side;
        end += vertical ? side : -side;
    }
    const float t = std::clamp(GetNormalizedPos(), 0.0f, 1.0f);
    // A vertical fader 20 by 200 with step squares has start 180 and end 20, so position 0.25
    // falls at 180 - 40 = 140. The bar then covers 140 to 180, or 100 to 140 when centred.
    const int pos = start + static_cast<int>(std::lround(t * static_cast<float>(end - start)));
    const int from = m_centred ? (start + end) / 2 : start;
    CRect bar = vertical ? CRect(rc.left, std::min(from, pos), rc.right, std::max(from, pos))
                         : CRect(std::min(from, pos), rc.top, std::max(from, pos), rc.bottom);
    dc.FillSolidRect(&bar, m_fillColour);
    if (m_stepButtons) {
        const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
        for (int inc = 0; inc < 2; ++inc) {
            CRect sq = vertical ? (inc ? CRect(0, 0, side, side) : CRect(0, rc.bottom - side, side, rc.bottom))
                                : (inc ? CRect(rc.right - side, 0, rc.right, side) : CRect(0, 0, side, side));
            const BOOL pressed = inc ? m_incPressed : m_decPressed;
            dc.Draw3dRect(&sq, pressed ? dark : light, pressed ? light : dark);
            // An odd size gives the strokes a middle pixel: side 20 counts as 19, the centre is at
            // 9 and each stroke covers 2 to 16.
            const int odd = (side % 2 == 0) ? side - 1 : side;
            const int cx = sq.left + odd / 2, cy = sq.top + odd / 2;
            dc.FillSolidRect(sq.left + 2, cy, odd - 4, 1, RGB(0, 0, 0));
            if (inc) dc.FillSolidRect(cx, sq.top + 2, 1, odd - 4, RGB(0, 0, 0));
        }
    }
    if (m_showCaption && !m_caption.IsEmpty()) {
        CFont* old = g_captionFont ? dc.SelectObject(g_captionFont) : nullptr;
        dc.SetTextColor(m_textColour);
        dc.SetBkMode(TRANSPARENT);
        CRect text = rc;
        dc.DrawText(m_caption, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (old) dc.SelectObject(old);
    }
    if (GetFocus() == this && !m_popupDrag) {
        CRect focus = rc;
        focus.left += 1;
        focus.top += 1;
        focus.right -= 1;
        focus.bottom -= 1;
        dc.DrawFocusRect(&focus);
    }
}

LRESULT CZoomFader::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The extraction is signed: with the capture held, coordinates left of or above the window are
    // negative.
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_ERASEBKGND:
        return TRUE;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_SIZE:
        SetTrackSize(LOWORD(lParam), HIWORD(lParam), FALSE);
        break;
    case WM_LBUTTONDOWN:
        LeftDown(static_cast<UINT>(wParam), pt);
        return 0;
    case WM_LBUTTONUP:
        LeftUp();
        return 0;
    case WM_RBUTTONDOWN:
        if (!m_stepButtons) Notify(kRightDown);
        else if (HitIncrementButton(pt) || HitDecrementButton(pt)) StartStepping(pt, TRUE);
        return 0;
    case WM_RBUTTONUP:
        RightUp();
        return 0;
    case WM_MOUSEMOVE:
        MouseMove(static_cast<UINT>(wParam), pt);
        return 0;
    case WM_CANCELMODE:
        if (GetCapture() == this) Cancel();
        break;
    case WM_KEYDOWN:
        KeyDown(static_cast<UINT>(wParam));
        return 0;
    case WM_COMMAND:
        if (m_popup && reinterpret_cast<HWND>(lParam) == m_popup->m_hWnd) {
            PopupCommand(HIWORD(wParam));
            return 0;
        }
        break;
    case WM_GETDLGCODE:
        // Asked of one key: only those it answers; the window's other keys (Space, Home) stay the
        // window's.
        if (lParam)
            return AnswerKeptKeys(lParam, {VK_ESCAPE, VK_TAB, VK_ADD, VK_OEM_PLUS, VK_SUBTRACT, VK_OEM_MINUS, VK_OEM_6,
                                           VK_OEM_4});
        return DLGC_WANTALLKEYS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Invalidate();
        break;
    case WM_TIMER:
        if (wParam == kStepTimer && m_stepDirection) {
            // Ends the stepping when both buttons are up, even if the release message did not
            // reach this window.
            const BOOL down = (GetKeyState(VK_LBUTTON) & 0x8000) || (GetKeyState(VK_RBUTTON) & 0x8000);
            if (!down) {
                StopStepping();
            } else {
                Step();
                if (m_stepDirection) SetTimer(kStepTimer, 50);
            }
        }
        return 0;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// The track starts at out and ends at in, and value also becomes the default that a Shift press
// returns to. The window does not exist yet: the caller gets the object and has to call Create.
std::unique_ptr<CZoomFader> MakeViewZoomFader(float out, float in, float value, int orientation) {
    // The limits run low to high whichever end the track starts from.
    auto fader = std::make_unique<CZoomFader>(out, in, std::min(out, in), std::max(out, in), value, value, FALSE,
                                              orientation, u"Zoom", u"", FALSE,
                                              GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_BTNFACE), FALSE, FALSE,
                                              FALSE, FALSE, 1.0f, 0, FALSE, GetSysColor(COLOR_BTNTEXT), FALSE,
                                              GetSysColor(COLOR_BTNFACE));
    fader->AddMarking(u"Out", out);
    fader->AddMarking(u"In", in);
    return fader;
}
