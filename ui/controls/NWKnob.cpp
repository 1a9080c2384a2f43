/*
 * Implements controls that gather several values under one face, and a knob drawn from a bitmap of
 * frames. A CNWPolyControl keeps its parts in m_parts by key and deletes them itself; its own
 * parts are hidden controls that hold a value and report each change through OnPartChanged. The
 * bitmap button condenses the part values into its own value and m_allOn, from which CurrentBitmap
 * picks the picture. The knob stands apart from this: it maps its value to a frame and is dragged
 * relative to an anchor. Both bitmap classes match their cache loads with releases.
 */
#include "ui/controls/NWKnob.h"

#include <cmath>

#include "foundation/DrawUtil.h"
#include "platform/com/Guid.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/Input.h"
#include "ui/controls/NWControlSite.h"
#include "ui/controls/NWGradient.h"
#include "ui/framework/BitmapCache.h"

// A part starts hidden because its owner does the painting. The owner pointer is a back reference
// and is not deleted here.
CNWOwnedControl::CNWOwnedControl(CNWControlSite* site, CNWPolyControl* owner) : CNWControl(site), m_owner(owner) {
    SetField(NWST_VISIBLE, 0);
}

void CNWOwnedControl::SetValue(double value, BOOL notify) {
    // An unchanged value stops here, so the owner is not made to refresh for nothing. Without an
    // owner the value is not stored at all.
    if (value == m_value || !m_owner) return;
    CNWControl::SetValue(value, notify);
    // Has to follow the base call, since the owner reads the part's new value in OnPartChanged.
    m_owner->OnPartChanged();
}

void CNWOwnedControl::ShowIndicator(BOOL on) {
    // Both sides are reduced to true or false first, as either may hold any nonzero value. The
    // owner is invalidated because it is what shows on screen.
    if ((Field(NWST_INDICATOR) != 0) != (on != 0) && m_site && m_owner) m_site->InvalidateControl(m_owner, nullptr);
    CNWControl::ShowIndicator(on);
}

void CNWOwnedControl::SetIndicatorColor(COLORREF colour) {
    if (colour != m_indicatorColour && m_site && m_owner) m_site->InvalidateControl(m_owner, nullptr);
    CNWControl::SetIndicatorColor(colour);
}

void CNWOwnedControl::ShowHighlightFrame(BOOL on) {
    // The part's own state has to change first: when the frame goes off, the owner asks its parts,
    // and this one must no longer count as framed.
    CNWControl::ShowHighlightFrame(on);
    if (m_owner) m_owner->ShowHighlightFrame(on);
}

void CNWOwnedControl::SetHighlightFrameThick(BOOL on) {
    CNWControl::SetHighlightFrameThick(on);
    if (m_owner) m_owner->SetHighlightFrameThick(on);
}

CNWPolyControl::CNWPolyControl(CNWControlSite* site, int partCount) : CNWControl(site) {
    // The initial parts get the keys 0 to partCount - 1.
    for (int k = 0; k < partCount; ++k) m_parts[k] = new CNWOwnedControl(site, this);
    SetStyleField(NWS_SELFUPDATE, 0);
}

CNWPolyControl::~CNWPolyControl() { RemoveAllParts(); }

void CNWPolyControl::OnPartChanged() { Redraw(); }

CNWControl* CNWPolyControl::GetPart(int key) const {
    auto it = m_parts.find(key);
    return it == m_parts.end() ? nullptr : it->second;
}

// Safe to repeat for a key: an existing part is returned as it is, with its value.
CNWControl* CNWPolyControl::AddPart(int key) {
    auto it = m_parts.find(key);
    if (it != m_parts.end()) return it->second;
    auto* part = new CNWOwnedControl(m_site, this);
    m_parts[key] = part;
    return part;
}

void CNWPolyControl::SetPart(int key, CNWControl* part) {
    if (!part) return;
    auto it = m_parts.find(key);
    if (it != m_parts.end()) {
        // Setting the same part again must not reach the delete below, or the map would keep a
        // pointer to a destroyed control. Otherwise the map takes ownership of the new part and
        // the old one is destroyed.
        if (it->second == part) return;
        delete it->second;
    }
    m_parts[key] = part;
}

