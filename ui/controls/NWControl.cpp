/*
 * Provides the common behaviour of controls that have no window of their own: state bits, style
 * record, value, edit brackets, tool tips and frame drawing. Everything a control needs from
 * outside goes through its site, which may be null, so calls to it are guarded. A mouse press
 * opens an edit, SetValue stores the value and notifies the site, and the release closes the edit;
 * a change made outside an edit gets a bracket of its own. Fonts and pens are shared between the
 * instances and live from the first control to the last.
 */
#include "ui/controls/NWControl.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "foundation/Abbreviate.h"
#include "foundation/ColorUtil.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/win/Time.h"
#include "ui/controls/NWControlSite.h"
#include "ui/framework/BitmapCache.h"
#include "ui/framework/CtrlMouseTip.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

namespace {

// Shared drawing resources, made by the first control and destroyed with the last.
int g_nwInstances = 0;
CFont* g_nwSmall = nullptr;
CFont* g_nwNormal = nullptr;
CFont* g_nwLarge = nullptr;
CFont* g_nwBold = nullptr;
CPen* g_nwThinPen = nullptr;
CPen* g_nwThickPen = nullptr;
// Pixels per character for CharsToPixels; 6 serves until NwCreateShared has measured the large
// font.
int g_nwAveCharWidth = 6;

// The caller owns the font. A positive height asks GDI for a cell height, and the copied face name
// includes its terminating zero.
CFont* NwMakeFont(int height, int weight) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfQuality = 4;
    lf.lfCharSet = DEFAULT_CHARSET;
    const char16_t face[] = u"Tahoma";
    for (size_t i = 0; i < sizeof(face) / sizeof(face[0]); ++i) lf.lfFaceName[i] = face[i];
    auto* f = new CFont;
    f->CreateFontIndirect(&lf);
    return f;
}

// Heights follow the vertical resolution of the screen, with 96 assumed when there is no screen
// DC. MulDiv rounds to the nearest, so at 96 the small, normal and large fonts are 10, 11 and 13
// pixels high.
void NwCreateShared() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    g_nwSmall = NwMakeFont(MulDiv(8, dpi, 80), 0);
    g_nwNormal = NwMakeFont(MulDiv(8, dpi, 72), 0);
    g_nwLarge = NwMakeFont(MulDiv(10, dpi, 72), 0);
    g_nwBold = NwMakeFont(MulDiv(10, dpi, 72), 700);
    g_nwThinPen = new CPen(PS_SOLID, 1, 0x0000FF);
    g_nwThickPen = new CPen(PS_SOLID, 2, 0x0000FF);
    if (screen) {
        HGDIOBJ old = SelectObject(screen, g_nwLarge->GetSafeHandle());
        TEXTMETRICW tm{};
        if (GetTextMetricsW(screen, &tm)) g_nwAveCharWidth = tm.tmAveCharWidth + tm.tmInternalLeading;
        // The font has to leave the screen DC before the DC is released, since the font lives on.
        SelectObject(screen, old);
        ReleaseDC(nullptr, screen);
    }
}

// The pointers are cleared so that the font getters return null and NwOutline skips its drawing
// until a new first control makes the resources again.
void NwDestroyShared() {
    delete g_nwSmall;
    delete g_nwNormal;
    delete g_nwLarge;
    delete g_nwBold;
    delete g_nwThinPen;
    delete g_nwThickPen;
    g_nwSmall = g_nwNormal = g_nwLarge = g_nwBold = nullptr;
    g_nwThinPen = g_nwThickPen = nullptr;
}

// State fields hold two bits, so values 1 to 3 all count as on when two of them are compared.
bool NwTruth(int v) { return v != 0; }

}  // namespace

// The full mask makes a freshly initialised record copy all its parts when it is handed to
// SetColors.
void InitControlColors(CNWControlColors* c) {
    c->background = GetSysColor(COLOR_BTNFACE);
    c->pressedBackground = GetSysColor(COLOR_BTNFACE);
    c->highlightBackground = GetSysColor(COLOR_BTNFACE);
    c->text = GetSysColor(COLOR_BTNTEXT);
    c->highlightText = GetSysColor(COLOR_BTNTEXT);
    c->disabledText = GetSysColor(COLOR_GRAYTEXT);
    c->border = GetSysColor(COLOR_BTNHIGHLIGHT);
    c->style = (1u << NWS_HOVER) | (1u << NWS_MOUSETIP) | (1u << NWS_SELFUPDATE);
    c->alignment = 0;
    c->margin = 0;
    c->shortNameLength = 8;
    c->secondNameLength = 12;
    c->mask = 0xFFFFFFFF;
}

