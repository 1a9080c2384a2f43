/*
 * Shows one bus of the project as a strip: name, mute and solo in the title band, an output
 * selector, an effects bin, send rows and a level meter, plus the mono/stereo switch of a bus.
 * OnCreate builds the controls and binds them to the bus's parameters; after that, document hints
 * arriving in OnUpdateHint refresh the controls, and some also rebuild the send rows or reconnect
 * the meters. Meter readings cross two threads: RefreshMeters samples on the pane's schedule
 * thread and DrawMeterSamples takes the reading for drawing. Code that changes the meters' client
 * or settings therefore holds the pane's strip lock, and goes without it only when the strip has
 * no pane. Mouse handlers work out what was hit before calling the base class, then open a menu or
 * pass a command to the pane.
 */
#include "app/views/strips/TVBusStrip.h"

#include <algorithm>

#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/ScreenColorTable.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/strips/BusStripEdits.h"
#include "app/views/strips/TVLayoutMgr.h"
#include "app/views/strips/controls/ParamMenu.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "app/views/strips/panes/TVBaseView.h"
#include "audio/graph/meters/MeterInterfaces.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/TopologyManager.h"
#include "automation/ConnectionAttributes.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/MessageBox.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Menu.h"
#include "platform/win/Resource.h"
#include "ui/framework/BitmapCache.h"
#include "ui/meters/NWBarMeter.h"

