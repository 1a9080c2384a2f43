/*
 * Implements two-state buttons drawn from cached bitmaps or plain colours, together with a passive
 * picture and a passive tool-tip area. The mouse and action handlers of the toggle base turn input
 * into a value of 0 or 1 through SetChecked and then tell the site about the click. The derived
 * buttons add the drawing: they choose a picture, column or colour from the value and the state
 * bits, then paint the caption, hover edge and frames over it. Bitmaps are looked up in the shared
 * cache at each draw, so an id has to stay loaded for as long as a control shows it.
 */
#include "ui/controls/NWButtons.h"

#include <algorithm>
#include <iterator>

#include "foundation/DrawUtil.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "ui/controls/NWControlSite.h"
#include "ui/controls/NWGradient.h"
#include "ui/framework/BitmapCache.h"

CNWToggleControl::CNWToggleControl(CNWControlSite* site, BOOL releaseMode) : CNWControl(site), m_releaseMode(releaseMode) {
    m_value = 0.0;
}

void CNWToggleControl::SetText(const CString& text) {
    m_valueText = text;
    Redraw();
}

// With notify set, the value changes just for a self-updating control. Otherwise it stays as it is
// and the site learns of the click through OnControlClicked; a host can then set the state with
// notify FALSE, which goes through in either case.
void CNWToggleControl::SetChecked(BOOL checked, BOOL notify) {
    if (!notify || IsSelfUpdating()) CNWControl::SetValue(checked ? 1.0 : 0.0, notify);
}

// Without release mode the state flips on the press, before the base handler marks the control
// pressed and opens its edit. Unless an edit is already open, SetValue therefore brackets the flip
// in one of its own.
void CNWToggleControl::OnLButtonDown(UINT flags, const POINT* pt) {
    if (!m_releaseMode && IsEnabled()) {
        SetChecked(GetValue() < 0.5, TRUE);
        if (m_site) m_site->OnControlClicked(this, flags);
    }
    Redraw();
    CNWControl::OnLButtonDown(flags, pt);
}

void CNWToggleControl::OnLButtonUp(UINT flags, const POINT* pt) {
    // The base handler clears NWST_PRESSED, so this test has to run before it. It also keeps a
    // button up without a press on this control from flipping the state.
    if (m_releaseMode && IsEnabled() && IsPressed()) {
        SetChecked(!IsChecked(), TRUE);
        if (HitTest(pt) && m_site) m_site->OnControlClicked(this, flags);
    }
    Redraw();
    CNWControl::OnLButtonUp(flags, pt);
}

void CNWToggleControl::OnRButtonUp(UINT flags, const POINT* pt) {
    // Comes before the base handler clears NWST_PRESSED, so the control still counts as pressed
    // while the site handles the menu.
    RequestContextMenu(flags);
    CNWControl::OnRButtonUp(flags, pt);
}

// The minimum and the down codes mean off, the maximum and the up codes mean on; asking for the
// state the control already has reports no click. NWA_COMMAND flips the state and reports it
// either way. With a range of 0 to 1, a value of 0.5 already counts as on.
BOOL CNWToggleControl::OnAction(int code) {
    if (!IsEnabled()) return FALSE;
    const BOOL was = GetValue() >= (m_maximum - m_minimum) * 0.5;
    switch (code) {
        case NWA_MINIMUM:
        case NWA_STEPDOWN:
        case NWA_PAGEDOWN:
        case NWA_MAXIMUM:
        case NWA_STEPUP:
        case NWA_PAGEUP: {
            const BOOL on = code == NWA_MAXIMUM || code == NWA_STEPUP || code == NWA_PAGEUP;
            SetChecked(on, TRUE);
            if (on != was && m_site) m_site->OnControlClicked(this, 0);
            return TRUE;
        }
        case NWA_COMMAND:
            SetChecked(!was, TRUE);
            if (m_site) m_site->OnControlClicked(this, 0);
            return TRUE;
        default: return CNWControl::OnAction(code);
    }
}