// A control without a site gets id 0. The counter is raised after the test, so just the control
// that finds it at 0 creates the shared resources.
CNWControl::CNWControl(CNWControlSite* site) : m_site(site), m_id(site ? site->TakeControlId() : 0) {
    InitControlColors(&m_colors);
    m_separator = u" = ";
    m_state.store((1u << NWST_VISIBLE) | (1u << NWST_TABSTOP) | (1u << NWST_ENABLED) | (1u << NWST_ACTIVE),
                  std::memory_order_relaxed);
    if (g_nwInstances++ == 0) NwCreateShared();
}

// The custom font belongs to the control; the shared ones go when the count returns to 0.
CNWControl::~CNWControl() {
    delete m_customFont;
    if (--g_nwInstances == 0) NwDestroyShared();
}

CFont* CNWControl::NormalFont() { return g_nwNormal; }
CFont* CNWControl::BoldFont() { return g_nwBold; }
CFont* CNWControl::SmallFont() { return g_nwSmall; }
CFont* CNWControl::LargeFont() { return g_nwLarge; }
int CNWControl::CharsToPixels(int n) { return n * g_nwAveCharWidth; }

// A style field is two bits wide at its shift, and v is cut to 0 to 3. With shift 4 and v 1, bits
// 4 and 5 are cleared and bit 4 is set.
void CNWControl::SetStyleField(DWORD shift, int v) {
    m_colors.style = (m_colors.style & ~(3u << shift)) | ((static_cast<DWORD>(v) & 3u) << shift);
}

// Relaxed ordering covers the state word alone: a thread that sees a new state here may not yet
// see other members written before it.
void CNWControl::SetField(DWORD shift, int v) {
    const DWORD state = m_state.load(std::memory_order_relaxed);
    m_state.store((state & ~(3u << shift)) | ((static_cast<DWORD>(v) & 3u) << shift), std::memory_order_relaxed);
}

void CNWControl::Redraw() {
    if (m_site) m_site->InvalidateControl(this, nullptr);
}

// Comparing first keeps repeated calls, such as a Show for a control already visible, from
// invalidating it again.
void CNWControl::SetStateRedraw(DWORD shift, BOOL on) {
    if (NwTruth(Field(shift)) == NwTruth(on)) return;
    SetField(shift, on ? 1 : 0);
    Redraw();
}

// Past the early return the focus has really changed, so !was means it was gained; losing it is
// not reported to the site.
void CNWControl::SetFocused(BOOL focused, BOOL redraw) {
    const bool was = NwTruth(Field(NWST_FOCUSED));
    if (was == NwTruth(focused)) return;
    SetField(NWST_FOCUSED, focused ? 1 : 0);
    if (redraw) Redraw();
    if (!was && m_site) m_site->OnControlFocused(this);
}

void CNWControl::Refresh() {
    if (m_site) m_site->RefreshControl(this);
}

// The rectangle is updated before the redraw, the tool tip and OnLayout, all of which come after
// it and work with the new size. An unchanged size returns FALSE and skips them.
BOOL CNWControl::SetSize(const SIZE& size, BOOL redraw) {
    if (m_rect.right - m_rect.left == size.cx && m_rect.bottom - m_rect.top == size.cy) return FALSE;
    m_rect.right = m_rect.left + size.cx;
    m_rect.bottom = m_rect.top + size.cy;
    if (redraw) Redraw();
    if (IsVisible()) UpdateToolRect();
    OnLayout();
    return TRUE;
}

void CNWControl::GetSize(SIZE* size) const {
    size->cx = m_rect.right - m_rect.left;
    size->cy = m_rect.bottom - m_rect.top;
}

