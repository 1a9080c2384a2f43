/*
 * Puts an audio track's own controls on the console strip and routes their events. A command,
 * menu, double click or refresh is first offered to the parts that may own the control (effects
 * bin, sends, EQ, surround panner) and falls to CMixerTrackStrip when none takes it. Controls are
 * bound to parameters as they are made, while the pan binding is renewed on hints that may change
 * the route or channel mode. Trim is also written to the track's strip and files its undo steps
 * here. The meter client is replaced through SetMeterActive. The input and output menus change the
 * track or graph under guards, then notify the document.
 */
#include "app/views/console/MixerAudioTrackStrip.h"

#include <algorithm>
#include <map>

#include "app/EditGuards.h"
#include "app/TransportCommands.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/console/MixerBaseView.h"
#include "app/views/console/MixerManager.h"
#include "app/views/console/MixerValueText.h"
#include "app/views/strips/controls/StripValueStep.h"
#include "app/views/track/choices/TrackInputChoices.h"
#include "audio/graph/meters/MeterInterfaces.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/TopologyManager.h"
#include "model/AutomationIds.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/Menu.h"
#include "ui/controls/NWBitmapSurroundCtrl.h"
#include "ui/controls/NWButtons.h"
#include "ui/controls/NWEdit.h"
#include "ui/controls/NWGradient.h"
#include "ui/controls/NWKnob.h"
#include "ui/meters/NWBarMeter.h"
#include "ui/meters/NWMeterTextDisplay.h"

namespace mixeraudiostrip {
constexpr UINT kKnobBitmap = 1053, kFieldBitmap = 1030;
constexpr int kKnobFrames = 117;
constexpr UINT kVolumeText = 16695, kPanText = 16696, kNoneText = 17317, kNewBusText = 17585,
               kNewSurroundBusText = 17664;
constexpr UINT kStripMenu = 690;
constexpr int kAudioStripSubMenu = 2;
// Neutral value of both volume controls, about 0.795; BindStripControl hands it on as the
// binding's initial value and the control's default.
constexpr double kUnityVolume = 101.0 / 127.0;

// The fallback covers a string that is missing as well as one that loads empty, so a control does
// not end up without a name.
CString AudioStripText(UINT id, const char16_t* fallback) {
    CString t;
    if (!t.LoadString(id) || t.IsEmpty()) t = fallback;
    return t;
}

// Changes the width only: the control's present height is read first and handed back with the new
// width.
void AudioStripPlace(CNWControl* c, int x, int y, int width) {
    if (!c) return;
    SIZE s{};
    c->GetSize(&s);
    c->SetSize(SIZE{width, s.cy}, FALSE);
    c->MoveTo(POINT{x, y}, FALSE);
}

// A null control counts as height 0, so what is laid below it moves up instead of failing.
int AudioStripHeight(CNWControl* c) {
    SIZE s{};
    if (c) c->GetSize(&s);
    return s.cy;
}
}  // namespace mixeraudiostrip


// The EQ gets a callback instead of a bin pointer because the bin is made later, in
// CreateControls. Until then, or while the bin has no audio core, the callback gives null.
CMixerAudioTrackStrip::CMixerAudioTrackStrip(CMixerBaseView* view, CFenwirthDoc* doc, int trackKey)
    : CMixerTrackStrip(view, doc, trackKey),
      m_sends(std::make_unique<CMixerSendRows>(this)),
      m_eq(std::make_unique<CMixerStripEq>(this, [this]() { return m_pFxBin && m_pFxBin->AudioCore() ? m_pFxBin->AudioCore()->Bin() : nullptr; })) {}

// The EQ is discarded while the bin it looks up still exists. The meter is disconnected while its
// control is alive, since the base destructor removes the controls, and this also releases the
// client reference held here.
CMixerAudioTrackStrip::~CMixerAudioTrackStrip() {
    m_eq->Discard();
    SetMeterActive(FALSE);
    m_sends.reset();
    m_binDrop.m_pBin = nullptr;
}

// Stops when the base call left m_bControlsCreated unset, so sends and bin are made only on a
// strip that has its basic controls.
void CMixerAudioTrackStrip::CreateControls() {
    CMixerTrackStrip::CreateControls();
    if (!m_bControlsCreated) return;
    m_sends->RebuildSends();
    // The track's bin: its chain is the one of the track's node, as the track view's strip has it.
    m_pFxBin = std::make_unique<CMixerFxBin>(this, 0, m_pDoc, m_nId);
    // The drop target holds a plain pointer to the bin, which the destructor clears. Registration
    // needs a window, hence the handle test.
    m_binDrop.m_pBin = m_pFxBin.get();
    if (GetSafeHwnd()) m_binDrop.Register(this);
    m_pFxBin->ReloadItems();
}