BOOL CNWPolyControl::RemovePart(int key) {
    auto it = m_parts.find(key);
    if (it == m_parts.end()) return FALSE;
    // Pointers obtained earlier from GetPart or AddPart for this key are invalid from here on.
    delete it->second;
    m_parts.erase(it);
    return TRUE;
}

BOOL CNWPolyControl::RemoveAllParts() {
    if (m_parts.empty()) return FALSE;
    for (auto& [key, part] : m_parts) delete part;
    m_parts.clear();
    return TRUE;
}

HRESULT CNWPolyControl::GetPartKeys(std::vector<int>* keys) const {
    if (!keys) return E_POINTER;
    // Keys are appended, so anything already in the caller's vector stays.
    for (const auto& [key, part] : m_parts) keys->push_back(key);
    return S_OK;
}

void CNWPolyControl::MoveTo(const POINT& at, BOOL redraw) {
    CNWControl::MoveTo(at, redraw);
    // Parts take the owner's own position rather than an offset from it, and do not ask for a
    // redraw themselves.
    for (auto& [key, part] : m_parts) part->MoveTo(at, FALSE);
}

void CNWPolyControl::OnLButtonDown(UINT flags, const POINT* pt) {
    if (!IsEnabled()) return;
    CNWControl::OnLButtonDown(flags, pt);
    // Every part gets the press after the owner has handled it, whatever its key. Release and
    // double click are passed on in the same way.
    for (auto& [key, part] : m_parts) part->OnLButtonDown(flags, pt);
}

void CNWPolyControl::OnLButtonUp(UINT flags, const POINT* pt) {
    if (!IsEnabled()) return;
    CNWControl::OnLButtonUp(flags, pt);
    for (auto& [key, part] : m_parts) part->OnLButtonUp(flags, pt);
}

void CNWPolyControl::OnLButtonDblClk(UINT flags, const POINT* pt) {
    if (!IsEnabled()) return;
    CNWControl::OnLButtonDblClk(flags, pt);
    for (auto& [key, part] : m_parts) part->OnLButtonDblClk(flags, pt);
}

void CNWPolyControl::ShowHighlightFrame(BOOL on) {
    // A request to hide the frame is overruled while at least one part still shows its own, so the
    // frame goes only with the last of them.
    if (!on)
        for (const auto& [key, part] : m_parts)
            if (part->IsHighlightFrameShown()) on = TRUE;
    CNWControl::ShowHighlightFrame(on);
}

CNWPolyToggleControl::CNWPolyToggleControl(CNWControlSite* site, BOOL releaseMode)
    : CNWPolyControl(site, 0), m_releaseMode(releaseMode) {
    m_value = 0.0;
}

void CNWPolyToggleControl::SetText(const CString& text) {
    m_valueText = text;
    Redraw();
}

void CNWPolyToggleControl::SetChecked(BOOL checked, BOOL notify) {
    // With notify set, the value is stored only if the control updates itself. Otherwise this call
    // changes nothing, and the new state has to come from elsewhere, such as a call with notify
    // off.
    if (!notify || IsSelfUpdating()) CNWControl::SetValue(checked ? 1.0 : 0.0, notify);
}

void CNWPolyToggleControl::OnLButtonDown(UINT flags, const POINT* pt) {
    // The control switches either on the press or, in release mode, on the release, so one click
    // cannot switch it twice.
    if (!m_releaseMode && IsEnabled()) {
        SetChecked(GetValue() < 0.5, TRUE);
        if (m_site) m_site->OnControlClicked(this, flags);
    }
    Redraw();
    CNWPolyControl::OnLButtonDown(flags, pt);
}

void CNWPolyToggleControl::OnLButtonUp(UINT flags, const POINT* pt) {
    // IsPressed has to be asked before the base class handles the release further down.
    if (m_releaseMode && IsEnabled() && IsPressed()) {
        SetChecked(!IsChecked(), TRUE);
        if (HitTest(pt) && m_site) m_site->OnControlClicked(this, flags);
    }
    Redraw();
    CNWPolyControl::OnLButtonUp(flags, pt);
}

void CNWPolyToggleControl::OnRButtonUp(UINT flags, const POINT* pt) {
    RequestContextMenu(flags);
    CNWControl::OnRButtonUp(flags, pt);
}