void CNWControl::MoveTo(const POINT& at, BOOL redraw) {
    if (at.x == m_rect.left && at.y == m_rect.top) return;
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    m_rect = RECT{at.x, at.y, at.x + w, at.y + h};
    if (redraw) Redraw();
    if (IsVisible()) UpdateToolRect();
    OnLayout();
}

// UpdateToolRect has to follow the state change, because it sends an empty rectangle for a hidden
// control.
void CNWControl::Show(BOOL show) {
    SetStateRedraw(NWST_VISIBLE, show);
    UpdateToolRect();
}

void CNWControl::Enable(BOOL enable) { SetStateRedraw(NWST_ENABLED, enable); }

DWORD CNWControl::GetMsSinceChange() const {
    const long long d = static_cast<long long>(GetTickCount()) - static_cast<long long>(m_lastChange);
    return static_cast<DWORD>(d < 0 ? -d : d);
}

// The bit is on for the first 300 ms after a change: at 299 it is set, at 300 it goes off. No
// timer runs here, so it goes off just when this is called again.
void CNWControl::UpdateRecentChange() { SetStateRedraw(NWST_RECENT, GetMsSinceChange() < 300); }

// The mask of the given record selects what is copied; parts without their bit keep their present
// values.
void CNWControl::SetColors(const CNWControlColors* c) {
    if (!c) return;
    // Strips restyle their controls on every layout: an unchanged record draws nothing anew.
    const CNWControlColors before = m_colors;
    const DWORD m = c->mask;
    // The six colours are walked as an array, mask bits 0 to 5 in step with them. This relies on
    // them lying next to each other in the record, starting with background; moving a field would
    // make a bit copy another colour.
    DWORD* dst = &m_colors.background;
    const DWORD* src = &c->background;
    for (int i = 0; i < 6; ++i)
        if (m & (1u << i)) dst[i] = src[i];
    if (m & 0x20000) m_colors.border = c->border;
    // The mask bits do not line up with the style shifts, so the table pairs them. Both bits of a
    // field are copied.
    struct StyleBit {
        DWORD maskBit, shift;
    } const bits[] = {{0x40, NWS_NAME},        {0x80, NWS_VALUETEXT},   {0x100, NWS_HOVER},
                      {0x200, NWS_FOCUSBORDER}, {0x400, NWS_MOUSETIP},   {0x800, NWS_BOLD},
                      {0x8000, NWS_SELFUPDATE}, {0x4000, NWS_TRANSPARENT}, {0x10000, NWS_CUSTOMFONT}};
    for (const StyleBit& b : bits)
        if (m & b.maskBit) m_colors.style = (m_colors.style & ~(3u << b.shift)) | (c->style & (3u << b.shift));
    bool names = false;
    // This bit also governs NWS_TRANSPARENT in the table above, so a record that sets it has to
    // carry valid name lengths too. The short name is rebuilt just when a length differs.
    if (m & 0x4000) {
        names = m_colors.shortNameLength != c->shortNameLength || m_colors.secondNameLength != c->secondNameLength;
        m_colors.shortNameLength = c->shortNameLength;
        m_colors.secondNameLength = c->secondNameLength;
    }
    if (m & 0x1000) m_colors.alignment = c->alignment;
    if (m & 0x2000) m_colors.margin = c->margin;
    if (names) UpdateShortName();
    if (std::memcmp(&before, &m_colors, sizeof m_colors) != 0) Redraw();
}

void CNWControl::GetColors(CNWControlColors* colors) const {
    if (colors) *colors = m_colors;
}

// The right and bottom edges lie outside: in a rectangle from 0 to 10, x 9 hits and x 10 misses. A
// null point or a hidden control misses.
BOOL CNWControl::HitTest(const POINT* pt) const {
    return pt && IsVisible() && pt->x >= m_rect.left && pt->x < m_rect.right && pt->y >= m_rect.top &&
           pt->y < m_rect.bottom;
}

void CNWControl::OnLButtonDown(UINT, const POINT* pt) {
    m_anchor = m_lastMouse = *pt;
    SetField(NWST_PRESSED, 1);
    BeginEdit();
    // Re-sets the value the control already has; SetValue then reports no change and at most
    // fetches a value text that is still empty.
    if (IsSelfUpdating()) SetValue(GetValue(), TRUE);
}