// Loads each non-zero id, to be matched by a Release in the destructor or in SetBitmaps. The
// control takes the size of the up picture, and the part between the caps is what tiling repeats:
// a picture 60 wide with caps of 8 leaves a middle of 44.
CNWBitmapButton::CNWBitmapButton(CNWControlSite* site, UINT up, UINT down, UINT disabled, BOOL releaseMode,
                                 int capWidth, BOOL keep)
    : CNWToggleControl(site, releaseMode), m_up(up), m_down(down), m_disabled(disabled), m_keep(keep),
      m_capWidth(capWidth) {
    for (UINT id : {m_up, m_down, m_disabled})
        if (id) CBitmapCache::Instance()->LoadBitmap(id, 0, keep);
    m_colors.alignment = DT_CENTER;
    if (m_up) {
        const SIZE s = NWBitmapSize(m_up);
        m_rect = RECT{0, 0, s.cx, s.cy};
        m_bitmapWidth = s.cx;
        m_bitmapHeight = s.cy;
        m_middleWidth = s.cx - 2 * capWidth;
    }
}

CNWBitmapButton::~CNWBitmapButton() {
    for (UINT id : {m_up, m_down, m_disabled})
        if (id) CBitmapCache::Instance()->Release(id);
}

// Works slot by slot: an id that stays is left alone, a changed one is released before the new one
// is loaded, so loads and releases stay paired. An id of 0 empties the slot.
void CNWBitmapButton::SetBitmaps(UINT up, UINT down, UINT disabled) {
    struct Slot {
        UINT* field;
        UINT id;
        BOOL keep;
    } slots[] = {{&m_up, up, m_keep}, {&m_down, down, m_keep}, {&m_disabled, disabled, FALSE}};
    for (Slot& s : slots) {
        if (*s.field == s.id) continue;
        if (*s.field) CBitmapCache::Instance()->Release(*s.field);
        *s.field = s.id;
        if (s.id) CBitmapCache::Instance()->LoadBitmap(s.id, 0, s.keep);
    }
    CNWControl::SetSize(NWBitmapSize(m_up), TRUE);
}

// Without an up picture the result is 0, even if a down picture exists. A disabled control that
// has no disabled picture falls through to the normal choice, so a checked one still shows down.
UINT CNWBitmapButton::CurrentBitmap() const {
    if (!m_up) return 0;
    if (!IsEnabled() && m_disabled) return m_disabled;
    if ((GetValue() >= 0.5 && m_down) || (m_showDownPressed && IsPressed())) return m_down ? m_down : m_up;
    return m_up;
}

