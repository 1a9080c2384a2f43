/*
 * Draws the name field of a track, folder or bus strip and carries a rename from the in-place
 * editor back to the model. GetText and StoreName are the virtual pair that differ by kind of
 * strip; drawing, tooltip and editing in the base class go through them. Rename opens the strip's
 * editor with a callback, which calls StoreName if the text changed. The grip rectangle is derived
 * from m_rect, so size and position changes must pass through SetSize and MoveTo.
 */
#include "app/views/strips/controls/TVNameControl.h"

#include <cstring>
#include <memory>
#include <vector>

#include "commands/edit/TrackPropertyCommand.h"

#include "app/AppText.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/BusStripEdits.h"
#include "app/views/strips/TVStripBase.h"
#include "audio/graph/topology/TopologyManager.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"

namespace {
constexpr int kGrip = 5;

// The bold face of a font the names are drawn over, made once: making a font looks it up among
// the installed ones, which cost more than the rest of a title band's paint. A few fonts at most.
CFont* BoldFontOf(const LOGFONTW& base) {
    struct Made {
        LOGFONTW of;
        // Behind a pointer, so a CFont handed out keeps its address when the vector grows or
        // shifts its entries.
        std::unique_ptr<CFont> bold;
    };
    // Never deleted, so no font destructor runs from here at process exit.
    static auto* made = new std::vector<Made>;
    for (const Made& m : *made)
        if (std::memcmp(&m.of, &base, sizeof base) == 0) return m.bold.get();
    auto bold = std::make_unique<CFont>();
    LOGFONTW lf = base;
    lf.lfWeight = FW_BOLD;
    // A failed creation is not cached, so the next paint tries again.
    if (!bold->CreateFontIndirect(&lf)) return nullptr;
    // None is selected outside a name's drawing, so the oldest can go.
    if (made->size() >= 8) made->erase(made->begin());
    // Filed under the description as passed in, not the bold one, because the search above
    // compares with base.
    made->push_back(Made{base, std::move(bold)});
    return made->back().bold.get();
}
}  // namespace

CTVNameControl::CTVNameControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVControl(site, strip), m_background(StripScreenColor(72)), m_textColor(StripScreenColor(81)) {
    SetField(NWST_MARK, 1);
}

void CTVNameControl::SetColors(COLORREF text, COLORREF background) {
    m_textColor = text;
    m_background = background;
}

void CTVNameControl::UpdateGrip() {
    m_grip = m_rect;
    m_grip.left = m_rect.right - kGrip;
}

// The first size given becomes the preferred width, -1 meaning none yet; later sizes leave it
// alone. The base runs first because UpdateGrip reads the m_rect it sets.
BOOL CTVNameControl::SetSize(const SIZE& size, BOOL redraw) {
    const BOOL changed = CTVControl::SetSize(size, redraw);
    if (m_preferredWidth == -1) m_preferredWidth = size.cx;
    UpdateGrip();
    return changed;
}

void CTVNameControl::MoveTo(const POINT& at, BOOL redraw) {
    CTVControl::MoveTo(at, redraw);
    UpdateGrip();
}

// Right and bottom edges are outside: with m_rect from x 10 to 110 the grip covers 105 to 109.
BOOL CTVNameControl::HitTestGrip(const POINT* pt) const {
    return pt && IsVisible() && pt->x >= m_grip.left && pt->x < m_grip.right && pt->y >= m_grip.top &&
           pt->y < m_grip.bottom;
}

// Refills and returns the one m_text member, so a caller that keeps the text must copy it before
// the next call.
CString* CTVNameControl::GetText() {
    m_text.Empty();
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    if (track) m_text = track->GetName();
    // The text is empty here both for an unnamed track and for a strip without a track; the
    // default is built from the strip's index in the document.
    if (m_text.IsEmpty() && m_strip && m_strip->GetProjectDocument())
        m_text = ShownTrackName(m_text, int(m_strip->GetProjectDocument()->TrackIdToIndex(m_strip->GetStripId())));
    return &m_text;
}

CString* CTVFolderNameCtrl::GetText() {
    m_text.Empty();
    CFenwirthDoc* doc = m_strip ? m_strip->GetProjectDocument() : nullptr;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (seq && seq->GetFolders()) seq->GetFolders()->GetFolderName(m_strip->GetStripId(), &m_text);
    return &m_text;
}

