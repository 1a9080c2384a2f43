/*
 * Draws the windowless text fields, drop-downs and cell grid, and turns mouse and key actions into
 * calls on their site. The controls here do no text editing themselves: a double click or
 * NWA_COMMAND ends in OnControlClicked or a context menu, and the host takes it from there. Style
 * bits choose what Draw puts out. m_rect is the base for drawing and hit tests alike, so what is
 * derived from it (arrow area, text area, scroll range) must be worked out again when it changes.
 * The bitmap-faced classes hold their pictures in the shared cache from LoadBitmap to Release.
 */
#include "ui/controls/NWEdit.h"

#include <algorithm>
#include <cmath>

#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "ui/controls/NWControlSite.h"
#include "ui/controls/NWGradient.h"
#include "ui/framework/BitmapCache.h"

namespace {

// Codes that an edit field or selector answers with FALSE: the steps and the navigation keys.
bool NwEditIgnores(int code) { return (code >= NWA_MINIMUM && code <= NWA_PAGEUP) || (code >= NWA_MENU && code <= NWA_NEXT); }


}  // namespace

CNWEditControl::CNWEditControl(CNWControlSite* site) : CNWControl(site) {
    SetStyleField(NWS_SELFUPDATE, 0);
    m_value = 0.0;
}

// The order is top, left, bottom, right, unlike a RECT. The plain Draw below uses the whole
// rectangle; the insets count in the Draw overrides that go through InsetRect.
void CNWEditControl::SetTextInsets(int top, int left, int bottom, int right) {
    m_insetTop = top;
    m_insetLeft = left;
    m_insetBottom = bottom;
    m_insetRight = right;
}

RECT CNWEditControl::InsetRect(RECT r) const {
    r.left += m_insetLeft;
    r.top += m_insetTop;
    r.right -= m_insetRight;
    r.bottom -= m_insetBottom;
    return r;
}

void CNWEditControl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    if (!StyleField(NWS_TRANSPARENT)) dc->FillSolidRect(&m_rect, m_colors.background);
    CNWTextSelector selector(this, dc);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const UINT format = m_colors.alignment | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
    RECT r = m_rect;
    if (StyleField(NWS_NAME)) dc->DrawText(m_name, &r, format);
    r = m_rect;
    if (StyleField(NWS_VALUETEXT)) dc->DrawText(m_valueText, &r, format);
    if (Field(NWST_FOCUSED) && StyleField(NWS_FOCUSBORDER)) DrawBorder(dc);
    dc->SetBkMode(oldMode);
}

void CNWEditControl::OnLButtonDblClk(UINT flags, const POINT* pt) {
    CNWControl::OnLButtonDblClk(flags, pt);
    if (IsEnabled() && m_site) m_site->OnControlClicked(this, flags);
}

BOOL CNWEditControl::OnAction(int code) {
    if (!IsEnabled()) return FALSE;
    if (code == NWA_COMMAND) {
        if (m_site) m_site->OnControlClicked(this, 0);
        return TRUE;
    }
    // Codes 1 to 6 and 8 to 12 go back as not handled, which leaves the keys to the caller.
    // NWA_COMMAND (7) was taken above, so of the codes in the key map only NWA_CANCEL (13) reaches
    // the base.
    if (NwEditIgnores(code)) return FALSE;
    return CNWControl::OnAction(code);
}

void CNWEditControlLong::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    if (StyleField(NWS_VALUETEXT)) {
        CNWTextSelector selector(this, dc);
        const int oldMode = dc->SetBkMode(TRANSPARENT);
        RECT r = InsetRect(m_rect);
        // NWS_VALUETEXT is the switch, but the text drawn is m_name, broken at words over the
        // lines the inset rectangle holds. DT_EDITCONTROL leaves out a last line that would show
        // only in part.
        dc->DrawText(m_name, &r, m_colors.alignment | DT_WORDBREAK | DT_EDITCONTROL);
        dc->SetBkMode(oldMode);
    }
    if (Field(NWST_FOCUSED) && StyleField(NWS_FOCUSBORDER)) DrawBorder(dc);
}

