/*
 * Builds and runs the console strip of the hardware output, with one column of controls for each
 * main bus found in the topology. CreateControls fills m_columns, the state the other methods
 * share, and binds each column's knobs, read-outs and mutes by the stream its main is connected
 * to. OnEngineFlag hands meter clients to the columns, the scheduled tick samples them, and the
 * draw call takes those samples to the meters. Layout places all columns side by side on the
 * console, but a single chosen one in the inspector. The link buttons hold no state of their own:
 * they reflect and change the gang membership of a column's two level connections.
 */
#include "app/views/console/MixerOutputStrip.h"

#include <algorithm>

#include "app/documents/BusCommands.h"
#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/icons/IconManager.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "app/views/console/MixerBaseView.h"
#include "app/views/console/MixerManager.h"
#include "app/views/console/MixerValueText.h"
#include "audio/graph/meters/MeterInterfaces.h"
#include "audio/graph/project/ProjectGraph.h"
#include "platform/mfc/Menu.h"
#include "ui/meters/NWBarMeter.h"
#include "ui/meters/NWBitmapMeter.h"
#include "foundation/AutomationTypeLib.h"
#include "platform/com/ComPtr.h"
#include "ui/meters/NWMeterTextDisplay.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/topology/TopologyManager.h"
#include "ui/controls/NWButtons.h"
#include "ui/controls/NWEdit.h"
#include "ui/controls/NWKnob.h"

// The hardware output's parameter container, {C4CC0A5F-D848-4AF6-BA70-19645791BCBC}.
const GUID CMixerOutputStrip::kContainerClass = {0xC4CC0A5F, 0xD848, 0x4AF6, {0xBA, 0x70, 0x19, 0x64, 0x57, 0x91, 0xBC, 0xBC}};

namespace {
using namespace mixerparam;
// Passed with every level binding, for knobs and read-outs alike, so the two views of one level
// get the same figure, about 0.795.
constexpr double kUnity = 101.0 / 127.0;
constexpr UINT kKnobBitmap = 1053, kFieldBitmap = 1030, kNameBitmap = 2522, kMuteUp = 437, kMuteDown = 438;
constexpr UINT kLinkUp = 2358, kLinkDown = 2359;
constexpr int kKnobFrames = 117;
// Pixels for one fader, not one column, indexed by width mode 0 to 2. In mode 0 the layout adds 6
// more, so faders stand 43 pixels apart there and 56 apart in the other modes.
constexpr int kFaderWidths[3] = {37, 56, 56};
// The inspector's strip widths, and its knobs: 18 pixels narrow, 24 otherwise.
constexpr int kInspectorWidths[3] = {55, 76, 92};
constexpr UINT kInspectorKnobNarrow = 2377, kInspectorKnob = 1069;
constexpr UINT kInspectorSegmentedNarrow = 2375;
constexpr int kInspectorSegmentedLeft = 4, kInspectorSegmentedRight = 3;
constexpr LONG kMainKind = 2;
constexpr UINT kOutputStripMenu = 690, kCmdOutputMeters = 33845;
constexpr int kOutputStripSubMenu = 5;
// The segmented meter's skin: bitmap, the two channels' part widths, caps and segment height.
constexpr UINT kSegmentedBitmap = 1406;
constexpr int kSegmentedLeft = 9, kSegmentedRight = 8, kSegmentedStart = 5, kSegmentedEnd = 9, kSegmentedStep = 2;

// Without an application object the answer is FALSE, which selects the plain bar meter.
BOOL OutputStripSegmentedOption() {
    BOOL console = FALSE;
    if (const CFenwirthApp* app = GetFenwirthApp()) app->GetSegmentedMeters(nullptr, &console);
    return console;
}

// The project's gang collection, a reference, or null.
fwauto::IParamGangs* OutputStripGangs(IUnknown* automation) {
    // A successful query adds a reference, so each caller that gets a non-null result must release
    // it.
    fwauto::IParamGangs* gangs = nullptr;
    if (!automation || FAILED(automation->QueryInterface(fwauto::IID_IParamGangs, reinterpret_cast<void**>(&gangs))))
        return nullptr;
    return gangs;
}
// A column's name is an edit field on the console and a drop-down in the inspector, and the text
// is set through the concrete type. A null name fails both casts and is ignored.
void SetNameText(CNWControl* name, const CString& text) {
    if (auto* field = dynamic_cast<CNWEditControl*>(name)) field->SetText(text);
    else if (auto* drop = dynamic_cast<CNWDropDownCtrl*>(name)) drop->SetText(text);
}
// Every control of a column the strip does not show, hidden where it stands.
void HideColumn(CMixerOutputStrip::Column& c) {
    // Each pointer is tested because a column whose binding failed in CreateControls stays in the
    // list with some of its controls still null.
    for (int side = 0; side < 2; ++side) {
        if (c.faders[side]) c.faders[side]->Show(FALSE);
        if (c.displays[side]) c.displays[side]->Show(FALSE);
        if (c.switches[side]) c.switches[side]->Show(FALSE);
    }
    CNWControl* others[] = {c.link, c.name, c.meter, c.segmented, c.readout};
    for (CNWControl* control : others)
        if (control) control->Show(FALSE);
}
}  // namespace

