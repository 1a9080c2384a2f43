#include "app/views/strips/controls/TVEditBox.h"

#include <memory>

#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackPropsState.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/strips/controls/TVHorizGradient.h"
#include "app/views/strips/controls/TVOffsetSteps.h"
#include "commands/UndoHistory.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"

namespace {

constexpr UINT kKeyCaption = 16688, kTimeCaption = 16690, kKeyTip = 17431, kTimeTip = 17432, kKeyUndo = 17165,
               kTimeUndo = 17169;

CString Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// The typed text's signed number; FALSE for a text without one.
BOOL ParseNumber(const CString& text, LONG* out) {
    int i = 0;
    while (i < text.GetLength() && text[i] == u' ') ++i;
    bool negative = false;
    if (i < text.GetLength() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    if (i >= text.GetLength() || text[i] < u'0' || text[i] > u'9') return FALSE;
    long long v = 0;
    for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        if (v <= INT32_MAX) v = v * 10 + (text[i] - u'0');
    if (negative) v = -v;
    *out = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<LONG>(v);
    return TRUE;
}

// The strip's track changed through set, as one step of the project's undo history.
void ChangeTrack(CTVStripBase* strip, UINT undoName, void (*set)(CTrack*, LONG), LONG value) {
    CTrack* track = strip ? strip->GetTrack() : nullptr;
    CFenwirthDoc* doc = strip ? strip->GetProjectDocument() : nullptr;
    if (!track || !doc) return;
    TrackPropsState before = CaptureTrackProps(doc, track);
    set(track, value);
    TrackPropsState after = CaptureTrackProps(doc, track);
    if (SameTrackProps(before, after)) return;
    auto action = std::make_unique<CCmdTrackPropsChange>(doc, undoName);
    action->Add(track->GetId(), std::move(before), std::move(after));
    if (doc->GetUndoHistory().Add(action.get())) action.release();
    strip->NotifyDocument(6, track->GetId());
    strip->SetDocumentModified();
}

}  // namespace

CTVEditBox::CTVEditBox(CNWControlSite* site, CTVStripBase* strip) : CTVControl(site, strip) {}

void CTVEditBox::EditValue() { ClearPressed(); }

BOOL CTVEditBox::HitTestButton(const POINT* pt) const {
    return pt && pt->x >= m_rect.right - kButtonWidth - 2 && pt->x < m_rect.right && pt->y >= m_rect.top &&
           pt->y < m_rect.bottom;
}

void CTVEditBox::DescribeFace(std::u16string* out) const { CTVHorizGradient::DescribeDivider(m_rect, out); }

void CTVEditBox::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    const int saved = dc->SaveDC();
    // The label column of the strip's other rows, so "Time" shows whole beside "Vol" and "Pan".
    const int divider = CTVHorizGradient::LabelRight(m_rect.left);
    dc->FillSolidRect(&m_rect, GetSysColor(m_hover ? COLOR_BTNHIGHLIGHT : COLOR_BTNFACE));
    DrawRoundFrame(dc, m_rect);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(GetSysColor(COLOR_BTNTEXT));
    RECT label = {m_rect.left + 1, m_rect.top, divider, m_rect.bottom};
    dc->DrawText(GetName(), &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    dc->MoveTo(divider, m_rect.top + 1);
    dc->LineTo(divider, m_rect.bottom - 1);
    // The edit button: a small raised square with a downward mark.
    RECT button = {m_rect.right - kButtonWidth, m_rect.top + 1, m_rect.right - 1, m_rect.bottom - 1};
    DrawFrame3d(dc, button);
    const int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
    for (int i = 0; i < 3; ++i) {
        dc->MoveTo(cx - 2 + i, cy - 1 + i);
        dc->LineTo(cx + 3 - i, cy - 1 + i);
    }
    RECT value = {divider + 2, m_rect.top + 1, m_rect.right - kButtonWidth, m_rect.bottom - 1};
    const CString text = GetValueTextNow();
    dc->DrawText(text, &value, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    DrawFocusFrame(dc);
    dc->RestoreDC(saved);
}

void CTVEditBox::OnLButtonDown(UINT flags, const POINT* pt) {
    CTVControl::OnLButtonDown(flags, pt);
    if (HitTestButton(pt)) EditValue();
}

void CTVEditBox::OnLButtonDblClk(UINT flags, const POINT* pt) {
    CTVControl::OnLButtonDblClk(flags, pt);
    ClearPressed();
    EditValue();
}

BOOL CTVEditBox::OnAction(int code) {
    switch (code) {
    case NWA_STEPDOWN: StepDown(FALSE); return TRUE;
    case NWA_STEPUP: StepUp(FALSE); return TRUE;
    case NWA_PAGEDOWN: StepDown(TRUE); return TRUE;
    case NWA_PAGEUP: StepUp(TRUE); return TRUE;
    case NWA_COMMAND: EditValue(); return TRUE;
    default: return CTVControl::OnAction(code);
    }
}

void CTVEditBox::OnMouseEnter() {
    m_hover = TRUE;
    Redraw();
}

void CTVEditBox::OnMouseLeave() {
    m_hover = FALSE;
    Redraw();
}

// ---- Key offset ----------------------------------------------------------------------------------

CTVKeyEditBox::CTVKeyEditBox(CNWControlSite* site, CTVStripBase* strip) : CTVEditBox(site, strip) {
    SetName(Text(kKeyCaption));
}

CString CTVKeyEditBox::GetValueTextNow() {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    CString text;
    text.Format(u"%d", static_cast<int>(track ? track->GetStrip().GetKeyOffset() : 0));
    return text;
}

void CTVKeyEditBox::GetTooltipText(CString* out) const {
    if (!out) return;
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    out->Format(Text(kKeyTip).GetString(), static_cast<int>(track ? track->GetStrip().GetKeyOffset() : 0));
}

void CTVKeyEditBox::StepUp(BOOL big) {
    if (CTrack* track = m_strip ? m_strip->GetTrack() : nullptr)
        ApplyOffset(StepKeyOffset(track->GetStrip().GetKeyOffset(), TRUE, big));
}

void CTVKeyEditBox::StepDown(BOOL big) {
    if (CTrack* track = m_strip ? m_strip->GetTrack() : nullptr)
        ApplyOffset(StepKeyOffset(track->GetStrip().GetKeyOffset(), FALSE, big));
}

void CTVKeyEditBox::EditValue() {
    CTVEditBox::EditValue();
    if (!m_strip) return;
    RECT r = m_rect;
    r.top -= 2;
    r.bottom += 2;
    m_strip->BeginInPlaceEdit(GetValueTextNow(), r, [this](const CString& typed) {
        LONG value = 0;
        // Beyond the range is refused, as the strip refuses it.
        if (ParseNumber(typed, &value) && value >= -127 && value <= 127) ApplyOffset(value);
        Redraw();
    });
}

void CTVKeyEditBox::ApplyOffset(LONG value) {
    ChangeTrack(m_strip, kKeyUndo, [](CTrack* t, LONG v) { t->GetStrip().SetKeyOffset(v); }, value);
    Redraw();
}

// ---- Time offset ---------------------------------------------------------------------------------

CTVTimeEditBox::CTVTimeEditBox(CNWControlSite* site, CTVStripBase* strip) : CTVEditBox(site, strip) {
    SetName(Text(kTimeCaption));
}

namespace {
CMeterMap* MetersOf(CTVStripBase* strip) {
    CFenwirthDoc* doc = strip ? strip->GetProjectDocument() : nullptr;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetMeterMap() : nullptr;
}
}  // namespace

CString CTVTimeEditBox::GetValueTextNow() {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    CMeterMap* meters = MetersOf(m_strip);
    const LONG offset = track ? track->GetStrip().GetTimeOffset() : 0;
    if (meters) return FormatTimeOffset(offset, *meters);
    CString text;
    text.Format(u"%d", static_cast<int>(offset));
    return text;
}

void CTVTimeEditBox::GetTooltipText(CString* out) const {
    if (!out) return;
    out->Format(Text(kTimeTip).GetString(), const_cast<CTVTimeEditBox*>(this)->GetValueTextNow().GetString());
}

void CTVTimeEditBox::StepUp(BOOL big) {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    if (CMeterMap* meters = MetersOf(m_strip); track && meters)
        ApplyOffset(StepTimeOffset(track->GetStrip().GetTimeOffset(), TRUE, big, *meters));
}

void CTVTimeEditBox::StepDown(BOOL big) {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    if (CMeterMap* meters = MetersOf(m_strip); track && meters)
        ApplyOffset(StepTimeOffset(track->GetStrip().GetTimeOffset(), FALSE, big, *meters));
}

void CTVTimeEditBox::EditValue() {
    CTVEditBox::EditValue();
    if (!m_strip) return;
    CTrack* track = m_strip->GetTrack();
    RECT r = m_rect;
    r.top -= 2;
    r.bottom += 2;
    // Typed in internal ticks, the full 32-bit range.
    CString start;
    start.Format(u"%d", static_cast<int>(track ? track->GetStrip().GetTimeOffset() : 0));
    m_strip->BeginInPlaceEdit(start, r, [this](const CString& typed) {
        LONG value = 0;
        if (ParseNumber(typed, &value)) ApplyOffset(value);
        Redraw();
    });
}

void CTVTimeEditBox::ApplyOffset(LONG value) {
    ChangeTrack(m_strip, kTimeUndo, [](CTrack* t, LONG v) { t->GetStrip().SetTimeOffset(&v); }, value);
    Redraw();
}
