/*
 * Builds and serves the console's track, bus and mains panes: their context menus, inserts, strip
 * rebuilds and bus moves. The bus pane reads the graph's buses through an IMixerBusStripSource,
 * keeps the strips whose bus and kind still match, makes the others and swaps the whole list in
 * one call. The mains pane makes its single strip anew instead. Update hints start these rebuilds,
 * while menu commands go to the document. Strips are keyed by graph ids, and the old list stays in
 * use until its replacement is complete.
 */
#include "app/views/console/MixerPanes.h"

#include <algorithm>
#include <functional>
#include <initializer_list>

#include "app/AppTransport.h"
#include "app/TrackTemplateDlgs.h"
#include "app/EditGuards.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/console/MixerBusStrip.h"
#include "app/views/console/MixerSurroundBusStrip.h"
#include "app/views/console/MixerManager.h"
#include "app/views/console/MixerOutputStrip.h"
#include "audio/graph/bus/HwRenderer.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

namespace {
constexpr UINT kBusLimitText = 17957;
constexpr int kPaneBusesChanged = 21, kPaneRouting = 9;
constexpr int kTrackPaneMenu = 1, kBusPaneMenu = 2, kMainsPaneMenu = 3;
constexpr LONG kTrackLimit = 2047;
constexpr UINT kCmdShowStrips = 33868, kCmdImportTemplate = 34102, kCmdImportTemplateAsked = 34382;

// No document or no transport counts as not recording, so callers need no null test of their own.
BOOL Recording(CFenwirthDoc* doc) {
    CAppTransport* transport = GetEditGuardTransport(doc ? doc->GetSeq() : nullptr);
    return transport && transport->IsRecordingAnything();
}
// Does nothing without a pane or a manager, which lets the menu handlers call it unconditionally.
void ShowStrips(CMixerBaseView* pane) {
    CMixerManager* manager = pane ? pane->GetManager() : nullptr;
    if (manager) manager->ShowStripsDialog(pane->GetProjectDocument());
}

// The pane menu at a point (-1, -1 from the keyboard: the pane's corner), the items grayed;
// the command chosen.
UINT PaneMenuCommand(CMixerBaseView* pane, int submenu, CPoint pos, std::initializer_list<UINT> grayed = {}) {
    // One menu resource serves the three panes, each taking its own submenu by index.
    // TPM_RETURNCMD hands the chosen id back instead of sending it as a command; a dismissed menu
    // and a failed load both give 0, which no caller takes for a command.
    POINT at{pos.x, pos.y};
    if (at.x == -1 && at.y == -1) {
        RECT r{};
        pane->GetWindowRect(&r);
        at = POINT{r.left, r.top};
    }
    CMenu menu;
    if (!menu.LoadMenu(CMixerBusView::kMenu)) return 0;
    CMenu* popup = menu.GetSubMenu(submenu);
    if (!popup) return 0;
    // The popup belongs to the local menu, so the graying lasts for this showing alone and the
    // next call starts from the resource again.
    for (UINT id : grayed) popup->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
    return UINT(popup->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, pane));
}
}  // namespace

// ---- track pane ----

IMPLEMENT_DYNCREATE(CMixerTrackView, CMixerBaseView)

CMixerTrackView::CMixerTrackView() {
    m_meter.stripClass = 1;
    // A project may hold hundreds of tracks, far more strips than any screen shows.
    m_makesInSightOnly = TRUE;
}

BEGIN_MESSAGE_MAP(CMixerTrackView, CMixerBaseView)
    ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

BOOL CMixerTrackView::CanInsertTrack(CFenwirthDoc* doc) {
    // The limit is exclusive: at a count of 2046 one more track may be inserted, at 2047 none.
    return doc && doc->GetSeq() && !Recording(doc) && doc->GetTrackCount(FALSE) < kTrackLimit;
}

// The command is tested before the document, so a foreign command gives S_FALSE even when no track
// could be inserted. Callers rely on that to tell "not mine" from a refused or failed insert,
// which is a failure code.
HRESULT CMixerTrackView::InsertTrackFor(CFenwirthDoc* doc, UINT command, LONG position) {
    if (command != kCmdInsertAudioTrack && command != kCmdInsertMidiTrack) return S_FALSE;
    if (!CanInsertTrack(doc)) return E_FAIL;
    return command == kCmdInsertAudioTrack ? doc->InsertTrackWithClips(position, TRUE)
                                           : doc->InsertNewTrack(position, FALSE);
}

