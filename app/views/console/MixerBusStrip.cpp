/*
 * Builds and runs the console strip of one bus: it makes the controls and binds them to the bus's
 * parameters, lays them out by module row, and turns clicks and menu choices into changes of the
 * bus. CreateControls comes first, and much of the rest tests for null pointers because creation
 * can stop part way. A user's change is applied to the bus or the document and then announced by
 * NotifyDocument. OnConsoleHint does the opposite, rebuilding or refreshing what a hint touches.
 * The sends, equaliser, surround panner and effects bin are helper objects that get the first look
 * at events on their own controls. The strip menu works in two steps that share
 * m_menuDestinations: PrepareStripMenu fills it and OnStripCommand reads the choice against it.
 */
#include "app/views/console/MixerBusStrip.h"

#include <algorithm>

#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/console/MixerBaseView.h"
#include "app/views/console/MixerManager.h"
#include "app/views/console/MixerPanes.h"
#include "app/views/console/MixerValueText.h"
#include "app/views/strips/BusStripEdits.h"
#include "app/views/strips/StripEffectsBin.h"
#include "app/views/strips/TVInPlaceEdit.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/TopologyManager.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "ui/controls/NWButtons.h"
#include "ui/controls/NWEdit.h"
#include "ui/controls/NWGradient.h"
#include "ui/controls/NWKnob.h"
#include "ui/meters/NWBarMeter.h"
#include "ui/meters/NWMeterTextDisplay.h"
#include "audio/graph/meters/MeterInterfaces.h"
#include "audio/graph/project/ProjectGraph.h"

// {6A46CFAF-F9B0-47DC-9D8F-21D51BD86227}
const GUID CMixerBusStrip::kContainerClass = {0x6A46CFAF, 0xF9B0, 0x47DC, {0x9D, 0x8F, 0x21, 0xD5, 0x1B, 0xD8, 0x62, 0x27}};

namespace {

using namespace mixerparam;

// About 0.795. The volume knob and its text field are both bound to kVolume with this figure, so a
// change here must reach both; the input gain uses it too.
constexpr double kUnity = 101.0 / 127.0;
constexpr UINT kReadoutBitmap = 1045;
constexpr UINT kKnobBitmap = 1053, kFieldBitmap = 1030, kNameBitmap = 2522, kDropBitmap = 1043;
constexpr UINT kMuteUp = 437, kMuteDown = 438, kSoloUp = 434, kSoloDown = 433, kMonoUp = 1037, kMonoDown = 1038;
constexpr int kKnobFrames = 117;
constexpr UINT kNewBusText = 0x44B1, kNewSurroundBusText = 0x4500, kBusLimitText = 17957;
// Compared with >=, so a project with 1023 buses can take one more and one with 1024 is refused.
constexpr LONG kBusLimit = 1024;
constexpr UINT kOutputText = 18263, kInsertBusText = 18255, kDeleteBusText = 18256;
constexpr UINT kCmdInsertBus = 0x8422, kCmdDeleteBus = 0x8423, kCmdInsertSurroundBus = 0x8473, kFirstDestination = 1;
constexpr UINT kCmdHideStrip = 0x82F0, kCmdShowMeters = 0x82C9, kCmdMarkBus = 0x85CB;
constexpr UINT kStripMenu = 690, kOutputPosition = 2;
constexpr int kBusStripSubMenu = 3;
// kHintBusesMade has the same value as kPaneHintBusesFxReload below, so that one hint both reloads
// the effects bin and rebuilds the sends, the pan binding and the control texts in OnConsoleHint.
constexpr int kHintNameChanged = 5, kHintBusState = 7, kHintRouting = 9, kHintBusesMade = 0x15, kHintRerouted = 0x16;
// The buses were made again (an undo, a load): their chains are new.
constexpr int kPaneHintBusesFxReload = 0x15;

// A null document or a sequence without a transport counts as not running, so the menus stay
// usable then.
BOOL TransportRuns(CFenwirthDoc* doc) {
    CAppTransport* transport = GetEditGuardTransport(doc ? doc->GetSeq() : nullptr);
    return transport && transport->IsPlaying();
}

}  // namespace

// The equaliser gets a function instead of a bin pointer because the bin is made later, in
// CreateMeterAndBin. Each call looks the bin up afresh and gives null while there is none.
CMixerBusStrip::CMixerBusStrip(CMixerBaseView* view, CFenwirthDoc* doc, int busId)
    : CMixerBaseStrip(view, doc, busId),
      m_sends(std::make_unique<CMixerSendRows>(this)),
      m_eq(std::make_unique<CMixerStripEq>(this, [this]() { return m_pFxBin && m_pFxBin->AudioCore() ? m_pFxBin->AudioCore()->Bin() : nullptr; })) {}

