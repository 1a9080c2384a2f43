/*
 * Shows the one strip that the target key names, be it a track, a bus or a column of the mains,
 * and keeps it in step with the project. New targets come from project hints, the picker menu or a
 * loaded block, and BuildStrips turns the target into a strip registered with the console manager.
 * The lock makes SetTarget do nothing, so code that must change the target regardless clears it or
 * writes the target directly. While the frame is hidden no strip is built; a newly current strip
 * is noted as pending and Reappear takes it up. Saving and loading go through MixerInspectorState.
 */
#include "app/views/console/MixerInspectorView.h"

#include <algorithm>

#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/console/MixerAudioTrackStrip.h"
#include "app/views/console/MixerBusStrip.h"
#include "app/views/console/MixerInspectorFrame.h"
#include "app/views/console/MixerMidiTrackStrip.h"
#include "app/views/console/MixerOutputStrip.h"
#include "app/views/console/MixerPanes.h"
#include "app/views/console/MixerSurroundBusStrip.h"
#include "app/views/console/MixerTrackStrip.h"
#include "app/views/console/MixerViewFrame.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"

namespace {
constexpr int kHintTrackRows = 20, kHintBuses = 21, kHintCurrentTrack = 23, kHintShowStrip = 39;
// Indexed by width mode, 0 to 2.
constexpr int kWidths[3] = {55, 76, 92};

// The id is handed out by Windows at run time and kept after the first call. It is no compile-time
// constant, so WindowProc tests it with an if and not a case label.
UINT PickerMessage() {
    static const UINT id = ::RegisterWindowMessageW(u"insp_picker");
    return id;
}
UINT MeterMenuMessage() {
    static const UINT id = ::RegisterWindowMessageW(u"insp_metermenu");
    return id;
}
// The fallback also covers a string resource that loads but is empty.
CString Text(UINT id, const char16_t* fallback) {
    CString t;
    if (!t.LoadString(id) || t.IsEmpty()) t = fallback;
    return t;
}
}  // namespace

IMPLEMENT_DYNCREATE(CMixerInspectorView, CMixerBaseView)

CMixerInspectorView::CMixerInspectorView() {
    // Both of the pane's own records are of the track class, the second with tap 3, matching the
    // first two meters of MixerInspectorState::DefaultDefaults.
    m_meter.stripClass = 1;
    m_secondaryMeter.tap = 3;
    m_secondaryMeter.stripClass = 1;
    m_midiControls = CMixerTrackStrip::DefaultControllerItems();
}

CMixerInspectorView::~CMixerInspectorView() { StopMeterTimer(); }

BOOL CMixerInspectorView::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CMixerBaseView::PreCreateWindow(cs)) return FALSE;
    // Done after the base call, so an edge style set there is taken off too.
    cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
    return TRUE;
}

// Null without a document or without its graph; callers test for that before using it.
CTopologyManager* CMixerInspectorView::Topology() const {
    CFenwirthDoc* doc = GetProjectDocument();
    CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
    return graph ? &graph->Manager() : nullptr;
}

BOOL CMixerInspectorView::IsOutput(LONG key) const { return CMixerMainsView::IsOutputKey(Topology(), key); }

// A key can outlive its track or bus, so it is looked up afresh in the project on each call.
// Negative keys name nothing.
BOOL CMixerInspectorView::NamesNode(LONG key) const {
    CFenwirthDoc* doc = GetProjectDocument();
    return key >= 0 && ((doc && doc->HasTrack(key)) || IsBus(key) || IsOutput(key));
}

// Finding the bus is not enough: it must also have an index among the plain buses, which keeps out
// a bus of another kind.
BOOL CMixerInspectorView::IsBus(LONG key) const {
    CTopologyManager* t = Topology();
    IAudioBus* bus = nullptr;
    LONG index = -1;
    return t && SUCCEEDED(t->GetBus(key, &bus)) && bus && SUCCEEDED(t->GetBusIndex(kPlainBusKind, key, &index)) &&
           index >= 0;
}