// Its menu appends an audio track with its first clip or a MIDI track, each one step, opens the
// show-strips dialog or imports a track template after the last track.
void CMixerTrackView::OnContextMenu(CWnd*, CPoint pos) {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc || !doc->GetSeq()) return;
    // The gray state is a snapshot taken before the menu opens; InsertTrackFor asks CanInsertTrack
    // again once the choice is made.
    const UINT chosen = CanInsertTrack(doc)
                            ? PaneMenuCommand(this, kTrackPaneMenu, pos)
                            : PaneMenuCommand(this, kTrackPaneMenu, pos, {kCmdInsertAudioTrack, kCmdInsertMidiTrack});
    // A failed insert also ends here, since E_FAIL is not S_FALSE. A dismissed menu (0) passes on
    // and matches none of the commands below.
    if (InsertTrackFor(doc, chosen, -1) != S_FALSE) return;
    if (chosen == kCmdShowStrips) ShowStrips(this);
    // The import functions need the CFenwirthMFCDoc; for another kind of document the cast gives
    // null and the import commands do nothing.
    auto* project = dynamic_cast<CFenwirthMFCDoc*>(doc);
    if (chosen == kCmdImportTemplate && project) ImportTrackTemplateWithDialog(project, -1);
    if (chosen == kCmdImportTemplateAsked && project) ImportTrackTemplateWithOptions(project, -1);
}

// ---- bus pane ----

IMPLEMENT_DYNCREATE(CMixerBusView, CMixerBaseView)

BEGIN_MESSAGE_MAP(CMixerBusView, CMixerBaseView)
    ON_WM_CONTEXTMENU()
    TALVO_MSG_ENTRY(CMixerBusView::kDeleteBusMessage, self->OnDeleteBus(LONG(wParam)); return 0;)
END_MESSAGE_MAP()

void CMixerBusView::OnDeleteBus(LONG bus) {
    if (CFenwirthDoc* doc = GetProjectDocument()) doc->DeleteBus(bus);
}

// The number is the one CreateBusStrip passes to RegisterStripKey; the mains pane pairs 3 with 3
// in the same way.
CMixerBusView::CMixerBusView() { m_meter.stripClass = 2; }

// Null as soon as the document or its graph is missing, so callers have one pointer to test.
CTopologyManager* CMixerBusView::Topology() const {
    CFenwirthDoc* doc = GetProjectDocument();
    CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
    return graph ? &graph->Manager() : nullptr;
}

// The key is registered before the strip is constructed. On success the caller takes over the
// strip; when its window fails the strip is deleted here and null is returned, so no strip without
// a window gets into the pane's list.
CMixerBusStrip* CMixerBusView::CreateBusStrip(int key) {
    CTopologyManager* t = Topology();
    IAudioBus* bus = nullptr;
    if (!t || FAILED(t->GetBus(key, &bus)) || !bus) return nullptr;
    if (FAILED(RegisterStripKey(key, 2))) return nullptr;
    // A surround bus pans in the surround panner, so its strip has no stereo pan.
    CMixerBusStrip* strip = bus->IsSurround() == S_OK ? new CMixerSurroundBusStrip(this, GetProjectDocument(), key)
                                                      : new CMixerBusStrip(this, GetProjectDocument(), key);
    if (!CreateStripWindow(strip, u"busstrip")) {
        delete strip;
        return nullptr;
    }
    return strip;
}

namespace {

// The project graph's buses, their strips made in the pane.
class GraphBusStrips final : public IMixerBusStripSource {
public:
    // Holds a bare topology pointer and a callback into the pane, so it must not outlive the call
    // that made it; BuildStrips keeps it on the stack.
    GraphBusStrips(CTopologyManager* topology, std::function<CMixerBusStrip*(LONG)> make)
        : m_topology(topology), m_make(std::move(make)) {}
    HRESULT ListBuses(std::vector<LONG>* ids) override {
        LONG count = 0;
        HRESULT hr = m_topology->GetBusCount(&count, kPlainBusKind);
        // With no buses the id list is not asked for: ids stays as passed in and the count's
        // success code is returned, so an empty project is a valid result and not a failure.
        if (SUCCEEDED(hr) && count > 0) hr = m_topology->GetBusIdList(kPlainBusKind, ids, count);
        return hr;
    }
    HRESULT IsSurroundBus(LONG id) override {
        IAudioBus* bus = nullptr;
        if (FAILED(m_topology->GetBus(id, &bus)) || !bus) return E_INVALIDARG;
        // S_FALSE is itself a success code, so the result is compared with S_OK and folded into
        // the three answers KeepsStripKind tells apart.
        return bus->IsSurround() == S_OK ? S_OK : S_FALSE;
    }
    CMixerBusStrip* MakeStrip(LONG id) override { return m_make(id); }

private:
    CTopologyManager* m_topology;
    std::function<CMixerBusStrip*(LONG)> m_make;
};

constexpr UINT kStripKeptText = 17963;

}  // namespace