// The helpers were built with a pointer to this strip, so the equaliser is discarded, the meter
// disconnected and the sends released here, while the strip's other members still exist.
// SetMeterActive needs m_pMeter and m_meterClient intact.
CMixerBusStrip::~CMixerBusStrip() {
    m_eq->Discard();
    SetMeterActive(FALSE);
    m_sends.reset();
}

// Connects or disconnects the bar meter by the manager's record for this bus. The caller's wish
// and the record's enabled flag are passed on separately, so a request to connect does not
// override a meter that is switched off. Without a manager the record keeps its default values.
void CMixerBusStrip::SetMeterActive(BOOL connect) {
    MixerMeterRecord record;
    if (CMixerManager* m = GetManager()) m->GetStripMeterRecord(m_nId, &record);
    ConnectStripMeter(m_pMeter, m_meterClient, connect, record.enabled, record.tap);
}

HRESULT CMixerBusStrip::OnEngineFlag(BOOL active) {
    SetMeterActive(active);
    return S_OK;
}

int CMixerBusStrip::OnEngineFlagAll() {
    ResetMeterPeaks({m_pMeter});
    return 0;
}

void CMixerBusStrip::OnControlDoubleClick(CNWControl* control) {
    if (m_surround && m_surround->OnDoubleClick(control)) return;
    CMixerBaseStrip::OnControlDoubleClick(control);
}

// The sampling half of the meter: it reads the source but draws nothing, and does nothing while no
// meter client is connected. OnMeterDraw is the other half and shows what was sampled.
void CMixerBusStrip::OnScheduledTick() {
    if (m_pMeter && m_meterClient) m_pMeter->Sample();
}

void CMixerBusStrip::OnMeterDraw() {
    if (m_pMeter) m_pMeter->TakeSample();
}

// A mode out of range takes the nearest width instead of reading past the table: -1 gives
// kWidths[0] and 5 gives kWidths[2].
int CMixerBusStrip::GetStripWidth(int widthMode) { return kWidths[std::clamp(widthMode, 0, 2)] + GetExtraWidth(); }

CString CMixerBusStrip::GetBusName() const {
    CString name;
    if (CTopologyManager* t = GetTopology()) t->GetBusName(m_nId, &name);
    return name;
}

// The name is empty when there is no topology or the output has no target bus (a negative id). The
// menus compare their entries with this text to place the check mark.
CString CMixerBusStrip::GetDestinationName() const {
    CTopologyManager* t = GetTopology();
    CString name;
    const LONG target = t ? StripOutputTarget(t, m_nId) : -1;
    if (target >= 0) t->GetBusName(target, &name);
    return name;
}

CNWControl* CMixerBusStrip::AddStripControl(CNWControl* control) {
    AddControl(control, TRUE, FALSE);
    return control;
}

// The knob and the text field under it are two views of the same parameter, kVolume. FALSE means a
// binding failed and tells CreateControls to stop; the control made just before stays in the
// strip.
BOOL CMixerBusStrip::CreateVolumeControls() {
    m_pVolume = static_cast<CNWBitmapKnob*>(AddStripControl(new CNWBitmapKnob(this, kKnobBitmap, kKnobFrames, 1, -1, -1, kKeepKnobSkin)));
    m_pVolume->SetName(u"Volume");
    m_pVolume->SetStyleField(NWS_MOUSETIP, 1);
    if (FAILED(BindStripControl(m_pVolume, kVolume, kUnity, FALSE, FALSE))) return FALSE;
    m_pVolumeText = static_cast<CNWBitmapEditControl*>(AddStripControl(new CNWBitmapEditControl(this, kFieldBitmap, 7)));
    m_pVolumeText->SetStyleField(NWS_VALUETEXT, 1);
    return SUCCEEDED(BindStripControl(m_pVolumeText, kVolume, kUnity, FALSE, FALSE));
}

BOOL CMixerBusStrip::CreateInputGain() {
    m_pInputGain = static_cast<CNWHorizGradientCtrl*>(AddStripControl(new CNWHorizGradientCtrl(this, kFieldBitmap, 7, 0)));
    m_pInputGain->SetName(u"Input Gain");
    // Its row is labelled "Input": half a strip's width holds "Gain", not the whole name.
    m_pInputGain->SetFaceName(u"Gain");
    return SUCCEEDED(BindStripControl(m_pInputGain, kInputGain, kUnity, FALSE, FALSE));
}

BOOL CMixerBusStrip::CreateMuteSolo() {
    auto* mute = new CNWBitmapButton(this, kMuteUp, kMuteDown, 0, FALSE, 0, FALSE);
    m_pMute = AddStripControl(mute);
    mute->SetName(u"Mute");
    if (FAILED(BindStripControl(mute, kMute, 0.0, TRUE, TRUE))) return FALSE;
    m_pSolo = static_cast<CNWBitmapButton*>(AddStripControl(new CNWBitmapButton(this, kSoloUp, kSoloDown, 0, FALSE, 0, FALSE)));
    m_pSolo->SetName(u"Solo");
    return SUCCEEDED(BindStripControl(m_pSolo, kSolo, 0.0, TRUE, TRUE));
}