int CMixerInspectorView::GetPaneWidth() const {
    // Mode 1 gives 76 plus the strips' extra width; the clamp keeps a stray mode from reading past
    // the table.
    return kWidths[std::clamp(m_nWidthMode, 0, 2)] + CMixerBaseStrip::GetExtraWidth();
}

HRESULT CMixerInspectorView::SetMeterRecord(const MixerMeterRecord& record) {
    // The class in the record picks where it goes: track records to the base pane, bus and mains
    // records to this view. Another class is ignored and still returns S_OK.
    switch (record.stripClass) {
    case 1: return CMixerBaseView::SetMeterRecord(record);
    case 2: m_busMeterRecord = record; break;
    case 3: m_outMeterRecord = record; break;
    default: break;
    }
    return S_OK;
}

HRESULT CMixerInspectorView::GetMeterRecord(MixerMeterRecord* record) const {
    if (!record) return E_POINTER;
    // The caller sets stripClass before the call to say which record it wants; with another class
    // the record comes back unchanged.
    switch (record->stripClass) {
    case 1: return CMixerBaseView::GetMeterRecord(record);
    case 2: *record = m_busMeterRecord; break;
    case 3: *record = m_outMeterRecord; break;
    default: break;
    }
    return S_OK;
}

// ---- The one strip ----

CMixerBaseStrip* CMixerInspectorView::CreateTrackStrip(LONG key) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrack* track = doc ? doc->GetTrack(key) : nullptr;
    CMixerManager* m = GetManager();
    if (!track || !m) return nullptr;
    // Registered before the strip object exists, with the inspector's current width and meter
    // records. Settings must therefore be in place before a strip is built, which is why
    // ApplyState builds last.
    if (FAILED(m->RegisterStrip(int(key), MixerStripEntry{m_nWidthMode, 1, 1, 0}, m_meter, &m_secondaryMeter, &m_midiControls)))
        return nullptr;
    CMixerTrackStrip* strip = track->IsAudioTrack() ? static_cast<CMixerTrackStrip*>(new CMixerAudioTrackStrip(this, doc, int(key)))
                                                    : new CMixerMidiTrackStrip(this, doc, int(key));
    strip->SetInInspector(TRUE);
    if (!CreateStripWindow(strip, track->IsAudioTrack() ? u"audiotrackstrip" : u"miditrackstrip")) {
        // Until ReplaceStrips takes the strip over in BuildStrips it belongs to this function, so
        // a failed window means deleting it here.
        delete strip;
        return nullptr;
    }
    strip->OnPaneRefresh();
    return strip;
}

CMixerBaseStrip* CMixerInspectorView::CreateBusStrip(LONG key) {
    CTopologyManager* t = Topology();
    CMixerManager* m = GetManager();
    IAudioBus* bus = nullptr;
    if (!t || !m || FAILED(t->GetBus(key, &bus)) || !bus) return nullptr;
    if (FAILED(m->RegisterStrip(int(key), MixerStripEntry{m_nWidthMode, 1, 2, 0}, m_busMeterRecord, nullptr, nullptr)))
        return nullptr;
    // Compared with S_OK itself, since S_FALSE would pass a SUCCEEDED test as well.
    CMixerBusStrip* strip = bus->IsSurround() == S_OK ? new CMixerSurroundBusStrip(this, GetProjectDocument(), int(key))
                                                      : new CMixerBusStrip(this, GetProjectDocument(), int(key));
    strip->SetInInspector(TRUE);
    if (!CreateStripWindow(strip, u"busstrip")) {
        delete strip;
        return nullptr;
    }
    return strip;
}

