/*
 * Builds and runs the strip of an audio track: value bars, selectors, sends, effects bin, peak
 * read-out and meters. OnCreate makes the controls, RecalcLayout places them by the widget list,
 * and OnUpdateHint keeps both in step with the document. One graph meter client feeds a horizontal
 * and a vertical meter of the chosen style; SetMetersActive picks the input or the output by the
 * record arm and swaps the client under the pane's lock, because the refresh samples on another
 * thread. Input and output keep separate meter settings, and ApplyMeterSettings puts the set in
 * force on the meters.
 */
#include "app/views/strips/TVAudioTrackStrip.h"

#include "app/views/console/PopupPannerView.h"

#include <algorithm>

#include "app/AppText.h"
#include "app/views/strips/LayoutBytes.h"
#include "app/views/strips/StripSendCommands.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/TransportCommands.h"
#include "audio/graph/topology/BusQueries.h"
#include "platform/user/Input.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Menu.h"
#include "platform/win/Resource.h"
#include "app/views/strips/TVLayoutMgr.h"
#include "app/views/strips/controls/ParamMenu.h"
#include "app/views/strips/controls/TVValueBars.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/panes/TVBaseView.h"
#include "audio/graph/meters/MeterInterfaces.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "model/AutomationIds.h"
#include "ui/meters/NWBarMeter.h"
#include "ui/meters/NWBitmapMeter.h"
#include "ui/meters/NWMeterTextDisplay.h"
#include "app/FenwirthApp.h"
#include "app/views/strips/TVStateManager.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/MessageMap.h"
#include <map>

namespace {
// Control ids of the audio strip's value bars and selectors.
constexpr GUID kVolumeId = {0xb2951f44, 0x05c9, 0x4718, {0xa4, 0x7e, 0x8d, 0x7c, 0xd8, 0xf6, 0x00, 0x0d}};
constexpr GUID kPanId = {0x7c3138c6, 0x24ee, 0x4506, {0x81, 0x98, 0x52, 0x6a, 0xf7, 0x24, 0x35, 0x4c}};
constexpr GUID kTrimId = {0xb9ebe3c1, 0x5a0a, 0x436f, {0x97, 0x48, 0xe4, 0x9e, 0xd9, 0x56, 0xf5, 0x16}};
constexpr GUID kInputId = {0x345475e8, 0x5506, 0x46d2, {0xb4, 0x26, 0x5a, 0xb6, 0x9c, 0x7f, 0xaa, 0xeb}};
constexpr GUID kOutputId = {0x1b8b4f50, 0x7000, 0x4306, {0xae, 0xf6, 0xd3, 0xab, 0xb7, 0xb3, 0x62, 0x64}};
// The kinds of the output's surround panner and of its LFE level.
constexpr const GUID& kSurroundPannerKind = kOutputSurroundPannerKind;
constexpr const GUID& kLfeKind = kOutputLfeKind;
constexpr UINT kConnectionLabel = 18197;
constexpr double kUnity = 101.0 / 127.0;
// The strips' meter metric: a channel's bar is this less 3 pixels thick; the second metric is the
// height of a bottom meter's scale.
constexpr int kMeterMetric = 8, kMeterHeightMetric = 8;
// The segmented meters' skins for one or two channels, and the numbers they are built with.
constexpr UINT kVertSkin = 1406, kHorizSkin = 1407;
constexpr int kSkinFirstRow = 9, kSkinLastRow = 8, kSkinStartCap = 5, kSkinEndCap = 9, kSkinSegment = 2;
// The vertical segmented meter's label ground.
constexpr int kVertLabelColour = 72;
// The peak read-out's one menu item, and its threshold colours: the screen colour of a level at or
// above 0 dB and of one above -96 dB.
constexpr UINT kGoToPeakText = 18053;
constexpr UINT kGoToPeakItem = 1;
constexpr int kPeakOverColour = 98, kPeakColour = 79;

// Colours and levels pair up by index, from the highest level down: a reading of -3 dB takes the
// second colour, one of +1 dB the first. Called again on hint 26, so the colours are looked up
// afresh.
void SetPeakThresholds(CNWMeterTextDisplay* peak) {
    const COLORREF colours[2] = {StripScreenColor(kPeakOverColour), StripScreenColor(kPeakColour)};
    const float levels[2] = {0.0f, -96.0f};
    peak->SetThresholdColors(colours, levels, 2);
}
}  // namespace

BEGIN_MESSAGE_MAP(CTVAudioTrackStrip, CTVTrackStrip)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_RBUTTONUP()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

void CTVAudioTrackStrip::OnPaint() {
    // A refused client sets m_meterRetry. The new answer sets or clears the flag again, so a
    // further refusal just waits for the next paint.
    if (m_meterRetry) SetMetersActive(TRUE);
    CTVTrackStrip::OnPaint();
}

CTVAudioTrackStrip::CTVAudioTrackStrip(int trackId, CTVBaseView* pane, CFenwirthDoc* doc)
    : CTVTrackStrip(trackId, pane, doc, kStripAudioTrack),
      m_input(this, this),
      m_output(this, this, trackId),
      m_sends(this, CONTAINER_TRACK, kConnectionLabel, TRUE) {
    // The selectors get an id of their own but a null parameter: unlike the value bars they are
    // not tied to an automated parameter here.
    m_input.SetParameter(kInputId, GUID_NULL);
    m_output.SetParameter(kOutputId, GUID_NULL);
}