// The order matters: the peak readout and SetMeterActive both need m_pMeter, and the drop target
// must hold the bin's pointer before it is registered. m_binDrop keeps a plain pointer, so it has
// to be set again if m_pFxBin is ever replaced. Registering needs a window, hence the test.
void CMixerBusStrip::CreateMeterAndBin() {
    m_pMeter = static_cast<CNWVertBarVUMeter*>(AddStripControl(new CNWVertBarVUMeter(this)));
    m_pMeter->SetName(u"Meter");
    m_pMeterText = MakePeakReadout(kReadoutBitmap, {m_pMeter});
    SetMeterActive(TRUE);
    m_pFxBin = std::make_unique<CMixerFxBin>(this, 6, m_pDoc, m_nId);
    m_binDrop.m_pBin = m_pFxBin.get();
    if (GetSafeHwnd()) m_binDrop.Register(this);
}

// Makes the controls, then fills their texts, then lets the base finish, and last loads the
// effects and sends. An early return skips all the later steps, including the meter, the bin and
// the base's CreateControls, so code that runs afterwards must not assume that a later control
// exists.
void CMixerBusStrip::CreateControls() {
    // A binding that cannot be made ends here with what was made: the strip still shows it.
    auto add = [&](CNWControl* c) { return AddStripControl(c); };
    if (!CreateVolumeControls()) return;
    m_pPan = static_cast<CNWHorizGradientCtrl*>(add(new CNWHorizGradientCtrl(this, kFieldBitmap, 7, 3)));
    m_pPan->SetName(u"Pan");
    m_surround = std::make_unique<CMixerStripSurround>(this);
    m_surround->Create();
    // The pan goes through the surround helper instead of BindStripControl because what it is
    // bound to depends on where the bus is routed. OnConsoleHint repeats this same call when the
    // routing changes.
    if (FAILED(m_surround->BindPanControls(m_pPan, kPan))) return;
    if (!CreateInputGain()) return;
    m_pInputPan = static_cast<CNWHorizGradientCtrl*>(add(new CNWHorizGradientCtrl(this, kFieldBitmap, 7, 3)));
    m_pInputPan->SetName(u"Input Pan");
    m_pInputPan->SetFaceName(u"Pan");
    if (FAILED(BindStripControl(m_pInputPan, kInputPan, 0.5, FALSE, FALSE))) return;
    if (!CreateMuteSolo()) return;
    m_pInterleave = static_cast<CNWBitmapButton*>(add(new CNWBitmapButton(this, kMonoUp, kMonoDown, 0, FALSE, 0, FALSE)));
    m_pInterleave->SetName(u"Interleave");
    DWORD channels = 2;
    CTopologyManager* t = GetTopology();
    if (!t || FAILED(GetBusInterleave(t, m_nId, &channels))) return;
    // The button is on for two channels and off for any other count. OnControlRefresh and the
    // undoing of a refused click use the same mapping, so the three must change together.
    if (FAILED(BindStripControl(m_pInterleave, kInterleave, channels == 2 ? 1.0 : 0.0, TRUE, TRUE))) return;
    m_pOutput = static_cast<CNWBitmapDropDownCtrl*>(add(new CNWBitmapDropDownCtrl(this, kDropBitmap, 0, 0, 10)));
    m_pOutput->SetArrowFace(TRUE);
    m_pOutput->SetStyleField(NWS_VALUETEXT, 1);
    m_pName = static_cast<CNWBitmapEditControl*>(add(new CNWBitmapEditControl(this, kNameBitmap, 6)));
    m_pName->SetStyleField(NWS_VALUETEXT, 1);
    m_pHeader = m_pName;
    CreateMeterAndBin();
    // The output and name controls have no bound value to show, so their first texts come from
    // this pass through OnControlRefresh.
    for (CNWControl* c : GetControls()) OnControlRefresh(c);
    CMixerBaseStrip::CreateControls();
    m_pFxBin->ReloadItems();
    m_sends->RebuildSends();
    // The window's text is the strip's kind; its bus is told by the name control.
    SetWindowText(u"busstrip");
}

void CMixerBusStrip::OnPaneRefresh() { m_eq->RefreshDisplay(); }

// The sends and the equaliser claim their own controls first. Of the strip's own controls, the
// output, the name and the interleave are read back from the topology; the others are left alone
// here. If the channel count cannot be read, the interleave button keeps its present state.
void CMixerBusStrip::OnControlRefresh(CNWControl* control) {
    if (!control || m_sends->OnRefresh(control) || m_eq->OnRefresh(control)) return;
    if (control == m_pOutput) {
        m_pOutput->SetText(GetDestinationName());
    } else if (control == m_pName) {
        m_pName->SetText(GetBusName());
    } else if (control == m_pInterleave) {
        DWORD channels = 2;
        if (CTopologyManager* t = GetTopology(); t && SUCCEEDED(GetBusInterleave(t, m_nId, &channels)))
            m_pInterleave->SetValue(channels == 2 ? 1.0 : 0.0, FALSE);
    }
}