CMixerBaseStrip* CMixerInspectorView::CreateOutputStrip(LONG key) {
    CMixerManager* m = GetManager();
    if (!m || FAILED(m->RegisterStrip(int(key), MixerStripEntry{m_nWidthMode, 1, 3, 0}, m_outMeterRecord, nullptr, nullptr)))
        return nullptr;
    auto* strip = new CMixerOutputStrip(this, GetProjectDocument(), int(key), m_nOutputIndex);
    strip->SetInInspector(TRUE);
    if (!CreateStripWindow(strip, u"outputstrip")) {
        delete strip;
        return nullptr;
    }
    // Noted once the strip stands. The mains' key is the same for whichever column is shown, so
    // this is how BuildStrips can tell that the column changed.
    m_nBuiltOutputIndex = m_nOutputIndex;
    return strip;
}

// S_OK means a new strip is in place, S_FALSE that there was nothing to build, and E_FAIL that
// making it failed. It does not look at the lock; callers settle that first.
HRESULT CMixerInspectorView::BuildStrips() {
    CMixerViewFrame* frame = GetFrame();
    if (!GetSafeHwnd() || (frame && !frame->AreStripsLive())) return S_FALSE;
    if (m_nTarget < 0) return S_FALSE;
    // The strip already shown is kept if its key matches and, for the mains, its column too. Going
    // from column 0 to column 1 keeps the key but still rebuilds. A caller that wants the same
    // strip made anew must destroy it first, as Reappear and ApplyState do.
    if (m_strips.size() == 1 && m_strips.front()->GetId() == int(m_nTarget) &&
        (!IsOutput(m_nTarget) || m_nBuiltOutputIndex == m_nOutputIndex))
        return S_FALSE;
    CFenwirthDoc* doc = GetProjectDocument();
    CMixerBaseStrip* made = nullptr;
    int stripClass = 0;
    if (doc && doc->HasTrack(m_nTarget)) {
        made = CreateTrackStrip(m_nTarget);
        stripClass = 1;
    } else if (IsBus(m_nTarget)) {
        made = CreateBusStrip(m_nTarget);
        stripClass = 2;
    } else if (IsOutput(m_nTarget)) {
        made = CreateOutputStrip(m_nTarget);
        stripClass = 3;
    } else {
        return S_FALSE;
    }
    // The new strip first, then the old one goes: a strip that cannot be made leaves the old.
    if (!made) return E_FAIL;
    ReplaceStrips({made});
    SetFocusStrip(made, FALSE);
    // The strip was registered at the inspector's width: telling the manager again would lay the
    // track window out once more for nothing.
    int registered = -1;
    if (CMixerManager* m = GetManager(); m && (FAILED(m->GetStripWidthMode(int(m_nTarget), &registered)) || registered != m_nWidthMode)) {
        m->SetStripWidthMode(int(m_nTarget), m_nWidthMode);
        (void)stripClass;
    }
    UpdateScrollSizes();
    LayoutStrips(FALSE);
    SetStripsActive(TRUE);
    made->OnStylesChanged();
    RebuildLayout();
    Invalidate(FALSE);
    return S_OK;
}

// Takes the width mode back from the manager, so a width changed there for the shown strip becomes
// the inspector's own, and then has the track window make room for it.
void CMixerInspectorView::RebuildLayout() {
    CMixerBaseView::RebuildLayout();
    int mode = m_nWidthMode;
    if (CMixerManager* m = GetManager(); m && m_nTarget >= 0 && SUCCEEDED(m->GetStripWidthMode(int(m_nTarget), &mode)))
        m_nWidthMode = std::clamp(mode, 0, 2);
    // The track window gives the inspector its new width; at the width and skin set it has, its
    // layout would come out the same.
    CWnd* frame = GetParentFrame();
    auto* inspector = dynamic_cast<CMixerViewInspectorFrame*>(frame);
    if (inspector && inspector->GetSafeHwnd()) {
        RECT now{};
        inspector->GetWindowRect(&now);
        const int width = inspector->GetLayoutWidth(), wide = m_nWidthMode != 0 ? 1 : 0;
        // The layout is skipped only if the window is visible, already has this width, and was
        // last laid out for this width and the same wide flag. Going from mode 1 to mode 2 changes
        // the strip's width from 76 to 92 before extras; going from 0 to 1 changes the flag as
        // well.
        if (width > 0 && inspector->IsWindowVisible() && now.right - now.left == width && m_hostLaidWidth == width &&
            m_hostLaidWide == wide)
            return;
        // Stored before the host lays out, so a call that comes back here during that layout
        // compares with the new values.
        m_hostLaidWidth = width;
        m_hostLaidWide = wide;
    }
    if (frame)
        if (auto* host = dynamic_cast<CFrameWnd*>(frame->GetParentFrame())) host->RecalcLayout(TRUE);
}