// The first taker ends the search. The peak reset comes before the base call, which could
// otherwise treat a click on the read-out as an ordinary command.
void CMixerAudioTrackStrip::OnControlCommand(CNWControl* control, UINT flags) {
    if (m_pFxBin && m_pFxBin->TakeControlCommand(control)) return;
    if (m_eq->OnCommand(control)) return;
    if (TakePeakReset(control, m_pMeter)) return;
    CMixerTrackStrip::OnControlCommand(control, flags);
}

void CMixerAudioTrackStrip::OnControlContextMenu(CNWControl* control, UINT flags, CMenu* menu) {
    if (m_pFxBin && m_pFxBin->TakeControlContextMenu(control)) return;
    if (m_surround && m_surround->OnContextMenu(control)) return;
    CMixerTrackStrip::OnControlContextMenu(control, flags, menu);
}

void CMixerAudioTrackStrip::OnControlDoubleClick(CNWControl* control) {
    if (m_surround && m_surround->OnDoubleClick(control)) return;
    CMixerTrackStrip::OnControlDoubleClick(control);
}

// FALSE, also given while there is no bin, lets the right click go on to the strip's menu.
BOOL CMixerAudioTrackStrip::OnRowContextMenu(POINT client) {
    return m_pFxBin && m_pFxBin->TakeRowContextMenu(client);
}

// The bin is drawn after the base call because that call tiles the row backgrounds and would paint
// over it.
void CMixerAudioTrackStrip::PaintRows(CDC* dc) {
    CMixerTrackStrip::PaintRows(dc);
    if (m_pFxBin && IsRowShown(5)) m_pFxBin->Draw(GetFxBinRect(), dc);
}

// Gives back the first failure and leaves what was made so far with the strip. The order matters:
// the pan slider and m_surround must exist before BindPanControls, and the meter before its
// read-out and its client.
HRESULT CMixerAudioTrackStrip::CreateKindControls() {
    CTrack* t = GetTrack();
    if (!t) return E_FAIL;
    auto add = [&](CNWControl* c) {
        AddControl(c, TRUE, FALSE);
        return c;
    };
    m_pVolume = static_cast<CNWBitmapKnob*>(add(new CNWBitmapKnob(this, mixeraudiostrip::kKnobBitmap, mixeraudiostrip::kKnobFrames, 1, -1, -1, kKeepKnobSkin)));
    m_pVolume->SetName(mixeraudiostrip::AudioStripText(mixeraudiostrip::kVolumeText, u"Vol"));
    m_pVolume->SetStyleField(NWS_MOUSETIP, 1);
    HRESULT hr = BindStripControl(m_pVolume, mixerparam::kVolume, mixeraudiostrip::kUnityVolume, FALSE, FALSE);
    if (FAILED(hr)) return hr;
    // Bound to the same parameter as the knob, so either control sets the volume.
    m_pVolumeBox = static_cast<CNWBitmapEditControl*>(add(new CNWBitmapEditControl(this, mixeraudiostrip::kFieldBitmap, 7)));
    m_pVolumeBox->SetStyleField(NWS_VALUETEXT, 1);
    if (FAILED(hr = BindStripControl(m_pVolumeBox, mixerparam::kVolume, mixeraudiostrip::kUnityVolume, FALSE, FALSE))) return hr;
    m_pPan = static_cast<CNWHorizGradientCtrl*>(add(new CNWHorizGradientCtrl(this, mixeraudiostrip::kFieldBitmap, 7, 3)));
    m_pPan->SetName(mixeraudiostrip::AudioStripText(mixeraudiostrip::kPanText, u"Pan"));
    m_surround = std::make_unique<CMixerStripSurround>(this);
    m_surround->Create();
    if (FAILED(hr = BindPanControls())) return hr;
    m_pKindSlider = static_cast<CNWHorizGradientCtrl*>(add(new CNWHorizGradientCtrl(this, mixeraudiostrip::kFieldBitmap, 7, 0)));
    m_pKindSlider->SetName(u"Trim");
    if (FAILED(hr = BindStripControl(m_pKindSlider, PARAM_TYPE_TRIM, 0.5, FALSE, FALSE))) return hr;
    // Shows the trim stored in the track's strip in place of the neutral 0.5 the binding was
    // given.
    m_pKindSlider->SetValue(t->GetStrip().GetTrim(), FALSE);
    m_pMeter = static_cast<CNWVertBarVUMeter*>(add(new CNWVertBarVUMeter(this)));
    m_pMeter->SetName(u"Meter");
    m_pMeterText = MakePeakReadout(mixeraudiostrip::kFieldBitmap, {m_pMeter});
    SetMeterActive(TRUE);
    return S_OK;
}