CMixerOutputStrip::CMixerOutputStrip(CMixerBaseView* view, CFenwirthDoc* doc, int key, int inspectorOutput)
    : CMixerBaseStrip(view, doc, key), m_inspectorOutput(inspectorOutput) {}

// On the console every column shows. In the inspector exactly one does, and an index out of range
// falls back to the first: with two columns, an inspector output of -1 or 5 shows column 0.
BOOL CMixerOutputStrip::IsColumnShown(size_t column) const {
    if (!IsInInspector()) return TRUE;
    const size_t shown = m_inspectorOutput >= 0 && size_t(m_inspectorOutput) < m_columns.size() ? size_t(m_inspectorOutput) : 0;
    return column == shown;
}

// Disconnecting takes the clients away from the meters and releases them. It still uses the view
// and the document, so non-null pointers to them must be valid at this point.
CMixerOutputStrip::~CMixerOutputStrip() { OnEngineFlag(FALSE); }

// Works in three stages: create the new clients, swap them in under the strip lock, then release
// the old ones. Calling it again while connected is allowed and simply replaces the clients, which
// is how the layout moves them to the other meter type.
HRESULT CMixerOutputStrip::OnEngineFlag(BOOL connect) {
    MixerMeterRecord record;
    CMixerManager* m = GetManager();
    if (m) m->GetStripMeterRecord(m_nId, &record);
    CProjectGraph* graph = m_pDoc ? m_pDoc->GetProjectGraph() : nullptr;
    // Starts as all null, so disconnecting, a disabled meter record or a missing graph run through
    // the same swap below and leave the columns without clients.
    std::vector<IVUMeter*> clients(m_columns.size(), nullptr);
    const BOOL segmented = OutputStripSegmentedOption();
    if (connect && record.enabled && graph)
        for (size_t c = 0; c < m_columns.size(); ++c)
            if (m_columns[c].meter) {
                // The hardware renderer a main feeds has no input meters: such a tap reads the
                // main's own output.
                HRESULT hr = graph->Manager().CreateMeterClient(m_columns[c].key, record.tap, &clients[c]);
                // The second attempt uses tap 0. It is skipped when access was denied, and when
                // tap 0 was the one that just failed.
                if (FAILED(hr) && hr != E_ACCESSDENIED && record.tap != 0)
                    hr = graph->Manager().CreateMeterClient(m_columns[c].key, 0, &clients[c]);
                if (FAILED(hr)) clients[c] = nullptr;
                ApplyMeterSettings(clients[c]);
            }
    // The meter pointers, the column's client and m_segmented must change as one step, since
    // ShownMeter and the tick combine them. Creating clients stays outside the lock to keep it
    // short.
    if (m_pView) m_pView->LockStrips();
    std::vector<IVUMeter*> old(m_columns.size(), nullptr);
    for (size_t c = 0; c < m_columns.size(); ++c) {
        Column& col = m_columns[c];
        // One meter reads the client: the one the option shows.
        const BOOL toSegmented = segmented && col.segmented;
        if (col.meter) col.meter->SetMeter(toSegmented ? nullptr : clients[c]);
        if (col.segmented) col.segmented->SetMeter(toSegmented ? clients[c] : nullptr);
        // The old client is kept aside rather than released here, because the release belongs
        // after the lock.
        old[c] = col.client;
        col.client = clients[c];
    }
    m_segmented = segmented;
    // Stays FALSE when meters are switched off in the record, even if a connection was asked for,
    // so a later change of the meter option does not reconnect them.
    m_connected = connect && record.enabled;
    if (m_pView) m_pView->UnlockStrips();
    // By now no meter of this strip refers to the old clients, so dropping the references cannot
    // leave one reading a released object.
    for (IVUMeter* o : old)
        if (o) o->Release();
    // A range outside 0 to 5 leaves the scales as they are. Both meter types get the range, so the
    // one not in use is already right when the option changes.
    for (Column& col : m_columns)
        if (record.range >= 0 && record.range <= 5) {
            if (col.meter) col.meter->SetRange(record.range);
            if (col.segmented) col.segmented->SetRangeAndZones(record.range);
        }
    return S_OK;
}

// Goes by the stored m_segmented, not by the live option, because the stored flag tells which
// meter was given the client. Between a change of the option and the next layout the two can
// differ.
CNWMeterCtrl* CMixerOutputStrip::ShownMeter(const Column& c) const {
    if (m_segmented && c.segmented) return c.segmented;
    return c.meter;
}

// Samples just the meter that holds the client; a column without a client is skipped. OnMeterDraw
// later picks up what was sampled here.
void CMixerOutputStrip::OnScheduledTick() {
    for (Column& c : m_columns) {
        CNWMeterCtrl* meter = ShownMeter(c);
        // The tick reads no window state: layout shows and hides the meters on the UI thread
        // outside the strip lock. A hidden meter's sample is only never drawn.
        if (meter && c.client) meter->Sample();
    }
}

