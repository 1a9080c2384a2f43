/*
 * Builds, lays out and saves the strip of an audio or surround bus. CreateControl is the factory
 * for its value bars and panner as well as for the send rows; OnCreate takes ownership of the
 * bars, and UpdateOutputPanControls swaps the pan bar for a surround panner, or back, when the
 * output's destination asks for it. RecalcLayout then stacks the controls in the order of the
 * widget list. Saved state is a small block of this class followed by the base strip's, so saving
 * and loading must go in the same order.
 */
#include <algorithm>
#include <initializer_list>

#include "app/AppText.h"
#include "app/views/strips/LayoutBytes.h"
#include "app/views/strips/TVBusStrip.h"
#include "app/views/strips/TVLayoutMgr.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/controls/ParamMenu.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "audio/graph/project/ProjectGraph.h"
#include "automation/ConnectionAttributes.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MessageMap.h"
#include "ui/meters/NWBarMeter.h"

namespace {
// The bus's level parameters and the widget ids of their bars.
constexpr GUID kBusInputGainParam = {0xF2E61C62, 0x284F, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kBusInputPanParam = {0xF70B12D4, 0x284F, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kBusVolumeParam = {0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kBusPanParam = {0xB7BDD950, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kBusInputGainId = {0x8814EDF6, 0xA3A8, 0x4B26, {0xBD, 0x02, 0xE9, 0x79, 0xD4, 0xE3, 0xA8, 0xA2}};
constexpr GUID kBusInputPanId = {0x2651BCD7, 0xBA84, 0x4708, {0x82, 0x33, 0x65, 0xBE, 0x84, 0x41, 0xAA, 0xC3}};
constexpr GUID kBusVolumeId = {0xB2951F44, 0x05C9, 0x4718, {0xA4, 0x7E, 0x8D, 0x7C, 0xD8, 0xF6, 0x00, 0x0D}};
constexpr GUID kBusPanId = {0x7C3138C6, 0x24EE, 0x4506, {0x81, 0x98, 0x52, 0x6A, 0xF7, 0x24, 0x35, 0x4C}};
constexpr UINT kBusConnectionLabel = 18199;
// About 0.795. Both gain bars take it as their neutral, while the pan bars take the middle, 0.5,
// and the LFE bar 0.
constexpr double kBusUnity = 101.0 / 127.0;

int BusBarWidth() { return 3 + 2 * CTVLayoutMgr::UnitWidth(); }
}  // namespace

BEGIN_MESSAGE_MAP(CTVAudioBusStrip, CTVBusStrip)
    ON_WM_CREATE()
END_MESSAGE_MAP()

CTVAudioBusStrip::CTVAudioBusStrip(int busId, CTVBaseView* pane, CFenwirthDoc* doc, BOOL surround)
    : CTVBusStrip(busId, pane, doc, surround ? kStripSurroundBus : kStripAudioBus) {}

CTVAudioBusStrip::~CTVAudioBusStrip() {
    // The rows go through this strip's factory while it is whole.
    m_sends.ReleaseAll();
    // Destructor bodies run before the members are destroyed, so the controls are taken off the
    // site while their pointers are still good. Null entries are controls this bus does not have
    // at the moment, such as the pan bar of a surround bus.
    for (CNWControl* c : std::initializer_list<CNWControl*>{m_inputGain.get(), m_inputPan.get(), m_volume.get(), m_pan.get(),
                                                             m_interleave.get(), m_surround.get(), m_lfe.get()})
        if (c) CNWControlSite::RemoveControl(c);
}

void CTVAudioBusStrip::LoadWidgetList() {
    // An empty list counts as not yet loaded: the application's list is read just then, and a list
    // already filled is kept.
    if (m_widgetList.empty()) m_widgetList = ReadAppWidgetList(m_kind);
}

// Gives the caller a new control to own, or null for a kind it does not know. The sends are asked
// first, and a control they make is returned without reaching the chain below.
CNWControl* CTVAudioBusStrip::CreateControl(const GUID& kind, CNWControlSite* site, int sendStream) {
    if (CNWControl* send = m_sends.CreateControl(kind, site, sendStream)) return send;
    CTVHorizGradient* bar = nullptr;
    const GUID* id = nullptr;
    double neutral = 0.5;
    if (kind == kBusVolumeParam) {
        bar = new CTVVolumeControl(site, this);
        id = &kBusVolumeId;
        neutral = kBusUnity;
    } else if (kind == kBusInputGainParam) {
        bar = new CTVBusInputGainControl(site, this);
        id = &kBusInputGainId;
        neutral = kBusUnity;
    } else if (kind == kBusPanParam) {
        bar = new CTVTrackPanControl(site, this);
        id = &kBusPanId;
    } else if (kind == kBusInputPanParam) {
        bar = new CTVBusInputPanControl(site, this);
        id = &kBusInputPanId;
    } else if (kind == kOutputSurroundPannerKind) {
        CProjectGraph* graph = m_document ? m_document->GetProjectGraph() : nullptr;
        CString label;
        label.Format(LoadAppText(kBusConnectionLabel), m_stripId);
        return MakeOutputSurroundPanner(site, this, graph ? &graph->Manager() : nullptr, fwauto::CONTAINER_BUS, m_stripId,
                                        label);
    } else if (kind == kOutputLfeKind) {
        bar = new CTVLfeControl(site, this);
        neutral = 0.0;
        id = &kOutputLfeKind;
    } else {
        return nullptr;
    }
    CString label;
    label.Format(LoadAppText(kBusConnectionLabel), m_stripId);
    const GUID container = fwauto::CONTAINER_BUS;
    // The neutral goes in twice; a volume bar thus gets 101/127 for both values, a pan bar 0.5.
    // The kind names the bound parameter, together with the bus container and the strip's number.
    bar->Connect(label, neutral, neutral, &GUID_WidgetConnection, &container, m_stripId, &kind, 0, DWORD(-1));
    bar->SetParameter(*id, kind);
    return bar;
}

int CTVAudioBusStrip::OnCreate(LPCREATESTRUCT lpcs) {
    if (CTVBusStrip::OnCreate(lpcs) == -1) return -1;
    const BOOL surround = m_kind == kStripSurroundBus;
    m_inputGain.reset(static_cast<CTVBusInputGainControl*>(CreateControl(kBusInputGainParam, this, -1)));
    m_volume.reset(static_cast<CTVVolumeControl*>(CreateControl(kBusVolumeParam, this, -1)));
    // A surround bus pans in its surround field, not left and right.
    if (!surround) {
        m_inputPan.reset(static_cast<CTVBusInputPanControl*>(CreateControl(kBusInputPanParam, this, -1)));
        m_interleave = std::make_unique<CTVAudioBusInterleaveCtrl>(this, this, m_stripId);
    }
    for (CNWControl* c : std::initializer_list<CNWControl*>{m_inputGain.get(), m_inputPan.get(), m_volume.get(), m_pan.get(),
                                                             m_interleave.get()}) {
        // A surround bus has made no input pan and no interleave control, so their entries are
        // null here.
        if (!c) continue;
        AddControl(c, TRUE, FALSE);
        c->SetSize(SIZE{BusBarWidth(), kRowHeight}, FALSE);
        c->Refresh();
    }
    // A pan bar or, for an output into a surround bus, the surround panner with its LFE bar.
    UpdateOutputPanControls();
    // The rows must exist before RecalcLayout, which places them. Metering starts last, on a strip
    // already laid out.
    RebuildSendRows();
    RecalcLayout();
    SetMetersActive(TRUE);
    return 0;
}

HRESULT CTVAudioBusStrip::UpdateOutputPanControls() {
    // A surround bus pans in its own field and has no pan of its output.
    if (m_kind == kStripSurroundBus) return S_OK;
    return SwapOutputPanControls(&m_pan, &m_surround, &m_lfe, kBusPanParam, -1, SIZE{BusBarWidth(), kRowHeight});
}

void CTVAudioBusStrip::OnUpdateHint(int hint) {
    // The pan bar or the surround panner, as the output's destination now asks.
    if (hint == 7 || hint == 9 || hint == 21 || hint == 22) {
        // Noted before the update, since the swap may replace m_surround. Layout is redone only
        // when the panner came or went; an update that leaves the same sort of control keeps its
        // place.
        const BOOL hadPanner = m_surround != nullptr;
        UpdateOutputPanControls();
        if (hadPanner != (m_surround != nullptr) && GetSafeHwnd()) {
            RecalcLayout();
            Invalidate();
        }
    }
    CTVBusStrip::OnUpdateHint(hint);
}

CNWControl* CTVAudioBusStrip::ControlOfWidget(int widget) {
    switch (widget) {
    case kWidgetVolume: return m_volume.get();
    // One widget answers for two controls: the panner whenever there is one, otherwise the pan
    // bar, which may itself be null.
    case kWidgetPan: return m_surround ? static_cast<CNWControl*>(m_surround.get()) : m_pan.get();
    case kWidgetInputGain: return m_inputGain.get();
    case kWidgetInputPan: return m_inputPan.get();
    case kWidgetOutput: return &m_output;
    case kWidgetInterleave: return m_interleave.get();
    case kWidgetFx: return m_fxBin.get();
    default: return nullptr;
    }
}

// One row per widget of the list, in its order, from the band's foot down; a row that would reach
// below the strip is hidden. The effects bin is a row three lines high.
void CTVAudioBusStrip::RecalcLayout() {
    // The volume bar is made in OnCreate; a layout asked for before then has nothing to place.
    if (!m_volume) return;
    const int left = CTVLayoutMgr::kMargin;
    int top = int(m_titleBand.bottom) + kRowGap;
    std::vector<CNWControl*> placed;
    const int bottom = int(m_client.bottom) - kEdgeGrab;
    BOOL sendsPlaced = FALSE;
    const std::vector<int> widgets = GetTabWidgets();
    for (int widget : widgets) {
        if (widget == kWidgetAux) {
            // The sends take their room once, where the list first names them; Place returns the
            // top for what follows, and a second mention changes nothing.
            if (!sendsPlaced) top = m_sends.Place(left, top, bottom, kRowHeight, kRowGap, &placed);
            sendsPlaced = TRUE;
            continue;
        }
        CNWControl* c = ControlOfWidget(widget);
        if (!c || std::find(placed.begin(), placed.end(), c) != placed.end()) continue;
        placed.push_back(c);
        int height = kRowHeight;
        if (c == m_fxBin.get()) {
            height = CTVFXChainControl::PreferredHeight();
            // Beside a meter down the side the bin ends 4 short of it.
            const RECT meter = GetMeterRect();
            // With left 10 and a side meter starting at 200 the bin is 196 - 10 = 186 wide; with
            // no side meter and a client right of 240 it is 226. It never gets narrower than 20.
            const int right = m_verticalMeter && meter.right > meter.left ? int(meter.left) - 4 : int(m_client.right) - 4;
            c->SetSize(SIZE{std::max(20, right - left), height}, FALSE);
        }
        c->MoveTo(POINT{left, top}, FALSE);
        c->Show(top + height <= bottom);
        // The LFE bar stands beside the panner, while the layout has an LFE channel.
        if (c == m_surround.get() && m_lfe) {
            m_lfe->MoveTo(POINT{left + int(c->GetRect().right - c->GetRect().left) + 3, top}, FALSE);
            m_lfe->Show(top + height <= bottom && m_surround->HasLfe());
            placed.push_back(m_lfe.get());
        }
        // A hidden row uses up its height too, so once a row misses the foot the later widget rows
        // miss it as well instead of slipping into the gap.
        top += height + kRowGap;
    }
    // Controls the list leaves out are hidden, since they may still be visible from an earlier
    // layout with another list.
    for (int widget : {kWidgetVolume, kWidgetPan, kWidgetInputGain, kWidgetInputPan, kWidgetOutput, kWidgetInterleave, kWidgetFx})
        if (CNWControl* c = ControlOfWidget(widget); c && std::find(placed.begin(), placed.end(), c) == placed.end())
            c->Show(FALSE);
    if (m_lfe && std::find(placed.begin(), placed.end(), m_lfe.get()) == placed.end()) m_lfe->Show(FALSE);
    if (!sendsPlaced) m_sends.Hide();
    PlaceMeters(placed);
}

// ---- Saved state ----

BOOL CTVAudioBusStrip::SaveStripState(CFile* file, CTVStateManager* manager) {
    using namespace layoutbytes;
    std::vector<BYTE> b;
    AppendGuid(b, kBusStripBlockTag);
    // Two 4-byte numbers, this length and the zero after it, make the 8; the tag before them is
    // not counted.
    AppendU32(b, 8);  // the section's length, itself counted
    AppendU32(b, 0);
    return file && WriteAll(file, b) && CTVBusStrip::SaveStripState(file, manager);
}

// A strip whose own block is missing still reads the strip base's block after it.
void CTVAudioBusStrip::LoadStripState(CFile* file, CTVStateManager* manager) {
    if (!file) return;
    // This block holds nothing to restore, so it is just stepped over; the base strip's block is
    // read next.
    layoutbytes::SkipOwnStripBlock(file, layoutbytes::kBusStripBlockTag);
    CTVBusStrip::LoadStripState(file, manager);
    // The meters show the range, options and mode just read, not those they were made with.
    ApplyMeterSettings();
}

void CTVAudioBusStrip::ApplyParameterCommand() {
    auto* doc = dynamic_cast<CFenwirthMFCDoc*>(m_document);
    for (CTVControl* control : std::initializer_list<CTVControl*>{m_inputGain.get(), m_inputPan.get(), m_volume.get(),
                                                                  m_pan.get(), m_interleave.get()})
        if (CWidgetParamConnection* connection = control ? control->GetWidgetConnection() : nullptr)
            parammenu::RemoveRemoteControl(doc, connection);
    CTVBusStrip::ApplyParameterCommand();
}