void CMixerInspectorView::UpdateScrollSizes() {
    // One strip: nothing to scroll.
    SetScrollX(0);
}

HRESULT CMixerInspectorView::SetTarget(LONG key) {
    // A locked inspector reports success and stays as it is. OnPickerKey therefore clears the lock
    // before calling.
    if (m_bLocked) return S_OK;
    m_nTarget = key;
    // While hidden this builds nothing; the target is kept and its strip is made when the
    // inspector reappears.
    BuildStrips();
    return S_OK;
}

// Tries the current track, then the first track, then the first plain bus and last the first
// column of the mains. It writes the target without regard to the lock and builds nothing, so the
// caller follows it with BuildStrips. Without a topology it fails before looking at tracks.
HRESULT CMixerInspectorView::PickDefaultTarget() {
    CFenwirthDoc* doc = GetProjectDocument();
    CTopologyManager* t = Topology();
    if (!t) return E_FAIL;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (seq && seq->GetTrackCount(FALSE) > 0) {
        const LONG current = doc->GetCurrentTrack();
        if (doc->HasTrack(current)) {
            m_nTarget = current;
            return S_OK;
        }
        if (CTrack* first = doc->GetTrackAt(0)) {
            m_nTarget = first->GetId();
            return S_OK;
        }
    }
    LONG count = 0;
    HRESULT hr = t->GetBusCount(&count, kPlainBusKind);
    if (FAILED(hr)) return hr;
    if (count > 0) {
        std::vector<LONG> ids;
        hr = t->GetBusIdList(kPlainBusKind, &ids, count);
        if (FAILED(hr)) return hr;
        // A count without ids leaves the target as it was and still succeeds.
        if (ids.empty()) return S_OK;
        m_nTarget = ids.front();
        return S_OK;
    }
    LONG output = kNoTarget;
    hr = CMixerMainsView::GetOutputKey(t, &output);
    if (FAILED(hr)) return hr;
    m_nTarget = output;
    m_nOutputIndex = 0;
    return S_OK;
}

// ---- Following the project ----

void CMixerInspectorView::OnInitialUpdate() {
    CMixerBaseView::OnInitialUpdate();
    // A target loaded before the first update, or a strip already made, is left alone.
    if (m_nTarget == kNoTarget && m_strips.empty()) {
        PickDefaultTarget();
        BuildStrips();
    }
}

// Brings the view up to date when it is shown again: the pending target first, then a default if
// the target is gone from the project, then a fresh strip.
void CMixerInspectorView::Reappear() {
    // What it would have followed while hidden; a target loaded or picked since stands.
    const LONG pending = m_nPendingTarget;
    m_nPendingTarget = kNoTarget;
    if (!m_bLocked && pending != kNoTarget && NamesNode(pending)) {
        // Coming to the mains from another strip starts at their first column; if the mains were
        // the target already, the column stays.
        if (pending != m_nTarget && IsOutput(pending)) m_nOutputIndex = 0;
        m_nTarget = pending;
    }
    if (!NamesNode(m_nTarget)) {
        const LONG target = m_nTarget;
        if (FAILED(PickDefaultTarget())) m_nTarget = target;
    }
    // Without this BuildStrips could find a strip with the same key and keep it.
    DestroyAllStrips();
    BuildStrips();
}

