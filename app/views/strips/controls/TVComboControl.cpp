/*
 * Draws and drives the strips' drop-down selectors. OnLayout cuts the control's rectangle into
 * label, value and arrow parts, and Draw paints from those parts, so a layout has to come before
 * the first paint. Presses in the arrow zone, double clicks and the command action end in
 * DropDown, which has the derived kind fill a menu, tracks it and hands the chosen id to
 * OnMenuCommand. Refresh then reads the track's output port again and asks the site to repaint.
 */
#include "app/views/strips/controls/TVComboControl.h"

#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/strips/controls/TVHorizGradient.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/user/Input.h"
#include "seqengine/MidiDevices.h"
#include "ui/controls/NWControlSite.h"

// The arrow's size while its skin is not loaded.
int CTVGenericCombo::ArrowWidth() { return 8; }
int CTVGenericCombo::ArrowHeight() { return 7; }

CTVGenericCombo::CTVGenericCombo(CNWControlSite* site, CTVStripBase* strip) : CTVControl(site, strip) {
    SetStyleField(NWS_NAME, 1);
    SetField(NWST_ENABLED, 1);
}

// With the label hidden, a rectangle of 10, 20, 110, 36 gives the value part 14, 21, 102, 35 and,
// around the centre 28, the arrow part 102, 25, 109, 32.
void CTVGenericCombo::OnLayout() {
    const RECT& r = m_rect;
    m_labelPart = r;
    if (IsLabelShown()) {
        // The label ends at the face's divider; the value starts 4 past it.
        m_labelPart.left = r.left + 2;
        m_labelPart.right = CTVHorizGradient::LabelRight(int(r.left));
    } else {
        m_labelPart.right = m_labelPart.left;
    }
    m_valuePart = RECT{m_labelPart.right + 4, r.top + 1, r.right - ArrowWidth(), r.bottom - 1};
    const int centre = (r.top + r.bottom) / 2;
    m_arrowPart = RECT{m_valuePart.right, centre - ArrowHeight() / 2, r.right - 1,
                       centre - ArrowHeight() / 2 + ArrowHeight()};
}

void CTVGenericCombo::DescribeFace(std::u16string* out) const {
    if (m_frame) CTVHorizGradient::DescribeDivider(m_rect, out);
}

// GDI leaves out a line's end point, so each segment's start fills the corner before it. The rows
// come out 5, 3 and 1 pixels wide, and the last step back to x, y is what paints the tip at y + 1.
void CTVGenericCombo::DrawArrow(CDC* dc, int x, int y, COLORREF colour) {
    CPen pen(PS_SOLID, 1, colour == CLR_INVALID ? StripTextColour(74) : colour);
    CPen* old = dc->SelectObject(&pen);
    dc->MoveTo(x - 2, y - 1);
    dc->LineTo(x + 2, y - 1);
    dc->LineTo(x + 1, y);
    dc->LineTo(x - 1, y);
    dc->LineTo(x, y + 1);
    dc->LineTo(x, y);
    // The pen is a local, so it must leave the DC before its destructor deletes it.
    dc->SelectObject(old);
}

void CTVGenericCombo::Draw(CDC* dc) {
    if (!dc || !IsVisible() || !dc->RectVisible(&m_rect)) return;
    const RECT r = m_rect;
    if (m_frame) CTVHorizGradient::DrawLabelledFace(dc, r);
    const int saved = dc->SaveDC();
    dc->SetBkMode(TRANSPARENT);
    if (CFont* font = CNWControl::NormalFont()) dc->SelectObject(font);
    if (IsLabelShown() && !m_name.IsEmpty()) {
        dc->SetTextColor(StripLabelColour());
        RECT label = m_labelPart;
        dc->DrawText(m_name, &label, DT_SINGLELINE | DT_VCENTER);
    }
    DrawArrow(dc, (m_arrowPart.left + m_arrowPart.right) / 2, (m_arrowPart.top + m_arrowPart.bottom) / 2);
    dc->SetTextColor(IsEnabled() ? StripTextColour(64) : StripScreenColor(76));
    RECT value = m_valuePart;
    dc->DrawText(GetDisplayText(), &value, DT_SINGLELINE | DT_VCENTER);
    DrawFocusFrame(dc);
    dc->RestoreDC(saved);
}

// ---- The selector base ----

CTVComboControl::CTVComboControl(CNWControlSite* site, CTVStripBase* strip) : CTVGenericCombo(site, strip) {}

BOOL CTVComboControl::InArrowZone(const POINT& pt) const {
    return pt.x >= m_rect.right - ArrowWidth() - 2 && pt.x < m_rect.right && pt.y >= m_rect.top && pt.y < m_rect.bottom;
}

void CTVComboControl::OnLButtonDown(UINT flags, const POINT* pt) {
    if (!pt) return;
    CTVGenericCombo::OnLButtonDown(flags, pt);
    if (InArrowZone(*pt)) DropDown();
}

void CTVComboControl::OnLButtonDblClk(UINT flags, const POINT* pt) {
    CTVGenericCombo::OnLButtonDblClk(flags, pt);
    CNWControl::ClearPressed();
    DropDown();
}

void CTVComboControl::OnLButtonUp(UINT flags, const POINT* pt) {
    // DropDown has already cleared the press, so a release that arrives after the menu has closed
    // goes no further.
    if (IsPressed()) CTVGenericCombo::OnLButtonUp(flags, pt);
}

BOOL CTVComboControl::OnAction(int code) {
    switch (code) {
        case NWA_STEPDOWN:
        case NWA_PAGEDOWN: SelectPrevious(); return TRUE;
        case NWA_STEPUP:
        case NWA_PAGEUP: SelectNext(); return TRUE;
        case NWA_COMMAND: DropDown(); return TRUE;
        default: return CTVGenericCombo::OnAction(code);
    }
}

UINT CTVComboControl::TrackMenu(CMenu* menu) {
    POINT corner{m_rect.right, m_rect.bottom};
    if (m_site) m_site->ClientToScreen(&corner);
    CWnd* owner = m_site ? m_site->GetWnd() : nullptr;
    // TPM_RETURNCMD makes the call return the chosen id instead of posting a command to the owner
    // window.
    return UINT(menu->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, corner.x, corner.y, owner));
}

void CTVComboControl::DropDown() {
    CMenu menu;
    if (menu.CreatePopupMenu()) {
        FillMenu(&menu);
        const UINT chosen = menu.GetMenuItemCount() > 0 ? TrackMenu(&menu) : 0;
        // The menu is gone before the command runs; an id of 0 stands for an empty menu or one
        // closed without a choice.
        menu.DestroyMenu();
        if (chosen) OnMenuCommand(chosen);
    }
    // The menu took the release: the press is over.
    CNWControl::ClearPressed();
    if (m_site) m_site->InvalidateControl(this, &m_rect);
    CWnd* window = m_site ? m_site->GetWnd() : nullptr;
    // Capture is let go if this window holds it; another window's capture is left alone.
    if (window && ::GetCapture() == window->GetSafeHwnd()) ::ReleaseCapture();
    Refresh();
}

void CTVComboControl::OnMenuCommand(UINT) { Refresh(); }

void CTVComboControl::Refresh() {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    CSeq* project = track ? track->GetProject() : nullptr;
    m_otherPort = project ? CSeqPortList::OfProject(project).IsOtherPort(track->GetStrip().GetOutput()) : FALSE;
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}