BOOL CNWPolyToggleControl::OnAction(int code) {
    if (!IsEnabled()) return FALSE;
    // Taken before SetChecked so that the site can be told only when the requested state differs
    // from the old one.
    const BOOL was = GetValue() >= (m_maximum - m_minimum) * 0.5;
    if (code >= NWA_MINIMUM && code <= NWA_PAGEUP) {
        // The upward codes switch on and the others in the range switch off, so repeating a code
        // does not toggle the control.
        const BOOL on = code == NWA_MAXIMUM || code == NWA_STEPUP || code == NWA_PAGEUP;
        SetChecked(on, TRUE);
        if (on != was && m_site) m_site->OnControlClicked(this, 0);
        return TRUE;
    }
    if (code == NWA_COMMAND) {
        SetChecked(!was, TRUE);
        if (m_site) m_site->OnControlClicked(this, 0);
        return TRUE;
    }
    return CNWControl::OnAction(code);
}

CNWPolyBitmapButton::CNWPolyBitmapButton(CNWControlSite* site, UINT up, UINT down, UINT mixed, UINT disabled,
                                         BOOL releaseMode, int capWidth)
    : CNWPolyToggleControl(site, releaseMode), m_up(up), m_down(down), m_mixed(mixed), m_disabled(disabled),
      m_capWidth(capWidth) {
    // An id used for two slots is loaded twice and, in the destructor, released twice, so the
    // calls stay balanced.
    for (UINT id : {m_up, m_down, m_mixed, m_disabled})
        if (id) CBitmapCache::Instance()->LoadBitmap(id, 0, FALSE);
    m_colors.alignment = DT_CENTER;
    // The up bitmap alone sets the size. The other pictures are drawn into the same rectangle and
    // should have the same dimensions.
    const SIZE s = NWBitmapSize(m_up);
    m_rect = RECT{0, 0, s.cx, s.cy};
    m_bitmapWidth = s.cx;
    m_bitmapHeight = s.cy;
    m_middleWidth = s.cx - 2 * capWidth;
}

CNWPolyBitmapButton::~CNWPolyBitmapButton() {
    for (UINT id : {m_up, m_down, m_mixed, m_disabled})
        if (id) CBitmapCache::Instance()->Release(id);
}

void CNWPolyBitmapButton::SetBitmaps(UINT up, UINT down, UINT mixed, UINT disabled) {
    UINT* fields[] = {&m_up, &m_down, &m_mixed, &m_disabled};
    const UINT ids[] = {up, down, mixed, disabled};
    for (int i = 0; i < 4; ++i) {
        // An unchanged slot keeps its hold on the cache; a changed one gives up the old id before
        // it takes the new one.
        if (*fields[i] == ids[i]) continue;
        if (*fields[i]) CBitmapCache::Instance()->Release(*fields[i]);
        *fields[i] = ids[i];
        if (ids[i]) CBitmapCache::Instance()->LoadBitmap(ids[i], 0, FALSE);
    }
    CNWControl::SetSize(NWBitmapSize(m_up), TRUE);
}

void CNWPolyBitmapButton::SetAllParts(double value) {
    // While this is set, OnPartChanged returns at once. Otherwise each part would trigger a
    // recount and a redraw with only some of the parts changed.
    m_updatingAll = TRUE;
    for (auto& [key, part] : m_parts) part->SetValue(value, TRUE);
    m_updatingAll = FALSE;
    m_allOn = value >= 0.5;
}

void CNWPolyBitmapButton::OnPartChanged() {
    if (m_updatingAll) return;
    m_allOn = TRUE;
    double on = 0.0;
    bool seenOn = false;
    // The loop stops once it has met both an on and an off part, as nothing can change after that.
    // Parts 1, 0, 1 stop at the second with on = 1 and m_allOn false, the mixed state; parts 0, 0
    // end with on = 0. With no parts, m_allOn stays TRUE but the value is 0.
    for (const auto& [key, part] : m_parts) {
        if (part->GetValue() >= 0.5) {
            on = part->GetValue();
            seenOn = true;
            if (!m_allOn) break;
        } else {
            m_allOn = FALSE;
            if (seenOn) break;
        }
    }
    // Notify is off because the button only mirrors its parts here; the part's own SetValue has
    // already carried the caller's notify flag.
    CNWControl::SetValue(on, FALSE);
    Redraw();
}