// For the hints handled here, extra is not an object but a strip key cast to a pointer. It must
// not be dereferenced.
void CMixerInspectorView::OnUpdate(CView* sender, LPARAM hint, CObject* extra) {
    CMixerBaseView::OnUpdate(sender, hint, extra);
    // Hidden, it follows nothing: what it saves stays as it was, whatever edits and their undoing
    // do meanwhile; it notes the strip made current, to take it when it is shown.
    LONG value = LONG(reinterpret_cast<intptr_t>(extra));
    if (CMixerViewFrame* frame = GetFrame(); frame && !frame->AreStripsLive()) {
        if (hint == kHintCurrentTrack || hint == kHintShowStrip) {
            CFenwirthDoc* doc = GetProjectDocument();
            // For this hint the document is asked for the current track and the value passed along
            // is dropped.
            if (hint == kHintCurrentTrack) value = doc ? doc->GetCurrentTrack() : kNoTarget;
            // A later hint overwrites an earlier one, so the last strip made current while hidden
            // is the one taken.
            if (value >= 0) m_nPendingTarget = value;
        }
        return;
    }
    switch (int(hint)) {
    case kHintTrackRows:
    case kHintBuses: {
        // A shown strip whose track or bus went is replaced, locked or not.
        if (!NamesNode(m_nTarget)) {
            const BOOL locked = m_bLocked;
            // The lock is lifted for the swap and put back afterwards, so a locked inspector then
            // holds the replacement.
            m_bLocked = FALSE;
            if (SUCCEEDED(PickDefaultTarget())) BuildStrips();
            m_bLocked = locked;
            Invalidate(TRUE);
        }
        break;
    }
    case kHintCurrentTrack:
        if (CFenwirthDoc* doc = GetProjectDocument()) value = doc->GetCurrentTrack();
        [[fallthrough]];
    case kHintShowStrip:
        if (!m_bLocked && value >= 0) {
            if (value != m_nTarget && IsOutput(value)) m_nOutputIndex = 0;
            SetTarget(value);
        }
        break;
    default: break;
    }
}

// ---- Picker ----

HRESULT CMixerInspectorView::FillPicker(CMenu* menu) {
    if (!menu) return E_POINTER;
    CFenwirthDoc* doc = GetProjectDocument();
    CTopologyManager* t = Topology();
    if (!doc || !t) return E_FAIL;
    LONG output = kNoTarget;
    const HRESULT hr = CMixerMainsView::GetOutputKey(t, &output);
    if (FAILED(hr)) return hr;
    // Item ids are positions in this list, so it starts afresh for each menu. Two tracks, one bus
    // and one main get the ids 1, 2, 3 and 4, in that order.
    m_pickerKeys.clear();
    CSeq* seq = doc->GetSeq();
    const LONG tracks = seq ? seq->GetTrackCount(FALSE) : 0;
    BOOL anyTrack = FALSE;
    for (LONG i = 0; i < tracks; ++i)
        if (CTrack* track = doc->GetTrackAt(i)) {
            menu->AppendMenu(MF_STRING, PickerItem(track->GetId()), track->GetName());
            anyTrack = TRUE;
        }
    if (!anyTrack) menu->AppendMenu(MF_STRING | MF_GRAYED, 0, Text(kNoTracksText, u"(no tracks)"));
    menu->AppendMenu(MF_SEPARATOR, 0, u"");
    LONG count = 0;
    std::vector<LONG> ids;
    // If either call fails the list can stay empty, and the menu then shows the greyed line for no
    // buses.
    if (SUCCEEDED(t->GetBusCount(&count, kPlainBusKind)) && count > 0) t->GetBusIdList(kPlainBusKind, &ids, count);
    BOOL anyBus = FALSE;
    for (LONG id : ids) {
        CString name;
        if (FAILED(t->GetBusName(id, &name))) continue;
        menu->AppendMenu(MF_STRING, PickerItem(id), name);
        anyBus = TRUE;
    }
    if (!anyBus) menu->AppendMenu(MF_STRING | MF_GRAYED, 0, Text(kNoBusesText, u"(no buses)"));
    menu->AppendMenu(MF_SEPARATOR, 0, u"");
    // One item per column of the mains' strip, each its main's.
    const std::vector<LONG> mains = CMixerOutputStrip::ListMains(t);
    UINT shownMain = 0;
    for (size_t i = 0; i < mains.size(); ++i) {
        CString name;
        if (FAILED(t->GetBusName(mains[i], &name))) name.Empty();
        const UINT item = PickerItem(mains[i]);
        menu->AppendMenu(MF_STRING, item, name);
        // The target is the mains' one key whichever column shows, so the column index decides
        // which item gets this tick.
        if (m_nTarget == output && int(i) == m_nOutputIndex) shownMain = item;
    }
    if (mains.empty()) menu->AppendMenu(MF_STRING | MF_GRAYED, 0, Text(kNoMainsText, u"(no mains)"));
    menu->AppendMenu(MF_SEPARATOR, 0, u"");
    menu->AppendMenu(MF_STRING, kCmdLock, Text(kCmdLock, u"Lock"));
    if (m_bLocked) menu->CheckMenuItem(kCmdLock, MF_BYCOMMAND | MF_CHECKED);
    for (size_t i = 0; i < m_pickerKeys.size(); ++i)
        if (m_pickerKeys[i] == m_nTarget) menu->CheckMenuItem(UINT(i + 1), MF_BYCOMMAND | MF_CHECKED);
    if (shownMain) menu->CheckMenuItem(shownMain, MF_BYCOMMAND | MF_CHECKED);
    return S_OK;
}