// The shared start of a layout. A null return means that nothing may be placed now (no controls,
// manager or window, or layout suspended) and that the base's OnRecalcLayout has already run, so
// the caller must simply return. Otherwise it gives the inner column, two pixels in from each
// side: a client 80 wide gives left 2 and width 76. The input gain is placed here because the
// input pan is later set by its height.
CMixerManager* CMixerBusStrip::BeginBusLayout(RECT* client, int* left, int* width) {
    CMixerManager* m = GetManager();
    if (!m_bControlsCreated || !m || m->IsLayoutSuspended() || !GetSafeHwnd()) {
        CMixerBaseStrip::OnRecalcLayout();
        return nullptr;
    }
    GetClientRect(client);
    *left = client->left + 2;
    *width = client->right - client->left - 4;
    CMixerBaseStrip::PlaceControl(m_pInputGain, *left, RowTop(8) + 2, *width);
    if (m_pInputGain) m_pInputGain->Show(IsRowShown(8));
    return m;
}

// Places each control in its module's row and shows it only if that row is shown. Positions are
// computed for hidden rows too. The base's layout runs last here, and inside BeginBusLayout when
// that gives up, so it runs once on either path.
void CMixerBusStrip::OnRecalcLayout() {
    RECT client{};
    int left = 0, width = 0;
    CMixerManager* m = BeginBusLayout(&client, &left, &width);
    if (!m) return;
    auto show = [&](CNWControl* c, int module) {
        if (c) c->Show(IsRowShown(module));
    };
    // The input pan sits directly under the gain, so the gain's size is read after it was placed.
    // With row 8 at 200 and a gain 18 high, the pan starts at 220.
    if (m_pInputGain && m_pInputPan) {
        SIZE s{};
        m_pInputGain->GetSize(&s);
        CMixerBaseStrip::PlaceControl(m_pInputPan, left, RowTop(8) + 2 + s.cy, width);
    }
    show(m_pInputPan, 8);
    CMixerBaseStrip::PlaceControl(m_pOutput, left, RowTop(0) + 2, width);
    show(m_pOutput, 0);
    ApplyNameStyle(m_pName, 232);
    LayoutVolumeAndMeter(left);
    CMixerBaseStrip::PlaceControl(m_pPan, left, RowTop(2) + 2, width);
    show(m_pPan, 2);
    if (m_surround) m_surround->Layout(RECT{left, client.top + 2, left + width, client.bottom - 2}, RowTop(2), IsRowShown(2), m_pPan);
    LayoutSendsAndBin(m, client);
    // Mute and solo stand at the foot of row 3 and the interleave near its top. With the row at
    // 100, 40 high, and buttons of 24 by 16, mute is at (7, 123), solo at (32, 123) and the
    // interleave at (33, 103).
    if (m_pMute && m_pSolo) {
        SIZE b{};
        m_pMute->GetSize(&b);
        const int t = RowTop(3), h = RowHeight(3);
        CMixerBaseStrip::PlaceControl(m_pMute, 7, t + h + 1 - b.cy - 2);
        CMixerBaseStrip::PlaceControl(m_pSolo, 7 + b.cx + 1, t + h + 1 - b.cy - 2);
        CMixerBaseStrip::PlaceControl(m_pInterleave, 7 + b.cx + 2, t + 3);
        for (CNWControl* c : {m_pMute, static_cast<CNWControl*>(m_pSolo), static_cast<CNWControl*>(m_pInterleave)})
            show(c, 3);
    }
    CMixerBaseStrip::OnRecalcLayout();
}

CNWControl* CMixerBusStrip::GetNameList() const { return m_pOutput; }