CTVAudioTrackStrip::~CTVAudioTrackStrip() {
    m_sends.ReleaseAll();
    {
        std::unique_lock<std::recursive_mutex> hold;
        if (m_pane) hold = std::unique_lock<std::recursive_mutex>(m_pane->StripLock());
        // The meters lose their client before it is released, and under the lock, so a refresh on
        // the other thread can neither be midway through a sample nor find the released pointer.
        // Without a pane the lock object stays empty and nothing is held.
        for (CNWMeterCtrl* m : AllMeters()) {
            m->SetMeter(nullptr);
            m->SetReadout(nullptr);
        }
        if (m_meterClient) m_meterClient->Release();
        m_meterClient = nullptr;
    }
    // Taking the controls off the site comes after the meters are cut off; null entries are
    // controls that were not made or have been swapped out.
    for (CNWControl* c : std::initializer_list<CNWControl*>{m_volume.get(), m_trim.get(), m_pan.get(), m_surround.get(),
                                                             m_lfe.get(), m_phase.get(),
                                                             m_interleave.get(), &m_input,
                                                             &m_output, static_cast<CNWControl*>(m_hBar.get()),
                                                             static_cast<CNWControl*>(m_vBar.get()),
                                                             static_cast<CNWControl*>(m_hBitmap.get()),
                                                             static_cast<CNWControl*>(m_vBitmap.get()),
                                                             static_cast<CNWControl*>(m_fxBin.get()),
                                                             static_cast<CNWControl*>(m_peak.get()),
                                                             static_cast<CNWControl*>(m_wavePreview.get())})
        if (c) CNWControlSite::RemoveControl(c);
}

int CTVAudioTrackStrip::BarWidth() { return 3 + 2 * CTVLayoutMgr::UnitWidth(); }
int CTVAudioTrackStrip::SelectorWidth() { return 3 * 3 + 4 * CTVLayoutMgr::UnitWidth(); }
// Three times 8 makes 24 pixels. Both minimum sizes grow by it while the record meters are shown,
// and RecalcLayout counts on that when it sets the read-out's place.
int CTVAudioTrackStrip::PeakReadoutWidth() { return 3 * kMeterMetric; }

// The read-out's room is added to the band's right-hand group.
int CTVAudioTrackStrip::GetMinWidth() const { return kMinWidth + (m_recordMetersShown ? PeakReadoutWidth() : 0); }
int CTVAudioTrackStrip::GetMinHeight() const { return kMinHeight + (m_recordMetersShown ? PeakReadoutWidth() : 0); }

CNWControl* CTVAudioTrackStrip::CreateControl(const GUID& kind, CNWControlSite* site, int parameterNumber) {
    CTrack* track = GetTrack();
    // Without a track nothing is made, not even a send's control; the trim below reads the track's
    // strip. The caller owns what comes back.
    if (!track) return nullptr;
    if (CNWControl* send = m_sends.CreateControl(kind, site, parameterNumber)) return send;
    CTVHorizGradient* bar = nullptr;
    const GUID* id = nullptr;
    const GUID* type = &GUID_WidgetConnection;
    double neutral = 0.5;
    if (kind == PARAM_TYPE_VOLUME) {
        bar = new CTVVolumeControl(site, this);
        id = &kVolumeId;
        neutral = kUnity;
    } else if (kind == PARAM_TYPE_PAN) {
        bar = new CTVTrackPanControl(site, this);
        id = &kPanId;
    } else if (kind == kSurroundPannerKind) {
        CProjectGraph* graph = m_document ? m_document->GetProjectGraph() : nullptr;
        CString label;
        label.Format(LoadAppText(kConnectionLabel), m_stripId);
        return MakeOutputSurroundPanner(site, this, graph ? &graph->Manager() : nullptr, CONTAINER_TRACK, m_stripId, label);
    } else if (kind == kLfeKind) {
        bar = new CTVLfeControl(site, this);
        neutral = 0.0;
        id = &kLfeKind;
    } else if (kind == PARAM_TYPE_TRIM) {
        bar = new CTVVolumeTrimControl(site, this);
        id = &kTrimId;
        // Trim differs from the other bars: it is connected as a switch and starts from the
        // strip's present trim, not from a fixed neutral.
        type = &GUID_SwitchWidgetConnection;
        neutral = track->GetStrip().GetTrim();
    } else {
        return nullptr;
    }
    CString label;
    label.Format(LoadAppText(kConnectionLabel), m_stripId);
    const GUID container = CONTAINER_TRACK;
    bar->Connect(label, neutral, neutral, type, &container, m_stripId, &kind, 0, DWORD(-1));
    bar->SetParameter(*id, kind);
    return bar;
}

HRESULT CTVAudioTrackStrip::UpdatePanControls() {
    // The swap gets the addresses of the owning pointers and may replace what they hold, so a raw
    // pointer to one of these controls must not be kept across this call.
    return SwapOutputPanControls(&m_pan, &m_surround, &m_lfe, PARAM_TYPE_PAN, m_stripId, SIZE{BarWidth(), kRowHeight});
}

// Phase and interleave follow their automation groups as the title-band buttons do; what the
// groups report while binding is a face only.
void CTVAudioTrackStrip::ConnectStreamButtons() {
    CTrack* t = GetTrack();
    if (!t) return;
    CString label;
    label.Format(LoadAppText(kConnectionLabel), m_stripId);
    const GUID container = CONTAINER_TRACK;
    const double phase = t->GetStrip().GetPhase() ? 1.0 : 0.0;
    // Channel mode 1 gives 0 and any other mode 1; a phase that is set gives 1.
    const double stereo = t->GetStrip().GetChannelMode() == 1 ? 0.0 : 1.0;
    // Both Connect calls stay inside the binding bracket, so a value reported meanwhile is not
    // taken for a change by the user. The faces are refreshed after it closes.
    SetBinding(TRUE);
    m_phase->Connect(label, phase, phase, &GUID_SwitchWidgetConnection, &container, m_stripId, &PARAMTYPE_OutputState, 0,
                     DWORD(-1));
    m_interleave->Connect(label, stereo, stereo, &GUID_SwitchWidgetConnection, &container, m_stripId,
                          &PARAMTYPE_TrackInterleave, 0, DWORD(-1));
    SetBinding(FALSE);
    m_phase->Refresh();
    m_interleave->Refresh();
}