void CMixerInspectorView::ShowPicker(POINT at) {
    CMenu menu;
    if (!menu.CreatePopupMenu() || FAILED(FillPicker(&menu))) return;
    // TPM_RETURNCMD hands the choice back directly instead of sending WM_COMMAND. It is 0 when the
    // menu is dismissed, which OnPickerCommand ignores.
    OnPickerCommand(UINT(menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, this)));
}

void CMixerInspectorView::ShowMeterMenu() {
    CMixerViewFrame* frame = GetFrame();
    CMenu holder;
    if (!frame || !holder.LoadMenu(CMixerModuleLabelView::kMeterOptionsMenu)) return;
    CMenu* menu = holder.GetSubMenu(1);
    if (!menu) return;
    // The inspector's four records stand for the groups: its pane's two, its bus and mains records.
    CMixerModuleLabelView::PrepareMeterMenuOf(frame, menu);
    POINT at{};
    ::GetCursorPos(&at);
    const UINT id = UINT(menu->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, this));
    // S_OK alone marks the project as modified; a dismissed menu gives id 0.
    if (CMixerModuleLabelView::ApplyMeterMenuCommand(frame, id) == S_OK)
        if (CFenwirthDoc* doc = GetProjectDocument()) doc->SetModifiedFlag(TRUE);
}

// The id is the key's index plus one, because 0 already stands for a menu closed without a choice.
UINT CMixerInspectorView::PickerItem(LONG key) {
    m_pickerKeys.push_back(key);
    return UINT(m_pickerKeys.size());
}

void CMixerInspectorView::OnPickerCommand(UINT id) {
    if (id == 0) return;
    if (id == kCmdLock) {
        m_bLocked = !m_bLocked;
        return;
    }
    // An id past the list is dropped; id 3 reads the key at index 2.
    if (id > m_pickerKeys.size()) return;
    OnPickerKey(m_pickerKeys[id - 1]);
}