void CNWEditControlLong::GetTooltipText(CString* out) const {
    if (out) out->Empty();
}

CNWBitmapEditControl::CNWBitmapEditControl(CNWControlSite* site, UINT bitmap, int capWidth)
    : CNWEditControl(site), m_bitmap(bitmap), m_capWidth(capWidth) {
    if (m_bitmap) CBitmapCache::Instance()->LoadBitmap(m_bitmap, 0, FALSE);
    const SIZE s = NWBitmapSize(m_bitmap);
    m_bitmapWidth = s.cx;
    m_bitmapHeight = s.cy;
    m_middleWidth = s.cx - 2 * capWidth;
    m_rect = RECT{0, 0, s.cx, s.cy};
}

CNWBitmapEditControl::~CNWBitmapEditControl() {
    if (m_bitmap) CBitmapCache::Instance()->Release(m_bitmap);
}

void CNWBitmapEditControl::SetBitmap(UINT bitmap) {
    if (bitmap == m_bitmap) return;
    if (m_bitmap) CBitmapCache::Instance()->Release(m_bitmap);
    m_bitmap = bitmap;
    if (m_bitmap) CBitmapCache::Instance()->LoadBitmap(m_bitmap, 0, FALSE);
}

void CNWBitmapEditControl::DrawFace(CDC* dc) {
    NWBlitFace(dc, m_bitmap, m_rect, m_capWidth, m_bitmapWidth, m_bitmapHeight, m_middleWidth);
}

void CNWBitmapEditControl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    DrawFace(dc);
    CNWTextSelector selector(this, dc);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    RECT base = m_rect;
    if (m_colors.margin) base.left += static_cast<int>(m_colors.margin);
    const RECT text = InsetRect(base);
    const UINT format = m_colors.alignment | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
    if (StyleField(NWS_NAME)) {
        RECT r = text;
        // The short name takes over only above the limit: with a limit of 8, a name of 8
        // characters is shown whole and one of 9 gives way to m_shortName.
        dc->DrawText(m_name.GetLength() > static_cast<int>(m_colors.secondNameLength) ? m_shortName : m_name, &r,
                     format);
    }
    if (StyleField(NWS_VALUETEXT)) {
        CString t = m_valueText;
        // An inactive value is shown in brackets, 12 as (12). The copy is formatted from the
        // member, so m_valueText stays as it was and Format does not read the string it writes.
        if (!Field(NWST_ACTIVE)) t.Format(u"(%s)", static_cast<LPCWSTR>(m_valueText));
        RECT r = text;
        dc->DrawText(t, &r, format);
    }
    if (Field(NWST_FOCUSED) && StyleField(NWS_FOCUSBORDER)) DrawBorder(dc);
    dc->SetBkMode(oldMode);
}

void CNWBitmapEditControlLong::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    DrawFace(dc);
    if (StyleField(NWS_VALUETEXT)) {
        CNWTextSelector selector(this, dc);
        const int oldMode = dc->SetBkMode(TRANSPARENT);
        RECT r = InsetRect(m_rect);
        dc->DrawText(m_name, &r, m_colors.alignment | DT_WORDBREAK | DT_EDITCONTROL);
        dc->SetBkMode(oldMode);
    }
}

CNWDropDownCtrl::CNWDropDownCtrl(CNWControlSite* site, int arrowSize) : CNWControl(site), m_arrowSize(arrowSize) {
    m_value = 0.5;
    SetStyleField(NWS_SELFUPDATE, 0);
}

void CNWDropDownCtrl::SetText(const CString& text) {
    m_valueText = text;
    Redraw();
}

void CNWDropDownCtrl::SetTextInsets(int top, int left, int bottom, int right) {
    m_insetTop = top;
    m_insetLeft = left;
    m_insetBottom = bottom;
    m_insetRight = right;
}