int CTVAudioTrackStrip::OnCreate(LPCREATESTRUCT lpcs) {
    if (CTVTrackStrip::OnCreate(lpcs) == -1) return -1;
    m_trim.reset(static_cast<CTVVolumeTrimControl*>(CreateControl(PARAM_TYPE_TRIM, this, m_stripId)));
    m_volume.reset(static_cast<CTVVolumeControl*>(CreateControl(PARAM_TYPE_VOLUME, this, m_stripId)));
    for (CNWControl* c : std::initializer_list<CNWControl*>{m_trim.get(), m_volume.get()}) {
        // CreateControl returns null when the strip's track cannot be found, and the strip then
        // simply has no such bars.
        if (!c) continue;
        AddControl(c, TRUE, FALSE);
        c->SetSize(SIZE{BarWidth(), kRowHeight}, FALSE);
    }
    UpdatePanControls();
    for (CNWControl* c : std::initializer_list<CNWControl*>{&m_input, &m_output}) {
        AddControl(c, TRUE, FALSE);
        c->SetSize(SIZE{SelectorWidth(), kRowHeight}, FALSE);
    }
    m_phase = std::make_unique<CTVPhaseButton>(this, this);
    m_interleave = std::make_unique<CTVInterleaveButton>(this, this);
    for (CNWControl* c : std::initializer_list<CNWControl*>{m_phase.get(), m_interleave.get()}) {
        AddControl(c, TRUE, FALSE);
        c->SetSize(SIZE{CTVLayoutMgr::UnitWidth(), kRowHeight}, FALSE);
    }
    ConnectStreamButtons();
    // All four meters are made at once and added hidden, so a change of style or of side needs no
    // new controls, just another choice among these.
    m_hBar = std::make_unique<CNWHorizBarVUMeter>(this);
    m_vBar = std::make_unique<CNWVertBarVUMeter>(this);
    m_hBitmap = std::make_unique<CNWHorizBitmapVUMeter>(this, kHorizSkin, kSkinFirstRow, kSkinLastRow, kSkinStartCap,
                                                        kSkinEndCap, kSkinSegment);
    m_vBitmap = std::make_unique<CNWVertBitmapVUMeter>(this, kVertSkin, kSkinFirstRow, kSkinLastRow, kSkinStartCap,
                                                       kSkinEndCap, kSkinSegment);
    m_vBitmap->SetLabelBackground(StripScreenColor(kVertLabelColour));
    for (CNWMeterCtrl* m : AllMeters()) {
        AddControl(m, FALSE, FALSE);
        m->Show(FALSE);
    }
    m_peak = std::make_unique<CNWMeterTextDisplay>(this, 0, 0, 0, TRUE, 0);
    m_peak->SetName(u"Peak");
    // Text only: no hover or focus frame.
    m_peak->SetStyleField(NWS_HOVER, 0);
    m_peak->SetStyleField(NWS_FOCUSBORDER, 0);
    SetPeakThresholds(m_peak.get());
    AddControl(m_peak.get(), FALSE, FALSE);
    m_peak->SetSize(SIZE{PeakReadoutWidth(), kRowHeight}, FALSE);
    // The four share one read-out, so the peak is shown in the same control whichever meter is in
    // use.
    for (CNWMeterCtrl* m : AllMeters()) m->SetReadout(m_peak.get());
    // The track's effects bin: the chain of the track's node in the audio graph.
    m_fxBin = std::make_unique<CTVFXChainControl>(this, m_document, m_stripId);
    AddControl(m_fxBin.get(), TRUE, FALSE);
    m_fxBin->Reload();
    // The drop target holds a plain pointer to the bin, set before it is registered so that a drop
    // finds it. If m_fxBin were ever replaced, this pointer would have to follow.
    m_fxDrop.m_bin = m_fxBin.get();
    m_fxDrop.Register(this);
    m_wavePreview = std::make_unique<CTVWaveformPreviewButton>(this, this);
    AddControl(m_wavePreview.get(), TRUE, FALSE);
    m_wavePreview->Refresh();
    RebuildSendRows();
    RecalcLayout();
    SetMetersActive(TRUE);
    return 0;
}

// ---- Meters ----

std::vector<CNWMeterCtrl*> CTVAudioTrackStrip::AllMeters() const {
    // Leaves out meters not yet made, so a call before OnCreate has built them gets an empty list
    // rather than null entries.
    std::vector<CNWMeterCtrl*> all;
    for (CNWMeterCtrl* m : std::initializer_list<CNWMeterCtrl*>{m_hBar.get(), m_vBar.get(), m_hBitmap.get(), m_vBitmap.get()})
        if (m) all.push_back(m);
    return all;
}

BOOL CTVAudioTrackStrip::IsMeterControl(const CNWControl* c) const {
    for (CNWMeterCtrl* m : AllMeters())
        if (c == m) return TRUE;
    return FALSE;
}

CNWMeterCtrl* CTVAudioTrackStrip::GetBottomMeter() const {
    return m_segmentedMeters ? static_cast<CNWMeterCtrl*>(m_hBitmap.get()) : m_hBar.get();
}

CNWMeterCtrl* CTVAudioTrackStrip::GetSideMeter() const {
    return m_segmentedMeters ? static_cast<CNWMeterCtrl*>(m_vBitmap.get()) : m_vBar.get();
}

CTVAudioTrackStrip::MeterSkin CTVAudioTrackStrip::SkinForChannels(int channels) {
    // Two channels take skins 1406 and 1407, six take 2287 and 2288, eight take 2375 and 2376. The
    // row numbers go with the skin and must change with it.
    if (channels >= 7) return MeterSkin{2375, 2376, 4, 3};
    if (channels >= 3) return MeterSkin{2287, 2288, 6, 5};
    return MeterSkin{kVertSkin, kHorizSkin, kSkinFirstRow, kSkinLastRow};
}