// Does nothing at all when the width mode cannot be read. A mode outside 0 to 2 only leaves the
// two pan bars and the surround panner as they were; the remaining styles are still applied.
void CMixerBusStrip::ApplyStyles() {
    int mode = 1;
    if (!QueryWidthMode(&mode)) return;
    if (mode >= 0 && mode <= 2) {
        for (CNWControl* bar : {static_cast<CNWControl*>(m_pPan), static_cast<CNWControl*>(m_pInputPan)})
            ApplySharedStyle(bar, mode == 0 ? 4 : 3);
        if (m_surround) m_surround->ApplyStyles();
    }
    ApplySharedStyle(m_pVolumeText, 10);
    ApplySharedStyle(m_pMeterText, 10);
    ApplySharedStyle(m_pInputGain, 3);
    for (CNWControl* key : {m_pMute, static_cast<CNWControl*>(m_pSolo), static_cast<CNWControl*>(m_pInterleave)})
        ApplySharedStyle(key, 2);
    for (CNWHorizGradientCtrl* bar : {m_pPan, m_pInputGain, m_pInputPan})
        if (bar) bar->SetBarColor(MixerScreenColor(101), 0.2);
    ApplyMeterStyle(nullptr, m_pMeter);
    if (m_pVolume) {
        // Its group mark: a box 8 wide and 6 high at its foot, clear of the face's figures.
        m_pVolume->SetIndicatorSize(8, -6);
        // knob is a copy of the shared style, so clearing its two-bit field at NWS_NAME affects
        // this knob alone and not the other controls that use style 3.
        CNWControlColors knob = SharedStyle(3);
        knob.style &= ~(3u << NWS_NAME);
        m_pVolume->SetColors(&knob);
    }
    if (m_eq) m_eq->ApplyStyles();
    CMixerBaseStrip::ApplyStyles();
}

// The text field hangs under the knob by the knob's measured height and is as wide as the knob,
// but never narrower than four characters. With 7 pixels to a character, a knob of 24 gives a
// field of 28, and a knob of 30 gives one of 30.
void CMixerBusStrip::LayoutVolumeAndMeter(int left) {
    if (m_pVolume) {
        SIZE knob{};
        m_pVolume->GetSize(&knob);
        CMixerBaseStrip::PlaceControl(m_pVolume, left, RowTop(1) + 2);
        CMixerBaseStrip::PlaceControl(m_pVolumeText, left, RowTop(1) + 2 + knob.cy,
                                      std::max<int>(knob.cx, 4 * CNWControl::CharsToPixels(1)));
    }
    for (CNWControl* c : {static_cast<CNWControl*>(m_pVolume), static_cast<CNWControl*>(m_pVolumeText)})
        if (c) c->Show(IsRowShown(1));
    LayoutBarMeter(m_pMeter, &m_meterRange);
}

// The sends and the equaliser are laid out even when creation stopped before the bin was made. The
// bin takes the full client width of row 5, without the two-pixel inset; PaintRows draws it in the
// same rectangle, so change both together.
void CMixerBusStrip::LayoutSendsAndBin(CMixerManager* m, const RECT& client) {
    m_sends->LayoutSends();
    m_eq->Layout(m->GetModuleState(6), m->GetModuleState(7), client, RowTop(6), RowTop(7));
    if (!m_pFxBin) return;
    const int top = RowTop(5);
    m_pFxBin->Layout(m->GetModuleState(5), RECT{client.left, top, client.right, top + RowHeight(5)});
}

// Goes from structure to contents: the bin and sends are rebuilt first, then the pan is bound and
// laid out again, and the controls are refreshed last. That way the refresh runs over the new set
// of controls and not over ones about to be replaced. One hint can pass through several of these
// steps, and the base sees it in the end whatever was done.
void CMixerBusStrip::OnConsoleHint(int hint) {
    if (m_pFxBin && (hint == kFxHintEffectsChanged || hint == kPaneHintBusesFxReload)) m_pFxBin->ReloadItems();
    if (m_pFxBin && hint == kFxHintPlugInsListed) m_pFxBin->DiscardMenu();
    if (m_bControlsCreated && (hint == kHintNameChanged || hint == kHintRouting || hint == kHintBusesMade ||
                               hint == kHintRerouted || hint == 0x12))
        m_sends->RebuildSends();
    // The output to or from a surround bus: the panner or the stereo pan, laid out again.
    if (m_surround && (hint == kHintRouting || hint == kHintBusesMade || hint == kHintRerouted)) {
        m_surround->BindPanControls(m_pPan, kPan);
        OnRecalcLayout();
    }
    if (hint == kHintNameChanged || hint == kHintBusState || hint == kHintRouting || hint == kHintBusesMade ||
        hint == kHintRerouted) {
        for (CNWControl* c : GetControls()) OnControlRefresh(c);
        Invalidate();
    }
    CMixerBaseStrip::OnConsoleHint(hint);
}