// With mains of keys 7, 9 and 12, picking 9 sets column 1 and makes the mains' own key the target,
// not 9. Tracks and buses become the target under their own key.
void CMixerInspectorView::OnPickerKey(LONG key) {
    // A main is shown as its column of the mains' strip: the column whose main has this key,
    // wherever the surround main stands among them.
    if (CTopologyManager* t = Topology()) {
        const std::vector<LONG> mains = CMixerOutputStrip::ListMains(t);
        const auto found = std::find(mains.begin(), mains.end(), key);
        LONG output = kNoTarget;
        if (found != mains.end() && SUCCEEDED(CMixerMainsView::GetOutputKey(t, &output))) {
            m_nOutputIndex = int(found - mains.begin());
            m_bLocked = FALSE;
            SetTarget(output);
            return;
        }
    }
    if (!NamesNode(key)) return;
    // Cleared after the key is known to name something, so a stale key leaves both lock and strip
    // alone.
    m_bLocked = FALSE;
    SetTarget(key);
}

LRESULT CMixerInspectorView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == PickerMessage()) {
        // The two halves of lParam are signed 16-bit coordinates. Going through short keeps them
        // negative on a screen left of or above the main one: 0xFFF6 becomes -10 and not 65526.
        ShowPicker(POINT{int(short(LOWORD(lParam))), int(short(HIWORD(lParam)))});
        return 0;
    }
    if (message == MeterMenuMessage()) {
        ShowMeterMenu();
        return 0;
    }
    // The arrow keys move between the strip's controls; with no strip in focus they go on to the
    // base class.
    if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN) && m_focus) {
        if (wParam == VK_UP) m_focus->FocusPrevious();
        else m_focus->FocusNext();
        return 0;
    }
    return CMixerBaseView::WindowProc(message, wParam, lParam);
}

// ---- Saved state ----

MixerInspectorState CMixerInspectorView::GetState(BOOL asTemplate) const {
    // A template carries no lock, target or column, since those belong to one project and not to
    // the user's default.
    MixerInspectorState s;
    s.locked = asTemplate ? 0 : (m_bLocked ? 1 : 0);
    s.target = asTemplate ? kNoTarget : m_nTarget;
    s.widthMode = std::clamp(m_nWidthMode, 0, 2);
    // Sanitised and given its class here because ReadInspectorState refuses a whole block over one
    // record that fails this same test.
    s.busMeter = CMixerManager::SanitisedMeterRecord(m_busMeterRecord);
    s.busMeter.stripClass = 2;
    s.outMeter = CMixerManager::SanitisedMeterRecord(m_outMeterRecord);
    s.outMeter.stripClass = 3;
    CMemFile pane;
    // The qualified name calls the base pane's SaveState. The class's own would come back to
    // GetState and never end.
    if (const_cast<CMixerInspectorView*>(this)->CMixerBaseView::SaveState(&pane, asTemplate)) {
        const ULONGLONG n = pane.GetLength();
        s.pane.resize(size_t(n));
        // Writing left the position at the end, so it goes back before the bytes are read out.
        pane.SeekToBegin();
        if (n && pane.Read(s.pane.data(), UINT(n)) != UINT(n)) s.pane.clear();
    }
    if (s.pane.size() != MixerInspectorState::kPaneBytes) s.pane.clear();
    if (const CMixerManager* m = GetManager()) {
        MixerManagerDefaults defaults;
        // If this fails, the state keeps the built-in defaults it was constructed with.
        if (SUCCEEDED(m->SaveDefaults(&defaults))) {
            // Written as the reader takes them, or the whole block would be refused.
            for (MixerMeterRecord& r : defaults.meters) {
                // The class is carried round the sanitiser, as the reader expects the classes 1,
                // 1, 2 and 3 in that order.
                const int32_t stripClass = r.stripClass;
                r = CMixerManager::SanitisedMeterRecord(r);
                r.stripClass = stripClass;
            }
            for (int32_t& w : defaults.widths) w = std::clamp(w, 0, 2);
            s.defaults = std::move(defaults);
        }
        m->SaveState(&s.manager, !asTemplate);
    }
    s.outputIndex = asTemplate ? 0 : std::clamp(m_nOutputIndex, 0, MixerInspectorState::kMaxOutputIndex);
    return s;
}