int CTVAudioTrackStrip::GetMeterChannelCount() const {
    // The input is metered as a pair.
    if (m_meteringInput) return 2;
    DWORD channels = 2;
    CProjectGraph* graph = m_document ? m_document->GetProjectGraph() : nullptr;
    // With no graph or a failed query the answer is a plain 2, so whatever the failed call left in
    // channels is not used.
    if (!graph || FAILED(GetBusOutputChannelCount(&graph->Manager(), m_stripId, &channels, kOutputMeterTap == 2)))
        return 2;
    return int(channels);
}

void CTVAudioTrackStrip::ConfigureMeters(BOOL) {
    // Must run before GetMeterRect: a segmented meter's thickness comes from the extent of its
    // rows, which belong to the skin set here.
    const MeterSkin skin = SkinForChannels(GetMeterChannelCount());
    {
        std::unique_lock<std::recursive_mutex> hold;
        if (m_pane) hold = std::unique_lock<std::recursive_mutex>(m_pane->StripLock());
        if (m_vBitmap) m_vBitmap->SetBitmap(skin.vertical, skin.firstRow, skin.lastRow);
        if (m_hBitmap) m_hBitmap->SetBitmap(skin.horizontal, skin.firstRow, skin.lastRow);
    }
    CNWMeterCtrl* active = GetMeter();
    // The idle meters take no room: the strip's first height reaches its lowest control.
    for (CNWMeterCtrl* m : AllMeters())
        if (m != active) {
            m->Show(FALSE);
            m->MoveTo(POINT{0, 0}, FALSE);
            m->SetSize(SIZE{0, 0}, FALSE);
        }
}

int CTVAudioTrackStrip::GetMeterThickness() const {
    const BOOL input = m_meteringInput;
    // Zero thickness means no meter. The output's meter also goes in the minimized and expanded
    // sizes, while the input's depends on its own switch alone.
    if (input ? !m_inputMeters.shown : (!m_metersShown || m_sizeMode == kSizeMinimized || m_sizeMode == kSizeExpanded))
        return 0;
    const DWORD options = input ? m_inputMeters.options : DWORD(m_meterOptions);
    const BOOL scale = (options & 2) != 0;
    if (m_segmentedMeters) {
        CNWBitmapVUMeter* meter = m_verticalMeter ? static_cast<CNWBitmapVUMeter*>(m_vBitmap.get()) : m_hBitmap.get();
        if (!meter) return 0;
        return meter->GetRowsExtent() + (scale ? (m_verticalMeter ? 2 * kMeterMetric : kMeterHeightMetric - 4) : 0);
    }
    // Two bars of 8 - 3 = 5 make 10. A scale (option bit value 2) raises that to 17 for a vertical
    // meter, 2 * 8 + 1, and to 14 for a horizontal one, 2 * 8 - 2.
    int t = (kMeterMetric - 3) * 2;
    if (scale) t = std::max(t, m_verticalMeter ? 2 * kMeterMetric + 1 : 2 * kMeterMetric - 2);
    return t;
}

// The input's meter takes the output's place, with its own thickness.
RECT CTVAudioTrackStrip::GetMeterRect() const {
    const int t = GetMeterThickness();
    const RECT body{GetBodyLeft(), 0, m_client.right, m_client.bottom};
    if (t == 0) return RECT{};
    if (m_verticalMeter) {
        const DWORD options = m_meteringInput ? m_inputMeters.options : DWORD(m_meterOptions);
        // With a body right of 300 and a thickness of 10 the meter spans 288 to 298; a segmented
        // one with a scale goes right to the edge. A span under 13 high collapses to no height.
        const int right = int(body.right) - (m_segmentedMeters && (options & 2) ? 0 : 2);
        const int top = int(body.top) + kTitleHeight;
        const int bottom = int(body.bottom) - 1;
        return RECT{right - t, top, right, bottom - top < 13 ? top : bottom};
    }
    // A thickness of 10 needs a body at least 29 high, as 10 + 1 must not exceed the height less
    // 18. In a lower body the rectangle keeps its width but has no height.
    if (t + 1 <= int(body.bottom - body.top) - 18) return RECT{body.left + 2, body.bottom - 2 - t, body.right - 2, body.bottom - 2};
    return RECT{body.left + 2, body.bottom - 2, body.right - 2, body.bottom - 2};
}

void CTVAudioTrackStrip::ShowInputMeters(BOOL shown) {
    // Brought to TRUE or FALSE first, so that another nonzero value does not look like a change.
    shown = shown ? TRUE : FALSE;
    if (shown == m_inputMeters.shown) return;
    m_inputMeters.shown = shown;
    ApplyMetersShown();
}

void CTVAudioTrackStrip::SetMetersActive(BOOL connect) {
    // The arm state decides the whole call: which tap is asked for, which shown flag counts, and
    // later which settings ApplyMeterSettings takes. With connect FALSE no client is asked for and
    // the current one is let go.
    CTrack* track = GetTrack();
    const BOOL armed = track && track->GetStrip().GetRecordArm();
    const int tap = armed ? int(m_inputMeters.tap) : kOutputMeterTap;
    // The peak read-out reads the meter too: while it is on the client stays with hidden meters.
    const BOOL wanted = (armed ? m_inputMeters.shown : m_metersShown) || m_recordMetersShown;
    IVUMeter* client = nullptr;
    if (connect && wanted && m_document) {
        CProjectGraph* graph = m_document->GetProjectGraph();
        // The graph is asked before the pane's lock is taken, so the lock covers just the
        // handover. Of the failures, E_ACCESSDENIED alone asks for a retry; a missing graph gives
        // E_FAIL and does not.
        const HRESULT hr = graph ? graph->Manager().CreateMeterClient(m_stripId, tap, &client) : E_FAIL;
        if (FAILED(hr)) client = nullptr;
        // The graph refuses while an edit holds it: the strip asks again when it is next painted.
        m_meterRetry = hr == E_ACCESSDENIED;
    }
    // The refresh reads the meter on the schedule thread under the pane's lock.
    std::unique_lock<std::recursive_mutex> hold;
    if (m_pane) hold = std::unique_lock<std::recursive_mutex>(m_pane->StripLock());
    m_meteringInput = armed;
    CNWMeterCtrl* bottom = GetBottomMeter();
    CNWMeterCtrl* side = GetSideMeter();
    // Handing the new pointer, or null, to the meters comes before the old client's release, so
    // none is left with a dead one. The pair of the other style always gets null.
    for (CNWMeterCtrl* m : AllMeters()) m->SetMeter(m == bottom || m == side ? client : nullptr);
    if (m_meterClient) m_meterClient->Release();
    m_meterClient = client;
    m_meterTapInUse = client ? tap : -1;
    // Lets the lock go before the settings are applied, as that may run a layout;
    // ApplyMeterSettings takes the lock again itself where it needs it.
    hold = {};
    if (connect) ApplyMeterSettings();
}