// The effects bin, the equaliser and the peak readout are asked first, and the first to claim the
// control ends the search. What no branch handles goes to the base, and so do solo, interleave and
// name clicks when there is no topology.
void CMixerBusStrip::OnControlCommand(CNWControl* control, UINT flags) {
    if (m_pFxBin && m_pFxBin->TakeControlCommand(control)) return;
    if (m_eq->OnCommand(control)) return;
    if (TakePeakReset(control, m_pMeter)) return;
    CTopologyManager* t = GetTopology();
    if (control == m_pSolo && t) {
        // The button is toggled first because its new value is what SetBusSoloState is given;
        // reading it before the toggle would send the old state.
        ToggleBoundButton(m_pSolo);
        SetBusSoloState(t, m_nId, m_pSolo->GetValue() >= 0.5);
        NotifyDocument(kHintBusState, -1);
        return;
    }
    if (control == m_pInterleave && t) {
        // The channel count is read before the toggle so that there is something to return to. If
        // it cannot be read, the click changes nothing and no hint is sent; after a refused change
        // the hint still goes out.
        DWORD channels = 2;
        if (FAILED(GetBusInterleave(t, m_nId, &channels))) return;
        ToggleBoundButton(m_pInterleave);
        // A refused change puts the button back to what the bus has.
        if (FAILED(ToggleBusInterleave(m_pDoc, m_nId, &channels))) m_pInterleave->SetValue(channels == 2 ? 1.0 : 0.0, TRUE);
        NotifyDocument(kHintBusState, m_nId);
        return;
    }
    if (control == m_pMute) {
        ToggleBoundButton(m_pMute);
        NotifyDocument(kHintBusState, m_nId);
        return;
    }
    if (control == m_pName && t) {
        RECT r = m_pName->GetRect();
        const CString old = GetBusName();
        // The callback runs after this method has returned, so it holds the old name by value. It
        // clears m_editor first, on all outcomes, so no stale pointer remains. A null or unchanged
        // text leaves the bus alone, and only a plain S_OK from RenameBus marks the document
        // modified and sends the hint.
        auto* editor = new CTVInPlaceEdit([this, old](const CString* typed) {
            m_editor = nullptr;
            if (!typed || *typed == old) return;
            if (RenameBus(GetTopology(), m_nId, *typed) == S_OK) {
                if (m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
                NotifyDocument(kHintNameChanged, -1);
            }
        });
        // An editor that fails to open is deleted here, since its callback will not come to clear
        // it. Once open, it is remembered in m_editor until the callback runs.
        if (!editor->Open(this, r, old))
            delete editor;
        else
            m_editor = editor;
        return;
    }
    CMixerBaseStrip::OnControlCommand(control, flags);
}

// Lists the buses this one can be sent to. The list is empty when there is no topology or the
// enumeration fails. An entry that cannot be read is left out, so an index into this list may
// differ from the enumeration's; menu ids must be resolved against the list itself.
std::vector<CMixerBusStrip::Destination> CMixerBusStrip::GetDestinations() const {
    std::vector<Destination> list;
    CTopologyManager* t = GetTopology();
    if (!t) return list;
    CBusEnum destinations(t);
    if (FAILED(destinations.Build(m_nId, kBusEnumPlain | kBusEnumSurround | kBusEnumOutputsFirst, -1))) return list;
    LONG n = 0;
    destinations.GetCount(&n);
    for (LONG i = 0; i < n; ++i) {
        Destination d{-1, CString(), 0};
        if (SUCCEEDED(destinations.GetAt(i, &d.name, &d.id, &d.kind))) list.push_back(d);
    }
    return list;
}

// Sends the bus's output to the given bus id. Two negative values first make a new bus and route
// to it: -1 a stereo one, -2 a surround one. The limit is checked here again, apart from the
// greying of the menus, and a count that cannot be read is treated as full.
HRESULT CMixerBusStrip::RouteOutput(LONG destination) {
    CTopologyManager* t = GetTopology();
    if (!t || !m_pDoc) return E_UNEXPECTED;
    BOOL made = FALSE;
    if (destination == -1 || destination == -2) {
        LONG count = 0;
        // A surround bus counts against the limit as a stereo one does.
        if (FAILED(t->GetBusCount(&count, kPlainBusKind)) || count >= kBusLimit) {
            CString format, text;
            format = FxBinText(kBusLimitText, u"A project can hold at most %d buses.");
            text.Format(format.GetString(), int(kBusLimit));
            AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
            return E_ACCESSDENIED;
        }
        LONG id = -1;
        const HRESULT hr = m_pDoc->InsertBus(&id, kPlainBusKind, -1, destination == -2 ? 3 : 1);
        if (FAILED(hr)) return hr;
        destination = id;
        made = TRUE;
    }
    HRESULT hr = S_OK;
    {
        // The inner block ends the pause before the notifications below, so the hints go out once
        // the new routing is in place and editing has resumed.
        CDocEditPause pause(m_pDoc->GetSeq(), CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
        hr = RouteStripOutput(t, m_nId, destination);
    }
    if (FAILED(hr)) return hr;
    m_pDoc->SetModifiedFlag(TRUE);
    // The hint for a new bus goes first, so that strips and lists know of the bus before the
    // routing hints that may refer to it.
    if (made) NotifyDocument(kHintBusesMade, -1);
    NotifyDocument(kHintRerouted, -1);
    NotifyDocument(kHintRouting, m_nId);
    return S_OK;
}

void CMixerBusStrip::OnControlContextMenu(CNWControl* control, UINT flags, CMenu* menu) {
    if (m_pFxBin && m_pFxBin->TakeControlContextMenu(control)) return;
    if (m_surround && m_surround->OnContextMenu(control)) return;
    if (control != m_pOutput) {
        CMixerBaseStrip::OnControlContextMenu(control, flags, menu);
        return;
    }
    // The output pop-up does not open while the transport runs. The strip menu treats the same
    // case differently: it opens, with its output entries greyed.
    if (!menu || TransportRuns(m_pDoc)) return;
    const std::vector<Destination> list = GetDestinations();
    const CString current = GetDestinationName();
    // -99 marks that no entry has been seen yet, so no separator comes before the first. After
    // that a separator goes in wherever the kind changes, which relies on the list being grouped
    // by kind.
    LONG kind = -99;
    for (size_t i = 0; i < list.size(); ++i) {
        if (kind != -99 && list[i].kind != kind) menu->AppendMenu(MF_SEPARATOR);
        kind = list[i].kind;
        UINT flags = MF_STRING;
        if (list[i].name == current) flags |= MF_CHECKED;
        menu->AppendMenu(flags, UINT_PTR(i + 1), list[i].name.GetString());
    }
    menu->AppendMenu(MF_SEPARATOR);
    LONG count = 0;
    CTopologyManager* t = GetTopology();
    const BOOL full = !t || FAILED(t->GetBusCount(&count, kPlainBusKind)) || count >= kBusLimit;
    menu->AppendMenu(MF_STRING | (full ? MF_GRAYED : 0), UINT_PTR(list.size() + 1), FxBinText(kNewBusText, u"New Stereo Bus").GetString());
    menu->AppendMenu(MF_STRING | (full ? MF_GRAYED : 0), UINT_PTR(list.size() + 2), FxBinText(kNewSurroundBusText, u"New Surround Bus").GetString());
    const RECT r = control->GetRect();
    // Ids are list positions plus one because 0 means that nothing was chosen. With three
    // destinations, 1 to 3 pick a bus, 4 asks for a new stereo bus (-1) and 5 for a new surround
    // bus (-2).
    const UINT chosen = TrackStripPopup(menu, r.left, r.bottom);
    if (chosen == 0) return;
    if (chosen <= list.size())
        RouteOutput(list[chosen - 1].id);
    else
        RouteOutput(chosen == list.size() + 1 ? -1 : -2);
}

// The returned sub-menu belongs to the menu loaded into holder, so holder must outlive its use.
// Null means there was no holder or the resource did not load.
CMenu* CMixerBusStrip::GetStripMenu(CMenu* holder) {
    if (!holder || !holder->LoadMenu(kStripMenu)) return nullptr;
    return holder->GetSubMenu(kBusStripSubMenu);
}

// Completes the loaded menu just before it is shown: it puts in the live output pop-up, sets the
// check marks and greys what cannot be done while the transport runs. The destinations are kept in
// a member because OnStripCommand must resolve the chosen id against the very list that was shown;
// a list read again could have shifted.
void CMixerBusStrip::PrepareStripMenu(CMenu* menu, POINT client) {
    if (!menu) return;
    // The output pop-up at position 2 under its own text: the destinations, then the new buses.
    m_menuDestinations = GetDestinations();
    const CString current = GetDestinationName();
    const BOOL running = TransportRuns(m_pDoc);
    CMenu output;
    if (output.CreatePopupMenu()) {
        LONG kind = -99;
        for (size_t i = 0; i < m_menuDestinations.size(); ++i) {
            if (kind != -99 && m_menuDestinations[i].kind != kind) output.AppendMenu(MF_SEPARATOR);
            kind = m_menuDestinations[i].kind;
            output.AppendMenu(MF_STRING | (m_menuDestinations[i].name == current ? MF_CHECKED : 0) |
                                  (running ? MF_GRAYED : 0),
                              UINT_PTR(kFirstDestination + i), m_menuDestinations[i].name.GetString());
        }
        output.AppendMenu(MF_SEPARATOR);
        LONG count = 0;
        CTopologyManager* t = GetTopology();
        const BOOL full = !t || FAILED(t->GetBusCount(&count, kPlainBusKind)) || count >= kBusLimit;
        const UINT n = UINT(m_menuDestinations.size());
        output.AppendMenu(MF_STRING | (running || full ? MF_GRAYED : 0), kFirstDestination + n,
                          FxBinText(kNewBusText, u"New Stereo Bus").GetString());
        output.AppendMenu(MF_STRING | (running ? MF_GRAYED : 0), kFirstDestination + n + 1,
                          FxBinText(kNewSurroundBusText, u"New Surround Bus").GetString());
        CString text;
        // The entry's text is read before the entry is deleted, since it goes with it. The new
        // pop-up then takes the same position and text, with a fallback if the text was empty.
        menu->GetMenuString(kOutputPosition, text, MF_BYPOSITION);
        if (text.IsEmpty()) text = FxBinText(kOutputText, u"&Output");
        menu->DeleteMenu(kOutputPosition, MF_BYPOSITION);
        // Detach hands the pop-up over to the strip menu. Without it, output would destroy the
        // menu handle at the end of this block while the strip menu still refers to it.
        menu->InsertMenu(kOutputPosition, MF_BYPOSITION | MF_POPUP | MF_ENABLED, UINT_PTR(output.Detach()),
                         text.GetString());
    }
    MixerMeterRecord record;
    if (CMixerManager* m = GetManager(); m && SUCCEEDED(m->GetStripMeterRecord(m_nId, &record)) && record.enabled)
        menu->CheckMenuItem(kCmdShowMeters, MF_BYCOMMAND | MF_CHECKED);
    LONG marked = -1;
    if (CTopologyManager* t = GetTopology(); t && SUCCEEDED(t->GetRememberedBusId(&marked)) && marked == m_nId)
        menu->CheckMenuItem(kCmdMarkBus, MF_BYCOMMAND | MF_CHECKED);
    if (running) menu->EnableMenuItem(kCmdDeleteBus, MF_BYCOMMAND | MF_GRAYED);
    CMixerBaseStrip::PrepareStripMenu(menu, client);
}

// Carries out a choice from the menu that PrepareStripMenu filled, which must have run first. The
// low ids are the output entries: with three destinations, 1 to 3 route to a bus, 4 makes a stereo
// bus and 5 a surround bus. With an empty list the two new-bus entries are 1 and 2. Fixed commands
// are tested afterwards, and unknown ones go to the base.
void CMixerBusStrip::OnStripCommand(UINT chosen) {
    const UINT n = UINT(m_menuDestinations.size());
    if (chosen >= kFirstDestination && chosen < kFirstDestination + n) {
        RouteOutput(m_menuDestinations[chosen - kFirstDestination].id);
        return;
    }
    if (chosen == kFirstDestination + n || chosen == kFirstDestination + n + 1) {
        RouteOutput(chosen == kFirstDestination + n ? -1 : -2);
        return;
    }
    CTopologyManager* t = GetTopology();
    CMixerManager* m = GetManager();
    switch (chosen) {
    case kCmdHideStrip: {
        BOOL shown = TRUE;
        // The command is a toggle, so it needs the present state; if that cannot be read, nothing
        // is changed. The pane is laid out again because its row of strips has gained or lost one.
        if (!m || FAILED(m->IsStripShown(m_nId, &shown))) return;
        m->SetStripShown(m_nId, !shown);
        if (m_pView) m_pView->LayoutAndUpdateScroll();
        if (m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
        return;
    }
    case kCmdInsertBus:
    case kCmdInsertSurroundBus: {
        if (!m_pDoc || !t) return;
        // After this bus; the limit's warning for either kind.
        if (!m_pDoc->CanInsertBus()) {
            CString text;
            text.Format(FxBinText(kBusLimitText, u"A project can hold at most %d buses.").GetString(), int(kBusLimit));
            AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        LONG position = -1, id = -1;
        // The new bus goes one place after this one: a bus at index 2 puts it at 3. If this bus's
        // index cannot be found, none is inserted.
        if (SUCCEEDED(t->GetBusIndex(kPlainBusKind, m_nId, &position)))
            m_pDoc->InsertBus(&id, kPlainBusKind, position + 1, chosen == kCmdInsertSurroundBus ? 3 : 1);
        return;
    }
    case kCmdDeleteBus:
        // The strip goes with its bus, so the pane deletes it once this strip's message is over.
        if (m_pView && m_pView->GetSafeHwnd()) m_pView->PostMessage(CMixerBusView::kDeleteBusMessage, WPARAM(m_nId), 0);
        return;
    case kCmdMarkBus:
        if (t && SUCCEEDED(t->SetRememberedBusId(m_nId)) && m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
        return;
    default: CMixerBaseStrip::OnStripCommand(chosen); return;
    }
}

BOOL CMixerBusStrip::OnRowContextMenu(POINT client) {
    return m_pFxBin && m_pFxBin->TakeRowContextMenu(client);
}

// The base paints first and the bin is drawn over it. The rectangle is worked out from row 5 in
// the same way as in LayoutSendsAndBin, so that the drawing matches the layout.
void CMixerBusStrip::PaintRows(CDC* dc) {
    CMixerBaseStrip::PaintRows(dc);
    if (m_pFxBin && IsRowShown(5)) {
        RECT client{};
        GetClientRect(&client);
        const int top = RowTop(5);
        m_pFxBin->Draw(RECT{client.left, top, client.right, top + RowHeight(5)}, dc);
    }
}

// A double click counts only inside the picture row; elsewhere on the strip's bare surface it does
// nothing.
void CMixerBusStrip::OnStripDoubleClick(UINT, POINT client) {
    if (IsInPictureRow(client)) LoadStripPicture(-1);
}