// Asks both meters of a column, whichever holds the client, so this step needs no knowledge of the
// meter option.
void CMixerOutputStrip::OnMeterDraw() {
    for (Column& c : m_columns) {
        if (c.meter) c.meter->TakeSample();
        if (c.segmented) c.segmented->TakeSample();
    }
}

CMenu* CMixerOutputStrip::GetStripMenu(CMenu* holder) {
    if (!holder || !holder->LoadMenu(kOutputStripMenu)) return nullptr;
    // The submenu is picked by position, counted from zero, and belongs to the menu loaded into
    // holder. The holder must therefore live as long as the returned menu is in use.
    return holder->GetSubMenu(kOutputStripSubMenu);
}

// The meter item is checked from the strip's record before the base class does its own
// preparation. Without a manager the record keeps its default values.
void CMixerOutputStrip::PrepareStripMenu(CMenu* menu, POINT client) {
    MixerMeterRecord record;
    if (CMixerManager* m = GetManager()) m->GetStripMeterRecord(m_nId, &record);
    if (menu && record.enabled) menu->CheckMenuItem(kCmdOutputMeters, MF_BYCOMMAND | MF_CHECKED);
    CMixerBaseStrip::PrepareStripMenu(menu, client);
}

// Both meters of a column lead to the same meter menu. The tests run from the most specific to the
// general, and the base class sees what neither case took.
void CMixerOutputStrip::OnControlContextMenu(CNWControl* control, UINT flags, CMenu* menu) {
    for (Column& c : m_columns) {
        if (control && (control == c.meter || control == c.segmented)) {
            ShowMeterMenu(control, TRUE);
            return;
        }
    }
    // In the inspector a main's name opens the picker under it.
    if (IsInInspector() && OpensInspectorPicker(control)) {
        PostInspectorPicker(control);
        return;
    }
    CMixerBaseStrip::OnControlContextMenu(control, flags, menu);
}

// The null test matters: a partly built column has a null name, which would otherwise match a null
// control.
BOOL CMixerOutputStrip::OpensInspectorPicker(CNWControl* control) const {
    for (const Column& c : m_columns)
        if (control && control == c.name) return TRUE;
    return CMixerBaseStrip::OpensInspectorPicker(control);
}

// Returns the main buses in the topology's order, without the surround bus. With ids 4, 5 and 6
// and surround 5 the result is 4, 6. A failed query gives an empty list, and so a strip without
// columns.
std::vector<LONG> CMixerOutputStrip::ListMains(CTopologyManager* topology) {
    std::vector<LONG> mains;
    LONG count = 0;
    if (!topology || FAILED(topology->GetBusCount(&count, kMainKind)) || count <= 0) return mains;
    std::vector<LONG> ids;
    if (FAILED(topology->GetBusIdList(kMainKind, &ids, count))) return mains;
    IAudioBus* surround = nullptr;
    // Stays -1 when there is no surround bus, so the filter below then drops no bus with an
    // ordinary id.
    LONG surroundId = -1;
    if (SUCCEEDED(topology->GetSurroundBus(&surround)) && surround) surroundId = topology->GetNodeIdOfProcessor(surround);
    for (LONG id : ids)
        if (id != surroundId) mains.push_back(id);
    return mains;
}

// The result can index the three-entry width tables directly: a failed query gives 1, and values
// outside 0 to 2 are clamped.
int CMixerOutputStrip::WidthMode() const {
    int mode = 1;
    if (CMixerManager* m = GetManager(); !m || FAILED(m->GetStripWidthMode(m_nId, &mode))) mode = 1;
    return std::clamp(mode, 0, 2);
}

// Knob and segmented meter skins depend on the width only in the inspector. They are swapped
// before the base class runs, so its work already meets the new control sizes.
void CMixerOutputStrip::OnStylesChanged() {
    if (IsInInspector()) {
        const BOOL narrow = WidthMode() == 0;
        for (Column& c : m_columns) {
            for (CNWBitmapKnob* f : c.faders)
                if (f) f->SetBitmap(narrow ? kInspectorKnobNarrow : kInspectorKnob, kKnobFrames, 1);
            if (c.segmented) {
                if (narrow) c.segmented->SetBitmap(kInspectorSegmentedNarrow, kInspectorSegmentedLeft, kInspectorSegmentedRight);
                else c.segmented->SetBitmap(kSegmentedBitmap, kSegmentedLeft, kSegmentedRight);
            }
        }
    }
    CMixerBaseStrip::OnStylesChanged();
}