void CTVAudioTrackStrip::ApplyMeterSettings() {
    CNWMeterCtrl* current[2] = {GetBottomMeter(), GetSideMeter()};
    if (!current[0] || !current[1]) return;
    const BOOL input = m_meteringInput;
    // The bits mean to the meter what its option setting says (bit 0 shows the hold marker).
    const DWORD options = input ? m_inputMeters.options : DWORD(m_meterOptions);
    const DWORD mode = input ? m_inputMeters.mode : DWORD(m_meterSettingE);
    const int range = input ? m_inputMeters.range : m_meterRange;
    // The meters themselves are asked, not a remembered copy, and both must agree. If nothing
    // differs the method ends without a layout, so a repeated call costs little.
    BOOL same = TRUE;
    for (CNWMeterCtrl* m : current)
        same = same && options == m->GetDisplayOptions() && mode == m->GetMeterMode() && range == m->GetRangeIndex();
    if (same) return;
    {
        // The refresh reads the meter on the schedule thread under the pane's lock.
        std::unique_lock<std::recursive_mutex> hold;
        if (m_pane) hold = std::unique_lock<std::recursive_mutex>(m_pane->StripLock());
        // Both meters of the style get the settings, so a change between foot and side finds the
        // other one ready. A segmented meter sets its zones together with its range.
        for (CNWMeterCtrl* m : current) {
            m->SetDisplayOptions(options);
            if (auto* segmented = dynamic_cast<CNWBitmapVUMeter*>(m)) segmented->SetRangeAndZones(range);
            else m->SetRange(range);
            (void)m->SetMeterMode(mode);
        }
    }
    // The scale option changes the meter's thickness, and with it the width of the effects bin
    // beside a side meter, so a repaint alone would not do.
    if (GetSafeHwnd()) {
        RecalcLayout();
        Invalidate();
    }
}

void CTVAudioTrackStrip::SetInputMeterRange(int index) {
    // Out-of-range indexes are ignored. A good one is kept even while the output is metered, and
    // takes effect when the track is next armed.
    if (index < 0 || index > 5) return;
    m_inputMeters.range = index;
    if (m_meteringInput) ApplyMeterSettings();
}

void CTVAudioTrackStrip::SetInputMeterOptions(DWORD options) {
    m_inputMeters.options = options;
    if (m_meteringInput) ApplyMeterSettings();
}

void CTVAudioTrackStrip::SetInputMeterMode(DWORD mode) {
    m_inputMeters.mode = mode;
    if (m_meteringInput) ApplyMeterSettings();
}

UINT CTVAudioTrackStrip::OpenMeterRangeMenu() {
    // Commands 16086 .. 16091 of the menu name the ranges 12 .. 90 dB, indexes 5 .. 0.
    constexpr UINT kRangeMenu = 16083, kFirst = 16086, kLast = 16091;
    CNWMeterCtrl* meter = GetMeter();
    if (!meter) return 0;
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kRangeMenu));
    HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
    UINT chosen = 0;
    if (popup) {
        const int range = m_meteringInput ? m_inputMeters.range : m_meterRange;
        // The commands run against the indexes: range 2 ticks 16091 - 2 = 16089, and choosing
        // 16086 gives index 5.
        if (range >= 0 && range <= 5) ::CheckMenuItem(popup, kLast - UINT(range), MF_BYCOMMAND | MF_CHECKED);
        POINT at{meter->GetRect().left, meter->GetRect().top};
        ClientToScreen(&at);
        chosen = UINT(::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, GetSafeHwnd(), nullptr));
    }
    if (menu) ::DestroyMenu(menu);
    // A dismissed menu gives 0 and falls out here along with ids outside the ranges; the id goes
    // back to the caller unapplied.
    if (chosen < kFirst || chosen > kLast) return chosen;
    const int index = int(kLast - chosen);
    if (m_meteringInput) SetInputMeterRange(index);
    else SetMeterRange(index);
    return chosen;
}

void CTVAudioTrackStrip::SetArmedState(int armed, BOOL updateButton) {
    CTVTrackStrip::SetArmedState(armed, updateButton);
    // Arming turns the meter from output to input or back, and their settings can differ in
    // thickness, so a new client, a new layout and a repaint follow, in that order.
    SetMetersActive(TRUE);
    RecalcLayout();
    Invalidate();
}

void CTVAudioTrackStrip::RefreshMeters() {
    // A meter without a client reads nothing. With the record meters on, a hidden side meter
    // keeps reading for the peak read-out.
    CNWMeterCtrl* bottom = GetBottomMeter();
    CNWMeterCtrl* side = GetSideMeter();
    if (!bottom || !side) return;
    // At most one meter of the pair reads in a call: the bottom one if visible, otherwise the side
    // one. Both carry the same client, so one reading serves.
    if (bottom->IsVisible()) bottom->Sample();
    else if (side->IsVisible() || m_recordMetersShown) side->Sample();
}

