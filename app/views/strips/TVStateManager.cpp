/*
 * Keeps the layout of the track rows (kind 0) and bus rows (kind 1): heights, hidden bits,
 * vertical positions, zoom and scroll, in one map keyed by row id. Row order is not stored here
 * but read from the document's folder list or bus graph, so SyncStripStates must give a row its
 * state before the other calls can work on it. Setters edit the current layout block, then
 * RecalcStripPositions turns order, heights and hidden bits into y values, unless a batch puts
 * that off. Undo and redo hold whole copies of the block, and changes of folder state or newly
 * added rows are written into those copies too.
 */
#include "app/views/strips/TVStateManager.h"

#include "app/RecordPreview.h"

#include "app/documents/BusCommands.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/mfc/WinApp.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/views/BaseDocument.h"

namespace {

const AppOptionBlock& AppOptions() {
    // The static block stands in while there is no application object, so the returned reference
    // stays valid after the call.
    static const AppOptionBlock defaults;
    CFenwirthApp* app = GetFenwirthApp();
    return app ? app->Options() : defaults;
}

// The kind also indexes the two-entry top index and name width of a layout block, so it is checked
// before they are touched.
bool ValidKind(int kind) { return kind == 0 || kind == 1; }

// A row that goes out of sight leaves the project's selection; TRUE when it was in it.
BOOL DeselectHidden(CBaseDocument* document, int id, WORD flags) {
    auto* doc = dynamic_cast<CFenwirthDoc*>(document);
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    // Flags of 0 mean the row is still in sight, and its selection is then left alone.
    if (!flags || !selection || !selection->IsTrackInSelection(id)) return FALSE;
    return selection->SelectTrack(id, FALSE);
}

// Kept apart from DeselectHidden so that a loop over a folder's members can tell the views once at
// its end.
void NotifyDeselected(CBaseDocument* document) {
    if (auto* doc = dynamic_cast<CFenwirthDoc*>(document)) doc->NotifyViews(nullptr, 13, -1);
}

}  // namespace

void InitStripItemInfo(StripState* state) {
    *state = StripState{};
    state->height = CTVStateManager::GetDefaultStripHeight();
    // Size mode 1 goes with the minimum height and 2 with a larger one: with a minimum of 20, a
    // default of 20 gives 1 and a default of 60 gives 2.
    state->sizeMode = CTVStateManager::GetDefaultStripHeight() == CTVStateManager::GetMinStripHeight() ? 1 : 2;
}

int CTVStateManager::GetMinStripHeight() { return AppOptions().minStripHeight; }
int CTVStateManager::GetDefaultStripHeight() { return AppOptions().defaultStripHeight; }
BOOL CTVStateManager::GetInlineEditorDefault() { return AppOptions().inlineEditorDefault; }

// The pointer must be null or that of a CTrackViewFrame itself, because FitNoteRange casts it back
// from void* without a check.
CTVStateManager::CTVStateManager(void* frame) : m_frame(frame) {}

CTVStateManager::~CTVStateManager() = default;

// Null without a document or sequence, so callers test the result before using it.
CFolderTrackColl* CTVStateManager::Folders() const {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    return seq ? seq->GetFolders() : nullptr;
}

CTopologyManager* CTVStateManager::Buses() const {
    auto* doc = dynamic_cast<CFenwirthDoc*>(m_document);
    CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
    return graph ? &graph->Manager() : nullptr;
}

// A missing collection or a failed count reads as 0 rows, which lets the loops over the rows
// simply not run.
int CTVStateManager::GetStripCount(int kind) {
    if (kind == 1) {
        // The bus rows are the project's buses in the graph's order.
        CTopologyManager* buses = Buses();
        LONG n = 0;
        return buses && SUCCEEDED(buses->GetBusCount(&n, kPlainBusKind)) ? int(n) : 0;
    }
    if (kind != 0) return 0;
    CFolderTrackColl* folders = Folders();
    return folders ? int(folders->GetItemCount()) : 0;
}

// A row counts when it has a state with no hidden bit set. Rows without a state are passed over,
// but a failed id lookup makes the whole answer 0.
int CTVStateManager::GetVisibleStripCount(int kind) {
    if (!ValidKind(kind) || !m_document) return 0;
    const int n = GetStripCount(kind);
    int visible = 0;
    for (int i = 0; i < n; ++i) {
        int id = -1;
        if (FAILED(GetStripIdAt(kind, i, &id))) return 0;
        auto it = m_current.states.find(id);
        if (it != m_current.states.end() && it->second.flags == 0) ++visible;
    }
    return visible;
}

