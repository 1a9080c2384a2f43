/*
 * Draws the two size buttons of a strip and turns a click into a change of size mode. Mouse
 * release and the command action both lead to OnClick, where each subclass toggles between its own
 * mode and normal. The pushed flag is set through SetPushed and picks the picture and the tooltip,
 * while OnClick goes by the strip's current mode. The lock is read from the strip's record
 * whenever a picture is chosen.
 */
#include "app/views/strips/controls/TVSizeButton.h"

#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/strips/panes/TVBaseView.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"

namespace {
constexpr UINT kTipPushed = 17105, kTipMinimize = 17098, kTipMaximize = 17383;

void LoadTip(CString* out, UINT id) {
    if (out) out->LoadString(id);
}
}  // namespace

CTVSizeButton::CTVSizeButton(CNWControlSite* site, CTVStripBase* strip) : CTVControl(site, strip) {}

void CTVSizeButton::SetPushed(BOOL pushed) {
    // Compared as truth values, so 1 and 2 count as the same state and cause no repaint.
    if ((pushed != FALSE) == (m_pushed != FALSE)) return;
    m_pushed = pushed ? TRUE : FALSE;
    Redraw();
}

BOOL CTVSizeButton::IsLocked() const {
    // A strip without a pane, manager or record counts as unlocked.
    CTVStateManager* manager = m_strip && m_strip->GetPane() ? m_strip->GetPane()->GetStateManager() : nullptr;
    const StripInfo* info = manager ? manager->FindStripInfo(m_strip->GetStripId()) : nullptr;
    return info && info->sizeLock;
}

void CTVSizeButton::OnLButtonUp(UINT flags, const POINT* pt) {
    // Read before the base handles the release, which may clear the pressed state.
    const BOOL wasPressed = IsPressed() != 0;
    CTVControl::OnLButtonUp(flags, pt);
    // The click comes last: it may re-lay the strip out and move this button.
    if (wasPressed) OnClick();
}

BOOL CTVSizeButton::OnAction(int code) {
    if (code == NWA_COMMAND) {
        OnClick();
        return TRUE;
    }
    return CTVControl::OnAction(code);
}

void CTVSizeButton::OnMouseEnter() {
    SetField(NWST_HOT, 1);
    Redraw();
}

void CTVSizeButton::OnMouseLeave() {
    SetField(NWST_HOT, 0);
    Redraw();
}

// The pictures: a bar (minimize), a box (maximize), two boxes (restore); a locked strip's in grey.
void CTVSizeButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    const int image = GetImageIndex();
    // Indexes 3 to 5 repeat the shapes of 0 to 2 in grey: 4 % 3 is 1, the box.
    const COLORREF ink = image >= 3 ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNTEXT);
    const int x = m_rect.left, y = m_rect.top;
    switch (image % 3) {
    case 0:
        dc->FillSolidRect(x + 4, y + 8, 8, 2, ink);
        break;
    case 1:
        dc->FillSolidRect(x + 4, y + 2, 8, 2, ink);
        dc->FillSolidRect(x + 4, y + 2, 1, 8, ink);
        dc->FillSolidRect(x + 11, y + 2, 1, 8, ink);
        dc->FillSolidRect(x + 4, y + 9, 8, 1, ink);
        break;
    default:
        dc->FillSolidRect(x + 6, y + 2, 6, 2, ink);
        dc->FillSolidRect(x + 11, y + 2, 1, 6, ink);
        dc->FillSolidRect(x + 3, y + 5, 6, 2, ink);
        dc->FillSolidRect(x + 3, y + 5, 1, 6, ink);
        dc->FillSolidRect(x + 8, y + 5, 1, 6, ink);
        dc->FillSolidRect(x + 3, y + 10, 6, 1, ink);
        break;
    }
    DrawFocusFrame(dc);
    if (Field(NWST_HOT)) {
        RECT r = m_rect;
        r.left += 1;
        r.top += 1;
        r.right -= 1;
        r.bottom -= 1;
        DrawFrame3d(dc, r);
    }
}

void CTVMinimizeButton::OnClick() {
    // From maximized this minimizes directly; only an already minimized strip goes back to normal.
    // m_strip has to be set.
    if (m_strip->GetSizeMode() != kSizeMinimized)
        m_strip->SetSizeModeMinimized();
    else
        m_strip->SetSizeModeNormal();
}

void CTVMaximizeButton::OnClick() {
    if (m_strip->GetSizeMode() != kSizeMaximized)
        m_strip->SetSizeModeMaximized();
    else
        m_strip->SetSizeModeNormal();
}

int CTVMinimizeButton::GetImageIndex() const {
    const BOOL locked = IsLocked();
    // Pushed gives the restore picture, and a lock adds 3: 0 becomes 3 and 2 becomes 5.
    if (locked) return m_pushed ? 5 : 3;
    return m_pushed ? 2 : 0;
}

int CTVMaximizeButton::GetImageIndex() const {
    const BOOL locked = IsLocked();
    if (locked) return m_pushed ? 5 : 4;
    return m_pushed ? 2 : 1;
}

void CTVMinimizeButton::GetTooltipText(CString* out) const { LoadTip(out, m_pushed ? kTipPushed : kTipMinimize); }

void CTVMaximizeButton::GetTooltipText(CString* out) const { LoadTip(out, m_pushed ? kTipPushed : kTipMaximize); }