// Does nothing and succeeds before m_surround is made. It is called again on hints, so binding
// must stand being repeated.
HRESULT CMixerAudioTrackStrip::BindPanControls() {
    return m_surround ? m_surround->BindPanControls(m_pPan, mixerparam::kPan) : S_OK;
}

// A TRUE call also replaces a client that is already there, as ConnectStripMeter releases the old
// one. If the record has the meter disabled, TRUE ends without a client just as FALSE does.
void CMixerAudioTrackStrip::SetMeterActive(BOOL connect) {
    MixerMeterRecord record;
    if (CMixerManager* m = GetManager()) m->GetStripMeterRecord(m_nId, &record);
    ConnectStripMeter(m_pMeter, m_meterClient, connect, record.enabled, kMeterTap);
}

HRESULT CMixerAudioTrackStrip::OnEngineFlag(BOOL active) {
    SetMeterActive(active);
    return S_OK;
}

int CMixerAudioTrackStrip::OnEngineFlagAll() {
    ResetMeterPeaks({m_pMeter});
    return 0;
}

// Without a client there is nothing to sample, so the tick leaves a disconnected meter alone.
void CMixerAudioTrackStrip::OnScheduledTick() {
    if (m_pMeter && m_meterClient) m_pMeter->Sample();
}

void CMixerAudioTrackStrip::OnMeterDraw() {
    if (m_pMeter) m_pMeter->TakeSample();
}

void CMixerAudioTrackStrip::OnConsoleHint(int hint) {
    // A new route or graph makes the meter's source again, and may take the output to or from
    // a surround bus.
    if (hint == kHintRouting) {
        SetMeterActive(TRUE);
        if (m_bControlsCreated) BindPanControls();
    }
    // The track's state or an ended edit: its channel mode may have changed under a bound panner.
    if ((hint == kHintTrackState || hint == 30) && m_bControlsCreated) BindPanControls();
    // Sends made, rerouted or deleted, buses made, gone or renamed: the rows follow the graph.
    if (m_bControlsCreated && (hint == kHintRouting || hint == 0x15 || hint == 0x16 || hint == 0x12 || hint == 5))
        m_sends->RebuildSends();
    // A changed chain needs new bin items; a changed plug-in list only makes the bin's menu stale.
    // The base call comes last so that its refresh of the controls meets the rebuilt rows.
    if (m_pFxBin && hint == kFxHintEffectsChanged) m_pFxBin->ReloadItems();
    if (m_pFxBin && hint == kFxHintPlugInsListed) m_pFxBin->DiscardMenu();
    CMixerTrackStrip::OnConsoleHint(hint);
}

// The slider array may hold null entries: ApplySharedStyle skips them itself, SetBarColor needs
// the test.
void CMixerAudioTrackStrip::ApplyStyles() {
    const COLORREF bar = MixerScreenColor(101);
    CNWHorizGradientCtrl* lfe = m_surround ? m_surround->GetLfeSlider() : nullptr;
    for (CNWHorizGradientCtrl* slider : {m_pKindSlider, lfe}) {
        ApplySharedStyle(slider, kValueStyle);
        if (slider) slider->SetBarColor(bar, 0.2);
    }
    ApplySharedStyle(m_pMeterText, kValueBoxStyle);
    if (CNWControl* display = m_surround ? m_surround->GetDisplay() : nullptr) {
        const CNWControlColors panner = CompactValueTipStyle();
        display->SetColors(&panner);
    }
    // A track whose input is a synth's output cannot be armed: its name shows it.
    CTrack* t = GetTrack();
    ApplyNameColour(t && t->IsInputFromSynth() ? 233 : 230);
    CMixerTrackStrip::ApplyStyles();
}