void CTVAudioTrackStrip::DrawMeterSamples() {
    // Only a meter that read something has a sample to take.
    for (CNWMeterCtrl* m : {GetBottomMeter(), GetSideMeter()})
        if (m) m->TakeSample();
}

void CTVAudioTrackStrip::ResetMeters() {
    if (!m_peak) return;
    // The peak the reset takes away is kept in the strip's record while the transport plays, or
    // when the read-out had no time.
    double level = 0.0;
    LONGLONG time = -1;
    // Read before the peaks are cleared. A time of -1 means the read-out had none, and the record
    // below is then written even with the transport stopped.
    m_peak->GetReading(&level, &time);
    const CFenwirthApp* app = GetFenwirthApp();
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    if ((transport && transport->IsPlaying()) || time == -1)
        if (CTVStateManager* states = m_pane ? m_pane->GetStateManager() : nullptr)
            if (StripInfo* info = states->FindStripInfo(m_stripId)) {
                info->peakLevel = level;
                info->peakTime = time;
            }
    std::unique_lock<std::recursive_mutex> hold;
    if (m_pane) hold = std::unique_lock<std::recursive_mutex>(m_pane->StripLock());
    const std::vector<CNWMeterCtrl*> meters = AllMeters();
    for (CNWMeterCtrl* m : meters) m->ResetPeaks();
    if (meters.empty()) m_peak->Reset();
}

BOOL CTVAudioTrackStrip::GetHighestPeak(double* db) const {
    double level = kMeterMinusInfinityDb;
    // The reading must succeed with S_OK and lie above the read-out's minimum. The negated
    // comparison also turns away a level that is not a number. db may be null when just the answer
    // is wanted.
    if (!m_peak || m_peak->GetReading(&level, nullptr) != S_OK || !(level > m_peak->GetMinimum())) return FALSE;
    if (db) *db = level;
    return TRUE;
}

void CTVAudioTrackStrip::OnControlValueChanged(CNWControl* control) {
    CTVTrackStrip::OnControlValueChanged(control);
    // The clips pane's label of this row shows the read-out's peak.
    if (control && control == m_peak.get())
        if (auto* frame = m_pane ? dynamic_cast<CTrackViewFrame*>(m_pane->GetParentFrame()) : nullptr)
            frame->OnTrackPeakChanged(m_stripId);
}

void CTVAudioTrackStrip::OpenPeakMenu() {
    if (!m_peak) return;
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return;
    ::AppendMenuW(menu, MF_STRING, kGoToPeakItem, LoadAppText(kGoToPeakText));
    POINT at{m_peak->GetRect().left, m_peak->GetRect().bottom};
    ClientToScreen(&at);
    const UINT chosen = UINT(::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, GetSafeHwnd(), nullptr));
    ::DestroyMenu(menu);
    if (chosen != kGoToPeakItem || !m_document) return;
    LONGLONG time = -1;
    // Read after the menu has closed, so the jump goes to the peak known at the choice, not at the
    // opening.
    m_peak->GetReading(nullptr, &time);
    CSeq* seq = m_document->GetSeq();
    // A read-out that has seen no peak has no time to go to.
    if (!seq || time < 0) return;
    CXTime now;
    // The time counts 100-nanosecond units: 25,000,000 becomes 2.5 seconds.
    now.InitSeconds(seq->GetTimeServer(), double(time) * 1e-7);
    m_document->SetNowTime(now);
}

CNWControl* CTVAudioTrackStrip::ControlOfWidget(int widget) {
    switch (widget) {
        case kWidgetVolume: return m_volume.get();
        case kWidgetPan: return m_surround ? static_cast<CNWControl*>(m_surround.get()) : m_pan.get();
        case kWidgetTrim: return m_trim.get();
        case kWidgetInput: return &m_input;
        case kWidgetOutput: return &m_output;
        case kWidgetFx: return m_fxBin.get();
        // Stands for both stream buttons: the phase button leads the row and RecalcLayout puts the
        // interleave button beside it.
        case kWidgetInterleave: return m_phase.get();
        default: return nullptr;
    }
}

// One row per widget of the list, in its order, from the band's foot down; a row that would
// reach below the strip is hidden.
CNWControl* CTVAudioTrackStrip::GetArmStandIn() {
    CTrack* t = GetTrack();
    // A track fed by a synth shows the preview button; otherwise this is null and RecalcLayout
    // hides the button.
    return t && t->IsInputFromSynth() ? m_wavePreview.get() : nullptr;
}