// The edit is closed and the release reported while NWST_PRESSED is still set, so the site's
// handlers see the control as pressed.
void CNWControl::OnLButtonUp(UINT, const POINT*) {
    EndEdit();
    if (m_site) m_site->OnControlReleased();
    SetField(NWST_PRESSED, 0);
}

void CNWControl::OnRButtonDown(UINT, const POINT* pt) {
    m_anchor = *pt;
    SetField(NWST_PRESSED, 1);
}

void CNWControl::OnRButtonUp(UINT, const POINT*) { SetField(NWST_PRESSED, 0); }

// Opens an edit as a press does and puts the value back to m_default; SetValue finds that edit
// open and adds none, and the button up closes it.
void CNWControl::OnLButtonDblClk(UINT, const POINT* pt) {
    m_anchor = m_lastMouse = *pt;
    SetField(NWST_PRESSED, 1);
    BeginEdit();
    if (IsSelfUpdating()) SetValue(m_default, TRUE);
}

void CNWControl::OnMouseMove(UINT, const POINT* pt) { m_lastMouse = *pt; }

// Steps stop at the range: with 0 to 1, a value of 0.95 and a step of 0.1, stepping up gives 1. A
// handled code returns TRUE even if the value was already at its limit.
BOOL CNWControl::OnAction(int code) {
    if (!IsEnabled()) return FALSE;
    double v = m_value;
    switch (code) {
        case NWA_MINIMUM: v = m_minimum; break;
        case NWA_MAXIMUM: v = m_maximum; break;
        case NWA_STEPDOWN: v = std::max(m_minimum, v - GetStep()); break;
        case NWA_STEPUP: v = std::min(m_maximum, v + GetStep()); break;
        case NWA_PAGEDOWN: v = std::max(m_minimum, v - GetPageStep()); break;
        case NWA_PAGEUP: v = std::min(m_maximum, v + GetPageStep()); break;
        default: return FALSE;
    }
    SetValue(v, TRUE);
    return TRUE;
}

void CNWControl::OnMouseEnter() {
    if (StyleField(NWS_HOVER)) SetStateRedraw(NWST_HOT, TRUE);
}

void CNWControl::OnMouseLeave() {
    if (StyleField(NWS_HOVER)) SetStateRedraw(NWST_HOT, FALSE);
}

// Edits nest: the depth is counted and the site hears of the outermost begin alone. A result of 1
// means the disabled control refused.
int CNWControl::BeginEdit() {
    if (!IsEnabled()) return 1;
    if (m_editDepth++ == 0 && m_site) m_site->OnControlBeginEdit(this);
    return 0;
}

// An end without a begin is ignored. After the outermost end the site is also told of the control
// through OnControlFocused.
int CNWControl::EndEdit() {
    if (!IsEnabled()) return 1;
    if (m_editDepth == 0) return 0;
    if (--m_editDepth == 0 && m_site) {
        m_site->OnControlEndEdit(this);
        m_site->OnControlFocused(this);
    }
    return 0;
}

void CNWControl::SetName(const CString& name) {
    if (m_name == name) return;
    m_name = m_shortName = name;
    UpdateShortName();
    if (IsVisible()) {
        Redraw();
        if (Field(NWST_FOCUSED) && m_site) m_site->OnControlFocused(this);
    }
}

// Site index -1 means no number; others are shown counting from 1. Name "Gain" with text "3 dB" at
// index 2 gives "Gain = 3 dB@3" through NameAndValue.
void CNWControl::GetStatusText(CString* out) const {
    if (!out) return;
    CString text;
    GetTooltipText(&text);
    const int n = m_site ? m_site->GetIndex() : -1;
    if (n == -1) *out = text;
    else out->Format(u"%s@%d", static_cast<LPCWSTR>(text), n + 1);
}