// The selector puts the font and a colour on the DC and takes them off in its destructor, after
// the restores at the end here, so the settings unwind in reverse order. The margin counts just
// for left and right alignment. Example: a rectangle from 10 to 110 with insets of 4 left and 6
// right, left-aligned with margin 3, gives text from 17 to 104.
void NWDrawCaption(CNWControl* control, CDC* dc, const CString& text, COLORREF colour, const RECT* insets) {
    CNWTextSelector selector(control, dc);
    CNWControlColors c;
    control->GetColors(&c);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldColour = dc->SetTextColor(colour);
    RECT r = control->GetRect();
    if (insets) r = RECT{r.left + insets->left, r.top + insets->top, r.right - insets->right, r.bottom - insets->bottom};
    if (c.alignment == DT_LEFT) r.left += static_cast<int>(c.margin);
    else if (c.alignment == DT_RIGHT) r.right -= static_cast<int>(c.margin);
    dc->DrawText(text, &r, c.alignment | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    dc->SetTextColor(oldColour);
    dc->SetBkMode(oldMode);
}

void CNWBitmapButton::Draw(CDC* dc) {
    const UINT id = CurrentBitmap();
    CBitmap* bmp = id ? CBitmapCache::Instance()->Find(id) : nullptr;
    if (bmp && bmp->GetSafeHandle()) {
        CDC mem;
        mem.CreateCompatibleDC(dc);
        CBitmap* old = mem.SelectObject(bmp);
        const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
        if (!StyleField(NWS_TRANSPARENT)) {
            if (m_capWidth == 0) dc->BitBlt(m_rect.left, m_rect.top, w, h, &mem, 0, 0, SRCCOPY);
            else
                NWTileThreeSlice(dc, &mem, m_rect, m_bitmapHeight, m_capWidth, m_capWidth, m_middleWidth,
                                 m_bitmapWidth - m_capWidth);
        } else if (m_capWidth == 0) {
            StretchTransparentBlt(dc->GetSafeHdc(), m_rect.left, m_rect.top, w, h, mem.GetSafeHdc(), 0, 0, w, h,
                                  0xFF00FF);
        }
        // GDI lets a bitmap be selected into one DC at a time, and this one is shared through the
        // cache, so it has to leave the memory DC before another control draws with it.
        mem.SelectObject(old);
    }
    // The name wins when both text styles are set.
    if (StyleField(NWS_NAME) || StyleField(NWS_VALUETEXT))
        NWDrawCaption(this, dc, StyleField(NWS_NAME) ? m_name : GetText(),
                      IsEnabled() ? m_colors.text : m_colors.disabledText);
    if (IsPressed() && m_sunken) dc->Draw3dRect(&m_rect, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    if (Field(NWST_HOT) && StyleField(NWS_HOVER))
        dc->Draw3dRect(&m_rect, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    if (Field(NWST_INDICATOR)) DrawIndicator(dc);
    if (Field(NWST_FOCUSED) && StyleField(NWS_FOCUSBORDER)) DrawBorder(dc);
    if (Field(NWST_HIGHLIGHT)) DrawThinFrame(dc);
}

namespace {
// The flags in their column order (the order of the bits).
const UINT kColumnOrder[] = {NWMB_PRESSED, NWMB_HOT, NWMB_CHECKED, NWMB_CHECKEDPRESSED, NWMB_CHECKEDHOT, NWMB_DISABLED};
}  // namespace

CNWMultiBtn::CNWMultiBtn(CNWControlSite* site, BOOL releaseMode) : CNWToggleControl(site, releaseMode) {
    m_rect = RECT{0, 0, 1, 1};
}

// Flags and rows are stored before RecalcCells, which derives the cells from them. At least one
// row is kept so that the division there is defined, and the current row is pulled into the new
// range: row 5 of a bitmap that now has 3 rows becomes row 2.
void CNWMultiBtn::SetBitmap(UINT bitmap, UINT columnFlags, int rows) {
    m_bitmap = bitmap;
    m_columnFlags = columnFlags;
    m_rows = std::max(1, rows);
    m_row = std::min(m_row, m_rows - 1);
    RecalcCells();
    Redraw();
}

// An out-of-range row is clamped, not refused, so -1 shows row 0.
void CNWMultiBtn::SetRow(int row) {
    row = std::clamp(row, 0, m_rows - 1);
    if (row == m_row) return;
    m_row = row;
    Redraw();
}

void CNWMultiBtn::SetTextInsets(int left, int top, int right, int bottom) { m_textInsets = RECT{left, top, right, bottom}; }

void CNWMultiBtn::SetThreeSlice(BOOL on, int leftCap, int rightCap) {
    m_threeSlice = on;
    m_leftCap = std::max(0, leftCap);
    m_rightCap = std::max(0, rightCap);
}

// The bitmap holds just the columns whose flags are set, packed in flag order. Example: an 80 by
// 40 bitmap with pressed, hot and disabled columns and 2 rows has 4 columns and cells of 20 by 20;
// m_columnX becomes 0, 20, 40, 0, 0, 0, 60. Cells are kept at least 1 pixel in size.
void CNWMultiBtn::RecalcCells() {
    const SIZE size = NWBitmapSize(m_bitmap);
    m_columns = 1;
    for (UINT flag : kColumnOrder)
        if (m_columnFlags & flag) ++m_columns;
    m_cellWidth = std::max<int>(1, size.cx / m_columns);
    m_cellHeight = std::max<int>(1, size.cy / m_rows);
    int x = 0;
    m_columnX[0] = 0;
    for (size_t i = 0; i < std::size(kColumnOrder); ++i) {
        m_columnX[i + 1] = 0;
        if (!(m_columnFlags & kColumnOrder[i])) continue;
        x += m_cellWidth;
        m_columnX[i + 1] = x;
    }
}

int CNWMultiBtn::ColumnX(UINT flag) const {
    for (size_t i = 0; i < std::size(kColumnOrder); ++i)
        if (kColumnOrder[i] == flag && (m_columnFlags & flag)) return m_columnX[i + 1];
    return m_columnX[0];
}

// Disabled comes first, then the checked columns, then plain pressed and hot. A state whose column
// is absent falls through to the next candidate: a button checked and pressed without
// NWMB_CHECKEDPRESSED shows NWMB_CHECKED, and without that too, NWMB_PRESSED.
int CNWMultiBtn::CurrentColumnX() const {
    const auto has = [this](UINT flag) { return (m_columnFlags & flag) != 0; };
    const bool pressed = IsPressed() != 0, hot = Field(NWST_HOT) != 0;
    if (!IsEnabled() && has(NWMB_DISABLED)) return ColumnX(NWMB_DISABLED);
    const bool checked = IsChecked() || (m_showCheckedPressed && pressed);
    if (checked) {
        if (pressed && has(NWMB_CHECKEDPRESSED)) return ColumnX(NWMB_CHECKEDPRESSED);
        if (hot && has(NWMB_CHECKEDHOT)) return ColumnX(NWMB_CHECKEDHOT);
        if (has(NWMB_CHECKED)) return ColumnX(NWMB_CHECKED);
    }
    if (pressed && has(NWMB_PRESSED)) return ColumnX(NWMB_PRESSED);
    if (hot && has(NWMB_HOT)) return ColumnX(NWMB_HOT);
    return m_columnX[0];
}

void CNWMultiBtn::Draw(CDC* dc) {
    CBitmap* bmp = m_bitmap ? CBitmapCache::Instance()->Find(m_bitmap) : nullptr;
    // Without a bitmap the caption and the frames are left out as well.
    if (!IsVisible() || !bmp) return;
    if (bmp->GetSafeHandle()) {
        CDC mem;
        mem.CreateCompatibleDC(dc);
        CBitmap* old = mem.SelectObject(bmp);
        const int x = CurrentColumnX(), y = m_cellHeight * m_row;
        const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
        if (m_threeSlice) {
            // The caps are cut from the current cell, not from the whole bitmap: with a cell 30
            // wide and caps of 5 and 7, the middle is 18 and the right cap is read from x + 23.
            const int middle = m_cellWidth - m_leftCap - m_rightCap;
            NWTileThreeSlice(dc, &mem, m_rect, h, m_leftCap, m_rightCap, middle, x + m_leftCap + middle, x, y);
        } else if (StyleField(NWS_TRANSPARENT)) {
            StretchTransparentBlt(dc->GetSafeHdc(), m_rect.left, m_rect.top, w, h, mem.GetSafeHdc(), x, y, w, h,
                                  0xFF00FF);
        } else {
            dc->BitBlt(m_rect.left, m_rect.top, w, h, &mem, x, y, SRCCOPY);
        }
        mem.SelectObject(old);
    }
    if (StyleField(NWS_NAME) || StyleField(NWS_VALUETEXT)) {
        // Hover or a checked state takes the highlight colour ahead of the disabled one.
        const COLORREF colour = Field(NWST_HOT) || IsChecked() ? m_colors.highlightText
                                : IsEnabled()                  ? m_colors.text
                                                               : m_colors.disabledText;
        NWDrawCaption(this, dc, StyleField(NWS_NAME) ? m_name : GetValueText(), colour, &m_textInsets);
    }
    if (Field(NWST_FOCUSED) && StyleField(NWS_FOCUSBORDER)) DrawBorder(dc);
    if (Field(NWST_HIGHLIGHT)) DrawThinFrame(dc);
}

CNWLabelButton::CNWLabelButton(CNWControlSite* site, BOOL releaseMode) : CNWToggleControl(site, releaseMode) {
    m_colors.alignment = DT_CENTER;
}

void CNWLabelButton::SetFrame(COLORREF colour, BOOL on, int shape) {
    m_frameColour = colour;
    m_frameOn = on ? 1 : 0;
    m_frameShape = shape;
}

// The disabled state is tested first, so it hides whether the button is checked. The optional
// frame comes last and covers the other marks where they meet.
void CNWLabelButton::Draw(CDC* dc) {
    COLORREF back, text;
    if (!IsEnabled()) {
        back = m_colors.highlightBackground;
        text = m_colors.disabledText;
    } else if (GetValue() >= 0.5) {
        back = m_colors.pressedBackground;
        text = m_colors.highlightText;
    } else {
        back = m_colors.background;
        text = m_colors.text;
    }
    if (!StyleField(NWS_TRANSPARENT)) dc->FillSolidRect(&m_rect, back);
    if (StyleField(NWS_NAME)) NWDrawCaption(this, dc, m_name, text);
    if (Field(NWST_HOT) && StyleField(NWS_HOVER))
        dc->Draw3dRect(&m_rect, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    if (Field(NWST_FOCUSED) && StyleField(NWS_FOCUSBORDER)) DrawBorder(dc);
    if (Field(NWST_INDICATOR)) DrawIndicator(dc);
    if (Field(NWST_HIGHLIGHT)) DrawThinFrame(dc);
    if (m_frameOn) {
        if (m_frameShape == 0) DrawRoundFrame(dc);
        else DrawSquareFrame(dc);
    }
}

// LineTo leaves out its end pixel, so each side stops short of both corners. The four corner
// pixels stay unpainted, and the pixel diagonally inside each one is set instead, which rounds the
// frame. With a width of 10 the top side covers x 1 to 8.
void CNWLabelButton::DrawRoundFrame(CDC* dc) {
    CPen pen(PS_SOLID, 1, m_frameColour);
    CPen* old = dc->SelectObject(&pen);
    const int l = m_rect.left, t = m_rect.top, r = m_rect.right - 1, b = m_rect.bottom - 1;
    dc->MoveTo(l + 1, t);
    dc->LineTo(r, t);
    dc->MoveTo(r, t + 1);
    dc->LineTo(r, b);
    dc->MoveTo(r - 1, b);
    dc->LineTo(l, b);
    dc->MoveTo(l, b - 1);
    dc->LineTo(l, t);
    dc->SelectObject(old);
    for (POINT p : {POINT{l + 1, t + 1}, POINT{l + 1, b - 1}, POINT{r - 1, t + 1}, POINT{r - 1, b - 1}})
        dc->SetPixel(p.x, p.y, m_frameColour);
}

// The top side runs to m_rect.right because LineTo omits the end pixel; the other three sides each
// start on a corner and so close the frame without gaps.
void CNWLabelButton::DrawSquareFrame(CDC* dc) {
    CPen pen(PS_SOLID, 1, m_frameColour);
    CPen* old = dc->SelectObject(&pen);
    const int l = m_rect.left, t = m_rect.top, r = m_rect.right - 1, b = m_rect.bottom - 1;
    dc->MoveTo(l, t);
    dc->LineTo(m_rect.right, t);
    dc->MoveTo(r, t);
    dc->LineTo(r, b);
    dc->LineTo(l, b);
    dc->LineTo(l, t);
    dc->SelectObject(old);
}

// Starts disabled, so BeginEdit and a notifying SetValue turn back at once, and the name is drawn
// in the disabled colour unless the picture is enabled later.
CNWBitmap::CNWBitmap(CNWControlSite* site, UINT bitmap) : CNWControl(site), m_bitmap(bitmap) {
    if (m_bitmap) CBitmapCache::Instance()->LoadBitmap(m_bitmap, 0, FALSE);
    SetField(NWST_ENABLED, 0);
    m_value = 0.0;
    m_colors.alignment = DT_CENTER;
    const SIZE s = NWBitmapSize(m_bitmap);
    m_rect = RECT{0, 0, s.cx, s.cy};
}

CNWBitmap::~CNWBitmap() {
    if (m_bitmap) CBitmapCache::Instance()->Release(m_bitmap);
}

void CNWBitmap::Draw(CDC* dc) {
    CBitmap* bmp = m_bitmap ? CBitmapCache::Instance()->Find(m_bitmap) : nullptr;
    if (bmp && bmp->GetSafeHandle()) {
        CDC mem;
        mem.CreateCompatibleDC(dc);
        CBitmap* old = mem.SelectObject(bmp);
        dc->BitBlt(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, &mem, 0, 0,
                   SRCCOPY);
        mem.SelectObject(old);
    }
    if (StyleField(NWS_NAME)) {
        // FitText measures with the font that is in the DC, so the control's font has to be
        // selected first.
        CNWTextSelector selector(this, dc);
        CString text = m_name;
        FitText(text, dc, m_rect);
        NWDrawCaption(this, dc, text, IsEnabled() ? m_colors.text : m_colors.disabledText);
    }
}

void CNWBitmap::FitText(CString& text, CDC* dc, const RECT& rect) {
    const int width = rect.right - rect.left;
    if (text.IsEmpty() || text[text.GetLength() - 1] != u'*' || dc->GetTextExtent(text).cx <= width) return;
    // The longest prefix that fits, then shorter ones until the marked text fits.
    int count = 0;
    while (count < text.GetLength() && dc->GetTextExtent(text.Left(count + 1)).cx <= width) ++count;
    // Kept because text is overwritten on each pass. Example with equal character widths and room
    // for 10: "Compressor12*" starts at count 10, and the marked text gets shorter until
    // "Compre...*" fits. The last attempt keeps one character and stands even if it is too wide.
    const CString original = text;
    while (count > 0 && dc->GetTextExtent(text).cx > width) {
        text = original.Left(count) + u"...*";
        --count;
    }
}

// Disabled from the start, so it takes no edits, but its right-click handler still asks for the
// context menu.
CNWTooltipArea::CNWTooltipArea(CNWControlSite* site) : CNWControl(site) {
    SetField(NWST_ENABLED, 0);
    m_value = 0.0;
}