// An answer that fails keeps the strip: the kind is unknown then, and replacing a strip on a guess
// would lose it. Otherwise strip class and bus kind must agree, both surround or both not.
BOOL CMixerBusView::KeepsStripKind(IMixerBusStripSource& buses, CMixerBaseStrip* strip) {
    const HRESULT surround = buses.IsSurroundBus(strip->GetId());
    if (FAILED(surround)) return TRUE;
    // A bus made surround (or stereo) since needs the other strip.
    return (dynamic_cast<CMixerSurroundBusStrip*>(strip) != nullptr) == (surround == S_OK);
}

HRESULT CMixerBusView::BuildStrips() {
    CTopologyManager* t = Topology();
    if (!t) return E_UNEXPECTED;
    GraphBusStrips buses(t, [this](LONG id) { return CreateBusStrip(int(id)); });
    return BuildStripsFrom(buses);
}

// Works in three stages: list the buses, gather kept and new strips in bus order, then replace the
// list and restore focus and layout. For strips 5 and 7 and buses 5, 9, 7 the result is the old 5,
// a new 9 and the old 7, with the focus on 9.
HRESULT CMixerBusView::BuildStripsFrom(IMixerBusStripSource& buses) {
    std::vector<LONG> ids;
    // Nothing of the old list is touched before the new one is whole.
    const HRESULT hr = buses.ListBuses(&ids);
    if (FAILED(hr)) return hr;
    // Counts the buses listed, not the strips made; StripIndexFromX clamps drop places to this
    // number.
    m_busCount = LONG(ids.size());
    std::vector<CMixerBaseStrip*> next;
    CMixerBaseStrip* firstMade = nullptr;
    BOOL keptOld = FALSE;
    for (LONG id : ids) {
        CMixerBaseStrip* kept = FindStrip(id);
        if (kept && KeepsStripKind(buses, kept)) {
            next.push_back(kept);
            continue;
        }
        if (CMixerBusStrip* made = buses.MakeStrip(id)) {
            next.push_back(made);
            if (!firstMade) firstMade = made;
        } else if (kept) {
            // The strip of the bus's new kind could not be made: the old one still shows the bus.
            next.push_back(kept);
            keptOld = TRUE;
        }
    }
    // Read before ReplaceStrips, because the strip may have left the list afterwards. From then on
    // the pointer is only compared with the new list's entries, and is used again only if it is
    // found there.
    CMixerBaseStrip* focus = GetFocusStrip();
    ReplaceStrips(std::move(next));
    // Focus is cleared first, then goes to the first newly made strip, else to the strip that had
    // it, else to the first in the list.
    SetFocusStrip(nullptr, FALSE);
    if (!m_strips.empty()) {
        if (firstMade)
            SetFocusStrip(firstMade, FALSE);
        else if (std::find(m_strips.begin(), m_strips.end(), focus) != m_strips.end())
            SetFocusStrip(focus, FALSE);
        else
            SetFocusStrip(m_strips.front(), FALSE);
    }
    UpdateScrollSizes();
    LayoutStrips(FALSE);
    SetStripsActive(TRUE);
    RebuildLayout();
    Invalidate(FALSE);
    // The message box runs its own message loop, so it comes after the list, focus and layout are
    // settled and the pane can be painted behind it.
    if (keptOld) {
        CString text;
        if (!text.LoadString(kStripKeptText) || text.IsEmpty())
            text = u"A bus strip could not be made for its new format; the console shows it as before.";
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    }
    return S_OK;
}

// Outside a drag the base class's answer stands. During one the result is a bus place: with four
// buses, a point right of all strips gives 3, and an index above 3 is cut to 3. A dragged strip
// whose bus is gone gives -1, no place to drop.
int CMixerBusView::StripIndexFromX(int x) const {
    const int index = CMixerBaseView::StripIndexFromX(x);
    if (m_dragSource < 0 || m_dragSource >= int(m_strips.size())) return index;
    CTopologyManager* t = Topology();
    IAudioBus* bus = nullptr;
    if (!t || FAILED(t->GetBus(m_strips[size_t(m_dragSource)]->GetId(), &bus)) || !bus) return -1;
    // Past the last bus strip is the last bus's place.
    if (index == -1 && x >= TotalShownWidth() && m_busCount > 0) return int(m_busCount - 1);
    return index < 0 ? index : std::min<int>(index, int(m_busCount - 1));
}