void CMixerOutputStrip::ApplyStyles() {
    int mode = 1;
    // When the width mode cannot be read nothing is styled, and the base class is not called
    // either.
    if (!QueryWidthMode(&mode)) return;
    for (Column& c : m_columns) {
        for (int side = 0; side < 2; ++side) {
            // The gang mark: a box 8 wide and 6 high at the fader's foot.
            if (c.faders[side]) c.faders[side]->SetIndicatorSize(8, -6);
            ApplySharedStyle(c.faders[side], 3);
            ApplySharedStyle(c.displays[side], 10);
            ApplySharedStyle(c.switches[side], 2);
        }
        ApplySharedStyle(c.readout, 10);
        ApplySharedStyle(c.link, 2);
        ApplyMeterStyle(c.segmented, c.meter);
    }
    // The mains' names (the inspector's picker among them): a disabled name in colour 232.
    CNWControlColors name = NameStyle(mode, 9, 13);
    name.disabledText = MixerScreenColor(232);
    name.mask |= 0x20;
    for (Column& c : m_columns)
        if (c.name) c.name->SetColors(&name);
    CMixerBaseStrip::ApplyStyles();
}

// The console width grows with the columns, two faders each, and an empty strip counts as one
// column. With two mains, mode 0 gives 4 * 37 + 18 = 166 pixels and mode 1 gives 4 * 56 = 224. The
// mode 0 term leaves out the 6 pixel gap after the last fader. The inspector width ignores the
// number of columns.
int CMixerOutputStrip::GetStripWidth(int widthMode) {
    const int mode = std::clamp(widthMode, 0, 2);
    if (IsInInspector()) return kInspectorWidths[mode] + GetExtraWidth();
    const int faders = int(std::max<size_t>(m_columns.size(), 1)) * 2;
    return faders * kFaderWidths[mode] + (mode == 0 ? 6 * faders - 6 : 0);
}

// Gangs must exist before the columns, since each column takes its gang while it is built. The
// base class creates its controls last.
void CMixerOutputStrip::CreateControls() {
    CTopologyManager* t = GetTopology();
    // The output gangs link each main's two levels, one gang per column in column order.
    std::vector<GUID> gangs;
    if (m_pDoc && t) {
        LONG mains = 0;
        IUnknown* automation = AutomationDocument();
        // The count covers all buses of the main kind, before ListMains removes the surround bus,
        // so it can exceed the number of columns.
        if (automation && SUCCEEDED(t->GetBusCount(&mains, kMainKind)))
            m_pDoc->MakeOutputGangs(automation, mains);
        if (automation) automation->Release();
        gangs = m_pDoc->GetOutputGangList();
    }
    size_t nextGang = 0;
    for (LONG main : ListMains(t)) {
        Column c;
        c.key = main;
        IAudioBus* bus = nullptr;
        LONG stream = 0, peer = -1, peerStream = -1;
        // A main whose output or connection cannot be found ends the loop, so the mains after it
        // get no column either.
        if (FAILED(t->GetBus(main, &bus)) || !bus || FAILED(bus->GetOutputStreamId(0, &stream)) ||
            FAILED(t->GetConnection(main, stream, &peer, &peerStream)))
            break;
        // The input stream at the far end of the main's connection becomes the index of all this
        // column's bindings. It selects which output's level and mute parameters the controls
        // drive.
        c.route = peerStream;
        m_columns.push_back(c);
        // The reference is good until the next push_back may move the vector's storage. The
        // controls are held as pointers, so moving a column does not disturb them.
        Column& col = m_columns.back();
        CString mainName;
        t->GetBusName(main, &mainName);
        const GUID levels[2] = {kOutputLeftLevel, kOutputRightLevel}, mutes[2] = {kOutputLeftMute, kOutputRightMute};
        HRESULT hr = S_OK;
        for (int side = 0; side < 2 && SUCCEEDED(hr); ++side) {
            col.faders[side] = new CNWBitmapKnob(this, kKnobBitmap, kKnobFrames, 1, -1, -1, kKeepKnobSkin);
            // For a main called Master the knobs are named Left (Master) and Right (Master), which
            // tells apart knobs of different columns.
            col.faders[side]->SetName(CString(side ? u"Right (" : u"Left (") + mainName + u")");
            AddControl(col.faders[side], TRUE, FALSE);
            hr = BindStripControl(col.faders[side], levels[side], kUnity, TRUE, FALSE, DWORD(c.route));
        }
        for (int side = 0; side < 2 && SUCCEEDED(hr); ++side) {
            col.displays[side] = new CNWBitmapEditControl(this, kFieldBitmap, 7);
            col.displays[side]->SetStyleField(NWS_VALUETEXT, 1);
            AddControl(col.displays[side], TRUE, FALSE);
            // The read-out is bound to the same level parameter as the knob above it, not to the
            // knob, so each follows the parameter by itself.
            hr = BindStripControl(col.displays[side], levels[side], kUnity, TRUE, FALSE, DWORD(c.route));
        }
        for (int side = 0; side < 2 && SUCCEEDED(hr); ++side) {
            col.switches[side] = new CNWBitmapButton(this, kMuteUp, kMuteDown, 0, TRUE, 0, FALSE);
            col.switches[side]->SetName(u"Mute");
            AddControl(col.switches[side], TRUE, FALSE);
            hr = BindStripControl(col.switches[side], mutes[side], 0.0, TRUE, TRUE, DWORD(c.route));
        }
        // A failed binding stops the building here. The column stays in m_columns, with its
        // meters, link and name null, and that is why the other methods test each control before
        // using it.
        if (FAILED(hr)) break;
        col.segmented = new CNWVertBitmapVUMeter(this, kSegmentedBitmap, kSegmentedLeft, kSegmentedRight,
                                                 kSegmentedStart, kSegmentedEnd, kSegmentedStep);
        col.segmented->SetName(u"Meter");
        col.meter = new CNWVertBarVUMeter(this);
        col.meter->SetName(u"Meter");
        AddControl(col.segmented, TRUE, FALSE);
        AddControl(col.meter, TRUE, FALSE);
        // The peak read-out is given both meters, so it works with whichever one the option feeds.
        col.readout = MakePeakReadout(kFieldBitmap, {col.meter, col.segmented});
        col.link = new CNWBitmapButton(this, kLinkUp, kLinkDown, 0, FALSE, 0, FALSE);
        col.link->SetName(u"Link");
        AddControl(col.link, TRUE, FALSE);
        // Gangs are dealt out by position, the first to the first column. A column beyond the end
        // of the list keeps hasGang FALSE and its link starts off.
        if (nextGang < gangs.size()) {
            col.hasGang = TRUE;
            col.gang = gangs[nextGang++];
            // The gang and the link pointer must be stored before this call: IsOutputLinked finds
            // the column by its link and compares against its gang. The button thus starts from
            // the project's real state.
            col.link->SetValue(IsOutputLinked(col.link) ? 1.0 : 0.0, FALSE);
        }
        if (IsInInspector()) {
            auto* drop = new CNWBitmapDropDownCtrl(this, kNameBitmap, 0, 0, 6);
            drop->SetTextInsets(0, 2, 0, 0);
            col.name = drop;
        } else {
            auto* field = new CNWBitmapEditControl(this, kNameBitmap, 6);
            field->SetStyleField(NWS_VALUETEXT, 1);
            col.name = field;
        }
        col.name->SetName(mainName);
        SetNameText(col.name, mainName);
        AddControl(col.name, FALSE, FALSE);
    }
    CMixerBaseStrip::CreateControls();
    SetWindowText(u"outputstrip");
}