// Turns a row position into the id that keys the state maps. On failure the caller's id is left as
// it was.
HRESULT CTVStateManager::GetStripIdAt(int kind, int index, int* id) {
    if (!m_document || !id) return E_UNEXPECTED;
    if (kind == 1) {
        CTopologyManager* buses = Buses();
        IAudioBus* bus = nullptr;
        if (!buses || index < 0) return E_FAIL;
        const HRESULT hr = buses->GetBusAt(index, kPlainBusKind, &bus);
        // A success code with no bus becomes E_FAIL, so callers need to test just the result
        // before reading the id.
        if (FAILED(hr) || !bus) return FAILED(hr) ? hr : E_FAIL;
        *id = int(bus->GetBusId());
        return S_OK;
    }
    if (kind != 0) return E_FAIL;
    CFolderTrackColl* folders = Folders();
    if (!folders) return E_UNEXPECTED;
    LONG at = -1;
    const HRESULT hr = folders->GetFolderIdAt(index, &at, nullptr);
    if (FAILED(hr)) return hr;
    *id = int(at);
    return S_OK;
}

// The inverse of GetStripIdAt. For kind 0 the index counts folders and tracks together, hidden
// ones included.
HRESULT CTVStateManager::GetStripIndex(int kind, int id, int* index) {
    if (!m_document || !index) return E_UNEXPECTED;
    if (kind == 1) {
        CTopologyManager* buses = Buses();
        LONG at = -1;
        if (!buses) return E_FAIL;
        const HRESULT hr = buses->GetBusIndex(kPlainBusKind, id, &at);
        if (FAILED(hr)) return hr;
        *index = int(at);
        return S_OK;
    }
    if (kind != 0) return E_FAIL;
    CFolderTrackColl* folders = Folders();
    if (!folders) return E_UNEXPECTED;
    LONG at = -1;
    const HRESULT hr = folders->GetFolderIndex(id, &at, nullptr);
    if (FAILED(hr)) return hr;
    *index = int(at);
    return S_OK;
}

HRESULT CTVStateManager::GetStripState(int id, StripState* out) const {
    if (!out) return E_POINTER;
    auto it = m_current.states.find(id);
    // S_FALSE passes a SUCCEEDED test although nothing was written to the output, so callers
    // compare with S_OK.
    if (it == m_current.states.end()) return S_FALSE;
    *out = it->second;
    return S_OK;
}

HRESULT CTVStateManager::GetStripStateAt(int kind, int index, StripState* out) {
    if (index < 0 || index >= GetStripCount(kind)) return E_INVALIDARG;
    int id = -1;
    const HRESULT hr = GetStripIdAt(kind, index, &id);
    if (FAILED(hr)) return hr;
    return GetStripState(id, out);
}

// Replaces the whole state, then recomputes positions even inside a batch. A y passed in for a row
// of the project is therefore overwritten by the one its place in the order gives.
HRESULT CTVStateManager::SetStripState(int id, const StripState* state) {
    auto it = m_current.states.find(id);
    if (it == m_current.states.end() || !state) return E_FAIL;
    it->second = *state;
    return RecalcStripPositions();
}

HRESULT CTVStateManager::SetStripStateAt(int kind, int index, const StripState* state) {
    int id = -1;
    const HRESULT hr = GetStripIdAt(kind, index, &id);
    if (FAILED(hr)) return hr;
    return SetStripState(id, state);
}

StripInfo* CTVStateManager::FindStripInfo(int id) {
    auto it = m_infos.find(id);
    return it == m_infos.end() ? nullptr : &it->second;
}

// Checks the current block and both history lists before writing anything, so a refused id leaves
// them unchanged. Positions are not recomputed here; SyncStripStates does that after its last row.
HRESULT CTVStateManager::AddStripState(int id, const StripState* state, const StripInfo* info) {
    if (m_current.states.count(id)) return E_FAIL;
    for (const LayoutBlock& b : m_undo)
        if (b.states.count(id)) return E_FAIL;
    for (const LayoutBlock& b : m_redo)
        if (b.states.count(id)) return E_FAIL;
    m_current.states[id] = *state;
    // A stored layout without the row would lose it on undo.
    for (LayoutBlock& b : m_undo) b.states[id] = *state;
    for (LayoutBlock& b : m_redo) b.states[id] = *state;
    // The snapshot of an open pending step needs the row too, or CancelPendingLayoutUndo would
    // bring back a layout without it.
    if (m_pendingUndo) m_saved.states[id] = *state;
    if (info) m_infos[id] = *info;
    return S_OK;
}

