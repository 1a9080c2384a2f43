/*
 * Gives the strips' horizontal bars their ranges, defaults, texts, tooltips and colours. A bar's
 * value lies between its minimum and maximum; level bars turn it into a fader position and then
 * decibel text, the others into a display number or a pan text. Typed text takes the way back and
 * ends in SetValue with notify. Trim and velocity trim write to the track's model strip
 * themselves, and trim files an undo step when its outermost edit closes. Constructors set ranges
 * and kind arguments before the refresh or colour update that reads them.
 */
#include "app/views/strips/controls/TVValueBars.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/AppText.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/TVStripBase.h"
#include "commands/UndoHistory.h"
#include "app/views/strips/controls/StripValueStep.h"
#include "foundation/ColorUtil.h"
#include "foundation/props/FaderTaper.h"
#include "foundation/props/PropDouble.h"
#include "foundation/props/PropLevel.h"
#include "foundation/props/PropPan.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "ui/controls/NWControlSite.h"

namespace {

// Rounds halves away from zero, so both signs behave alike: 2.5 gives 3 and -2.5 gives -3, where
// floor(v + 0.5) alone would give -2.
int RoundAway(double v) { return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// The value's share of the control's range, not clamped; callers that need 0 to 1 clamp it
// themselves. An empty range gives 0 instead of a division by zero.
double Position(const CNWControl& c, double value) {
    const double w = c.GetMaximum() - c.GetMinimum();
    return w != 0.0 ? (value - c.GetMinimum()) / w : 0.0;
}

// Keeps the control's own text current even when the caller passes no out string.
CString Store(CString* out, CString* valueText, const CString& text) {
    *valueText = text;
    if (out) *out = text;
    return text;
}

CString LabelTip(const CString& label, const char16_t* between, const CString& value) {
    return label + between + value;
}

// Shown as 101 on the 0 to 127 scale of the MIDI volume bar.
constexpr double kUnity = 101.0 / 127.0;

}  // namespace

// Drops hue and saturation and uses the lightness for all three channels, so a disabled bar stays
// as light or dark as its colour.
COLORREF GreyOfLightness(COLORREF colour) {
    BYTE h = 0, l = 0, s = 0;
    RgbToHls(colour, &h, &l, &s);
    return RGB(l, l, l);
}

// ---- Volume ----

CTVVolumeControl::CTVVolumeControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVHorizGradient(site, strip, FillFromLeft) {
    // The default is the fader position of gain 1.0 (0 dB), not the top of the bar, which leaves
    // room for levels above it.
    const double unity = GainToFaderPosition(1.0f);
    SetDefaults(unity, unity);
    SetSteps(127, 30);
    SetLabel(LoadAppText(kBarVolumeLabel));
    // Assigned directly, not through SetValue, so building a bar notifies nobody and writes
    // nothing.
    m_value = unity;
    CTVVolumeControl::UpdateColors();
}

// The 0.0 is a placeholder level that SetFaderPosition replaces at once. The position is read
// against a scale from minimumDb to +6 dB.
CString CTVVolumeControl::LevelText(double position, double minimumDb) {
    CPropDBFine level(0.0, minimumDb, 6.0);
    level.SetFaderPosition(position);
    CString text;
    level.Format(text);
    return text;
}

CString CTVVolumeControl::FormatValue(CString* out, double value) {
    return Store(out, &m_valueText, LevelText(Position(*this, value), -144.0));
}

// Takes and hands back fader positions, not control values, so the caller does the scaling to its
// own range. It refuses while the bar is pressed, so that typing cannot compete with a drag.
BOOL CTVVolumeControl::EditLevel(double position, double minimumDb, std::function<void(double)> done) {
    if (IsPressed()) return FALSE;
    CPropDBFine level(0.0, minimumDb, 6.0);
    level.SetFaderPosition(position);
    CString text;
    level.Format(text);
    // The lambda owns copies of the level and the callback, since the editor may finish after this
    // method has returned. It is mutable because Parse changes the level. Text that does not parse
    // leaves the value alone.
    return OpenEditor(text, [level, done](const CString& typed) mutable {
        if (level.Parse(typed)) done(level.GetFaderPosition());
    });
}

BOOL CTVVolumeControl::EditValueText() {
    return EditLevel(Position(*this, m_value), -144.0, [this](double position) {
        // Clamps the position first and then spreads it over the bar's range, the reverse of
        // Position.
        SetValue(m_minimum + std::clamp(position, 0.0, 1.0) * (m_maximum - m_minimum), TRUE);
        if (m_site) m_site->InvalidateControl(this, &m_rect);
    });
}

void CTVVolumeControl::GetTooltipText(CString* out) const {
    if (!out) return;
    // Formats the text anew instead of going through FormatValue, which stores into the control
    // and cannot be called from a const method.
    CString value = LevelText(Position(*this, m_value), -144.0);
    *out = LabelTip(m_label, u"=", value);
}

void CTVVolumeControl::UpdateColors() { SetBarColour(StripScreenColor(40), 0.3); }

void CTVBusInputGainControl::UpdateColors() { SetBarColour(StripScreenColor(42), 0.3); }

// ---- MIDI volume ----

CTVMidiVolumeControl::CTVMidiVolumeControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVHorizGradient(site, strip, FillFromLeft) {
    SetDefaults(kUnity, kUnity);
    SetSteps(127, 30);
    SetDisplayRange(0.0, 127.0);
    SetOffsetDisplayRange(0.0, 127.0);
    SetLabel(LoadAppText(kBarVolumeLabel));
    m_value = kUnity;
    CTVMidiVolumeControl::UpdateColors();
}

CString CTVMidiVolumeControl::FormatValue(CString* out, double value) {
    CString text;
    // Brackets mark a bar whose automation is disabled: 101 then reads "(101)".
    text.Format(IsAutomationDisabled() ? u"(%d)" : u"%d", RoundAway(ValueToDisplay(value)));
    return Store(out, &m_valueText, text);
}

BOOL CTVMidiVolumeControl::EditValueText() { return CTVHorizGradient::EditValueText(); }

void CTVMidiVolumeControl::GetTooltipText(CString* out) const {
    if (!out) return;
    CString text;
    text.Format(IsAutomationDisabled() ? u"(%d)" : u"%d", RoundAway(ValueToDisplay(m_value)));
    *out = LabelTip(m_label, u" = ", text);
}

void CTVMidiVolumeControl::UpdateColors() { SetBarColour(StripScreenColor(40), 0.3); }

// ---- Volume trim ----

namespace {
// A trim edit of one track: undone and redone on the model strip, whose setter reaches the engine;
// the track's strips show it again (hint 6).
class CCmdStripTrim final : public CStripValueStep {
public:
    CCmdStripTrim(CFenwirthDoc* doc, LONG trackId, double from, double to, const CString& name)
        : CStripValueStep(from, to, name), m_doc(doc), m_trackId(trackId) {}

protected:
    // Looks the track up by id on each run, so a step that outlives its track fails with
    // E_UNEXPECTED instead of using a dead pointer. The document is marked and the views told
    // after the strip has accepted the trim.
    HRESULT Set(double trim) override {
        CSeq* seq = m_doc->GetSeq();
        CTrack* track = nullptr;
        if (!seq || FAILED(seq->GetTrackById(m_trackId, &track)) || !track) return E_UNEXPECTED;
        if (!track->GetStrip().SetTrim(trim)) return E_INVALIDARG;
        m_doc->SetModifiedFlag(TRUE);
        m_doc->NotifyViews(nullptr, 6, m_trackId);
        return S_OK;
    }

private:
    CFenwirthDoc* m_doc;
    LONG m_trackId;
};
}  // namespace

// Runs the step before filing it, and files nothing for an unchanged trim. The unique_ptr frees
// the step when Do or Add fails; once Add has succeeded the history owns it, hence the release.
BOOL FileStripTrimStep(CFenwirthDoc* doc, LONG trackId, double from, double to, const CString& name) {
    if (!doc || from == to) return FALSE;
    auto step = std::make_unique<CCmdStripTrim>(doc, trackId, from, to, name);
    if (FAILED(step->Do()) || !doc->GetUndoHistory().Add(step.get())) return FALSE;
    step.release();
    return TRUE;
}

CTVVolumeTrimControl::CTVVolumeTrimControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVHorizGradient(site, strip, FillFromLeft) {
    SetDefaults(0.5, 0.5);
    SetSteps(127, 30);
    SetDisplayRange(-18.0, 18.0);
    SetLabel(LoadAppText(kBarTrimLabel));
    CTrack* track = strip ? strip->GetTrack() : nullptr;
    // Starts from the track's own trim. Without a track it starts in the middle, which the display
    // range turns into 0 dB.
    const double p = track ? std::clamp(track->GetStrip().GetTrim(), 0.0, 1.0) : 0.5;
    m_value = m_minimum + p * (m_maximum - m_minimum);
    CTVVolumeTrimControl::UpdateColors();
}

void CTVVolumeTrimControl::SetValue(double value, BOOL notify) {
    // A change outside a drag is an edit of its own, opened before the model changes.
    const bool opened = notify && GetEditDepth() == 0;
    if (opened) BeginEdit();
    // The model keeps the trim as a share from 0 to 1, whatever the bar's range: 0.75 stands for
    // -18 + 0.75 * 36 = 9 dB.
    const double p = std::clamp(Position(*this, value), 0.0, 1.0);
    if (CTrack* track = m_strip ? m_strip->GetTrack() : nullptr) {
        // Without notify the bar merely moves and the model stays as it is. During a drag each
        // move reaches the model at once, while the undo step waits for EndEdit.
        if (notify) {
            track->GetStrip().SetTrim(p);
            m_strip->SetDocumentModified();
        }
    }
    CTVHorizGradient::SetValue(m_minimum + p * (m_maximum - m_minimum), notify);
    // Closes just the edit opened above, and so files this single change as a step. Inside a drag
    // the edit stays open for the drag's own end.
    if (opened) EndEdit();
}

// Follows a trim changed elsewhere, such as by undo, through the base setter without notify, so
// nothing is written back and no edit is opened.
void CTVVolumeTrimControl::Refresh() {
    if (CTrack* track = m_strip ? m_strip->GetTrack() : nullptr)
        CTVHorizGradient::SetValue(m_minimum + std::clamp(track->GetStrip().GetTrim(), 0.0, 1.0) * (m_maximum - m_minimum),
                                   FALSE);
}

// The trim has no parameter group to hold an edit open: the control keeps the edit's depth itself,
// so that a drag is one edit and files one step at its end.
int CTVVolumeTrimControl::BeginEdit() {
    const int depth = GetEditDepth();
    int result = CTVHorizGradient::BeginEdit();
    // If the base call has not raised the depth, the plain control's counter is used directly.
    // Calling it regardless could count one edit twice.
    if (GetEditDepth() == depth) result = CNWControl::BeginEdit();
    // Remembers the trim when the outermost edit opens. Nested edits keep that first value, so the
    // step later spans the whole gesture.
    if (depth == 0 && GetEditDepth() > 0)
        if (CTrack* track = m_strip ? m_strip->GetTrack() : nullptr) m_trimBefore = track->GetStrip().GetTrim();
    return result;
}

int CTVVolumeTrimControl::EndEdit() {
    const int depth = GetEditDepth();
    int result = CTVHorizGradient::EndEdit();
    // Mirrors BeginEdit: counts down here if the base has not done so. The depth test keeps an
    // unmatched call from going below zero.
    if (depth > 0 && GetEditDepth() == depth) result = CNWControl::EndEdit();
    // Goes on only when this call closed the outermost edit. A drag from 0.5 to 0.75 with many
    // moves thus files one step, from 0.5 to 0.75.
    if (depth == 0 || GetEditDepth() != 0) return result;
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    CFenwirthDoc* doc = m_strip ? m_strip->GetProjectDocument() : nullptr;
    // A drag that returns to its starting trim leaves no step in the history.
    if (!track || !doc || track->GetStrip().GetTrim() == m_trimBefore) return result;
    FileStripTrimStep(doc, track->GetId(), m_trimBefore, track->GetStrip().GetTrim(), GetName());
    return result;
}

CString CTVVolumeTrimControl::FormatValue(CString* out, double value) {
    CString text;
    text.Format(u"%.1f dB", ValueToDisplay(value));
    return Store(out, &m_valueText, text);
}

BOOL CTVVolumeTrimControl::EditValueText() {
    CPropDouble trim(ValueToDisplay(m_value), -18.0, 18.0);
    CString text;
    trim.Format(text);
    // The typed number is in decibels and is converted back to a bar value. Its SetValue opens and
    // closes an edit of its own when none is open, which makes the typed change one undo step.
    return OpenEditor(text, [this, trim](const CString& typed) mutable {
        if (!trim.Parse(typed)) return;
        SetValue(DisplayToValue(trim.GetValue()), TRUE);
        if (m_site) m_site->InvalidateControl(this, &m_rect);
    });
}

void CTVVolumeTrimControl::GetTooltipText(CString* out) const {
    if (!out) return;
    CString format = LoadAppText(kBarTrimTip);
    // The loaded string is used as the format, so it must hold one floating-point field for the
    // double passed here.
    out->Format(format, ValueToDisplay(m_value));
}

void CTVVolumeTrimControl::UpdateColors() { SetBarColour(StripScreenColor(42), 0.3); }

// ---- Velocity trim ----

CTVVelocityTrimControl::CTVVelocityTrimControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVHorizGradient(site, strip, FillFromLeft) {
    SetDefaults(0.5, 0.5);
    SetSteps(254, 64);
    SetDisplayRange(-127.0, 127.0);
    SetOffsetDisplayRange(-127.0, 127.0);
    SetLabel(LoadAppText(kBarVelocityLabel));
    m_value = 0.5;
    // Needs the display range set above, because Refresh converts the track's offset with it.
    // Without a track the 0.5 stays, which reads as 0.
    CTVVelocityTrimControl::Refresh();
    CTVVelocityTrimControl::UpdateColors();
}

void CTVVelocityTrimControl::SetValue(double value, BOOL notify) {
    CTVHorizGradient::SetValue(std::clamp(value, m_minimum, m_maximum), notify);
    if (!notify) return;
    if (CTrack* track = m_strip ? m_strip->GetTrack() : nullptr) {
        const LONG before = track->GetStrip().GetVelocityOffset();
        // The model holds whole units, so 0.75 reads as 63.5 and is stored as 64. The bar keeps
        // the finer value until the next Refresh.
        track->GetStrip().SetVelocityOffset(RoundAway(ValueToDisplay(m_value)));
        // Compares what the strip holds before and after, so small moves that round to the same
        // offset do not mark the document as modified.
        if (track->GetStrip().GetVelocityOffset() != before) m_strip->SetDocumentModified();
    }
}

void CTVVelocityTrimControl::Refresh() {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    if (track) CTVHorizGradient::SetValue(DisplayToValue(double(track->GetStrip().GetVelocityOffset())), FALSE);
}

// A pixel is worth 0.002 of the range, so 500 pixels cross the whole bar and 100 pixels change the
// velocity by 50.8. The distance is counted from the drag's anchor point.
double CTVVelocityTrimControl::GetDragDelta(const POINT* pt) {
    return (m_maximum - m_minimum) * double(pt->x - m_anchor.x) * 0.002;
}

CString CTVVelocityTrimControl::FormatValue(CString* out, double value) {
    CString text;
    text.Format(u"%d", RoundAway(ValueToDisplay(value)));
    return Store(out, &m_valueText, text);
}

void CTVVelocityTrimControl::GetTooltipText(CString* out) const {
    if (!out) return;
    CString format = LoadAppText(kBarVelocityTip);
    // The loaded format must hold one integer field here, unlike the trim's tooltip.
    out->Format(format, RoundAway(ValueToDisplay(m_value)));
}

void CTVVelocityTrimControl::UpdateColors() { SetBarColour(StripScreenColor(42), 0.3); }

// ---- Pans ----

CTVBasePanControl::CTVBasePanControl(CNWControlSite* site, CTVStripBase* strip, int fillStyle)
    : CTVHorizGradient(site, strip, fillStyle) {
    SetDefaults(0.5, 0.5);
    SetSteps(200, 20);
    m_value = 0.5;
}

CString CTVBasePanControl::FormatValue(CString* out, double value) {
    CPropPan pan(value, m_minimum, m_maximum);
    CString text;
    pan.Format(text);
    // The brackets are added to the shown text alone; EditValueText formats its own text without
    // them, so what the editor opens with is a plain pan value.
    if (IsAutomationDisabled()) text = u"(" + text + u")";
    return Store(out, &m_valueText, text);
}

BOOL CTVBasePanControl::EditValueText() {
    if (IsPressed()) return FALSE;
    CPropPan pan(m_value, m_minimum, m_maximum);
    CString text;
    pan.Format(text);
    return OpenEditor(text, [this, pan](const CString& typed) mutable {
        if (!pan.Parse(typed)) return;
        // The parsed pan is already in the control's own units, so it needs a clamp but no
        // scaling.
        SetValue(std::clamp(pan.GetValue(), m_minimum, m_maximum), TRUE);
        if (m_site) m_site->InvalidateControl(this, &m_rect);
    });
}

CTVTrackPanControl::CTVTrackPanControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVBasePanControl(site, strip, FillFromCentre) {
    SetLabel(LoadAppText(kBarPanLabel));
    CTVTrackPanControl::UpdateColors();
}

void CTVTrackPanControl::GetTooltipText(CString* out) const {
    if (!out) return;
    CString text;
    // FormatValue is not const because it also stores the value text, hence the cast. Asking for
    // the tooltip therefore refreshes that text as well.
    const_cast<CTVTrackPanControl*>(this)->CTVBasePanControl::FormatValue(&text, m_value);
    *out = LabelTip(m_label, u" = ", text);
}

void CTVTrackPanControl::UpdateColors() { SetBarColour(StripScreenColor(41), 0.3); }

void CTVBusInputPanControl::UpdateColors() { SetBarColour(StripScreenColor(75), 0.3); }

// ---- Bus sends ----

namespace {
// The destination of the send: its place (0 when the lookup fails) and its name (empty then).
int SendPosition(IStripSendInfo* sends, int owner, int send, CString* name) {
    int position = 0;
    // Collected in a local because name may be null, as it is when just the colour is wanted.
    CString found;
    if (!sends || !sends->GetSendDestination(owner, send, &position, &found)) {
        position = 0;
        found.Empty();
    }
    if (name) *name = found;
    // Never negative, so the callers' remainder by 8 stays within 0 to 7 and picks a colour of
    // their group.
    return std::max(0, position);
}
}  // namespace

CTVBusPanControl::CTVBusPanControl(CNWControlSite* site, CTVStripBase* strip, int owner, int send,
                                   IStripSendInfo* sends)
    : CTVBasePanControl(site, strip, FillFromCentre), m_sends(sends) {
    // Must come before UpdateColors, which finds the destination through m_kindA and m_kindB.
    SetKindArguments(owner, send);
    SetDrawBackground(FALSE);
    CTVBusPanControl::UpdateColors();
}

void CTVBusPanControl::GetTooltipText(CString* out) const {
    if (!out) return;
    CString name, value;
    SendPosition(m_sends, m_kindA, m_kindB, &name);
    const_cast<CTVBusPanControl*>(this)->CTVBasePanControl::FormatValue(&value, m_value);
    CString format = LoadAppText(kBarSendPanTip);
    out->Format(format, static_cast<LPCWSTR>(name));
    *out += u" = " + value;
}

void CTVBusPanControl::UpdateColors() {
    // The colour follows the send's destination through entries 51 to 58 and then repeats:
    // position 9 gives 51 + 1 = 52, the same as position 1.
    const COLORREF c = StripScreenColor(51 + SendPosition(m_sends, m_kindA, m_kindB, nullptr) % 8);
    SetBarColour(IsEnabled() ? c : GreyOfLightness(c), 0.3);
}

void CTVBusPanControl::Enable(BOOL enable) {
    const int before = IsEnabled();
    CTVBasePanControl::Enable(enable);
    // Compares the state after the base call, so colours and redraw are renewed on a real change
    // and not on a repeated call.
    if (before == IsEnabled()) return;
    UpdateColors();
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

CTVBusControl::CTVBusControl(CNWControlSite* site, CTVStripBase* strip, int owner, int send, IStripSendInfo* sends)
    : CTVVolumeControl(site, strip), m_sends(sends) {
    SetKindArguments(owner, send);
    // Clears the volume label set by the base constructor; the tooltip names the send's
    // destination instead.
    SetLabel(CString());
    SetDrawBackground(FALSE);
    CTVBusControl::UpdateColors();
}

void CTVBusControl::GetTooltipText(CString* out) const {
    if (!out) return;
    CString name;
    SendPosition(m_sends, m_kindA, m_kindB, &name);
    CString format = LoadAppText(kBarSendLevelTip);
    out->Format(format, static_cast<LPCWSTR>(name));
    *out += u" = " + LevelText(Position(*this, m_value), -144.0);
}

void CTVBusControl::UpdateColors() {
    // Level bars use entries 43 to 50, so position 9 gives 44. The pan of the same send takes the
    // entry 8 higher.
    SetBarColour(StripScreenColor(43 + SendPosition(m_sends, m_kindA, m_kindB, nullptr) % 8), 0.3);
}

// ---- LFE ----

CTVLfeControl::CTVLfeControl(CNWControlSite* site, CTVStripBase* strip) : CTVVolumeControl(site, strip) {
    // Replaces the volume label that the base constructor has loaded.
    SetLabel(LoadAppText(kBarLfeLabel));
    SetDrawBackground(FALSE);
    CTVLfeControl::UpdateColors();
}

void CTVLfeControl::Draw(CDC* dc) {
    if (IsVisible()) CTVVolumeControl::Draw(dc);
}

BOOL CTVLfeControl::EditValueText() {
    // The bar's value is the fader position itself here.
    return EditLevel(m_value, -75.1, [this](double position) {
        // A typed level beyond the bar's range ends at its limit, and is then written as a user's
        // change.
        SetValue(std::clamp(position, m_minimum, m_maximum), TRUE);
        if (m_site) m_site->InvalidateControl(this, &m_rect);
    });
}

void CTVLfeControl::GetTooltipText(CString* out) const {
    if (!out) return;
    *out = LoadAppText(kBarLfeLabel) + u" = " + LevelText(Position(*this, m_value), -144.0);
}

void CTVLfeControl::UpdateColors() {
    const COLORREF c = StripScreenColor(42);
    SetBarColour(IsEnabled() ? c : GreyOfLightness(c), 0.3);
}

void CTVLfeControl::Enable(BOOL enable) {
    const int before = IsEnabled();
    // The base call comes first because UpdateColors chooses between the colour and its grey by
    // the new state.
    CTVVolumeControl::Enable(enable);
    if (before == IsEnabled()) return;
    UpdateColors();
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

// ---- Generic MIDI controllers ----

CTVGenericMidiControl::CTVGenericMidiControl(CNWControlSite* site, CTVStripBase* strip, int tipLabel, int colour)
    : CTVHorizGradient(site, strip, FillFromLeft) {
    // The first argument is the string id of the tooltip's name and the second the index of the
    // bar's colour. Both are needed before UpdateColors runs.
    SetKindArguments(tipLabel, colour);
    // The value's default reads as 100 on the 0 to 127 scale, and the offset's default of 0.5 as 0
    // on the scale from -127 to 127.
    SetDefaults(100.0 / 127.0, 0.5);
    SetSteps(127, 30);
    SetDisplayRange(0.0, 127.0);
    SetOffsetDisplayRange(-127.0, 127.0);
    SetLabel(LoadAppText(kBarGenericLabel));
    m_value = 100.0 / 127.0;
    CTVGenericMidiControl::UpdateColors();
}

CString CTVGenericMidiControl::FormatValue(CString* out, double value) {
    CString text;
    text.Format(IsAutomationDisabled() ? u"(%d)" : u"%d", RoundAway(ValueToDisplay(value)));
    return Store(out, &m_valueText, text);
}

void CTVGenericMidiControl::GetTooltipText(CString* out) const {
    if (!out) return;
    CString text;
    // The text is built here with the same rounding and brackets as FormatValue, so the tooltip
    // agrees with the bar without changing its stored text.
    text.Format(IsAutomationDisabled() ? u"(%d)" : u"%d", RoundAway(ValueToDisplay(m_value)));
    *out = LoadAppText(UINT(m_kindA)) + u" = " + text;
}

void CTVGenericMidiControl::UpdateColors() { SetBarColour(StripScreenColor(m_kindB), 0.3); }