void CMixerOutputStrip::OnRecalcLayout() {
    CMixerManager* m = GetManager();
    // Until the controls, the manager and the window exist, or while layout is suspended,
    // positions are left untouched.
    if (!m_bControlsCreated || !m || m->IsLayoutSuspended() || !GetSafeHwnd()) return;
    int mode = 1;
    if (FAILED(m->GetStripWidthMode(m_nId, &mode))) mode = 1;
    // The distance from one fader to the next: 43 pixels in mode 0, 56 otherwise. In mode 1 the
    // left knob of the second column stands at 2 * 56 + 2 = 114.
    const int fw = kFaderWidths[std::clamp(mode, 0, 2)] + (mode == 0 ? 6 : 0);
    RECT client{};
    GetClientRect(&client);
    // The option changed since the clients were handed out: the other meter takes them.
    const BOOL segmented = OutputStripSegmentedOption();
    // Reconnecting is limited to strips that are connected, so a layout pass cannot switch on
    // meters that were off.
    if (m_connected && segmented != m_segmented) OnEngineFlag(TRUE);
    for (size_t column = 0; column < m_columns.size(); ++column) {
        Column& c = m_columns[column];
        if (!IsColumnShown(column)) {
            HideColumn(c);
            continue;
        }
        if (IsInInspector()) {
            LayoutInspectorColumn(c, segmented);
            continue;
        }
        const size_t i = column;
        for (int side = 0; side < 2; ++side) {
            const int x = int(2 * i + side) * fw + 2;
            if (CNWBitmapKnob* f = c.faders[side]) {
                SIZE s{};
                f->GetSize(&s);
                f->MoveTo(POINT{x, RowTop(1) + 2}, FALSE);
                f->Show(IsRowShown(1));
                if (CNWBitmapEditControl* d = c.displays[side]) {
                    SIZE ds{};
                    d->GetSize(&ds);
                    d->SetSize(SIZE{fw - 4, ds.cy}, FALSE);
                    // The read-out starts at the knob's lower edge, so the knob's current bitmap
                    // height decides its place.
                    d->MoveTo(POINT{x, RowTop(1) + 2 + s.cy}, FALSE);
                    d->Show(IsRowShown(1));
                }
            }
            if (CNWBitmapButton* b = c.switches[side]) {
                SIZE bs{};
                b->GetSize(&bs);
                b->MoveTo(POINT{x, RowTop(3) + RowHeight(3) - bs.cy - 2}, FALSE);
                b->Show(IsRowShown(3));
            }
        }
        // The column's meter between its two knobs, under their read-outs, and its peak below it.
        if (c.meter && c.readout) {
            MixerMeterRecord record;
            m->GetStripMeterRecord(m_nId, &record);
            const BOOL shown = IsRowShown(1) && record.enabled;
            SIZE ks{}, ds{}, rs{};
            if (c.faders[0]) c.faders[0]->GetSize(&ks);
            if (c.displays[0]) c.displays[0]->GetSize(&ds);
            c.readout->GetSize(&rs);
            const int ch = std::max(4, CNWControl::CharsToPixels(1));
            // The line between the column's two faders. For the first column at 56 pixels a fader
            // this is 58, which is also the left edge of the second knob.
            const int centre = int(2 * i + 1) * fw + 2;
            const int top = RowTop(1) + 2 + ks.cy + ds.cy + 4;
            const int bottom = RowTop(1) + RowHeight(1) - rs.cy - 4;
            const int barWidth = 2 * ch + 1;
            // The height never falls below 8 pixels, even when the row is too short and bottom
            // lies above top.
            c.meter->SetSize(SIZE{barWidth, std::max(8, bottom - top)}, FALSE);
            c.meter->MoveTo(POINT{centre - barWidth / 2, top}, FALSE);
            // The bar gives way only if the column really has a segmented meter, so a column
            // without one keeps a visible meter.
            c.meter->Show(shown && !(segmented && c.segmented));
            if (c.segmented) {
                // Its own width, wider by two characters in the wider strips.
                const int segWidth = c.segmented->GetRowsExtent() + (mode != 0 ? 2 * ch : 0);
                c.segmented->SetSize(SIZE{segWidth, std::max(8, bottom - top)}, FALSE);
                c.segmented->MoveTo(POINT{centre - segWidth / 2, top}, FALSE);
                c.segmented->OnLayout();
                c.segmented->Show(shown && segmented);
            }
            const int rw = std::max(4 * ch, 2 * fw - 8);
            c.readout->SetSize(SIZE{rw, rs.cy}, FALSE);
            // Uses the meter's real lower edge, including its minimum height. With top 100 and
            // bottom 95 the meter ends at 108 and the read-out goes to 110, so they do not
            // overlap.
            c.readout->MoveTo(POINT{centre - rw / 2, std::max(top + 8, bottom) + 2}, FALSE);
            c.readout->Show(shown);
        }
        if (c.link) {
            SIZE ls{};
            c.link->GetSize(&ls);
            // Centred on the border between the two faders: at 56 pixels a fader, a button 20 wide
            // in the first column starts at 46.
            c.link->MoveTo(POINT{int(2 * i) * fw + fw - ls.cx / 2, RowTop(3) + 2}, FALSE);
            c.link->Show(IsRowShown(3));
        }
        if (c.name) {
            SIZE ns{};
            c.name->GetSize(&ns);
            c.name->SetSize(SIZE{2 * fw - 4, ns.cy}, FALSE);
            c.name->MoveTo(POINT{int(2 * i) * fw + 2, m->GetStripAreaBottom() + 2}, FALSE);
            c.name->Show(TRUE);
        }
    }
    // The pictures: over each name, centred in row 9; none while the row is hidden.
    auto* project = dynamic_cast<CFenwirthMFCDoc*>(m_pDoc);
    CIconManager* library = project ? project->GetIconManager() : nullptr;
    const SIZE icon = library && IsRowShown(9) ? library->GetIconSize(PictureKind()) : SIZE{0, 0};
    // A second pass, because the pictures are centred on the names' rectangles and these are final
    // only after the loop above, in the console and the inspector alike.
    for (size_t column = 0; column < m_columns.size(); ++column) {
        Column& c = m_columns[column];
        // Cleared first, so a hidden column or row leaves an empty rectangle. Drawing and hit
        // testing both take an empty rectangle as no picture.
        c.iconRect = RECT{0, 0, 0, 0};
        if (!IsRowShown(9) || !c.name || !IsColumnShown(column)) continue;
        const RECT n = c.name->GetRect();
        // With a name from 2 to 110 and a picture 32 wide, x is 2 + (110 - 32 - 2) / 2 = 40, so
        // the picture covers 40 to 72.
        const int x = n.left + (n.right - icon.cx - n.left) / 2;
        const int y = RowTop(9) + (RowHeight(9) - icon.cy) / 2;
        c.iconRect = RECT{x, y, x + icon.cx, y + icon.cy};
    }
    CMixerBaseStrip::OnRecalcLayout();
}