void CNWDropDownCtrl::OnLayout() {
    const int w = static_cast<int>(std::lround(m_arrowSize * 1.5));
    m_arrowArea = m_textArea = m_rect;
    m_arrowArea.left = m_rect.right - w;
    m_textArea.right = m_rect.right - w;
}

void CNWDropDownCtrl::DescribeFace(std::u16string* out) const {
    if (m_arrowArea.right <= m_arrowArea.left) return;
    const std::string line = "arrow " + std::to_string(m_arrowArea.left) + " " + std::to_string(m_arrowArea.top) + " " +
                             std::to_string(m_arrowArea.right) + " " + std::to_string(m_arrowArea.bottom) + "\n";
    out->append(line.begin(), line.end());
}

// Both tests leave out the right and bottom edges, so the border between text and arrow belongs to
// the arrow alone. A point in the text reports a click if m_textClicks is set; otherwise
// m_arrowOnly decides whether the menu needs the arrow or opens from anywhere.
void CNWDropDownCtrl::Open(UINT flags, const POINT* pt) {
    const bool inText = pt->x >= m_textArea.left && pt->x < m_textArea.right && pt->y >= m_textArea.top &&
                        pt->y < m_textArea.bottom;
    const bool inArrow = pt->x >= m_arrowArea.left && pt->x < m_arrowArea.right && pt->y >= m_arrowArea.top &&
                         pt->y < m_arrowArea.bottom;
    if (m_textClicks && inText) {
        if (m_site) m_site->OnControlClicked(this, flags);
    } else if (!m_arrowOnly || inArrow) {
        RequestContextMenu(flags);
    }
}

void CNWDropDownCtrl::OnLButtonDown(UINT flags, const POINT* pt) {
    if (!m_openOnRelease && IsEnabled()) Open(flags, pt);
}

void CNWDropDownCtrl::OnLButtonUp(UINT flags, const POINT* pt) {
    if (m_openOnRelease && IsEnabled()) Open(flags, pt);
}

void CNWDropDownCtrl::OnLButtonDblClk(UINT flags, const POINT* pt) {
    CNWControl::OnLButtonDblClk(flags, pt);
    ClearPressed();
    EndEdit();
    if (IsEnabled() && m_site) m_site->OnControlClicked(this, flags);
}

BOOL CNWDropDownCtrl::OnAction(int code) {
    if (!IsEnabled()) return FALSE;
    switch (code) {
        case NWA_MINIMUM:
        case NWA_STEPDOWN:
        case NWA_PAGEDOWN:
        case NWA_MAXIMUM:
        case NWA_STEPUP:
        case NWA_PAGEUP: {
            // The value serves as a signal: an action sends the maximum for up or the minimum for
            // down, whatever the size of the step, and then falls back to IdleValue. The fallback
            // is written straight to m_value, so no second change goes through SetValue.
            const bool up = code == NWA_MAXIMUM || code == NWA_STEPUP || code == NWA_PAGEUP;
            SetValue(up ? m_maximum : m_minimum, TRUE);
            m_value = IdleValue();
            return TRUE;
        }
        case NWA_COMMAND: RequestContextMenu(0); return TRUE;
        default: return (code >= NWA_MENU && code <= NWA_NEXT) ? FALSE : CNWControl::OnAction(code);
    }
}