// Stores the height for later use and does not resize the row, so positions need no update.
HRESULT CTVStateManager::SetStripRestoreHeight(int id, int height) {
    auto it = m_current.states.find(id);
    if (it == m_current.states.end()) return E_FAIL;
    it->second.restore = height;
    return S_OK;
}

HRESULT CTVStateManager::SetStripSize(int kind, int index, int height, int sizeMode, BOOL respectLock) {
    if (!ValidKind(kind)) return E_INVALIDARG;
    int id = -1;
    const HRESULT hr = GetStripIdAt(kind, index, &id);
    if (FAILED(hr)) return hr;
    auto it = m_current.states.find(id);
    if (it == m_current.states.end()) return E_FAIL;
    if (respectLock) {
        const StripInfo* info = FindStripInfo(id);
        // S_FALSE tells the caller that the row is locked and was left unchanged, which is not an
        // error.
        if (info && info->sizeLock) return S_FALSE;
    }
    // Heights at or below the minimum are raised to it and the mode becomes 1, except that mode 0
    // is kept. With a minimum of 20, a request for 12 in mode 2 is stored as 20 in mode 1.
    if (height <= GetMinStripHeight()) {
        height = GetMinStripHeight();
        if (sizeMode != 0) sizeMode = 1;
    }
    it->second.height = height;
    it->second.sizeMode = DWORD(sizeMode);
    if (!m_batching) return RecalcStripPositions();
    return S_OK;
}

// Bit 1 of the flags hides a row by itself, bit 2 hides it because its folder is closed, and a row
// is in sight when both are clear. The row needs both a state and an info entry, since the info
// tells folders from tracks.
HRESULT CTVStateManager::SetStripVisible(int id, BOOL visible) {
    if (!m_document) return E_UNEXPECTED;
    auto it = m_current.states.find(id);
    StripInfo* info = FindStripInfo(id);
    if (it == m_current.states.end() || !info) return E_FAIL;
    // Just bit 1 changes: showing a row with flags 3 leaves 2, so it stays out of sight until its
    // folder opens.
    it->second.flags = WORD(visible ? (it->second.flags & ~1u) : (it->second.flags | 1u));
    if (!info->isFolder && DeselectHidden(m_document, id, it->second.flags)) NotifyDeselected(m_document);
    // Hiding a folder hides its members as well, but showing it again does not show them.
    if (!visible && info->isFolder) {
        const HRESULT hr = SetFolderMembersVisible(id, FALSE);
        if (FAILED(hr)) return hr;
    }
    if (!m_batching) return RecalcStripPositions();
    return S_OK;
}

namespace {
HRESULT FolderMembers(CFolderTrackColl* folders, int folderId, std::set<LONG>* members) {
    CFolderTrack* folder = nullptr;
    if (!folders || FAILED(folders->GetFolderById(folderId, &folder)) || !folder) return E_INVALIDARG;
    return folder->GetTracks(members);
}
}  // namespace

// Works on the members' own bit 1, not on the folder's row or on the closed-folder bit. Views are
// told once after the loop, however many members left the selection.
HRESULT CTVStateManager::SetFolderMembersVisible(int folderId, BOOL visible) {
    if (!m_document) return E_UNEXPECTED;
    std::set<LONG> members;
    HRESULT hr = FolderMembers(Folders(), folderId, &members);
    if (FAILED(hr)) return hr;
    BOOL deselected = FALSE;
    for (LONG id : members) {
        auto it = m_current.states.find(int(id));
        if (it == m_current.states.end() || !FindStripInfo(int(id))) return E_FAIL;
        it->second.flags = WORD(visible ? (it->second.flags & ~1u) : (it->second.flags | 1u));
        if (DeselectHidden(m_document, int(id), it->second.flags)) deselected = TRUE;
    }
    if (!m_batching && FAILED(hr = RecalcStripPositions())) return hr;
    if (deselected) NotifyDeselected(m_document);
    // Sent on success also inside a batch and when no member was deselected.
    if (auto* doc = dynamic_cast<CFenwirthDoc*>(m_document)) doc->NotifyViews(nullptr, 38, -1);
    return S_OK;
}