namespace {
// The bus's switch parameters.
constexpr GUID kBusMuteParam = {0xB7BDD951, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kBusSoloParam = {0xB7BDD952, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kBusNameId = {0xCC6AA7AD, 0xF698, 0x4928, {0x82, 0xA2, 0x49, 0xBC, 0xE3, 0x6A, 0xEA, 0x98}};
constexpr GUID kBusOutputId = {0x1B8B4F50, 0x7000, 0x4306, {0xAE, 0xF6, 0xD3, 0xAB, 0xB7, 0xB3, 0x62, 0x64}};
// A format string taking the bus id. It labels the mute and solo connections, and the send rows
// are given it too.
constexpr UINT kBusLabel = 18199;
constexpr UINT kCmdTrackProperties = 32778, kCmdShowInspector = 33866;
// Zones as the base class's HitTestZone reports them; a double click there is left to the base
// class.
constexpr int kZoneTopEdge = 2, kZoneBottomEdge = 3;
constexpr UINT kInterleaveTip = 17722, kInterleaveRefused = 17726;
// The meter's thickness and its tap: the bus's output.
constexpr int kBusMeterThickness = 10, kBusMeterTap = 2;
// The status area's pictures and their size.
constexpr UINT kAudioBusPicture = 753, kSurroundBusPicture = 2284;
constexpr int kPictureSide = 16;
BOOL StripIconsShown() {
    const CFenwirthApp* app = GetFenwirthApp();
    return app && app->Options().tvShowIcons;
}
}  // namespace

// ---- CTVAudioBusInterleaveCtrl ----

CTVAudioBusInterleaveCtrl::CTVAudioBusInterleaveCtrl(CNWControlSite* site, CTVStripBase* strip, LONG busId)
    : CTVButtonControl(site, strip), m_busId(busId) {
    // The value is 1 for a two-channel bus and 0 for any other count; drawing splits the two at
    // 0.5.
    SetRange(0.0, 1.0);
    SetTwoState(TRUE);
}

// The value changes only when the graph answers. With no topology or a failed query the switch
// keeps its earlier face, and the repaint is requested either way.
void CTVAudioBusInterleaveCtrl::Refresh() {
    DWORD channels = 2;
    CTopologyManager* t = BusTopologyOf(m_strip ? m_strip->GetProjectDocument() : nullptr);
    if (t && SUCCEEDED(GetBusInterleave(t, m_busId, &channels)))
        CTVButtonControl::SetValue(channels == 2 ? 1.0 : 0.0, FALSE);
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

// The graph decides: a change it refuses leaves the switch showing what the bus has.
void CTVAudioBusInterleaveCtrl::Toggle() {
    CFenwirthDoc* doc = m_strip ? m_strip->GetProjectDocument() : nullptr;
    DWORD channels = 2;
    const HRESULT hr = ToggleBusInterleave(doc, m_busId, &channels);
    CTVButtonControl::SetValue(channels == 2 ? 1.0 : 0.0, SUCCEEDED(hr));
    if (FAILED(hr)) {
        CString text;
        // The refusal text is a format that takes the error code as an unsigned number.
        text.Format(LoadAppText(kInterleaveRefused), unsigned(hr));
        AfxMessageBox(text, MB_ICONEXCLAMATION);
    } else if (m_strip) {
        m_strip->NotifyDocument(7, m_busId);
    }
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CTVAudioBusInterleaveCtrl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    DrawMonoStereoFace(dc, GetValue() >= 0.5);
}

void CTVAudioBusInterleaveCtrl::GetTooltipText(CString* out) const {
    if (out) *out = LoadAppText(kInterleaveTip);
}

// ---- CTVBusStrip ----

BEGIN_MESSAGE_MAP(CTVBusStrip, CTVStripBase)
    ON_WM_CREATE()
    ON_WM_RBUTTONUP()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CTVBusStrip::CTVBusStrip(int busId, CTVBaseView* pane, CFenwirthDoc* doc, int kind)
    : CTVStripBase(busId, pane, doc, kind),
      m_busMute(this, this, kMsrBusMute),
      m_busSolo(this, this, kMsrBusSolo),
      m_output(this, this, busId),
      // A surround bus's sends are not panned: the buses they feed pan them.
      m_sends(this, fwauto::CONTAINER_BUS, kBusLabel, kind != kStripSurroundBus) {
    m_output.SetParameter(kBusOutputId, GUID_NULL);
    m_meterTap = kBusMeterTap;
    LoadTitleSkins();
    // Each picture stays loaded for the process once the first strip of its kind is made.
    static bool audioLoaded = false, surroundLoaded = false;
    // The reference picks the flag for this strip's kind, so a surround strip made after an audio
    // one still loads its own picture, while a second strip of the same kind loads nothing.
    bool& loaded = kind == kStripSurroundBus ? surroundLoaded : audioLoaded;
    if (!loaded) CBitmapCache::Instance()->LoadBitmap(kind == kStripSurroundBus ? kSurroundBusPicture : kAudioBusPicture, 0, TRUE);
    loaded = true;
}

CTVBusStrip::~CTVBusStrip() {
    // The send rows are let go first, while the strip's other controls and its document are still
    // in place.
    m_sends.ReleaseAll();
    {
        // A lock object built this way holds nothing, so a strip without a pane passes straight
        // through. With a pane, the schedule thread cannot be sampling a meter while its client is
        // taken away, and both meters drop the client before the strip's reference is released.
        std::unique_lock<std::recursive_mutex> hold;
        if (m_pane) hold = std::unique_lock<std::recursive_mutex>(m_pane->StripLock());
        if (m_meter) m_meter->SetMeter(nullptr);
        if (m_sideMeter) m_sideMeter->SetMeter(nullptr);
        if (m_meterClient) m_meterClient->Release();
        m_meterClient = nullptr;
    }
    // The control members are destroyed as soon as this body ends, before the base class's
    // destructor runs. They must leave the site's list here, or the base would still hold pointers
    // to dead controls. The bin and the meters are null if OnCreate never got as far as making
    // them.
    for (CNWControl* c : std::initializer_list<CNWControl*>{static_cast<CNWControl*>(m_fxBin.get()), &m_output, &m_busMute,
                                                             &m_busSolo, static_cast<CNWControl*>(m_meter.get()),
                                                             static_cast<CNWControl*>(m_sideMeter.get())})
        if (c) CNWControlSite::RemoveControl(c);
}

CTopologyManager* CTVBusStrip::Topology() const { return BusTopologyOf(m_document); }

// Four layout units plus 9 pixels: a unit of 30 gives 129. The output selector and the send rows
// both take this width, so they line up.
int CTVBusStrip::SelectorWidth() { return 3 * 3 + 4 * CTVLayoutMgr::UnitWidth(); }

HRESULT CTVBusStrip::RebuildSendRows() { return m_sends.Rebuild(kRowHeight, SelectorWidth()); }

int CTVBusStrip::OnCreate(LPCREATESTRUCT lpcs) {
    LoadWidgetList();
    // Returning -1 makes Windows abandon the window. The bin and the meters then stay null, which
    // is why the code that uses them tests for null first.
    if (CTVStripBase::OnCreate(lpcs) == -1) return -1;
    m_name->SetParameter(kBusNameId, GUID_NULL);
    ApplyNameColors();
    for (CNWControl* c : std::initializer_list<CNWControl*>{&m_busMute, &m_busSolo, &m_output}) AddControl(c, TRUE, FALSE);
    m_output.SetSize(SIZE{SelectorWidth(), kRowHeight}, FALSE);
    m_fxBin = std::make_unique<CTVFXChainControl>(this, m_document, m_stripId);
    AddControl(m_fxBin.get(), TRUE, FALSE);
    m_fxBin->Reload();
    // The drop target learns its bin before it is registered on the window, so a drag that arrives
    // right after registration already has a bin to go to.
    m_fxDrop.m_bin = m_fxBin.get();
    m_fxDrop.Register(this);
    m_meter = std::make_unique<CNWHorizBarVUMeter>(this);
    m_sideMeter = std::make_unique<CNWVertBarVUMeter>(this);
    for (CNWMeterCtrl* m : std::initializer_list<CNWMeterCtrl*>{m_meter.get(), m_sideMeter.get()}) {
        // Both meters start hidden and without a client. SetMetersActive gives them one, and
        // PlaceMeters passes the active one on to be placed.
        AddControl(m, FALSE, FALSE);
        m->Show(FALSE);
    }
    ConnectStripParameters();
    RefreshWindowText();
    return 0;
}

HRESULT CTVBusStrip::ConnectStripParameters() {
    CString label;
    label.Format(LoadAppText(kBusLabel), m_stripId);
    const GUID container = fwauto::CONTAINER_BUS;
    const std::pair<CTVMSRButton*, const GUID*> switches[] = {{&m_busMute, &kBusMuteParam}, {&m_busSolo, &kBusSoloParam}};
    // Mute is connected before solo, and the first failure ends the loop, so a failed mute
    // connection leaves solo unconnected as well.
    for (const auto& [button, parameter] : switches) {
        const HRESULT hr = button->Connect(label, 0.0, 0.0, &GUID_SwitchWidgetConnection, &container, m_stripId,
                                           parameter, 0, DWORD(-1));
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

namespace {
// The control's remote-control assignment goes, as the control's menu removes it.
void RemoveRemoteOf(CFenwirthMFCDoc* doc, CNWControl* control) {
    // The cast yields null for a null control as well as for one of another type, and a control
    // without a connection is passed over too. Callers can therefore hand in send row entries
    // without testing them.
    auto* c = dynamic_cast<CTVControl*>(control);
    if (CWidgetParamConnection* connection = c ? c->GetWidgetConnection() : nullptr)
        parammenu::RemoveRemoteControl(doc, connection);
}
}  // namespace

// Clears the remote-control assignments of mute, solo and the controls of each send row. The
// parameter values themselves are not touched, and the output selector is not included.
void CTVBusStrip::ApplyParameterCommand() {
    auto* doc = dynamic_cast<CFenwirthMFCDoc*>(m_document);
    RemoveRemoteOf(doc, &m_busMute);
    RemoveRemoteOf(doc, &m_busSolo);
    for (const CTVSendRow& row : GetSendRows().Rows())
        for (CNWControl* control : {row.level, row.pan, row.panner, row.lfe, static_cast<CNWControl*>(row.enable),
                                    static_cast<CNWControl*>(row.prePost)})
            RemoveRemoteOf(doc, control);
}

void CTVBusStrip::OnControlValueChanged(CNWControl* control) {
    CTVStripBase::OnControlValueChanged(control);
    // The graph's solo is a state of its own beside the parameter.
    if (control == &m_busSolo) SetBusSoloState(Topology(), m_stripId, m_busSolo.GetValue() >= 0.5);
    // The graph's solo state is already set at this point, so whatever the pane reads from the
    // graph when it is told of the change is current.
    if (control == &m_busMute || control == &m_busSolo) {
        SetDocumentModified();
        if (m_pane) m_pane->OnStripMuteOrSoloChanged(this);
    }
}

// The picture, the name, mute and solo right of it, the size buttons at the right end.
void CTVBusStrip::LayoutTitleBand() {
    // The base class lays out the band first, because the positions below are measured from its
    // name control and its minimize button.
    CTVStripBase::LayoutTitleBand();
    m_picture = RECT{0, 0, 0, 0};
    if (StripIconsShown()) {
        m_picture = RECT{2, 2, 2 + kPictureSide, 2 + kPictureSide};
        const RECT& n = m_name->GetRect();
        // The name starts 2 pixels right of the picture: 2 + 16 + 2 puts it at x = 20. Its top
        // stays where the base class placed it.
        m_name->MoveTo(POINT{int(m_picture.right) + 2, int(n.top)}, FALSE);
    }
    // Solo and mute are placed from the right, both by mute's size. With the minimize button at
    // 200 and buttons 18 wide, right is 198, solo starts at 180 and mute at 161, leaving 1 pixel
    // between them.
    const int right = m_minimize.GetRect().left - 2;
    SIZE s{};
    m_busMute.GetSize(&s);
    const int soloLeft = right - s.cx, muteLeft = soloLeft - s.cx - 1;
    const int top = std::max(1, int(kTitleHeight - s.cy) / 2);
    m_busSolo.MoveTo(POINT{soloLeft, top}, FALSE);
    m_busMute.MoveTo(POINT{muteLeft, top}, FALSE);
    const RECT& n = m_name->GetRect();
    // The name must end at least 4 pixels before mute. With mute at 161 and the name at 20 the
    // room is 137; a longer name is cut to that, a shorter one keeps its width. In a very narrow
    // strip the room stops at 0 instead of going negative.
    const int room = std::max(0, muteLeft - 4 - int(n.left));
    if (n.right - n.left > room) m_name->SetSize(SIZE{room, n.bottom - n.top}, FALSE);
}

void CTVBusStrip::OnUpdateHint(int hint) {
    switch (hint) {
    case 5: InvalidateControl(&m_output, &m_output.GetRect()); break;
    case 9:
        // Disconnecting and connecting again releases the old client and asks the graph for a new
        // one. Control then falls through to the full refresh below.
        SetMetersActive(FALSE);
        SetMetersActive(TRUE);
        [[fallthrough]];
    case 7:
    case 21:
    case 22:
    case 25:
        // The send rows are rebuilt before the loop over the controls, so that the loop refreshes
        // the rows that now exist. Hints 7 and 25 keep the existing rows, and hint 7 also leaves
        // the effects bin as it is.
        if (hint == 9 || hint == 21 || hint == 22) RebuildSendRows();
        for (CNWControl* c : GetControls()) c->Refresh();
        if (m_fxBin && hint != 7) m_fxBin->Reload();
        // A bus without a name of its own is named by its place.
        RefreshWindowText();
        // Layout comes after the rebuild because the number of send rows may have changed.
        RecalcLayout();
        Invalidate();
        break;
    case 30:  // an edit ended: the graph gives the meter it refused during the edit
        // The flag is set only when the graph answered E_ACCESSDENIED; after any other failure
        // this hint does nothing for the meters.
        if (m_meterRetry) SetMetersActive(TRUE);
        break;
    case 41:  // whether the track window shows icons
        LayoutTitleBand();
        RecalcLayout();
        Invalidate();
        break;
    default: break;
    }
    // The base class sees every hint, including those handled above. The name colours follow it on
    // hint 26, so that the bus colours are the last ones set.
    CTVStripBase::OnUpdateHint(hint);
    if (hint == 26) ApplyNameColors();
}

// The bus name band in the program's own screen colours, as the console shows buses.
void CTVBusStrip::ApplyNameColors() {
    m_name->SetColors(ProgramScreenColors().GetScreenColor(81), ProgramScreenColors().GetScreenColor(85));
}

// ---- Status area ----

void CTVBusStrip::DrawBackground(CDC* dc) {
    CTVStripBase::DrawBackground(dc);
    CPen rule(PS_SOLID, 1, ProgramScreenColors().GetScreenColor(69));
    CPen* old = dc->SelectObject(&rule);
    m_sends.DrawSeparators(dc);
    // The old pen goes back before the new one is destroyed at the end of the function, since GDI
    // does not delete a pen that is still selected.
    dc->SelectObject(old);
    DrawHeader(dc);
}

void CTVBusStrip::DrawHeader(CDC* dc) {
    const RECT& band = m_titleBand;
    if (band.bottom <= band.top || !dc->RectVisible(&band)) return;
    TileSkin(dc, kSkinBand, band, false);
    const RECT number = GetNumberBox();
    TileSkin(dc, kSkinNumber, number, false);
    ApplyNameColors();
    const RECT& name = m_name->GetRect();
    // The separator is drawn only when there is clear space before mute. A name ending at 150 with
    // mute at 161 passes (156 < 161) and gets its line at 154. A name cut to the available room
    // ends 4 pixels before mute, so it gets none.
    if (m_name->IsVisible() && name.right + 6 < m_busMute.GetRect().left) DrawTitleSeparator(name.right + 4, dc);
    // The selection mark is laid over the number skin, so it has to be drawn after it.
    if (m_document && m_document->IsBusSelected(m_stripId)) TileSkin(dc, kSkinInTrackSet, number, true);
    DrawStatusArea(dc);
}

RECT CTVBusStrip::GetNumberBox() const {
    const RECT& band = m_titleBand;
    return RECT{band.left, band.top, std::min<int>(band.left + kNumberBoxWidth, band.right), band.bottom};
}

int CTVBusStrip::HitTestZone(int x, int y) {
    const int zone = CTVStripBase::HitTestZone(x, y);
    // Only the base class's zone 1 is narrowed to the number corner. A point that the base gives
    // to another zone, such as a resize edge, keeps that zone.
    return zone == 1 && InNumberCorner(GetNumberBox(), POINT{x, y}) ? kZoneNumberCorner : zone;
}

void CTVBusStrip::DrawStatusArea(CDC* dc) {
    // LayoutTitleBand leaves this rectangle empty while icons are switched off, so the picture's
    // layout and its drawing follow the same option.
    if (IsRectEmpty(&m_picture) || !dc->RectVisible(&m_picture)) return;
    DrawBitmapCentered(dc, m_kind == kStripSurroundBus ? kSurroundBusPicture : kAudioBusPicture, m_picture,
                       viewcolours::kPictureFace);
}

// ---- Meter ----

CNWMeterCtrl* CTVBusStrip::GetActiveMeter() const {
    return m_verticalMeter ? static_cast<CNWMeterCtrl*>(m_sideMeter.get()) : m_meter.get();
}

void CTVBusStrip::PlaceMeters(const std::vector<CNWControl*>& placed) {
    // The inactive meter is hidden and shrunk to nothing at the origin, so it takes no space after
    // the strip switches sides. It keeps its client, since SetMetersActive serves both meters
    // alike.
    CNWMeterCtrl* active = GetActiveMeter();
    for (CNWMeterCtrl* m : std::initializer_list<CNWMeterCtrl*>{m_meter.get(), m_sideMeter.get()})
        if (m && m != active) {
            m->Show(FALSE);
            m->MoveTo(POINT{0, 0}, FALSE);
            m->SetSize(SIZE{0, 0}, FALSE);
        }
    PlaceFootMeter(active, GetMeterRect(), placed);
}

// Down the side: 2 in from the right edge, from the title band to 1 above the foot (nothing when
// less than 13 pixels are left).
RECT CTVBusStrip::GetMeterRect() const {
    if (!m_metersShown || m_sizeMode == kSizeMinimized) return RECT{};
    if (m_verticalMeter) {
        const int right = int(m_client.right) - 2, top = int(m_client.top) + kTitleHeight;
        const int bottom = int(m_client.bottom) - 1;
        // A strip 100 pixels wide puts the side meter from x = 88 to 98. When the height left is
        // under 13, bottom becomes top and the rectangle has no height.
        return RECT{right - kBusMeterThickness, top, right, bottom - top < 13 ? top : bottom};
    }
    // The foot meter stays above the edge that is grabbed for resizing. It is dropped altogether
    // when it would come closer than one row gap to the title band.
    const int bottom = int(m_client.bottom) - kEdgeGrab;
    const int top = bottom - kBusMeterThickness;
    if (top < int(m_titleBand.bottom) + kRowGap) return RECT{};
    return RECT{2, top, int(m_client.right) - 2, bottom};
}

// Replaces the meter client, or only removes it when connect is FALSE. The new client is requested
// before the lock is taken, so the schedule thread is not held up meanwhile. Under the lock both
// meters are switched to it before the old one is released, so neither can sample a released
// client. The strip keeps the reference to the new client until the next call or the destructor.
void CTVBusStrip::SetMetersActive(BOOL connect) {
    IVUMeter* client = nullptr;
    m_meterRetry = FALSE;
    // The peak label needs a client even when the meters are hidden.
    if (connect && (m_metersShown || m_peakLabel) && m_document) {
        CProjectGraph* graph = m_document->GetProjectGraph();
        const HRESULT hr = graph ? graph->Manager().CreateMeterClient(m_stripId, m_meterTap, &client) : E_FAIL;
        if (FAILED(hr)) client = nullptr;
        // A refusal with E_ACCESSDENIED is remembered for hint 30; other failures simply leave the
        // strip without a client.
        m_meterRetry = hr == E_ACCESSDENIED;
    }
    std::unique_lock<std::recursive_mutex> hold;
    if (m_pane) hold = std::unique_lock<std::recursive_mutex>(m_pane->StripLock());
    // Both meters read the client and show the strip's range, whichever of them is shown.
    for (CNWMeterCtrl* m : std::initializer_list<CNWMeterCtrl*>{m_meter.get(), m_sideMeter.get()})
        if (m) {
            m->SetMeter(client);
            m->SetRange(m_meterRange);
        }
    if (m_meterClient) m_meterClient->Release();
    m_meterClient = client;
}

void CTVBusStrip::ApplyMeterSettings() {
    {
        // The refresh reads the meters on the schedule thread under the pane's lock.
        std::unique_lock<std::recursive_mutex> hold;
        if (m_pane) hold = std::unique_lock<std::recursive_mutex>(m_pane->StripLock());
        for (CNWMeterCtrl* m : std::initializer_list<CNWMeterCtrl*>{m_meter.get(), m_sideMeter.get()})
            if (m) {
                m->SetDisplayOptions(DWORD(m_meterOptions));
                m->SetRange(m_meterRange);
                (void)m->SetMeterMode(DWORD(m_meterSettingE));
            }
    }
    if (GetSafeHwnd()) Invalidate();
}

void CTVBusStrip::SetPeakLabelShown(BOOL on) {
    // A BOOL may hold any nonzero value. Reduced to TRUE or FALSE, a call with 2 while the label
    // is already shown counts as no change.
    on = on ? TRUE : FALSE;
    if (on == m_peakLabel) return;
    {
        std::unique_lock<std::recursive_mutex> hold;
        if (m_pane) hold = std::unique_lock<std::recursive_mutex>(m_pane->StripLock());
        // RefreshMeters reads this flag on the schedule thread, hence the lock.
        m_peakLabel = on;
    }
    // This call is right for switching off as well: SetMetersActive checks the label and the
    // meters itself, and with both off it ends without a client.
    SetMetersActive(TRUE);
}

BOOL CTVBusStrip::GetHighestPeak(float* db) const {
    const CNWMeterCtrl* meter = GetActiveMeter();
    // A peak at or below the lowest value means nothing has been measured yet. In each FALSE case
    // db is left unwritten.
    if (!meter || !m_meterClient || meter->GetHighestPeak() <= kNWMeterLowestPeak) return FALSE;
    if (db) *db = meter->GetHighestPeak();
    return TRUE;
}

void CTVBusStrip::RefreshMeters() {
    // The schedule thread: the meter shown, or the one the peak label reads.
    CNWMeterCtrl* meter = m_meter && m_meter->IsVisible() ? static_cast<CNWMeterCtrl*>(m_meter.get())
                          : m_sideMeter && m_sideMeter->IsVisible() ? m_sideMeter.get()
                                                                     : (m_peakLabel ? GetActiveMeter() : nullptr);
    // A strip with both meters hidden and no peak label samples nothing.
    if (meter) meter->Sample();
}

void CTVBusStrip::DrawMeterSamples() {
    CNWMeterCtrl* meter = GetActiveMeter();
    // The meter not in use takes its pending sample too, with the result dropped, so that no old
    // reading is waiting when the strip switches to it.
    if (m_meter && meter != m_meter.get()) m_meter->TakeSample();
    if (m_sideMeter && meter != m_sideMeter.get()) m_sideMeter->TakeSample();
    if (!meter) return;
    // The peak is noted before the sample is taken, so that the pane hears only of real changes:
    // from -12 to -9.5 it is told, while a quieter sample that leaves the peak at -9.5 passes
    // silently.
    const float before = meter->GetHighestPeak();
    if (meter->TakeSample() && m_peakLabel && m_pane && meter->GetHighestPeak() != before)
        m_pane->OnStripPeakChanged(this);
}

void CTVBusStrip::ResetMeters() {
    {
        // The schedule thread samples these meters under the same lock.
        std::unique_lock<std::recursive_mutex> hold;
        if (m_pane) hold = std::unique_lock<std::recursive_mutex>(m_pane->StripLock());
        for (CNWMeterCtrl* m : std::initializer_list<CNWMeterCtrl*>{m_meter.get(), m_sideMeter.get()})
            if (m) m->ResetPeaks();
    }
    // The pane is told after the lock is released, and only if the label is shown, so that the
    // label drops the old peak along with the meters.
    if (m_peakLabel && m_pane) m_pane->OnStripPeakChanged(this);
    if (GetSafeHwnd()) Invalidate();
}

// ---- Menu ----

void CTVBusStrip::OnLButtonDown(UINT flags, CPoint point) {
    if (m_pane) m_pane->SetFocusedStrip(this, TRUE);
    // The zone is read before the base class handles the click, because that handling may alter
    // the layout under the pointer.
    const int zone = HitTestZone(point.x, point.y);
    CTVStripBase::OnLButtonDown(flags, point);
    if (m_pane && zone == kZoneNumberCorner) m_pane->OnStripClicked(this, flags, 1);
}

void CTVBusStrip::OnLButtonDblClk(UINT flags, CPoint point) {
    const int zone = HitTestZone(point.x, point.y);
    // HitTest takes the point by pointer, so it works on a copy and the original stays as it came
    // for the base class and the number box test.
    POINT pt = point;
    const BOOL onControl = HitTest(&pt) != nullptr;
    CTVStripBase::OnLButtonDblClk(flags, point);
    // The edges resize and the number box belongs to selection; a control keeps its own.
    RECT number = m_titleBand;
    number.right = kNumberBoxWidth - 1;
    if (zone == kZoneTopEdge || zone == kZoneBottomEdge || onControl || ::PtInRect(&number, point)) return;
    // As on a track strip: the current track's properties, or with Shift the inspector.
    if (flags & MK_SHIFT) {
        if (CWnd* frame = GetParentFrame()) frame->SendMessage(WM_COMMAND, kCmdShowInspector, 0);
    } else if (CWnd* parent = GetParent()) {
        parent->SendMessage(WM_COMMAND, kCmdTrackProperties, 0);
    }
}

void CTVBusStrip::OnLButtonUp(UINT flags, CPoint point) {
    // The grip under the pointer is looked up before the base class finishes the click. The row's
    // menu opens only afterwards, so it does not run in the middle of the base's button handling.
    const int row = m_sends.GripRowAt(point.x, point.y);
    CTVStripBase::OnLButtonUp(flags, point);
    m_sends.OpenRowMenu(row);
}

void CTVBusStrip::OnRButtonUp(UINT flags, CPoint point) {
    // While the strip holds the mouse capture a drag is under way, so no menu opens and the
    // message gets its default handling.
    if (GetCapture() == this) {
        Default();
        return;
    }
    POINT pt = point;
    // The effects bin, a send's name and a surround panner have menus of their own; anything else
    // under the pointer, or nothing at all, leads to the strip's menu.
    CNWControl* hit = HitTest(&pt);
    if (m_fxBin && hit == m_fxBin.get()) {
        m_fxBin->ShowContextMenu(pt);
        return;
    }
    if (auto* name = dynamic_cast<CTVBusSendNameCtrl*>(hit)) {
        m_sends.OpenSendMenu(name->GetSendStream());
        return;
    }
    // The output's panner or a send's: either is the bus's.
    if (auto* panner = dynamic_cast<CTVSurroundCtrl*>(hit)) {
        // The stream lookup tells a send's panner from the output's, so one menu function serves
        // both.
        OpenSurroundMenu(panner, m_sends.StreamOfSendPanner(hit), &m_sends);
        return;
    }
    (void)flags;
    ShowStripMenu(point);
}

void CTVBusStrip::ShowStripMenu(CPoint client) {
    // The commands passed on to the pane carry no strip id, so the strip has to be the focused one
    // before a command is chosen.
    if (m_pane) m_pane->SetFocusedStrip(this, TRUE);
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kStripMenu));
    HMENU popup = menu ? ::GetSubMenu(menu, kStripSubMenu) : nullptr;
    if (!popup) {
        if (menu) ::DestroyMenu(menu);
        return;
    }
    // What this strip does not do is not offered: the output has its own selector, and the
    // narrow strip, automation arming and icons are the track strips'.
    for (UINT id : {33865u, 33572u, 34103u, 34105u}) ::DeleteMenu(popup, id, MF_BYCOMMAND);
    // The output popup's place takes the insert-send popup.
    constexpr UINT kInsertSendText = 19910;
    ::DeleteMenu(popup, 2, MF_BYPOSITION);
    // Positions are counted after the deletions above. Once inserted, the popup belongs to the
    // menu and is destroyed along with it. When there is no popup to offer, its separator goes
    // too.
    if (HMENU sends = m_sends.BuildInsertSendPopup())
        ::InsertMenuW(popup, 2, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sends), LoadAppText(kInsertSendText));
    else
        ::DeleteMenu(popup, 1, MF_BYPOSITION);  // the separator before it
    ::CheckMenuItem(popup, kCmdShowMeters, MF_BYCOMMAND | (m_metersShown ? MF_CHECKED : MF_UNCHECKED));
    // Without a topology this stays -1, so no bus shows as marked.
    LONG marked = -1;
    if (CTopologyManager* t = Topology()) t->GetRememberedBusId(&marked);
    ::CheckMenuItem(popup, kCmdMarkBus, MF_BYCOMMAND | (marked == m_stripId ? MF_CHECKED : MF_UNCHECKED));
    CWnd::ClientToScreen(&client);
    // With TPM_RETURNCMD the choice comes back as the result, 0 when the menu is dismissed,
    // instead of arriving as a message. The menu can therefore be destroyed before the command
    // runs.
    const UINT chosen =
        UINT(::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, client.x, client.y, 0, GetSafeHwnd(), nullptr));
    ::DestroyMenu(menu);
    if (chosen) OnStripCommand(chosen);
}

BOOL CTVBusStrip::OnStripCommand(UINT id) {
    switch (id) {
    case kCmdShowMeters:
        ShowMeters(!m_metersShown);
        if (m_pane) m_pane->OnStripMetersShown(this);
        return TRUE;
    case kCmdMarkBus:
        if (CTopologyManager* t = Topology()) {
            LONG marked = -1;
            t->GetRememberedBusId(&marked);
            // Marking works as a toggle on a single remembered id. If bus 3 is marked, choosing it
            // on strip 3 stores -1; if bus 5 is marked, strip 3 takes the mark over, so two buses
            // are never marked together.
            t->SetRememberedBusId(marked == m_stripId ? -1 : m_stripId);
            SetDocumentModified();
        }
        return TRUE;
    case kCmdHide:
    case kCmdInsertBus:
    case kCmdInsertSurroundBus:
    case kCmdDeleteBus:
        // The pane's commands: they change the bus list or the rows.
        if (m_pane && m_pane->GetSafeHwnd()) m_pane->SendMessage(WM_COMMAND, id, 0);
        // SendMessage returns only after the pane has handled the command, and deleting the bus
        // may take this strip with it. For that reason no member is used after the call, here or
        // in ShowStripMenu.
        return TRUE;
    // Any other id may be a destination in the insert-send popup. The send rows decide that, and
    // their answer tells the caller whether the command was handled.
    default: return m_sends.OnInsertSendItem(id, {LONG(m_stripId)});
    }
}