void CTVAudioTrackStrip::RecalcLayout() {
    CTVTrackStrip::RecalcLayout();
    if (m_wavePreview && !GetArmStandIn()) m_wavePreview->Show(FALSE);
    if (m_peak) {
        // Right of the band's separator, before the size buttons.
        const int x = int(m_titleBand.right) - GetMinHeight() + 1;
        m_peak->MoveTo(POINT{x, int(m_titleBand.top) + 2}, FALSE);
        m_peak->Show(m_recordMetersShown && int(m_titleBand.right - GetNumberBox().right) > GetMinWidth());
    }
    if (!m_volume && !m_pan && !m_surround && !m_trim) return;
    const int left = GetBodyLeft() + CTVLayoutMgr::kMargin;
    int top = int(m_titleBand.bottom) + kRowGap;
    std::vector<CNWControl*> placed;
    BOOL sendsPlaced = FALSE;
    const std::vector<int> widgets = GetTabWidgets();
    for (int widget : widgets) {
        if (widget == kWidgetAux) {
            if (!sendsPlaced) top = m_sends.Place(left, top, int(m_client.bottom) - kEdgeGrab, kRowHeight, kRowGap, &placed);
            sendsPlaced = TRUE;
            continue;
        }
        CNWControl* c = ControlOfWidget(widget);
        if (!c || std::find(placed.begin(), placed.end(), c) != placed.end()) continue;
        placed.push_back(c);
        // The effects bin goes below the rows and the sends (see below).
        if (c == m_fxBin.get()) continue;
        // Rows that do not fit are still positioned and still move top on, so nothing lower slides
        // up into their place.
        const BOOL fits = top + kRowHeight <= int(m_client.bottom) - kEdgeGrab;
        c->MoveTo(POINT{left, top}, FALSE);
        c->Show(fits);
        // The LFE bar stands beside the panner, while the layout has an LFE channel.
        if (c == m_surround.get() && m_lfe) {
            m_lfe->MoveTo(POINT{left + int(c->GetRect().right - c->GetRect().left) + 3, top}, FALSE);
            m_lfe->Show(fits && m_surround->HasLfe());
            placed.push_back(m_lfe.get());
        }
        // The phase and interleave buttons share their row.
        if (c == m_phase.get() && m_interleave) {
            // One unit and 3 pixels on: with a unit of 10 the interleave button starts at left +
            // 13.
            m_interleave->MoveTo(POINT{left + CTVLayoutMgr::UnitWidth() + 3, top}, FALSE);
            m_interleave->Show(fits);
            placed.push_back(m_interleave.get());
        }
        top += kRowHeight + kRowGap;
    }
    if (m_fxBin) {
        // The bin is as wide as the strip's body and shows three effects; it is placed last so
        // that the send rows keep their places in the body.
        const int height = CTVFXChainControl::PreferredHeight();
        const BOOL listed = std::find(widgets.begin(), widgets.end(), int(kWidgetFx)) != widgets.end();
        // A meter down the side keeps its room.
        const int right = int(m_client.right) - (m_verticalMeter ? GetMeterThickness() + 4 : 0);
        // With a client right of 300, left 10 and a side meter 17 thick the bin is 300 - 21 - 10 -
        // 4 = 265 wide, and never under 20.
        m_fxBin->SetSize(SIZE{std::max(20, right - left - 4), height}, FALSE);
        m_fxBin->MoveTo(POINT{left, top}, FALSE);
        m_fxBin->Show(listed && top + height <= int(m_client.bottom) - kEdgeGrab);
        if (listed) placed.push_back(m_fxBin.get());
    }
    // Whatever was not placed is hidden, as it may still be visible from an earlier list.
    for (CNWControl* c : std::initializer_list<CNWControl*>{m_volume.get(), m_pan.get(), m_surround.get(), m_lfe.get(),
                                                             m_trim.get(), &m_input, &m_output, m_phase.get(),
                                                             m_interleave.get()})
        if (c && std::find(placed.begin(), placed.end(), c) == placed.end()) c->Show(FALSE);
    if (!sendsPlaced) m_sends.Hide();
    ConfigureMeters(FALSE);
    PlaceFootMeter(GetMeter(), GetMeterRect(), placed);
}

// The pan control is brought up to date before the switch, so the refreshes below reach the new
// control and not the one it replaced. The base class gets the hint last.
void CTVAudioTrackStrip::OnUpdateHint(int hint) {
    // The pan bar or the surround panner, as the output's destination now asks.
    if (hint == 5 || hint == 6 || hint == 9 || hint == 15 || hint == 21 || hint == 22 || hint == 30) {
        const BOOL hadPanner = m_surround != nullptr;
        UpdatePanControls();
        if (hadPanner != (m_surround != nullptr) && GetSafeHwnd()) {
            RecalcLayout();
            Invalidate();
        }
    }
    switch (hint) {
        case 5: InvalidateControl(&m_output, &m_output.GetRect()); break;
        case 6:
            if (m_phase) m_phase->Refresh();
            if (m_interleave) m_interleave->Refresh();
            // A send's pan may have begun or stopped following the track's.
            if (SUCCEEDED(m_sends.RefreshPanEnables()) && GetSafeHwnd()) Invalidate();
            break;
        case 8:
            // Acts only on a real difference: otherwise a hint that left the arm state alone would
            // drop and reopen the meter client.
            if (CTrack* track = GetTrack(); track && (track->GetStrip().GetRecordArm() ? 1 : 0) != GetArmedState())
                SetArmedState(track->GetStrip().GetRecordArm() ? 1 : 0, FALSE);
            break;
        case 9:
            // Off and on again, so the old client is released before the new one is asked for. The
            // send rows are then rebuilt ahead of the layout that places them.
            SetMetersActive(FALSE);
            SetMetersActive(TRUE);
            RebuildSendRows();
            RecalcLayout();
            for (CNWControl* c : GetControls()) c->Refresh();
            Invalidate();
            break;
        case 21:
        case 22:
            RebuildSendRows();
            RecalcLayout();
            for (CNWControl* c : GetControls()) c->Refresh();
            Invalidate();
            break;
        case 25:
            for (CNWControl* c : GetControls()) c->Refresh();
            Invalidate();
            break;
        case 30:
            // An edit ended: the graph gives the meter it refused during the edit.
            if (m_meterRetry) SetMetersActive(TRUE);
            if (const BOOL segmented = ReadSegmentedOption(); segmented != m_segmentedMeters) {
                {
                    std::unique_lock<std::recursive_mutex> hold;
                    if (m_pane) hold = std::unique_lock<std::recursive_mutex>(m_pane->StripLock());
                    // Changed under the lock because RefreshMeters chooses its meters by this
                    // flag. The off and on below then moves the client to the pair of the new
                    // style.
                    m_segmentedMeters = segmented;
                }
                SetMetersActive(FALSE);
                SetMetersActive(TRUE);
                if (GetSafeHwnd()) {
                    RecalcLayout();
                    Invalidate();
                }
            }
            break;
        case 26:
            if (m_peak) {
                SetPeakThresholds(m_peak.get());
                InvalidateControl(m_peak.get(), &m_peak->GetRect());
            }
            break;
        case kFxHintEffectsChanged:
            if (m_fxBin) m_fxBin->Reload();
            if (m_interleave) m_interleave->Refresh();
            break;
        default: break;
    }
    CTVTrackStrip::OnUpdateHint(hint);
}