// Sets or clears bit 2 in the members of the folder, in the current block as well as in the stored
// ones, so that undoing a layout step does not open or close folders.
HRESULT CTVStateManager::SetFolderOpen(int folderId, BOOL open) {
    if (!m_document) return E_UNEXPECTED;
    std::set<LONG> members;
    HRESULT hr = FolderMembers(Folders(), folderId, &members);
    if (FAILED(hr)) return hr;
    // Bit 1 is kept: a member with flags 3 goes to 1 when the folder opens and stays hidden by its
    // own setting.
    auto apply = [&](StripState& s) { s.flags = WORD(open ? (s.flags & ~2u) : (s.flags | 2u)); };
    BOOL deselected = FALSE;
    for (LONG id : members) {
        auto it = m_current.states.find(int(id));
        if (it == m_current.states.end()) return E_FAIL;
        apply(it->second);
        if (DeselectHidden(m_document, int(id), it->second.flags)) deselected = TRUE;
        // The snapshot has meaning just while a pending step is open; outside one it may hold an
        // old layout.
        if (m_pendingUndo) {
            if (auto at = m_saved.states.find(int(id)); at != m_saved.states.end()) apply(at->second);
        }
        for (std::deque<LayoutBlock>* list : {&m_undo, &m_redo})
            for (LayoutBlock& b : *list) {
                auto at = b.states.find(int(id));
                // AddStripState puts new rows into the stored blocks, so a member missing from one
                // is reported as an error.
                if (at == b.states.end()) return E_FAIL;
                apply(at->second);
            }
    }
    if (deselected) NotifyDeselected(m_document);
    if (!m_batching) return RecalcStripPositions();
    return S_OK;
}

// Does for one row what SetFolderOpen does for a folder's members. SyncStripStates calls it to
// clear the closed-folder bit of tracks that are in no folder.
HRESULT CTVStateManager::SetStripShownInFolder(int id, BOOL shown) {
    if (!m_document) return E_UNEXPECTED;
    auto it = m_current.states.find(id);
    if (it == m_current.states.end() || !FindStripInfo(id)) return E_FAIL;
    auto apply = [&](StripState& s) { s.flags = WORD(shown ? (s.flags & ~2u) : (s.flags | 2u)); };
    apply(it->second);
    if (!m_batching) {
        const HRESULT hr = RecalcStripPositions();
        if (FAILED(hr)) return hr;
    }
    if (!FindStripInfo(id)->isFolder && DeselectHidden(m_document, id, it->second.flags)) NotifyDeselected(m_document);
    // Undo and redo keep the folder state.
    for (std::deque<LayoutBlock>* list : {&m_undo, &m_redo})
        for (LayoutBlock& b : *list) {
            auto at = b.states.find(id);
            if (at == b.states.end()) return E_FAIL;
            apply(at->second);
        }
    return S_OK;
}

void CTVStateManager::ToggleSizeLock(int id) {
    // The lock lives in the row's info, outside the layout blocks, so undo and redo do not change
    // it.
    if (StripInfo* info = FindStripInfo(id)) info->sizeLock = info->sizeLock ? 0 : 1;
}

void CTVStateManager::StoreDefaultStripHeight(int id, int height) {
    // The id serves as a check that the row is known; the height goes to the application and no
    // row changes.
    if (!m_current.states.count(id)) return;
    if (CFenwirthApp* app = GetFenwirthApp()) app->SetDefaultStripHeight(height);
}

// Empties the maps in every block but keeps the blocks, top indexes and row infos. The stored
// blocks must be emptied too, because AddStripState refuses an id that one of them still holds.
HRESULT CTVStateManager::ClearStripStates() {
    m_current.states.clear();
    m_saved.states.clear();
    for (LayoutBlock& b : m_undo) b.states.clear();
    for (LayoutBlock& b : m_redo) b.states.clear();
    return S_OK;
}

// Lays the rows out in document order from the first one in view. With heights 60, 40 (hidden) and
// 50 and a top index of 1, the first row gets y -60, the hidden one 0 and the last 0 too, since a
// hidden row takes no space.
HRESULT CTVStateManager::RecalcStripPositions() {
    auto pass = [this](int kind) -> HRESULT {
        const int n = GetStripCount(kind);
        // Counts visible rows scrolled off the top, not row indexes, so hidden rows do not use it
        // up.
        const int top = m_current.topIndex[kind];
        int i = 0, passed = 0;
        auto stateAt = [&](int index, StripState** out) {
            int id = -1;
            const HRESULT hr = GetStripIdAt(kind, index, &id);
            if (FAILED(hr)) return hr;
            auto it = m_current.states.find(id);
            if (it == m_current.states.end()) return E_UNEXPECTED;
            *out = &it->second;
            return S_OK;
        };
        for (; passed < top && i < n; ++i) {
            StripState* s = nullptr;
            const HRESULT hr = stateAt(i, &s);
            if (FAILED(hr)) return hr;
            // Rows above the top are not stacked; they all end at pixel 0, which keeps them out of
            // searches for y of 0 or more.
            s->y = -s->height;
            if (s->flags == 0) ++passed;
        }
        for (int y = 0; i < n; ++i) {
            StripState* s = nullptr;
            const HRESULT hr = stateAt(i, &s);
            if (FAILED(hr)) return hr;
            s->y = y;
            if (s->flags == 0) y += s->height;
        }
        return S_OK;
    };
    // A track row without a state fails the whole call, because its place and those below it
    // cannot be worked out.
    const HRESULT tracks = pass(0);
    if (FAILED(tracks)) return tracks;
    // A bus the graph has made before the bus pane gave it a state only holds up the bus rows.
    pass(1);
    return S_OK;
}