UINT CNWPolyBitmapButton::CurrentBitmap() const {
    // A disabled button without a picture of its own falls through to the normal choice.
    if (!IsEnabled() && m_disabled) return m_disabled;
    if ((GetValue() >= 0.5 && (m_down || m_mixed)) || (m_showDownPressed && IsPressed())) {
        // Mixed is used when the button counts as on but not all parts are. If the chosen slot is
        // empty, the up picture stands in.
        const UINT id = m_allOn ? m_down : m_mixed;
        return id ? id : m_up;
    }
    return m_up;
}

void CNWPolyBitmapButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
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
            // Source and target have the same size, so nothing is scaled. Magenta is passed as the
            // transparent colour.
            StretchTransparentBlt(dc->GetSafeHdc(), m_rect.left, m_rect.top, w, h, mem.GetSafeHdc(), 0, 0, w, h,
                                  0xFF00FF);
        }
        mem.SelectObject(old);
    }
    // The name wins when both styles are set.
    if (StyleField(NWS_NAME) || StyleField(NWS_VALUETEXT))
        NWDrawCaption(this, dc, StyleField(NWS_NAME) ? m_name : GetText(),
                      IsEnabled() ? m_colors.text : m_colors.disabledText);
    // Shadow at the top left and highlight at the bottom right look sunken; the hover frame below
    // swaps the two and looks raised.
    if (IsPressed() && m_sunken) dc->Draw3dRect(&m_rect, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    if (Field(NWST_HOT) && StyleField(NWS_HOVER))
        dc->Draw3dRect(&m_rect, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    if (Field(NWST_INDICATOR)) DrawIndicator(dc);
    if (Field(NWST_FOCUSED) && StyleField(NWS_FOCUSBORDER)) DrawBorder(dc);
    if (Field(NWST_HIGHLIGHT)) DrawThinFrame(dc);
}

CNWBitmapKnob::CNWBitmapKnob(CNWControlSite* site, UINT bitmap, int columns, int rows, int width, int height,
                             BOOL keep)
    : CNWControl(site), m_bitmap(bitmap), m_columns(std::max(1, columns)), m_rows(std::max(1, rows)),
      m_autoWidth(width == -1), m_autoHeight(height == -1), m_keep(keep) {
    if (m_bitmap) CBitmapCache::Instance()->LoadBitmap(m_bitmap, 0, keep);
    const SIZE s = NWBitmapSize(m_bitmap);
    m_frameWidth = s.cx / m_columns;
    m_frameHeight = s.cy / m_rows;
    m_rect = RECT{0, 0, m_autoWidth ? m_frameWidth : width, m_autoHeight ? m_frameHeight : height};
    // m_rect was set directly, so the frame and label rectangles have to be computed here. During
    // construction this virtual call runs this class's own version.
    OnLayout();
}

CNWBitmapKnob::~CNWBitmapKnob() {
    if (m_bitmap) CBitmapCache::Instance()->Release(m_bitmap);
}

void CNWBitmapKnob::SetBitmap(UINT bitmap, int columns, int rows) {
    if (bitmap == m_bitmap) return;
    if (m_bitmap) CBitmapCache::Instance()->Release(m_bitmap);
    m_bitmap = bitmap;
    m_columns = std::max(1, columns);
    m_rows = std::max(1, rows);
    if (m_bitmap) CBitmapCache::Instance()->LoadBitmap(m_bitmap, 0, m_keep);
    const SIZE s = NWBitmapSize(m_bitmap);
    m_frameWidth = s.cx / m_columns;
    m_frameHeight = s.cy / m_rows;
    SIZE size;
    GetSize(&size);
    // Only the sides that were given as -1 follow the new frame; a fixed side keeps its present
    // size.
    if (m_autoWidth) size.cx = m_frameWidth;
    if (m_autoHeight) size.cy = m_frameHeight;
    CNWControl::SetSize(size, TRUE);
}

void CNWBitmapKnob::OnLayout() {
    const int w = m_rect.right - m_rect.left;
    // Centres the frame, and the + 1 puts an odd spare pixel on the left: a width of 41 and a
    // frame of 40 give an offset of 1. The label gets what height is left below the frame.
    const int left = m_rect.left + (w - m_frameWidth + 1) / 2;
    m_frameRect = RECT{left, m_rect.top, left + m_frameWidth, m_rect.top + m_frameHeight};
    m_labelRect = RECT{m_rect.left, m_frameRect.bottom, m_rect.right, m_rect.bottom};
}

int CNWBitmapKnob::FrameIndex() const {
    const double range = m_maximum - m_minimum;
    // Written as a negation so that a range that is not a number also ends at frame 0.
    if (!(range > 0.0)) return 0;
    const double f = std::clamp((m_value - m_minimum) / range, 0.0, 1.0);
    // Rounds to the nearest frame: with 11 columns and a range of 0 to 100, the value 37 gives
    // 0.37 * 10 + 0.5 = 4.2 and so frame 4. The last column is reached at 95.
    return static_cast<int>(f * (m_columns - 1) + 0.5);
}

void CNWBitmapKnob::Draw(CDC* dc) {
    CBitmap* bmp = m_bitmap ? CBitmapCache::Instance()->Find(m_bitmap) : nullptr;
    if (bmp && bmp->GetSafeHandle()) {
        int row = 0;
        // The number of rows decides their meaning: with two, the second is the recent or hover
        // look; with three, the third is the disabled look.
        if (m_rows == 2 && (Field(NWST_RECENT) || (Field(NWST_HOT) && StyleField(NWS_HOVER)))) row = 1;
        else if (m_rows == 3 && !IsEnabled()) row = 2;
        CDC mem;
        mem.CreateCompatibleDC(dc);
        CBitmap* old = mem.SelectObject(bmp);
        // Columns run with the value and rows with the state, so frame 4 of width 40 is read from
        // x = 160.
        dc->BitBlt(m_frameRect.left, m_frameRect.top, m_frameWidth, m_frameHeight, &mem, FrameIndex() * m_frameWidth,
                   row * m_frameHeight, SRCCOPY);
        mem.SelectObject(old);
    }
    DrawTail(dc);
}

void CNWBitmapKnob::OnLButtonDown(UINT flags, const POINT* pt) {
    m_valueAtDown = m_value;
    CNWControl::OnLButtonDown(flags, pt);
    if (m_site) m_site->ShowPointer(FALSE);
    if (StyleField(NWS_MOUSETIP)) ShowMouseTip(POINT{m_rect.left, m_rect.bottom});
}

void CNWBitmapKnob::OnMouseMove(UINT flags, const POINT* pt) {
    if (IsPressed()) {
        // Screen y grows downwards, so the vertical axis subtracts the other way round to make an
        // upward drag positive.
        const int delta = m_axis == 0 ? m_anchor.y - pt->y : pt->x - m_anchor.x;
        // At a sensitivity of 1, a drag of 128 pixels covers the whole range and 64 pixels half of
        // it.
        const double step = std::abs(delta) * GetDragSensitivity() * (delta < 0 ? -1.0 : 1.0) / 128.0;
        const double v = std::clamp(step * (m_maximum - m_minimum) + m_value, m_minimum, m_maximum);
        SetValue(v, TRUE);
        if (StyleField(NWS_MOUSETIP)) UpdateMouseTip(nullptr);
        // The step is added to the current value, so the pointer has to return or the same
        // distance would count again.
        if (delta != 0) ReturnPointerToAnchor();
    }
    CNWControl::OnMouseMove(flags, pt);
}

void CNWBitmapKnob::OnLButtonUp(UINT flags, const POINT* pt) {
    CNWControl::OnLButtonUp(flags, pt);
    if (m_site) m_site->ShowPointer(TRUE);
    if (StyleField(NWS_MOUSETIP)) CloseMouseTip();
}

void CNWBitmapKnob::OnLButtonDblClk(UINT flags, const POINT* pt) {
    CNWControl::OnLButtonDblClk(flags, pt);
    // Follows the base call so that the double click does not leave the knob pressed and moves do
    // not turn it.
    ClearPressed();
    m_valueAtDown = m_value;
}

void CNWBitmapKnob::OnRButtonUp(UINT flags, const POINT* pt) {
    // The anchor moves to the right click before the menu is requested.
    m_anchor = *pt;
    SetField(NWST_MENUOPEN, 1);
    RequestContextMenu(flags);
    SetField(NWST_MENUOPEN, 0);
}