// A disabled control refuses notifying changes but still takes silent ones. The value is not
// limited to the range here; callers have to do that.
void CNWControl::SetValue(double v, BOOL notify) {
    if (notify && !IsEnabled()) return;
    const bool opened = notify && m_editDepth == 0;
    if (opened) BeginEdit();
    if (v != m_value) {
        m_lastChange = GetTickCount();
        m_value = v;
        if (m_site) {
            // m_value is already stored, so the site can read the new value from the control. The
            // text is requested after this notification and before the control is invalidated.
            if (notify) m_site->OnControlValueChanged(this);
            m_site->UpdateValueText(this, &m_valueText);
            if (IsVisible()) m_site->InvalidateControl(this, &m_rect);
        }
    } else if (m_valueText.IsEmpty() && m_site) {
        m_site->UpdateValueText(this, &m_valueText);
    }
    if (opened) EndEdit();
}

double CNWControl::GetDefaultValue() const { return Field(NWST_ALTERNATE) ? m_altDefault : m_default; }

// The conditional yields the member itself, so the assignment goes to the same default that
// GetDefaultValue reads under the current NWST_ALTERNATE.
void CNWControl::SetDefaultValue(double v) { (Field(NWST_ALTERNATE) ? m_altDefault : m_default) = v; }

// The current value is left as it is, even if it falls outside the new range.
void CNWControl::SetRange(double minimum, double maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
}

// The signs carry meaning: DrawIndicator measures a negative size from the right or bottom edge.
void CNWControl::SetIndicatorSize(int cx, int cy) {
    m_indicatorCx = cx;
    m_indicatorCy = cy;
}

// A hidden control sends an empty rectangle. The tip's window handle is remembered with the
// rectangle, so a newly created tip window gets it even when it has not changed.
void CNWControl::UpdateToolRect() {
    if (!m_site) return;
    COurToolTipCtrl* tip = m_site->GetToolTipObject();
    CWnd* wnd = m_site->GetWnd();
    if (!tip || !tip->GetSafeHwnd() || !wnd) return;
    RECT r = IsVisible() ? m_rect : RECT{};
    // A strip's layout shows every control again: the same rectangle needs no message to the tip.
    if (m_toolTipSent == tip->GetSafeHwnd() && EqualRect(&r, &m_toolRect)) return;
    tip->SetToolRect(wnd, static_cast<UINT_PTR>(m_id), &r);
    m_toolRect = r;
    m_toolTipSent = tip->GetSafeHwnd();
}

void CNWControl::GetTooltipText(CString* out) const {
    if (out) *out = NameAndValue();
}

// With the separator " = ", "Gain" and "3" give "Gain = 3", while "Patch: " and "7" give "Patch:
// 7". Without a value the name stands alone, and for "Bank: %s" the trailing space is trimmed to
// "Bank:".
CString CNWControl::NameAndValue() const {
    // A name such as "Bank: %s" holds the value's place; one that ends in a space ("Patch: ")
    // leads into it.
    CString out = m_name;
    if (out.Find(u"%s") >= 0) {
        out.Replace(u"%s", m_valueText);
        out.TrimRight();
        return out;
    }
    if (m_valueText.IsEmpty()) return out;
    if (!out.IsEmpty() && out[out.GetLength() - 1] != u' ') out += m_separator;
    return out + m_valueText;
}

void CNWControl::SetIndicatorColor(COLORREF colour) {
    if (colour == m_indicatorColour) return;
    m_indicatorColour = colour;
    Redraw();
}

namespace {
// Names kept shortened at most before the store starts again.
constexpr size_t kMostShortenedNames = 4096;
}  // namespace

void CNWControl::UpdateShortName() {
    const int len = static_cast<int>(m_colors.shortNameLength);
    // Lengths outside 1 to 127 keep the full name; the upper limit leaves room for the terminating
    // zero in the buffer of 128.
    if (len <= 0 || len >= 128) {
        m_shortName = m_name;
        return;
    }
    // Every strip names its controls alike: each name is shortened once for each length.
    thread_local std::unordered_map<std::u16string, CString> shortened;
    // The length leads the key as one character, so the same name shortened to 8 and to 12 gets
    // two entries.
    std::u16string key(1, char16_t(len));
    key.append(static_cast<LPCWSTR>(m_name), static_cast<size_t>(m_name.GetLength()));
    if (const auto known = shortened.find(key); known != shortened.end()) {
        m_shortName = known->second;
        return;
    }
    WCHAR buffer[128] = {};
    AbbreviateText(static_cast<LPCWSTR>(m_name), m_name.GetLength(), buffer, len, 0);
    buffer[len] = 0;
    m_shortName = buffer;
    // A full store is emptied as a whole; names still in use are simply shortened again when next
    // asked for.
    if (shortened.size() >= kMostShortenedNames) shortened.clear();
    shortened.emplace(std::move(key), m_shortName);
}