// The index is a number of visible rows to pass over. It belongs to the layout block, so undo and
// redo bring it back.
void CTVStateManager::SetTopIndex(int kind, int index) {
    if (!ValidKind(kind) || m_current.topIndex[kind] == index) return;
    m_current.topIndex[kind] = index;
    RecalcStripPositions();
}

HRESULT CTVStateManager::GetKindNameWidth(int kind, int* width) const {
    if (!width) return E_POINTER;
    if (!ValidKind(kind)) return E_INVALIDARG;
    *width = m_current.nameWidth[kind];
    return S_OK;
}

HRESULT CTVStateManager::SetKindNameWidth(int kind, int width) {
    if (!ValidKind(kind)) return E_INVALIDARG;
    // Part of the layout block, so undo and redo restore it with the rows.
    m_current.nameWidth[kind] = width;
    return S_OK;
}

// An index equal to the row count asks for the place after the last row and yields the bottom of
// the last visible one. S_FALSE, with y at 0, means a larger index or no visible row.
HRESULT CTVStateManager::GetStripTop(int kind, int index, int* y) {
    if (!ValidKind(kind) || index < 0) return E_INVALIDARG;
    if (!y) return E_POINTER;
    if (!m_document) return E_UNEXPECTED;
    *y = 0;
    const int n = GetStripCount(kind);
    if (index < n) {
        StripState s;
        if (GetStripStateAt(kind, index, &s) != S_OK) return E_INVALIDARG;
        *y = s.y;
        return S_OK;
    }
    if (index > n) return S_FALSE;
    BOOL any = FALSE;
    for (int i = 0; i < n; ++i) {
        StripState s;
        if (GetStripStateAt(kind, i, &s) != S_OK) return E_FAIL;
        if (s.flags == 0) {
            *y = s.y + s.height;
            any = TRUE;
        }
    }
    return any ? S_OK : S_FALSE;
}