void CTVNameControl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    const int saved = dc->SaveDC();
    RECT inner = m_rect;
    inner.left += 1;
    inner.top += 1;
    inner.right -= 1;
    inner.bottom -= 1;
    // A field two pixels wide or high has no interior left after the inset, so the fill is
    // skipped.
    if (inner.right > inner.left && inner.bottom > inner.top) dc->FillSolidRect(&inner, m_background);
    DrawRoundFrame(dc, m_rect);
    dc->SetBkMode(TRANSPARENT);
    LOGFONTW lf{};
    if (CFont* current = dc->GetCurrentFont()) current->GetLogFont(&lf);
    CFont* bold = BoldFontOf(lf);
    CFont* old = bold ? dc->SelectObject(bold) : nullptr;
    // With the colour table absent every index is one colour: the name stays readable.
    dc->SetTextColor(m_textColor == m_background ? GetSysColor(COLOR_BTNTEXT) : m_textColor);
    RECT text = m_rect;
    text.left += 2;
    // A name longer than the field ends in an ellipsis; the tooltip gives it whole.
    text.right -= 2;
    dc->DrawText(*GetText(), &text, DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    if (old) dc->SelectObject(old);
    DrawFocusFrame(dc);
    dc->RestoreDC(saved);
}

// The flag goes up before the base handles the press. The mouse handlers here change no width;
// they only keep the flag and the last position.
void CTVNameControl::OnLButtonDown(UINT flags, const POINT* pt) {
    if (HitTestGrip(pt)) m_resizing = TRUE;
    CTVControl::OnLButtonDown(flags, pt);
}

void CTVNameControl::OnLButtonUp(UINT, const POINT*) {
    m_resizing = FALSE;
    ClearPressed();
}

void CTVNameControl::OnMouseMove(UINT, const POINT* pt) {
    if (pt) m_lastMouse = *pt;
}

void CTVNameControl::OnLButtonDblClk(UINT, const POINT*) { Rename(); }

BOOL CTVNameControl::OnAction(int code) {
    if (code == NWA_COMMAND) {
        Rename();
        return TRUE;
    }
    return CTVControl::OnAction(code);
}

void CTVNameControl::GetTooltipText(CString* out) const {
    if (out) *out = *const_cast<CTVNameControl*>(this)->GetText();
}

BOOL CTVNameControl::Rename() {
    if (!m_strip) return FALSE;
    const CString current = *GetText();
    CTrack* track = m_strip->GetTrack();
    // The editor starts from the stored name: an unnamed track's default text is not a name.
    const CString start = track ? CString(track->GetName()) : current;
    // The callback holds this control and its own copy of start, so the control must outlive the
    // edit. Ending with unchanged text stores nothing: an unnamed track left at its empty start
    // makes no undo step.
    return m_strip->BeginInPlaceEdit(start, m_rect, [this, start](const CString& typed) {
        if (typed != start) StoreName(typed);
    });
}

// A rename is a step of the project's undo history.
BOOL CTVNameControl::StoreName(const CString& name) {
    CTrack* track = m_strip->GetTrack();
    CFenwirthDoc* doc = m_strip->GetProjectDocument();
    if (!track || !doc) return FALSE;
    const LONG id = m_strip->GetStripId();
    if (!doc->RunCommand(new CCmdTrackName(name, id, id))) return FALSE;
    Redraw();
    return TRUE;
}

// The name is set on the folder itself rather than through RunCommand, so the notice to the
// document and the modified mark are made here.
BOOL CTVFolderNameCtrl::StoreName(const CString& name) {
    CFenwirthDoc* doc = m_strip->GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrack* folder = nullptr;
    if (seq && seq->GetFolders() && seq->GetFolders()->GetFolderById(m_strip->GetStripId(), &folder) == S_OK && folder)
        folder->SetName(name);
    Redraw();
    m_strip->NotifyDocument(5, -1);
    m_strip->SetDocumentModified();
    return TRUE;
}

CString* CTVAudioBusNameCtrl::GetText() {
    m_text.Empty();
    if (CTopologyManager* t = BusTopologyOf(m_strip ? m_strip->GetProjectDocument() : nullptr))
        t->GetBusName(m_strip->GetStripId(), &m_text);
    return &m_text;
}

BOOL CTVAudioBusNameCtrl::StoreName(const CString& name) {
    // A refused rename returns before the redraw, the notice and the modified mark.
    if (RenameBus(BusTopologyOf(m_strip->GetProjectDocument()), m_strip->GetStripId(), name) != S_OK) return FALSE;
    Redraw();
    m_strip->NotifyDocument(5, -1);
    m_strip->SetDocumentModified();
    return TRUE;
}