void CNWDropDownCtrl::DrawText(CDC* dc) {
    CNWTextSelector selector(this, dc);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    RECT r = m_textArea;
    if (m_colors.alignment == DT_LEFT) r.left += static_cast<int>(m_colors.margin);
    else if (m_colors.alignment == DT_RIGHT) r.right -= static_cast<int>(m_colors.margin);
    r.left += m_insetLeft;
    r.top += m_insetTop;
    r.right -= m_insetRight;
    r.bottom -= m_insetBottom;
    const UINT format = m_colors.alignment | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
    if (StyleField(NWS_NAME)) dc->DrawText(m_name, &r, format);
    else if (StyleField(NWS_VALUETEXT)) dc->DrawText(m_valueText, &r, format);
    dc->SetBkMode(oldMode);
    if (Field(NWST_HOT) && StyleField(NWS_HOVER))
        dc->Draw3dRect(&m_rect, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    if (Field(NWST_FOCUSED) && StyleField(NWS_FOCUSBORDER)) DrawBorder(dc);
}

void CNWDropDownCtrl::Draw(CDC* dc) {
    if (!StyleField(NWS_TRANSPARENT)) dc->FillSolidRect(&m_rect, m_colors.background);
    if (m_arrowSize > 0) {
        // A downward triangle centred in the arrow area, in the text colour of the state.
        const COLORREF ink = IsEnabled() ? m_colors.text : m_colors.disabledText;
        const int cx = (m_arrowArea.left + m_arrowArea.right) / 2, cy = (m_arrowArea.top + m_arrowArea.bottom) / 2;
        const int half = m_arrowSize / 2;
        // Each row is two pixels narrower than the one above. For size 8, half is 4 and the rows
        // are 9, 7, 5 and 3 wide, starting one pixel above the centre; for size 1 the second row
        // would have a negative width and the loop stops.
        for (int row = 0; row <= half / 2 + 1; ++row) {
            const int w = half - row;
            if (w < 0) break;
            dc->FillSolidRect(cx - w, cy - half / 4 + row, 2 * w + 1, 1, ink);
        }
    }
    DrawText(dc);
}

CNWBitmapDropDownCtrl::CNWBitmapDropDownCtrl(CNWControlSite* site, UINT up, UINT down, UINT third, int capWidth)
    : CNWDropDownCtrl(site, 0), m_up(up), m_down(down), m_third(third), m_capWidth(capWidth) {
    for (UINT id : {m_up, m_down, m_third})
        if (id) CBitmapCache::Instance()->LoadBitmap(id, 0, FALSE);
    const SIZE s = NWBitmapSize(m_up);
    m_bitmapWidth = s.cx;
    m_bitmapHeight = s.cy;
    m_middleWidth = s.cx - 2 * capWidth;
    m_rect = RECT{0, 0, s.cx, s.cy};
    // m_rect was set directly, so the areas must be laid out here. Called from a constructor, this
    // runs this class's OnLayout, not that of a class derived from it.
    OnLayout();
}

CNWBitmapDropDownCtrl::~CNWBitmapDropDownCtrl() {
    for (UINT id : {m_up, m_down, m_third})
        if (id) CBitmapCache::Instance()->Release(id);
}

void CNWBitmapDropDownCtrl::SetBitmaps(UINT face, UINT third) {
    UINT* fields[] = {&m_up, &m_down, &m_third};
    const UINT ids[] = {face, face, third};
    // The face id fills both the up and the down slot and is loaded once for each, to match the
    // destructor, which releases slot by slot. A slot that keeps its id is left alone.
    for (int i = 0; i < 3; ++i) {
        if (*fields[i] == ids[i]) continue;
        if (*fields[i]) CBitmapCache::Instance()->Release(*fields[i]);
        *fields[i] = ids[i];
        if (ids[i]) CBitmapCache::Instance()->LoadBitmap(ids[i], 0, FALSE);
    }
}

void CNWBitmapDropDownCtrl::SetArrowFace(BOOL on) {
    m_arrowFace = on;
    OnLayout();
}

void CNWBitmapDropDownCtrl::OnLayout() {
    CNWDropDownCtrl::OnLayout();
    if (!m_arrowFace) return;
    m_arrowArea = m_textArea = m_rect;
    // In a control narrower than arrow and rim together, the arrow area starts at the left edge
    // and the text area comes out empty instead of reversed.
    m_arrowArea.left = std::max<LONG>(m_rect.left, m_rect.right - kArrowWidth - kArrowRim);
    m_textArea.right = m_arrowArea.left;
    // Clear of the rim on the left as the arrow is on the right.
    m_textArea.left = std::min<LONG>(m_rect.left + kArrowRim, m_textArea.right);
}

void CNWBitmapDropDownCtrl::DrawArrowFace(CDC* dc, UINT id) {
    CBitmap* bmp = id ? CBitmapCache::Instance()->Find(id) : nullptr;
    const int cap = m_capWidth, arrow = m_bitmapWidth - 2 * cap;
    // Without a usable picture the work goes to NWBlitFace. A cap below 2 must not get further:
    // the ground below is tiled in steps of cap - 1, and a step of 0 would never end.
    if (!bmp || !bmp->GetSafeHandle() || cap < 2 || arrow <= 0 || m_bitmapWidth < kArrowRim) {
        NWBlitFace(dc, id, m_rect, m_capWidth, m_bitmapWidth, m_bitmapHeight, m_middleWidth);
        return;
    }
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(bmp);
    const int h = m_bitmapHeight;
    // The ground between the caps comes from the left cap's inside, which holds no arrow.
    const int groundRight = static_cast<int>(m_arrowArea.left);
    dc->BitBlt(m_rect.left, m_rect.top, std::min<int>(cap, groundRight - m_rect.left), h, &mem, 0, 0, SRCCOPY);
    // Column 0 of the cap, its outer edge, is left out of the tiles. With cap 5, left edge 0 and
    // the arrow at 20, the first copy covers 0 to 4, then tiles start at 5, 9, 13 and 17, the last
    // cut to 3 pixels.
    for (int x = static_cast<int>(m_rect.left) + cap; x < groundRight; x += cap - 1)
        dc->BitBlt(x, m_rect.top, std::min(cap - 1, groundRight - x), h, &mem, 1, 0, SRCCOPY);
    const int arrowLeft = static_cast<int>(m_arrowArea.left), arrowWidth = static_cast<int>(m_rect.right) - kArrowRim - arrowLeft;
    if (arrowWidth > 0) dc->StretchBlt(arrowLeft, m_rect.top, arrowWidth, h, &mem, cap, 0, arrow, h, SRCCOPY);
    dc->BitBlt(m_rect.right - kArrowRim, m_rect.top, kArrowRim, h, &mem, m_bitmapWidth - kArrowRim, 0, SRCCOPY);
    // The cached bitmap must be out of the memory DC before that DC goes: the cache shares it, and
    // a bitmap can be selected into only one DC at a time.
    mem.SelectObject(old);
}

void CNWBitmapDropDownCtrl::Draw(CDC* dc) {
    const UINT id = (m_value >= 0.5 && m_down) ? m_down : m_up;
    if (m_arrowFace) DrawArrowFace(dc, id);
    else NWBlitFace(dc, id, m_rect, m_capWidth, m_bitmapWidth, m_bitmapHeight, m_middleWidth);
    DrawText(dc);
}

CNWMultiEditControl::CNWMultiEditControl(CNWControlSite* site) : CNWControl(site) {
    m_value = 0.0;
    SetStyleField(NWS_SELFUPDATE, 0);
}

// Empty text is also a mark: it makes the next SetCellValue ask the site for the text even if the
// value is still 0.
void CNWMultiEditControl::ClearCells() {
    for (auto& row : m_rows)
        for (NWCell& c : row) {
            c.value = 0.0;
            c.text.Empty();
        }
}

HRESULT CNWMultiEditControl::SetGridSize(int rows, int columns) {
    // Checked before anything is dropped, so a refused size leaves the grid as it was.
    if (rows < 0 || columns < 0 || rows > 1000 || columns > 100) return E_INVALIDARG;
    // The cells are made anew, so pointers from GetCell do not outlive this call. The selection
    // goes to -1, no cell, and the scroll is clamped to the new extent.
    m_rows.assign(static_cast<size_t>(rows), std::vector<NWCell>(static_cast<size_t>(columns)));
    m_rowCount = rows;
    m_columnCount = columns;
    m_currentRow = m_currentColumn = -1;
    ClearCells();
    ClampScroll();
    return S_OK;
}

BOOL CNWMultiEditControl::SetColumnWidth(int width) {
    // At least 1, because the hit test and Draw divide by the width; the row height has the same
    // rule for the same reason.
    if (width < 1) return FALSE;
    m_columnWidth = width;
    ClampScroll();
    return TRUE;
}

BOOL CNWMultiEditControl::SetRowHeight(int height) {
    if (height < 1) return FALSE;
    m_rowHeight = height;
    ClampScroll();
    return TRUE;
}

void CNWMultiEditControl::SetTextInsets(int top, int left, int bottom, int right) {
    m_insetTop = top;
    m_insetLeft = left;
    m_insetBottom = bottom;
    m_insetRight = right;
}

NWCell* CNWMultiEditControl::GetCell(int row, int column) {
    if (row < 0 || column < 0 || row >= m_rowCount || column >= m_columnCount) return nullptr;
    return &m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

void CNWMultiEditControl::SetCellValue(int row, int column, double value, BOOL notify) {
    NWCell* cell = GetCell(row, column);
    if (!cell) return;
    if (notify && !IsEnabled()) return;
    // An edit is opened, and later closed, only if none is under way, so a run of cell changes
    // inside one outer edit stays one edit.
    const bool opened = notify && m_editDepth == 0;
    if (opened) BeginEdit();
    if (value != cell->value) {
        m_lastChange = GetTickCount();
        cell->value = value;
        // The site's callbacks name the control but no cell, so the current cell has to be set
        // before they run.
        m_currentRow = row;
        m_currentColumn = column;
        if (m_site) {
            // cell points into m_rows and is used again after this call, so the grid must keep its
            // size during the notification.
            if (notify) m_site->OnControlValueChanged(this);
            m_site->UpdateValueText(this, &cell->text);
            if (IsVisible()) Redraw();
        }
    } else if (cell->text.IsEmpty()) {
        m_currentRow = row;
        m_currentColumn = column;
        if (m_site) m_site->UpdateValueText(this, &cell->text);
    }
    if (opened) EndEdit();
}

void CNWMultiEditControl::SetCellText(int row, int column, const CString& text) {
    if (NWCell* cell = GetCell(row, column)) cell->text = text;
}

BOOL CNWMultiEditControl::HorizontalBarShown() const { return m_columnCount * m_columnWidth > m_rect.right - m_rect.left; }

BOOL CNWMultiEditControl::VerticalBarShown() const { return m_rowCount * m_rowHeight > m_rect.bottom - m_rect.top; }

// The rectangle is filled even for a cell outside the view, which Draw relies on; the result only
// says whether some of it shows. Column 2 of width 50, with a scroll of 30 and the control at 10,
// starts at 100 - 30 + 10 = 80.
BOOL CNWMultiEditControl::GetCellRect(RECT* out, int row, int column) const {
    if (!out) return FALSE;
    out->left = column * m_columnWidth - m_scrollX + m_rect.left;
    out->top = row * m_rowHeight - m_scrollY + m_rect.top;
    out->right = out->left + m_columnWidth;
    out->bottom = out->top + m_rowHeight;
    if (VerticalBarShown()) out->right -= m_barWidth;
    if (HorizontalBarShown()) out->bottom -= m_barWidth;
    RECT both;
    return IntersectRect(&both, out, &m_rect) && both.right > both.left && both.bottom > both.top;
}

void CNWMultiEditControl::ClampScroll() { ScrollTo(m_scrollX, m_scrollY); }

void CNWMultiEditControl::ScrollTo(int x, int y) {
    // Ten columns of 50 in a view of 300 can scroll from 0 to 200; content that fits pins the
    // offset to 0.
    const int maxX = std::max(0, m_columnCount * m_columnWidth - (m_rect.right - m_rect.left));
    const int maxY = std::max(0, m_rowCount * m_rowHeight - (m_rect.bottom - m_rect.top));
    m_scrollX = std::clamp(x, 0, maxX);
    m_scrollY = std::clamp(y, 0, maxY);
}

int CNWMultiEditControl::TrackLength(bool horizontal) const {
    return horizontal ? m_rect.right - m_rect.left : m_rect.bottom - m_rect.top;
}

RECT CNWMultiEditControl::HorizontalThumb() const {
    if (!HorizontalBarShown()) return RECT{};
    const int view = m_rect.right - m_rect.left, total = m_columnCount * m_columnWidth;
    // The thumb is to the track as the view is to the content, but not below m_minThumb. View 300
    // and total 500 give a length of 180 and 120 pixels of room; at the full scroll of 200 the
    // offset is 120 and the thumb touches the right end.
    const int len = std::max(m_minThumb, view * view / std::max(1, total));
    const int room = std::max(0, view - len), range = std::max(1, total - view);
    const int left = m_rect.left + room * m_scrollX / range;
    return RECT{left, m_rect.bottom - m_barWidth, left + len, m_rect.bottom};
}

RECT CNWMultiEditControl::VerticalThumb() const {
    if (!VerticalBarShown()) return RECT{};
    const int view = m_rect.bottom - m_rect.top, total = m_rowCount * m_rowHeight;
    const int len = std::max(m_minThumb, view * view / std::max(1, total));
    const int room = std::max(0, view - len), range = std::max(1, total - view);
    const int top = m_rect.top + room * m_scrollY / range;
    return RECT{m_rect.right - m_barWidth, top, m_rect.right, top + len};
}

BOOL CNWMultiEditControl::SetSize(const SIZE& size, BOOL redraw) {
    const BOOL changed = CNWControl::SetSize(size, redraw);
    // The scroll range depends on m_rect, so it is checked after the base has dealt with the size.
    ClampScroll();
    return changed;
}

void CNWMultiEditControl::MoveTo(const POINT& at, BOOL redraw) {
    CNWControl::MoveTo(at, redraw);
    ClampScroll();
}

void CNWMultiEditControl::OnLButtonDown(UINT flags, const POINT* pt) {
    if (!IsEnabled()) return;
    CNWControl::OnLButtonDown(flags, pt);
    ClampScroll();
    m_currentRow = m_currentColumn = -1;
    // Thumbs are tested before cells because the bars lie over the grid's area. The selection was
    // cleared above, so a press on a thumb or past the last cell leaves none.
    const RECT h = HorizontalThumb(), v = VerticalThumb();
    if (HorizontalBarShown() && PtInRect(&h, *pt)) {
        m_dragH = TRUE;
        m_dragOriginX = m_scrollX;
    } else if (VerticalBarShown() && PtInRect(&v, *pt)) {
        m_dragV = TRUE;
        m_dragOriginY = m_scrollY;
    } else {
        // The point is taken back to grid coordinates: with the top at 20, a scroll of 30 and rows
        // of 25, y = 70 gives 80 / 25, row 3.
        const int row = (m_scrollY - m_rect.top + pt->y) / m_rowHeight;
        const int column = (m_scrollX - m_rect.left + pt->x) / m_columnWidth;
        if (row >= 0 && column >= 0 && row < m_rowCount && column < m_columnCount) {
            m_currentRow = row;
            m_currentColumn = column;
        }
    }
}

void CNWMultiEditControl::OnMouseMove(UINT flags, const POINT* pt) {
    if (IsPressed()) {
        // The offset comes from the scroll at the press plus the whole distance moved, so rounding
        // does not add up and going back to the start restores it. With 500 of content on a track
        // of 300, 30 pixels move the grid by 50.
        if (m_dragH)
            ScrollTo(m_dragOriginX + (pt->x - m_anchor.x) * m_columnWidth * m_columnCount / std::max(1, TrackLength(true)),
                     m_scrollY);
        else if (m_dragV)
            ScrollTo(m_scrollX,
                     m_dragOriginY + (pt->y - m_anchor.y) * m_rowHeight * m_rowCount / std::max(1, TrackLength(false)));
        if (m_dragH || m_dragV) Redraw();
    }
    CNWControl::OnMouseMove(flags, pt);
}

void CNWMultiEditControl::OnLButtonUp(UINT flags, const POINT* pt) {
    if (!IsEnabled()) return;
    CNWControl::OnLButtonUp(flags, pt);
    m_dragH = m_dragV = FALSE;
    m_dragOriginX = m_scrollX;
    m_dragOriginY = m_scrollY;
}

void CNWMultiEditControl::OnLButtonDblClk(UINT flags, const POINT* pt) {
    CNWControl::OnLButtonDblClk(flags, pt);
    if (IsEnabled() && m_site) m_site->OnControlClicked(this, flags);
}

BOOL CNWMultiEditControl::OnAction(int code) {
    if (!IsEnabled()) return FALSE;
    if (code == NWA_COMMAND) {
        if (m_site) m_site->OnControlClicked(this, 0);
        return TRUE;
    }
    if (NwEditIgnores(code)) return FALSE;
    return CNWControl::OnAction(code);
}

void CNWMultiEditControl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    const int saved = dc->SaveDC();
    if (!StyleField(NWS_TRANSPARENT)) dc->FillSolidRect(&m_rect, m_colors.background);
    RECT clip{m_rect.left + 1, m_rect.top + 1, m_rect.right - 1, m_rect.bottom - 1};
    if (VerticalBarShown()) clip.right -= m_barWidth;
    if (HorizontalBarShown()) clip.bottom -= m_barWidth;
    dc->IntersectClipRect(&clip);
    {
        CNWTextSelector selector(this, dc);
        dc->SetBkMode(TRANSPARENT);
        if (StyleField(NWS_VALUETEXT)) {
            const UINT format = m_colors.alignment | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
            // Starts at the first row still in view: scrolled by 60 with rows of 25, that is row
            // 2, its top 10 pixels above the control. Column 0 is asked only for the row's top,
            // which ends the loop once it is past the bottom.
            for (int row = m_scrollY / m_rowHeight; row < m_rowCount; ++row) {
                RECT r;
                GetCellRect(&r, row, 0);
                if (r.top >= m_rect.bottom) break;
                for (int column = m_scrollX / m_columnWidth; column < m_columnCount; ++column) {
                    GetCellRect(&r, row, column);
                    if (r.left >= m_rect.right) break;
                    RECT t{r.left + m_insetLeft, r.top + m_insetTop, r.right - m_insetRight, r.bottom - m_insetBottom};
                    dc->DrawText(m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)].text, &t, format);
                }
            }
        }
    }
    if (Field(NWST_FOCUSED) && StyleField(NWS_FOCUSBORDER)) DrawBorder(dc);
    // Restored before the bars are drawn, as the clip above shuts them out.
    dc->RestoreDC(saved);
    struct Bar {
        BOOL shown;
        RECT track, thumb;
    } const bars[] = {
        {HorizontalBarShown(), RECT{m_rect.left, m_rect.bottom - m_barWidth, m_rect.right, m_rect.bottom}, HorizontalThumb()},
        {VerticalBarShown(), RECT{m_rect.right - m_barWidth, m_rect.top, m_rect.right, m_rect.bottom}, VerticalThumb()},
    };
    for (const Bar& b : bars) {
        if (!b.shown) continue;
        CPen pen(PS_SOLID, 1, m_barColour);
        CPen* oldPen = dc->SelectObject(&pen);
        CGdiObject* oldBrush = dc->SelectStockObject(HOLLOW_BRUSH);
        dc->Rectangle(&b.track);
        CBrush thumb(m_thumbColour);
        dc->SelectObject(&thumb);
        dc->RoundRect(b.thumb.left, b.thumb.top, b.thumb.right, b.thumb.bottom, m_thumbRadius, m_thumbRadius);
        // Pen and thumb brush are locals of this pass, so the DC must get its old objects back
        // before they are destroyed.
        dc->SelectObject(oldPen);
        if (oldBrush) dc->SelectObject(oldBrush);
    }
}