void CMixerAudioTrackStrip::LayoutKindRows(const RECT& inner) {
    const int width = inner.right - inner.left;
    LayoutBarMeter(m_pMeter, &m_meterRange);
    m_sends->LayoutSends();
    if (m_surround) m_surround->Layout(inner, RowTop(2), IsRowShown(2), m_pPan);
    // With row 8 at 400 and an input selector 18 high, the selector goes to 402 and the trim
    // slider to 402 + 18 + 3 = 423. Show runs for a hidden row too, or its controls would stay
    // visible where they last stood.
    const BOOL row8 = IsRowShown(8);
    if (row8) {
        mixeraudiostrip::AudioStripPlace(m_pInput, inner.left, RowTop(8) + 2, width);
        mixeraudiostrip::AudioStripPlace(m_pKindSlider, inner.left, RowTop(8) + 2 + mixeraudiostrip::AudioStripHeight(m_pInput) + 3, width);
    }
    if (m_pInput) m_pInput->Show(row8);
    if (m_pKindSlider) m_pKindSlider->Show(row8);
    CMixerManager* m = GetManager();
    if (m_pFxBin) m_pFxBin->Layout(m && IsRowShown(5) ? m->GetModuleState(5) : 0, GetFxBinRect());
    // The EQ's controls are made over the bin, so not before it.
    if (m_pFxBin && m) {
        RECT client{};
        GetClientRect(&client);
        m_eq->Layout(m->GetModuleState(6), m->GetModuleState(7), client, RowTop(6), RowTop(7));
    }
}

void CMixerAudioTrackStrip::OnPaneRefresh() {
    CMixerTrackStrip::OnPaneRefresh();
    m_eq->RefreshDisplay();
}