// Sets one column from left to right as knob, meter, knob, with the levels under the knobs, then
// the name and the link below it. The order matters towards the end, where the link is placed from
// the rectangles of the read-outs and the name.
void CMixerOutputStrip::LayoutInspectorColumn(Column& c, BOOL segmented) {
    CMixerManager* m = GetManager();
    MixerMeterRecord record;
    if (m) m->GetStripMeterRecord(m_nId, &record);
    const BOOL faders = IsRowShown(1), meters = faders && record.enabled;
    SIZE fs{};
    if (c.faders[0]) c.faders[0]->GetSize(&fs);
    const int ch = std::max(4, CNWControl::CharsToPixels(1));
    // Three characters is the least a level text gets, even under the narrow knob.
    const int dw = std::max<int>(fs.cx, 3 * ch);
    const int top = RowTop(1) + 2;
    const BOOL useSegmented = segmented && c.segmented;
    // The width of the meter in use decides where the second knob goes. With 24 pixel knobs and a
    // 13 pixel bar the knobs stand at 2 and 39.
    const int mw = useSegmented ? c.segmented->GetRowsExtent() : 2 * ch + 1;
    // The first knob at the left, the meter against its right edge, the second knob after it.
    const int xs[2] = {2, 2 + int(fs.cx) + mw};
    for (int side = 0; side < 2; ++side) {
        if (CNWBitmapKnob* f = c.faders[side]) {
            f->MoveTo(POINT{xs[side], top}, FALSE);
            f->Show(faders);
        }
        if (CNWBitmapEditControl* d = c.displays[side]) {
            SIZE ds{};
            d->GetSize(&ds);
            d->SetSize(SIZE{dw, ds.cy}, FALSE);
            d->MoveTo(POINT{xs[side], top + int(fs.cy)}, FALSE);
            d->Show(faders);
        }
        if (CNWBitmapButton* b = c.switches[side]) {
            SIZE bs{};
            b->GetSize(&bs);
            b->MoveTo(POINT{xs[side], RowTop(3) + RowHeight(3) - int(bs.cy)}, FALSE);
            b->Show(IsRowShown(3));
        }
    }
    // Both meters get the same rectangle, as high as the knob, and only one of them is shown.
    for (CNWMeterCtrl* meter : {static_cast<CNWMeterCtrl*>(c.meter), static_cast<CNWMeterCtrl*>(c.segmented)})
        if (meter) {
            meter->SetSize(SIZE{mw, std::max<int>(8, fs.cy)}, FALSE);
            meter->MoveTo(POINT{2 + int(fs.cx), top}, FALSE);
        }
    if (c.meter) c.meter->Show(meters && !useSegmented);
    if (c.segmented) {
        c.segmented->OnLayout();
        c.segmented->Show(meters && useSegmented);
    }
    // The inspector has no peak read-out; the level read-outs stay visible.
    if (c.readout) c.readout->Show(FALSE);
    RECT name{0, 0, 0, 0};
    if (c.name) {
        SIZE ns{};
        c.name->GetSize(&ns);
        // The name runs from 2 to the right edge of the second knob: with knobs 24 wide at 2 and
        // 39 its width is 61 and it ends at 63.
        c.name->SetSize(SIZE{xs[1] + int(fs.cx) - 2, ns.cy}, FALSE);
        c.name->MoveTo(POINT{2, m ? m->GetStripAreaBottom() : 0}, FALSE);
        c.name->Show(TRUE);
        name = c.name->GetRect();
    }
    if (c.link && c.displays[0] && c.displays[1]) {
        SIZE ls{};
        c.link->GetSize(&ls);
        const RECT d0 = c.displays[0]->GetRect(), d1 = c.displays[1]->GetRect();
        // Centres the link on the span of both read-outs. For read-outs 24 wide at 2 and 39 and a
        // link 15 wide, x is 2 + (37 - 15 + 24) / 2 = 25.
        const int x = d0.left + ((d1.left - d0.left) - int(ls.cx) + (d1.right - d1.left)) / 2;
        c.link->MoveTo(POINT{x, name.bottom + 2}, FALSE);
        // The link follows the fader row here, whereas on the console it follows row 3.
        c.link->Show(faders);
    }
}