BOOL CTVAudioTrackStrip::SaveStripState(CFile* file, CTVStateManager* manager) {
    // This class's block goes first and the base's after it, the order LoadStripState reads; a
    // failed write stops the rest.
    return file && layoutbytes::WriteAll(file, AudioStripBlockBytes(m_inputMeters)) &&
           CTVTrackStrip::SaveStripState(file, manager);
}

void CTVAudioTrackStrip::LoadStripState(CFile* file, CTVStateManager* manager) {
    // Read into a copy, so a block that cannot be read leaves the present settings as they were.
    AudioInputMeterSettings read = m_inputMeters;
    if (ReadAudioStripBlock(file, &read)) {
        // The pane hands every strip whether input meters show; the block gives the rest.
        read.shown = m_inputMeters.shown;
        m_inputMeters = read;
    }
    CTVTrackStrip::LoadStripState(file, manager);
    ApplyMeterSettings();
}

// ---- Sends ----

HRESULT CTVAudioTrackStrip::RebuildSendRows() { return m_sends.Rebuild(kRowHeight, SelectorWidth()); }

// The insert-send popup after the strip menu's insert items.
void CTVAudioTrackStrip::AddStripMenuItems(HMENU popup) {
    constexpr UINT kInsertSendText = 19910;
    // Position 3 counts from zero, so the popup becomes the fourth item. Once inserted it belongs
    // to the strip menu and is destroyed with it.
    if (HMENU sends = m_sends.BuildInsertSendPopup())
        ::InsertMenuW(popup, 3, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sends), LoadAppText(kInsertSendText));
}

BOOL CTVAudioTrackStrip::OnStripMenuItem(UINT id) {
    return m_sends.OnInsertSendItem(id, SendTargetTracks(m_document, m_stripId));
}

void CTVAudioTrackStrip::AddControlMenuItems(CTVControl* control, HMENU popup) { m_sends.AddPanFollowsItem(control, popup); }

BOOL CTVAudioTrackStrip::OnControlMenuItem(CTVControl* control, UINT id) { return m_sends.OnPanFollowsItem(control, id); }

void CTVAudioTrackStrip::OnRButtonUp(UINT flags, CPoint point) {
    // While the strip holds the mouse capture, or over the icon, the base handler has the click.
    // Otherwise the hit control's own menu is tried first and the base gets what is left.
    if (GetCapture() == this || HitTestZone(point.x, point.y) == kZoneIcon) {
        CTVTrackStrip::OnRButtonUp(flags, point);
        return;
    }
    POINT pt = point;
    CNWControl* hit = HitTest(&pt);
    if (m_fxBin && hit == m_fxBin.get()) {
        m_fxBin->ShowContextMenu(pt);
        return;
    }
    if (auto* name = dynamic_cast<CTVBusSendNameCtrl*>(hit)) {
        m_sends.OpenSendMenu(name->GetSendStream());
        return;
    }
    if (m_peak && hit == m_peak.get()) {
        OpenPeakMenu();
        return;
    }
    if (auto* panner = dynamic_cast<CTVSurroundCtrl*>(hit)) {
        // The output's panner and a send's panner share the menu; a stream number of 0 or more
        // marks a send and brings in the follow item.
        const LONG stream = m_sends.StreamOfSendPanner(hit);
        if (hit == m_surround.get() || stream >= 0) {
            OpenSurroundMenu(panner, stream, &m_sends);
            return;
        }
    }
    if (hit && IsMeterControl(hit)) {
        OpenMeterRangeMenu();
        return;
    }
    CTVTrackStrip::OnRButtonUp(flags, point);
}

void CTVAudioTrackStrip::OnLButtonUp(UINT flags, CPoint point) {
    // The grip is looked up before the base handler runs, which may change what lies under the
    // pointer; the menu opens after it, when the button-up has been dealt with.
    const int row = m_sends.GripRowAt(point.x, point.y);
    CTVTrackStrip::OnLButtonUp(flags, point);
    m_sends.OpenRowMenu(row);
}

void CTVAudioTrackStrip::OnLButtonDblClk(UINT flags, CPoint point) {
    POINT pt = point;
    // Beside its field the strip's small panner opens the large one on its output; inside the
    // field the double click is the panner's own (its values back to neutral).
    if (m_surround && m_surround->IsVisible() && HitTest(&pt) == m_surround.get() &&
        !m_surround->IsInsideCircle(point.x, point.y)) {
        OpenPopupPannerFor(m_document, m_stripId, -1);
        return;
    }
    // A send's small panner opens the large one on that send, the same way.
    pt = point;
    CNWControl* hit = HitTest(&pt);
    if (const LONG stream = m_sends.StreamOfSendPanner(hit); stream >= 0 && hit->IsVisible())
        if (auto* panner = dynamic_cast<CNWSurroundCtrl*>(hit); panner && !panner->IsInsideCircle(point.x, point.y)) {
            OpenPopupPannerFor(m_document, m_stripId, stream);
            return;
        }
    // Set afresh for this test, because HitTest gets it by address and may change it.
    pt = point;
    if (m_peak && m_peak->IsVisible() && HitTest(&pt) == m_peak.get()) {
        ResetMeters();
        NotifyDocument(kHintPeaksReset, m_stripId);
        return;
    }
    CTVTrackStrip::OnLButtonDblClk(flags, point);
}

LRESULT CTVAudioTrackStrip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Comes before the message map, so a delete key the bin takes is spent here and does not reach
    // the base strip.
    if (m_fxBin && m_fxBin->TakeDeleteKey(message, wParam)) return 0;
    // Keys the bin does not keep are the pane's to keep, as with any other control of the strip.
    if (m_fxBin && message == WM_GETDLGCODE && lParam)
        if (const LRESULT kept = m_fxBin->KeptKeys(lParam)) return kept;
    return CTVTrackStrip::WindowProc(message, wParam, lParam);
}