void CNWControl::DrawBorder(CDC* dc) {
    if (m_colors.mask & 0x20000) dc->Draw3dRect(&m_rect, m_colors.border, m_colors.border);
    else dc->Draw3dRect(&m_rect, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
}

// In a rectangle 40 wide starting at 0, a width of 6 covers x 1 to 7 and a width of -6 covers 33
// to 39, right edge excluded. Height works the same way from top or bottom.
void CNWControl::DrawIndicator(CDC* dc) {
    RECT r;
    if (m_indicatorCx >= 0) {
        r.left = m_rect.left + 1;
        r.right = r.left + m_indicatorCx;
    } else {
        r.right = m_rect.right - 1;
        r.left = r.right + m_indicatorCx;
    }
    if (m_indicatorCy >= 0) {
        r.top = m_rect.top + 1;
        r.bottom = r.top + m_indicatorCy;
    } else {
        r.bottom = m_rect.bottom - 1;
        r.top = r.bottom + m_indicatorCy;
    }
    dc->FillSolidRect(&r, m_indicatorColour);
    CPen pen(PS_SOLID, 1, DarkenColor(m_indicatorColour, 0.2));
    // NwOutline draws on its right and bottom coordinates, whereas the filled rectangle excludes
    // them, hence the 1 taken off.
    NwOutline(dc, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, &pen);
}

// Text and position are set before the tip is shown, so it does not appear with those of another
// control.
void CNWControl::ShowMouseTip(POINT pt) {
    UpdateMouseTip(&pt);
    if (m_site)
        if (CCtrlMouseTip* tip = m_site->GetMouseTip()) tip->ShowTip(TRUE);
}

// The point is in client coordinates. With a null point the tip keeps its place and just its text
// is renewed.
void CNWControl::UpdateMouseTip(const POINT* pt) {
    if (!m_site) return;
    CCtrlMouseTip* tip = m_site->GetMouseTip();
    if (!tip) return;
    CString text;
    GetTooltipText(&text);
    POINT at{};
    if (pt) {
        at = *pt;
        m_site->ClientToScreen(&at);
    } else if (tip->GetSafeHwnd()) {
        RECT r{};
        tip->GetWindowRect(&r);
        at = POINT{r.left, r.top};
    }
    tip->MoveTip(at.x, at.y, text);
    if (tip->GetSafeHwnd()) tip->UpdateWindow();
}

void CNWControl::CloseMouseTip() {
    if (m_site)
        if (CCtrlMouseTip* tip = m_site->GetMouseTip()) tip->ShowTip(FALSE);
}

// LineTo omits each end pixel, but the next side starts there and the last one ends on the first
// pixel drawn, so the corners are closed.
void NwOutline(CDC* dc, const RECT& r, CPen* pen) {
    if (!pen) return;
    CPen* old = dc->SelectObject(pen);
    dc->MoveTo(r.left, r.top);
    dc->LineTo(r.right, r.top);
    dc->LineTo(r.right, r.bottom);
    dc->LineTo(r.left, r.bottom);
    dc->LineTo(r.left, r.top);
    dc->SelectObject(old);
}

void CNWControl::DrawThinFrame(CDC* dc) {
    NwOutline(dc, RECT{m_rect.left + 1, m_rect.top + 1, m_rect.right - 1, m_rect.bottom - 1}, g_nwThinPen);
}

// Set in by 2 so that the pen, two pixels wide, stays inside the control's rectangle.
void CNWControl::DrawThickFrame(CDC* dc) {
    NwOutline(dc, RECT{m_rect.left + 2, m_rect.top + 2, m_rect.right - 2, m_rect.bottom - 2}, g_nwThickPen);
}

// Null removes the custom font. The text selector uses the font just while NWS_CUSTOMFONT is set.
void CNWControl::SetFont(const LOGFONTW* font) {
    delete m_customFont;
    m_customFont = nullptr;
    if (!font) return;
    m_customFont = new CFont;
    m_customFont->CreateFontIndirect(font);
}

void CNWControl::DrawTail(CDC* dc) {
    if (Field(NWST_INDICATOR)) DrawIndicator(dc);
    if (Field(NWST_FOCUSED) && StyleField(NWS_FOCUSBORDER)) DrawBorder(dc);
    if (Field(NWST_HIGHLIGHT)) {
        if (Field(NWST_THICK)) DrawThickFrame(dc);
        else DrawThinFrame(dc);
    }
}

// The menu exists just for the duration of the callback: the site has to fill and use it before
// returning.
void CNWControl::RequestContextMenu(UINT flags) {
    CMenu menu;
    menu.CreatePopupMenu();
    if (m_site) m_site->OnControlContextMenu(this, flags, &menu);
    menu.DestroyMenu();
}

// Does nothing unless the control shows a name or value, and m_selected then keeps the destructor
// from restoring anything. A custom font goes ahead of bold. The DC has to outlive this object.
CNWTextSelector::CNWTextSelector(const CNWControl* control, CDC* dc) {
    if (!control || !dc || !dc->GetSafeHdc()) return;
    if (!control->StyleField(NWS_NAME) && !control->StyleField(NWS_VALUETEXT)) return;
    CFont* font = CNWControl::NormalFont();
    if (control->StyleField(NWS_CUSTOMFONT) && control->GetCustomFont()) font = control->GetCustomFont();
    else if (control->StyleField(NWS_BOLD)) font = CNWControl::BoldFont();
    CNWControlColors c;
    control->GetColors(&c);
    m_dc = dc;
    m_oldFont = font ? dc->SelectObject(font) : nullptr;
    m_oldColour = dc->SetTextColor(control->IsEnabled() ? c.text : c.disabledText);
    m_selected = true;
}

CNWTextSelector::~CNWTextSelector() {
    if (!m_selected) return;
    if (m_oldFont) m_dc->SelectObject(m_oldFont);
    m_dc->SetTextColor(m_oldColour);
}

// The caps are drawn once and the middle is repeated at its own width, not stretched, with the
// last tile clipped. For a target from 0 to 100 with caps of 10 and a middle of 30, tiles start at
// 10, 40 and 70, the last 20 wide, and the right cap starts at 90.
void NWTileThreeSlice(CDC* dc, CDC* source, const RECT& dest, int height, int leftCap, int rightCap, int middle,
                      int rightSourceX, int sourceX, int sourceY) {
    dc->BitBlt(dest.left, dest.top, leftCap, height, source, sourceX, sourceY, SRCCOPY);
    // A middle of 0 would never advance x and the loop would not end.
    if (middle > 0) {
        for (int x = dest.left + leftCap; x < dest.right - rightCap; x += middle) {
            const int w = std::max(0, std::min(middle, static_cast<int>(dest.right) - rightCap - x));
            dc->BitBlt(x, dest.top, w, height, source, sourceX + leftCap, sourceY, SRCCOPY);
        }
    }
    dc->BitBlt(dest.right - rightCap, dest.top, rightCap, height, source, rightSourceX, sourceY, SRCCOPY);
}

void CNWControl::ReturnPointerToAnchor() {
    if (!m_site) return;
    // ClientToScreen converts in place, so a copy protects m_anchor.
    POINT a = m_anchor;
    m_site->ClientToScreen(&a);
    SetCursorPos(a.x, a.y);
}

// A cap of 0 copies the picture in one piece; otherwise the right cap is read from bitmapWidth -
// cap. An id that yields no bitmap leaves the DC untouched.
void NWBlitFace(CDC* dc, UINT id, const RECT& rect, int cap, int bitmapWidth, int bitmapHeight, int middle) {
    CBitmap* bmp = id ? CBitmapCache::Instance()->Find(id) : nullptr;
    if (!bmp || !bmp->GetSafeHandle()) return;
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(bmp);
    if (cap == 0) dc->BitBlt(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, &mem, 0, 0, SRCCOPY);
    else NWTileThreeSlice(dc, &mem, rect, bitmapHeight, cap, cap, middle, bitmapWidth - cap);
    mem.SelectObject(old);
}