// The block is put together in memory first, so its length is already right when it goes to the
// file in one write.
BOOL CMixerInspectorView::SaveState(CFile* file, BOOL asTemplate) {
    if (!file) return FALSE;
    std::vector<BYTE> bytes;
    WriteInspectorState(GetState(asTemplate), &bytes);
    return file->Write(bytes.data(), UINT(bytes.size()));
}

HRESULT CMixerInspectorView::ApplyState(const MixerInspectorState& s, int mode) {
    // Mode 0 restores the project's whole state. Mode 2 takes the settings and lock but leaves
    // target and column as they are.
    if (mode != 0 && mode != 2) return S_FALSE;
    CMixerManager* m = GetManager();
    // The block was read whole, the console states' tags among it: from here nothing is refused.
    m_bLocked = s.locked ? TRUE : FALSE;
    if (mode == 0) {
        m_nTarget = s.target;
        m_nOutputIndex = s.outputIndex;
        // Dropped so that a strip noted while hidden does not replace the loaded target at the
        // next Reappear.
        m_nPendingTarget = kNoTarget;
    }
    // An older block leaves the settings it does not carry as they are in the view, instead of
    // resetting them.
    if (s.version >= 2) {
        m_nWidthMode = s.widthMode;
        if (m) m->LoadDefaults(s.defaults);
    }
    if (s.version >= 3) {
        m_busMeterRecord = s.busMeter;
        m_outMeterRecord = s.outMeter;
        // The memory file reads straight from the state's buffer without owning it, so s must
        // outlive it. The cast is there because the constructor takes a non-const pointer.
        CMemFile pane(const_cast<BYTE*>(s.pane.data()), UINT(s.pane.size()));
        CMixerBaseView::LoadState(&pane, nullptr, DWORD(s.pane.size()), mode);
    }
    if (m && !s.manager.empty()) m->LoadState(s.manager.data(), s.manager.size(), mode == 0);
    // A column the graph's mains no longer give is the first one's.
    if (CTopologyManager* t = Topology(); t && size_t(m_nOutputIndex) >= CMixerOutputStrip::ListMains(t).size())
        m_nOutputIndex = 0;
    // A target that names nothing of the project gives way to the default one.
    if (!NamesNode(m_nTarget)) {
        const LONG target = m_nTarget;
        // Works on a locked inspector too, since PickDefaultTarget does not ask about the lock.
        if (FAILED(PickDefaultTarget())) m_nTarget = target;
    }
    // The old strip was registered with the earlier widths and meter records, so it is removed
    // even if its key is the target's.
    DestroyAllStrips();
    BuildStrips();
    return S_OK;
}

// Reads one block at the file's position. The length is taken first to bound the read, then the
// four bytes go back in front of the rest, because ReadInspectorState expects the block to begin
// with them.
BOOL CMixerInspectorView::LoadState(CFile* file, int mode) {
    if (!file) return FALSE;
    const ULONGLONG start = file->GetPosition(), length = file->GetLength();
    BYTE head[4];
    if (start >= length || file->Read(head, 4) != 4) return FALSE;
    const uint32_t size = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
    // Four bytes were just read past start, so the subtraction cannot go below zero. On a length
    // that overruns the file the position moves to the end, so the remaining bytes are not read as
    // something else.
    if (ULONGLONG(size) > length - start - 4) {
        file->Seek(LONGLONG(length), CFile::begin);
        return FALSE;
    }
    std::vector<BYTE> block(4 + size_t(size));
    std::copy(head, head + 4, block.begin());
    if (size && file->Read(block.data() + 4, UINT(size)) != UINT(size)) return FALSE;
    // For other modes the block is read past but not applied, which leaves the file at whatever
    // follows it.
    if (mode != 0 && mode != 2) return TRUE;
    MixerInspectorState s;
    // The view is still untouched here, so a refused block leaves the inspector's settings and
    // strip in place.
    if (FAILED(ReadInspectorState(block.data(), block.size(), &s, nullptr))) return FALSE;
    return SUCCEEDED(ApplyState(s, mode));
}