void CMixerOutputStrip::DrawPictureRow(CDC* dc, const RECT& rect) {
    dc->FillSolidRect(&rect, MixerScreenColor(223));
    CPen edge(PS_SOLID, 1, MixerScreenColor(142));
    CPen* old = dc->SelectObject(&edge);
    dc->MoveTo(rect.right - 1, rect.top);
    dc->LineTo(rect.right - 1, rect.bottom);
    // The old pen goes back before edge is destroyed, since a pen must not be deleted while
    // selected into a device context.
    dc->SelectObject(old);
    auto* project = dynamic_cast<CFenwirthMFCDoc*>(m_pDoc);
    CIconManager* library = project ? project->GetIconManager() : nullptr;
    if (!library) return;
    for (const Column& c : m_columns)
        if (c.iconRect.right > c.iconRect.left && c.iconRect.bottom > c.iconRect.top)
            library->DrawTrackIcon(c.key, dc->GetSafeHdc(), POINT{c.iconRect.left, c.iconRect.top}, PictureKind(),
                                   GetDefaultPictureType());
}

// Right and bottom edges are excluded, so adjoining pictures cannot both match and an empty
// rectangle contains no point, not even 0, 0. The key is the main's bus id, the same one the
// picture is drawn with.
LONG CMixerOutputStrip::PictureKeyAt(POINT client) const {
    for (const Column& c : m_columns)
        if (client.x >= c.iconRect.left && client.x < c.iconRect.right && client.y >= c.iconRect.top &&
            client.y < c.iconRect.bottom)
            return c.key;
    return kNoPicture;
}

void CMixerOutputStrip::OnStripDoubleClick(UINT, POINT client) {
    if (!IsInPictureRow(client)) return;
    if (const LONG key = PictureKeyAt(client); key != kNoPicture) LoadStripPicture(key);
}