// The base call sends the value to the binding; trim is then also written to the track's strip.
// The undo step takes its new value from GetTrim after the write, so it holds what the strip kept.
// A change from 0.5 to 0.7 outside a drag files that step at once; within a drag nothing is filed
// here.
void CMixerAudioTrackStrip::OnControlValueChanged(CNWControl* control) {
    CMixerTrackStrip::OnControlValueChanged(control);
    if (control != m_pKindSlider) return;
    CTrack* t = GetTrack();
    if (!t) return;
    const double v = std::clamp(control->GetValue(), 0.0, 1.0);
    // Written as it moves; a drag files one undo step at its end, any other change one of its own.
    const double before = t->GetStrip().GetTrim();
    t->GetStrip().SetTrim(v);
    if (m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
    if (!m_trimDragOpen) FileStripTrimStep(m_pDoc, t->GetId(), before, t->GetStrip().GetTrim(), control->GetName());
}

// Only the begin that opens the drag stores the old trim; a second begin while it is open must not
// overwrite it with a value from the middle of the drag.
void CMixerAudioTrackStrip::OnControlBeginEdit(CNWControl* control) {
    CMixerTrackStrip::OnControlBeginEdit(control);
    if (control != m_pKindSlider || m_trimDragOpen) return;
    if (CTrack* t = GetTrack()) {
        m_trimBefore = t->GetStrip().GetTrim();
        m_trimDragOpen = TRUE;
    }
}

void CMixerAudioTrackStrip::OnControlEndEdit(CNWControl* control) {
    CMixerTrackStrip::OnControlEndEdit(control);
    if (control != m_pKindSlider || !m_trimDragOpen) return;
    // Cleared before the track is looked up, so a track that has gone does not leave the drag
    // open.
    m_trimDragOpen = FALSE;
    if (CTrack* t = GetTrack()) FileStripTrimStep(m_pDoc, t->GetId(), m_trimBefore, t->GetStrip().GetTrim(), control->GetName());
}

void CMixerAudioTrackStrip::OnControlRefresh(CNWControl* control) {
    if (m_sends->OnRefresh(control) || m_eq->OnRefresh(control)) return;
    CTrack* t = GetTrack();
    if (control == m_pKindSlider && t) {
        m_pKindSlider->SetValue(t->GetStrip().GetTrim(), FALSE);
        return;
    }
    CMixerTrackStrip::OnControlRefresh(control);
}

CString CMixerAudioTrackStrip::InputText() const {
    CString text;
    if (CTrack* t = GetTrack()) FormatTrackInputName(t, &text);
    return text;
}

// Without a topology the target is -2. A negative target and a bus with an empty name both read as
// "(none)".
CString CMixerAudioTrackStrip::OutputText() const {
    CTopologyManager* topology = GetTopology();
    CString name;
    const LONG target = topology ? StripOutputTarget(topology, m_nId) : -2;
    if (target >= 0) topology->GetBusName(target, &name);
    if (name.IsEmpty()) name = mixeraudiostrip::AudioStripText(mixeraudiostrip::kNoneText, u"(none)");
    return name;
}

void CMixerAudioTrackStrip::ShowInputMenu(CMenu* menu) {
    CTrack* t = GetTrack();
    if (!t || IsProgramRecording()) return;
    BuildAudioInputMenu(menu, t, FALSE);
    const UINT id = TrackPopupAt(menu, m_pInput, TRUE);
    if (!id) return;
    CSeq* project = t->GetProject();
    LONG input = t->GetStrip().GetInput();
    // The choice is applied to a local copy, so a cancelled or unchanged choice leaves before the
    // transport is stopped or the document marked.
    if (ApplyAudioInputMenuChoice(id, &input, project, FALSE) != S_OK || input == t->GetStrip().GetInput()) return;
    {
        // The stop lasts for this block only and ends before the document is notified.
        CTransportStopForEdit stop(project);
        t->SetInput(input);
    }
    if (m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
    NotifyDocument(kHintRouting, m_nId);
}

// Maps menu numbers to destinations. With three buses they are 1 to 3, New Stereo Bus is 5 and New
// Surround Bus is 6, with -1 and -2 standing for a bus still to be made. Greyed entries are left
// out of the map, and a cancelled menu returns 0, which is not in it, so both end without a
// change.
void CMixerAudioTrackStrip::ShowOutputMenu(CMenu* menu) {
    CTopologyManager* topology = GetTopology();
    if (!topology || !m_pDoc || IsProgramRecording()) return;
    const LONG current = StripOutputTarget(topology, m_nId);
    if (current == -2) return;
    CBusEnum buses(topology);
    if (FAILED(buses.Build(m_nId, kBusEnumPlain | kBusEnumSurround | kBusEnumSkipDestinations | kBusEnumOutputsFirst,
                           current)))
        return;
    std::map<UINT, LONG> items;
    LONG n = 0, lastKind = 0;
    buses.GetCount(&n);
    for (LONG i = 0; i < n; ++i) {
        CString name;
        LONG id = -1, kind = 0;
        if (FAILED(buses.GetAt(i, &name, &id, &kind))) continue;
        if (i > 0 && kind != lastKind) menu->AppendMenu(MF_SEPARATOR);
        lastKind = kind;
        menu->AppendMenu(MF_STRING | (id == current ? MF_CHECKED : 0), UINT(i + 1), name);
        items[UINT(i + 1)] = id;
    }
    menu->AppendMenu(MF_SEPARATOR);
    const BOOL canAdd = m_pDoc->CanInsertBus();
    menu->AppendMenu(MF_STRING | (canAdd ? 0 : MF_GRAYED), UINT(n + 2), mixeraudiostrip::AudioStripText(mixeraudiostrip::kNewBusText, u"New Stereo Bus"));
    menu->AppendMenu(MF_STRING | (canAdd ? 0 : MF_GRAYED), UINT(n + 3),
                     mixeraudiostrip::AudioStripText(mixeraudiostrip::kNewSurroundBusText, u"New Surround Bus"));
    if (canAdd) {
        items[UINT(n + 2)] = -1;
        items[UINT(n + 3)] = -2;
    }
    const UINT chosen = TrackPopupAt(menu, m_pOutput, TRUE);
    const auto it = items.find(chosen);
    if (it == items.end()) return;
    LONG destination = it->second, created = -1;
    HRESULT hr = S_OK;
    {
        // Both guards span the making of the bus and the routing to it, so the two happen under
        // one hold; they end before the views are notified.
        CDocEditPause pause(m_pDoc->GetSeq(), CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
        CGraphEditHold edit(m_pDoc->GetProjectGraph(), 0);
        if (destination < 0) {
            hr = AddProjectBus(topology, kPlainBusKind, destination == -2 ? 3 : 1, TRUE, &created, nullptr);
            destination = created;
        }
        if (SUCCEEDED(hr)) hr = RouteStripOutput(topology, m_nId, destination);
        // A bus made for a route that failed goes again.
        if (FAILED(hr) && created >= 0) {
            RemoveProjectBus(topology, created);
            created = -1;
        }
    }
    // 21 is hint 0x15, on which OnConsoleHint rebuilds the send rows. After a failed route created
    // is -1 again, so a bus that was taken back is not announced.
    if (created >= 0) NotifyDocument(21, -1);
    if (FAILED(hr)) return;
    m_pDoc->SetModifiedFlag(TRUE);
    NotifyDocument(kHintRouting, -1);
}

// The menu returned is part of holder, so holder must stay alive while it is shown. Null means no
// menu.
CMenu* CMixerAudioTrackStrip::GetStripMenu(CMenu* holder) {
    if (!holder || !holder->LoadMenu(mixeraudiostrip::kStripMenu)) return nullptr;
    return holder->GetSubMenu(mixeraudiostrip::kAudioStripSubMenu);
}