// Searches by halving, which relies on the y values RecalcStripPositions left in rising order from
// the top row down. With rows at 0 (height 60), 60 (hidden) and 60 (height 50), y 75 probes the
// hidden row 1, moves right and finds row 2.
HRESULT CTVStateManager::FindStripAtY(int kind, int y, StripState* out, int* id, int* index) {
    if (!ValidKind(kind)) return E_INVALIDARG;
    const int n = GetStripCount(kind);
    int lo = 0, hi = n - 1;
    for (int probes = 0; lo <= hi && probes < n; ++probes) {
        const int mid = (lo + hi) / 2;
        int rowId = -1;
        if (FAILED(GetStripIdAt(kind, mid, &rowId))) break;
        auto it = m_current.states.find(rowId);
        if (it == m_current.states.end()) break;
        const StripState& s = it->second;
        // An extent of -1 keeps a hidden row from matching. It shares its y with the next visible
        // row, so the search goes on to the right and still reaches that one.
        const int extent = s.flags ? -1 : s.height;
        if (s.y <= y && y < s.y + extent) {
            if (out) *out = s;
            if (id) *id = rowId;
            if (index) *index = mid;
            return S_OK;
        }
        if (y < s.y)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    // An id of -1 marks that no real row was hit. The part below can still return S_OK with an
    // index past the last row, and the output state is then not filled, so callers check the id.
    if (id) *id = -1;
    if (!index) return S_FALSE;
    // Below the last row the pane counts on in rows of the default height.
    int bottom = 0, last = 0;
    for (int i = 0; i < n; ++i) {
        StripState s;
        if (GetStripStateAt(kind, i, &s) == S_OK && s.flags == 0) {
            bottom = s.y + s.height;
            last = i + 1;
        }
    }
    const int step = std::max(GetMinStripHeight(), GetDefaultStripHeight());
    // A step of 0 would keep the loop below from advancing.
    if (step <= 0) return S_FALSE;
    int at = n > 0 ? std::max(last, n) : 0;
    // With three rows ending at 110 and a step of 60, y 200 misses 110 to 170 and falls in 170 to
    // 230, which gives index 4. The count stops once the bottom reaches 10000 pixels.
    for (; bottom < 10000; bottom += step, ++at)
        if (y >= bottom && y <= bottom + step) {
            *index = at;
            return S_OK;
        }
    return S_FALSE;
}

// Counts visible rows from the start of the list, whatever the top index is. With flags 0, 1, 0,
// visible index 1 is row 2.
HRESULT CTVStateManager::GetVisibleStripAt(int kind, int visibleIndex, StripState* out, int* index, int* id,
                                           BOOL extrapolate) {
    if (!ValidKind(kind)) return E_INVALIDARG;
    if (!m_document) return E_UNEXPECTED;
    if (id) *id = -1;
    const int n = GetStripCount(kind);
    int visible = 0;
    StripState last{};
    for (int i = 0; i < n; ++i) {
        int rowId = -1;
        if (FAILED(GetStripIdAt(kind, i, &rowId))) return E_FAIL;
        auto it = m_current.states.find(rowId);
        if (it == m_current.states.end()) return E_FAIL;
        last = it->second;
        if (it->second.flags != 0) continue;
        if (visible++ == visibleIndex) {
            if (out) *out = it->second;
            if (index) *index = i;
            if (id) *id = rowId;
            return S_OK;
        }
    }
    // A negative index also ends here, as it is below the number of visible rows.
    if (!extrapolate || visibleIndex < visible) return S_FALSE;
    const int over = visibleIndex - visible, step = std::max(GetMinStripHeight(), GetDefaultStripHeight());
    if (index) *index = n + over;
    if (out) {
        *out = last;
        // The first row past the end has an excess of 0 and lies one step below the y of the last
        // row. Its other settings are copied from that row, and its id stays -1.
        out->y += step * (over + 1);
        out->height = step;
    }
    return S_OK;
}

// The newest block is at the front, so the cut to the depth limit drops the oldest.
void CTVStateManager::PushFront(std::deque<LayoutBlock>& list, const LayoutBlock& block) {
    list.push_front(block);
    while (list.size() > kUndoDepth) list.pop_back();
}

// Must be called before the change, as it stores the layout as it now is. During a pending step it
// does nothing, because the snapshot already taken will become the one undo step.
HRESULT CTVStateManager::PushLayoutUndo() {
    if (m_pendingUndo) return S_FALSE;
    PushFront(m_undo, m_current);
    m_redo.clear();
    return S_OK;
}

// Sets the layout aside without touching the undo list. A second call before commit or cancel
// keeps the first snapshot.
HRESULT CTVStateManager::BeginPendingLayoutUndo() {
    if (m_pendingUndo) return S_FALSE;
    m_pendingUndo = TRUE;
    m_saved = m_current;
    return S_OK;
}

HRESULT CTVStateManager::CommitPendingLayoutUndo() {
    if (!m_pendingUndo) return S_FALSE;
    // The layout from before the changes goes on the list, not the current one.
    PushFront(m_undo, m_saved);
    m_redo.clear();
    m_pendingUndo = FALSE;
    return S_OK;
}

// Brings the snapshot back and leaves both history lists alone, so earlier redo steps survive a
// cancelled change.
HRESULT CTVStateManager::CancelPendingLayoutUndo() {
    if (!m_pendingUndo) return S_FALSE;
    m_current = m_saved;
    m_pendingUndo = FALSE;
    return S_OK;
}

HRESULT CTVStateManager::UndoLayout() {
    if (m_undo.empty()) return S_FALSE;
    PushFront(m_redo, m_current);
    m_current = m_undo.front();
    m_undo.pop_front();
    // The stored y values may be out of date: rows can have been reordered or added, or folders
    // opened or closed, since the block was stored.
    return RecalcStripPositions();
}

HRESULT CTVStateManager::RedoLayout() {
    if (m_redo.empty()) return S_FALSE;
    PushFront(m_undo, m_current);
    m_current = m_redo.front();
    m_redo.pop_front();
    return RecalcStripPositions();
}

// Gives rows without a state a default one and leaves known rows untouched. States of rows no
// longer in the project are not removed, so an id that returns finds its former layout.
HRESULT CTVStateManager::SyncStripStates(int kind) {
    if (!m_document) return E_UNEXPECTED;
    if (kind == 1) {
        // A bus row has no folder: fresh rows are shown.
        const int n = GetStripCount(1);
        for (int i = 0; i < n; ++i) {
            int id = -1;
            const HRESULT hr = GetStripIdAt(1, i, &id);
            if (FAILED(hr)) return hr;
            if (m_current.states.count(id)) continue;
            StripState state;
            InitStripItemInfo(&state);
            AddStripState(id, &state, nullptr);
            // Infos outlive ClearStripStates, so an existing one is kept with its size lock.
            if (!m_infos.count(id)) m_infos[id] = StripInfo{};
        }
        return RecalcStripPositions();
    }
    if (kind != 0) return S_OK;
    CFolderTrackColl* folders = Folders();
    if (!folders) return E_UNEXPECTED;
    auto* doc = dynamic_cast<CFenwirthDoc*>(m_document);
    const int n = GetStripCount(0);
    for (int i = 0; i < n; ++i) {
        LONG id = -1;
        BOOL isFolder = FALSE;
        const HRESULT hr = folders->GetFolderIdAt(i, &id, &isFolder);
        if (FAILED(hr)) return hr;
        if (m_current.states.count(int(id))) continue;
        StripState state;
        InitStripItemInfo(&state);
        StripInfo info;
        info.isFolder = isFolder;
        if (!isFolder && doc) {
            CTrack* track = doc->GetTrack(id);
            // The inline editor default applies to tracks that are not audio; the same value marks
            // the roll height as pending.
            if (track && !track->IsAudioTrack()) info.inlineEditor = info.rollHeightPending = GetInlineEditorDefault();
        }
        AddStripState(int(id), &state, &info);
    }
    // One recomputation of the positions at the end, not one per row.
    const BOOL batching = m_batching;
    m_batching = TRUE;
    for (int i = 0; i < n; ++i) {
        LONG id = -1;
        BOOL isFolder = FALSE;
        if (FAILED(folders->GetFolderIdAt(i, &id, &isFolder)) || isFolder) continue;
        LONG folder = -1;
        // A track outside any folder must not keep the bit of a closed folder it was once in, or
        // nothing would bring it back in sight.
        if (folders->FindFolderOfTrack(id, &folder) != S_OK) SetStripShownInFolder(int(id), TRUE);
    }
    m_batching = batching;
    return RecalcStripPositions();
}

// The first value in view. A range below 20000 is itself the number of values, 20000 has 128, and
// higher codes do not scroll. A scroll of 0.25 in range 20000 gives 32.
int CTVStateManager::GetRangeOffset(const StripState& s, int range) {
    if (range < 20000) return int(std::trunc(range * s.scroll));
    if (range == 20000) return int(std::trunc(128 * s.scroll));
    return 0;
}

namespace {
double RangeValues(int range) {
    if (range < 20000) return range;
    return range == 20002 || range == 20003 ? 16384.0 : 128.0;
}
}  // namespace

// One pixel is left free at either edge, hence h - 2 and the added 1. In range 20000 with h 130,
// zoom 2 and scroll 0.25, value 40 gives (40 - 32) * 1 * 2 + 1 = 17.
int CTVStateManager::ValueToPixel(const StripState& s, double v, int range, int h) {
    const double r = RangeValues(range);
    if (r <= 0 || h <= 2) return 1;
    if (range > 20000) return int(std::trunc(v / r * (h - 2))) + 1;
    return int(std::trunc((v - GetRangeOffset(s, range)) * ((h - 2) / r) * s.zoom)) + 1;
}

// The exact inverse of ValueToPixel, so a click lands on the value drawn there.
int CTVStateManager::PixelToValue(const StripState& s, int p, int range) {
    const double r = RangeValues(range);
    const int h = s.height;
    const double zoom = range > 20000 ? 1.0 : s.zoom;
    // A row too low to draw in, or an unusable zoom, yields the first value in view instead of
    // dividing by zero.
    if (h <= 2 || zoom <= 0 || !std::isfinite(zoom)) return range > 20000 ? 0 : GetRangeOffset(s, range);
    // At 1.5 pixels per value and no scroll, value 5 is drawn at trunc(7.5) + 1 = 8; back, 7 / 1.5
    // = 4.67 rounds up to 5. This matches ValueToPixel when that was given the row's own height,
    // and the result is not limited to the range.
    const double v = (p - 1) * r / ((h - 2) * zoom);
    // Rounding up by a hair takes back the truncation of the forward mapping.
    return (range > 20000 ? 0 : GetRangeOffset(s, range)) + int(std::ceil(v - 1e-9));
}

void CTVStateManager::SetScrollCenter(StripState& s, double c) {
    // The centre is a fraction of the range and 1 / zoom is the part in view, so centre 0.5 at
    // zoom 4 scrolls to 0.5 - 0.125 = 0.375. A negative centre keeps the present scroll and just
    // applies the limits.
    if (c >= 0) s.scroll = c - 1.0 / (2.0 * s.zoom);
    // Stops the view at the end of the range; the extra 0.001 is about an eighth of a row in 128,
    // too little to show another row.
    s.scroll = std::min(s.scroll, 1.001 - 1.0 / s.zoom);
    s.scroll = std::max(s.scroll, 0.0);
}

void CTVStateManager::SetZoom(StripState& s, double zoom, double c) {
    // A zoom below 1 (or not a number) would scroll the row outside its range.
    s.zoom = std::isfinite(zoom) && zoom >= 1.0 ? zoom : 1.0;
    // The new zoom has to be stored first, since the centring divides by it.
    SetScrollCenter(s, c);
}

void CTVStateManager::SetScroll(StripState& s, double v) {
    s.scroll = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    // The -1 means no centre: the scroll is just limited to what the zoom allows, so 0.9 at zoom 4
    // becomes 0.751.
    SetScrollCenter(s, -1.0);
}

// Makes the entry on first request, except for folders. The map owns it and the caller gets a
// plain pointer that must not be deleted; FindTrackEntry looks up without making one.
CRecordPreview* CTVStateManager::GetTrackEntry(int id) {
    if (CRecordPreview* found = FindTrackEntry(id)) return found;
    const StripInfo* info = FindStripInfo(id);
    if (info && info->isFolder) return nullptr;
    auto made = std::make_unique<CRecordPreview>(id);
    CRecordPreview* entry = made.get();
    m_recordPreviews[id] = std::move(made);
    return entry;
}

CRecordPreview* CTVStateManager::FindTrackEntry(int id) const {
    auto it = m_recordPreviews.find(id);
    return it == m_recordPreviews.end() ? nullptr : it->second.get();
}

HRESULT CTVStateManager::FitNoteRange(int id) {
    // The manager's owner is the track window; its ruler tells which times are in view.
    auto* frame = static_cast<CTrackViewFrame*>(m_frame);
    CXTimeRulerView* ruler = frame ? frame->GetTimeRulerView() : nullptr;
    // Without a ruler window there is no width to derive the time span from.
    if (!ruler || !ruler->GetSafeHwnd()) return E_UNEXPECTED;
    const LONGLONG from = ruler->GetOrigin();
    return FitNoteRange(id, from, from + ruler->PixelToTime(ruler->GetClientWidth()));
}

// Zooms and scrolls the row to the notes sounding between the two times. Times carry 16 fraction
// bits below the tick, which is why a note's duration is shifted before it is added to its start.
HRESULT CTVStateManager::FitNoteRange(int id, long long from, long long thru) {
    constexpr int kRows = 128;
    auto* doc = dynamic_cast<CFenwirthDoc*>(m_document);
    CTrack* track = doc ? doc->GetTrack(id) : nullptr;
    if (!track) return E_FAIL;
    if (track->IsAudioTrack()) return E_UNEXPECTED;
    StripState s;
    if (GetStripState(id, &s) != S_OK) return S_FALSE;
    int low = kRows, high = -1;
    for (LONG c = 0; c < track->GetClipCount(); ++c) {
        CStream* clip = track->GetClipAt(c);
        for (LONG i = 0; clip && i < clip->GetEventCount(); ++i) {
            LONGLONG at = 0;
            const CEvent* e = clip->GetEventAt(i, &at);
            // A note sounding anywhere in view counts, also one begun before it.
            if (!e || e->GetKind() != EventKind::NOTE || at >= thru || at + (LONGLONG(e->GetDurationTicks()) << 16) <= from)
                continue;
            // Row 0 is the top one and holds key 127.
            const int row = 127 - e->GetKey();
            low = std::min(low, row);
            high = std::max(high, row);
        }
    }
    // With nothing in view the rows stay as they are rather than close in on the middle.
    if (high < 0) return S_FALSE;
    // High turns into an exclusive end here. Keys 60 to 72 are rows 67 to 55, widened to 53 up to
    // 69: span 16, zoom 8 and centre 122 / 256, which scrolls to row 53 exactly.
    high = std::min(high + 2, kRows);
    low = std::max(low - 2, 0);
    // A single note at key 127 leaves just rows 0 and 1 after the cut at the top edge; the lower
    // limit of 3 holds the zoom to 128 / 3.
    const int span = std::max(high - low, 3);
    SetZoom(s, double(kRows) / span, (low + high) / (2.0 * kRows));
    // Works on a copy until here, so an early return leaves the row unchanged. No undo step is
    // pushed.
    return SetStripState(id, &s);
}