// Linked means that both level connections are in this column's own gang. One side ungrouped, a
// side without a connection, or both sides together in some other gang all count as not linked.
BOOL CMixerOutputStrip::IsOutputLinked(CNWControl* link) {
    for (Column& c : m_columns) {
        if (!link || link != c.link) continue;
        if (!c.hasGang) return FALSE;
        CMixerControlBinding* left = FindBinding(c.faders[0]);
        CMixerControlBinding* right = FindBinding(c.faders[1]);
        CWidgetParamConnection* connections[2] = {left ? left->GetConnection() : nullptr,
                                                  right ? right->GetConnection() : nullptr};
        IUnknown* automation = AutomationDocument();
        fwauto::IParamGangs* gangs = OutputStripGangs(automation);
        // The gangs interface holds its own reference, so the document's can be dropped at once,
        // before the early return below.
        if (automation) automation->Release();
        if (!gangs) return FALSE;
        IParamGang* gang = nullptr;
        GUID id = c.gang;
        gangs->Find(&id, &gang);
        gangs->Release();
        BOOL linked = gang != nullptr;
        for (CWidgetParamConnection* connection : connections) {
            IParamGang* in = nullptr;
            // Gangs are compared by pointer, so the gang found by id must be the very object each
            // connection reports. The loop runs on after a mismatch, and each reference obtained
            // is released.
            if (!connection || FAILED(connection->GetGang(&in)) || !in || in != gang) linked = FALSE;
            if (in) in->Release();
        }
        if (gang) gang->Release();
        return linked;
    }
    return FALSE;
}

// Brings the gang membership in line with the link button: both levels leave their gangs first,
// then join the column's gang if the button is on. Running it twice in a row ends in the same
// membership.
void CMixerOutputStrip::ApplyLink(Column& c) {
    CWidgetParamConnection* connections[2] = {};
    for (int side = 0; side < 2; ++side)
        if (CMixerControlBinding* b = FindBinding(c.faders[side])) connections[side] = b->GetConnection();
    // Out of whatever gang they were in, even one another control put them in.
    for (CWidgetParamConnection* connection : connections)
        if (connection && connection->IsGanged() == S_OK) connection->LeaveGang();
    // This test comes after the leaving step, so switching the link off needs no more than what
    // was done above.
    if (!c.link || c.link->GetValue() < 0.5 || !c.hasGang) return;
    IUnknown* automation = AutomationDocument();
    fwauto::IParamGangs* gangs = OutputStripGangs(automation);
    if (automation) automation->Release();
    if (!gangs) return;
    for (CWidgetParamConnection* connection : connections) {
        GUID id = c.gang;
        if (connection) connection->JoinGangById(gangs, &id);
    }
    gangs->Release();
}

// Covers changes of the link's value that arrive without a command, so the gangs follow the button
// either way.
void CMixerOutputStrip::OnControlValueChanged(CNWControl* control) {
    for (Column& c : m_columns)
        if (control && control == c.link) ApplyLink(c);
    CMixerBaseStrip::OnControlValueChanged(control);
}

// Reads the name anew from the topology by bus id, so a renamed main shows its current name. Other
// controls are left alone.
void CMixerOutputStrip::OnControlRefresh(CNWControl* control) {
    CTopologyManager* t = GetTopology();
    for (Column& c : m_columns)
        if (control == c.name && t) {
            CString name;
            t->GetBusName(c.key, &name);
            SetNameText(c.name, name);
        }
}

void CMixerOutputStrip::OnConsoleHint(int hint) {
    // These two hints refresh every control's name text and repaint the strip. The base class
    // still gets each hint afterwards.
    if (hint == 5 || hint == 9) {
        for (CNWControl* c : GetControls()) OnControlRefresh(c);
        Invalidate();
    }
    CMixerBaseStrip::OnConsoleHint(hint);
}

// Clears the held peaks of both meter types in every column. Unlike a double click on a column, it
// does not reset the peak read-outs directly.
int CMixerOutputStrip::OnEngineFlagAll() {
    for (Column& c : m_columns) ResetMeterPeaks({c.meter, c.segmented});
    return 0;
}

void CMixerOutputStrip::OnControlDoubleClick(CNWControl* control) {
    // A column's read-out or either of its meters: the column's peaks start again.
    for (Column& c : m_columns)
        if (control && (control == c.readout || control == c.meter || control == c.segmented)) {
            // Both meters are reset, not just the visible one, so an old peak does not return when
            // the meter option changes.
            ResetMeterPeaks({c.meter, c.segmented});
            if (c.readout) c.readout->Reset();
        }
}

void CMixerOutputStrip::OnControlCommand(CNWControl* control, UINT flags) {
    for (Column& c : m_columns)
        if (control && control == c.link) {
            // The link puts both levels in the column's output gang while it is on. A key that
            // flips itself has done so already.
            if (!c.link->IsSelfUpdating()) c.link->SetValue(c.link->GetValue() >= 0.5 ? 0.0 : 1.0, FALSE);
            ApplyLink(c);
            return;
        }
    CMixerBaseStrip::OnControlCommand(control, flags);
}