void CMixerBusView::MoveStrip(int from, int to) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTopologyManager* t = Topology();
    if (!doc || !t || from < 0 || from >= int(m_strips.size())) return;
    // The strip's place is turned into its bus's position in the graph by key, so the document is
    // told which bus moves even if the two orders differ. The target is passed on as given.
    LONG position = -1;
    if (FAILED(t->GetBusIndex(kPlainBusKind, m_strips[size_t(from)]->GetId(), &position))) return;
    doc->MoveBus(kPlainBusKind, position, to);
}

HRESULT CMixerBusView::AddBus(BOOL surround) {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc) return E_UNEXPECTED;
    // Both kinds count against the limit, and both are told so.
    if (!doc->CanInsertBus()) {
        // A missing or empty text resource falls back to the built-in format; both take the limit
        // as their one %d.
        CString format, text;
        if (!format.LoadString(kBusLimitText) || format.IsEmpty()) format = u"A project can hold at most %d buses.";
        text.Format(format.GetString(), int(kBusLimit));
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        return E_ACCESSDENIED;
    }
    LONG id = -1;
    return doc->InsertBus(&id, kPlainBusKind, -1, surround ? 3 : 1);
}

void CMixerBusView::OnUpdate(CView* sender, LPARAM hint, CObject* extra) {
    CMixerBaseView::OnUpdate(sender, hint, extra);
    if (int(hint) == kPaneBusesChanged) {
        // The strips are rebuilt before the hint is forwarded. A failed rebuild is not reported
        // here: the old strips stay and still the hint goes on.
        BuildStrips();
        Invalidate(FALSE);
        ForwardHint(kPaneBusesChanged, int(reinterpret_cast<intptr_t>(extra)));
    }
}

void CMixerBusView::OnContextMenu(CWnd*, CPoint pos) {
    const UINT chosen =
        Recording(GetProjectDocument())
            ? PaneMenuCommand(this, kBusPaneMenu, pos, {UINT(kCmdAddBus), UINT(kCmdAddSurroundBus)})
            : PaneMenuCommand(this, kBusPaneMenu, pos);
    if (chosen == kCmdAddBus) AddBus(FALSE);
    if (chosen == kCmdAddSurroundBus) AddBus(TRUE);
    if (chosen == kCmdShowStrips) ShowStrips(this);
}

// ---- mains pane ----

IMPLEMENT_DYNCREATE(CMixerMainsView, CMixerBaseView)

BEGIN_MESSAGE_MAP(CMixerMainsView, CMixerBaseView)
    ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

void CMixerMainsView::OnContextMenu(CWnd*, CPoint pos) {
    if (PaneMenuCommand(this, kMainsPaneMenu, pos) == kCmdShowStrips) ShowStrips(this);
}

CMixerMainsView::CMixerMainsView() { m_meter.stripClass = 3; }

// Leaves *key unchanged on failure. S_OK means that a hardware renderer exists and *key holds its
// id.
HRESULT CMixerMainsView::GetOutputKey(CTopologyManager* topology, LONG* key) {
    if (!key) return E_POINTER;
    CHwRenderer* hw = topology ? topology->HardwareRenderer() : nullptr;
    if (!hw) return E_FAIL;
    *key = LONG(hw->GetRendererId());
    return S_OK;
}

// Success is required as well as equality, so a key of -1 does not match the preset value when
// there is no hardware output.
BOOL CMixerMainsView::IsOutputKey(CTopologyManager* topology, LONG key) {
    LONG output = -1;
    return SUCCEEDED(GetOutputKey(topology, &output)) && output == key;
}

// Unlike the bus pane nothing is kept: a new strip replaces the old one. ReplaceStrips comes after
// the last step that can fail, so a failure leaves the old strip showing.
HRESULT CMixerMainsView::BuildStrips() {
    CFenwirthDoc* doc = GetProjectDocument();
    CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
    LONG key = -1;
    const HRESULT hr = GetOutputKey(graph ? &graph->Manager() : nullptr, &key);
    if (FAILED(hr)) return hr;
    if (FAILED(RegisterStripKey(key, 3))) return E_FAIL;
    auto* strip = new CMixerOutputStrip(this, doc, key);
    if (!CreateStripWindow(strip, u"outputstrip")) {
        delete strip;
        return E_FAIL;
    }
    ReplaceStrips({strip});
    UpdateScrollSizes();
    LayoutStrips(FALSE);
    SetStripsActive(TRUE);
    return S_OK;
}

void CMixerMainsView::OnUpdate(CView* sender, LPARAM hint, CObject* extra) {
    // Only a routing hint whose extra value is negative as an int rebuilds the strip; others are
    // left to the base class's handling above.
    CMixerBaseView::OnUpdate(sender, hint, extra);
    // The columns follow the mains by key: outputs that changed make the strip again.
    if (int(hint) == kPaneRouting && int(reinterpret_cast<intptr_t>(extra)) < 0) BuildStrips();
}
