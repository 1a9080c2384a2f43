/*
 * Hosts the piano roll editor: a shared frame object, mixed into an MDI child window and a
 * floating window, builds a toolbar and two nested splitters that hold the ruler, drum, note and
 * controller panes and a track list. The pane getters return null until CreatePanes has finished,
 * so methods that reach a pane through them skip it before then. The frame keeps the shown, drawn
 * and excluded tracks, row zoom levels, tool, step length, grid spacing and controller lanes,
 * while time zoom and snap are held by the note grid. Commands arrive through OnCmdMsg or the
 * message maps, change that state and repaint the panes affected. FillViewState and ApplyViewState
 * carry the same state to and from saved blocks, and the factory at the end picks the window class
 * for a host.
 */
#include "app/views/pianoroll/PianoRollFrame.h"

#include <algorithm>

#include "app/AppText.h"
#include "app/CommandToolTip.h"
#include "app/PickTracksDlg.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/pianoroll/DrumGridView.h"
#include "dialogs/DrmMapRowPropsDlg.h"
#include "app/views/pianoroll/KeyboardView.h"
#include "app/views/pianoroll/PianoRollTrackListView.h"
#include "app/views/pianoroll/PianoRollView.h"
#include "commands/selection/TrkEvtSelection.h"
#include "midiplugins/DrumMap.h"
#include "model/ProjectRouter.h"
#include "model/Event.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/File.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Dialog.h"
#include "platform/user/Accel.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Resource.h"
#include "seqengine/MidiDevices.h"
#include "platform/user/Window.h"
#include "ui/controls/NWControl.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/ChkBit.h"
#include "ui/framework/ControlUtil.h"
#include "ui/framework/ZoomFader.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"
#include "ui/framework/bars/ScreenColors.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

// {90EF32C1-1006-49AA-90F1-0E485038EA66}
constexpr GUID kPianoRollType = {0x90EF32C1, 0x1006, 0x49AA, {0x90, 0xF1, 0x0E, 0x48, 0x50, 0x38, 0xEA, 0x66}};
// {8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}: the default host of the event editors.
constexpr GUID kEditorDockPosition = {0x8BB28003, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
constexpr UINT kTitleName = 17240, kSeveralTracks = 17275;

// A string that is missing from the resources leaves the text empty, and the fallback then takes
// its place, so a window title does not lose one of its parts.
CString ResourceText(UINT id, const char16_t* fallback) {
    CString text;
    text.LoadString(id);
    if (text.IsEmpty()) text = fallback;
    return text;
}

// Pane heights and minimums are multiples of this value, so the floor of 8 keeps them from
// collapsing to zero whatever the global holds.
int LineHeight() { return std::max(8, g_lineHeight); }

// Where any piano roll window of the process was last undocked and docked: the record's two
// placements as its eleven words, the length first.
struct PlacementWords {
    // Naming one initializer sets the length and zeroes the other ten words. An untouched
    // placement therefore has an empty normal rectangle, which RestorePlacement recognises and
    // does not apply to a window.
    DWORD words[11] = {viewstate::kPlacementBytes};
};
// FillViewState updates one of the two from the live window and then writes both into the state;
// RestorePlacement overwrites both from a loaded state. The last window saved or loaded thus
// decides what the next save of another window records for the kind that window is not.
PlacementWords g_lastUndocked, g_lastDocked;

// Reads the eleven words at byte offsets at, at + 4 and so on up to at + 40. The length word is
// then set again, so a wrong length in a stored block does not travel on into the process's
// copies.
PlacementWords PlacementOf(const PianoRollViewState& s, size_t at) {
    PlacementWords p;
    for (size_t i = 0; i < 11; ++i) p.words[i] = s.Get(at + 4 * i);
    p.words[0] = viewstate::kPlacementBytes;
    return p;
}

// Writes the same layout PlacementOf reads; the two must agree on the 4 byte stride.
void PutPlacement(PianoRollViewState* s, size_t at, const PlacementWords& p) {
    for (size_t i = 0; i < 11; ++i) s->Set(at + 4 * i, p.words[i]);
}

// The word order is length, flags, show command, minimised corner, maximised corner, then left,
// top, right and bottom. FromWindowPlacement lists its values in the same order, and changing one
// without the other would mix up coordinates. The length comes from sizeof and not from the words,
// because Windows checks it.
WINDOWPLACEMENT ToWindowPlacement(const PlacementWords& p) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    // Coordinates are stored unsigned but may be negative on a monitor left of or above the
    // primary one. The cast brings the sign back, so the word 0xFFFFFFF6 is read as -10.
    const auto l = [&p](int i) { return static_cast<LONG>(p.words[i]); };
    wp.flags = p.words[1];
    wp.showCmd = p.words[2];
    wp.ptMinPosition = POINT{l(3), l(4)};
    wp.ptMaxPosition = POINT{l(5), l(6)};
    wp.rcNormalPosition = RECT{l(7), l(8), l(9), l(10)};
    return wp;
}

// The casts keep the bit pattern of each coordinate, so a negative one survives the trip through a
// DWORD and back through ToWindowPlacement.
PlacementWords FromWindowPlacement(const WINDOWPLACEMENT& wp) {
    PlacementWords p;
    const LONG v[11] = {LONG(viewstate::kPlacementBytes), LONG(wp.flags), LONG(wp.showCmd), wp.ptMinPosition.x,
                        wp.ptMinPosition.y, wp.ptMaxPosition.x, wp.ptMaxPosition.y, wp.rcNormalPosition.left,
                        wp.rcNormalPosition.top, wp.rcNormalPosition.right, wp.rcNormalPosition.bottom};
    for (size_t i = 0; i < 11; ++i) p.words[i] = static_cast<DWORD>(v[i]);
    return p;
}

// The zoom buttons in the order they are made, with their bitmaps (in, out).
// The names are for tools looking for the controls: a bitmap button and a fader show no text.
struct ZoomButtonSpec {
    UINT id, bitmap;
    const char16_t* name;
};
// The position in this table is also the index into m_zoomButtons: CreateZoomControls makes button
// i from entry i, and GetZoomButton searches by id here and returns the button at the same index.
// Reordering the entries changes the tab order as well.
constexpr ZoomButtonSpec kZoomButtons[6] = {
    {32940, 504, u"Time Zoom In Button"},     {32941, 506, u"Time Zoom Out Button"},
    {32942, 504, u"Note Row Zoom In Button"}, {32943, 506, u"Note Row Zoom Out Button"},
    {33127, 504, u"Drum Row Zoom In Button"}, {33128, 506, u"Drum Row Zoom Out Button"}};



}  // namespace

// This pane has no content of its own; it covers its whole client area with the button face colour
// so that nothing stale shows through.
IMPLEMENT_DYNCREATE(CPianoRollEmptyPane, CView)

void CPianoRollEmptyPane::OnDraw(CDC* pDC) {
    RECT rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, GetSysColor(COLOR_BTNFACE));
}

// ---- CPianoRollViewSplitter ----

CPianoRollViewSplitter::CPianoRollViewSplitter(IRecalcLayoutHook* hook, CFrameWnd* owner)
    : CCommandSplitterWnd(hook, owner, GetAbsentScreenColors()) {}

// ---- CPianoRollViewFrame ----

CPianoRollViewFrame::CPianoRollViewFrame(CFrameWnd* owner)
    : CAppView(32803), m_owner(owner), m_outer(GetSysColor(COLOR_BTNFACE)), m_splitter(this, owner), m_zoom(LineHeight()) {}

CPianoRollViewFrame::~CPianoRollViewFrame() { DestroyPatternMenus(); }

CBaseAppViewFactory* CPianoRollViewFrame::GetFactory() { return &PianoRollViewFactory(); }

// The high bit of GetKeyState says the key is down. The state is the one belonging to the message
// now being handled, so a Shift released just after the click still counts.
BOOL CPianoRollViewFrame::IsShiftDown() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

// Builds a title in three parts, such as "Song - Piano Roll - Bass". The last part is a track name
// when exactly one track is shown and the general text for any other count.
void CPianoRollViewFrame::GetViewTitle(CString& title) {
    title = DocumentFrameTitle(m_doc);
    title += u" - ";
    title += ResourceText(kTitleName, u"Piano Roll");
    title += u" - ";
    if (m_shownTracks.size() == 1) {
        CTrack* track = nullptr;
        CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
        // The lookup goes by track id, while the name for an unnamed track needs the track's
        // position in the project, hence the separate TrackIdToIndex call.
        if (seq && SUCCEEDED(seq->GetTrackById(m_shownTracks[0], &track)) && track) {
            // An unnamed track by the name the track window gives it.
            title += ShownTrackName(CString(track->GetName()), static_cast<int>(seq->TrackIdToIndex(m_shownTracks[0])));
        }
    } else {
        title += ResourceText(kSeveralTracks, u"Several Tracks");
    }
}

// Attaching again with refresh set takes up the current selection but keeps the present group when
// that selection has no usable track.
void CPianoRollViewFrame::RefreshContents() {
    if (m_doc) AttachToDocument(m_doc, TRUE);
}

// The result says whether the block belongs to this window type and not whether it was usable.
// FALSE is returned for another type; a piano roll block gives TRUE even when it is damaged and
// ignored.
BOOL CPianoRollViewFrame::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    if (!blockType || *blockType != kPianoRollType) return FALSE;
    // A damaged block (or one too large to be ours) is not used: the window keeps its own state.
    constexpr DWORD kMostBytes = 16u << 20;
    // The size is checked before the buffer is allocated, so a damaged size field cannot ask for
    // more than 16 MB.
    if (!file || size == 0 || size > kMostBytes) return TRUE;
    std::vector<BYTE> bytes(size);
    if (file->Read(bytes.data(), size) != size) return TRUE;
    // The block is parsed into a separate object that starts with the label width held now. A
    // parse that fails halfway therefore leaves m_state and the window untouched.
    PianoRollViewState state(m_state.GetLong(viewstate::kLabelWidth));
    if (!ReadPianoRollViewState(bytes.data(), bytes.size(), &state)) return TRUE;
    ApplyViewState(state, mode);
    return TRUE;
}

BOOL CPianoRollViewFrame::SaveState(CFile* file, int) {
    if (!file) return FALSE;
    // Starting from the last known state matters when panes are missing: FillViewState skips the
    // values it cannot read, and those then keep what was loaded or saved before.
    PianoRollViewState state = m_state;
    FillViewState(&state);
    std::vector<BYTE> bytes;
    WritePianoRollViewState(state, &bytes);
    file->Write(bytes.data(), static_cast<UINT>(bytes.size()));
    return TRUE;
}

// Collects the live settings into the state. Values that come from a pane are written only when
// that pane exists, so the caller has to pass a state that already holds sensible values. The
// finished state is also kept in m_state.
void CPianoRollViewFrame::FillViewState(PianoRollViewState* s) {
    using namespace viewstate;
    // State slots are unsigned words. Signed values go in by bit pattern and come out through
    // GetLong, so a negative number is preserved.
    auto put = [s](size_t at, LONG v) { s->Set(at, static_cast<DWORD>(v)); };
    // The live placement goes into its own slot and the process's copy; the other slot is the
    // process's copy of the other kind.
    auto* floating = dynamic_cast<CFloatingFrame*>(m_owner);
    // An MDI owner fails the cast and so counts as not docked; only a floating frame can say that
    // it is docked.
    const BOOL docked = floating && floating->IsDocked();
    if (m_owner && m_owner->GetSafeHwnd()) {
        WINDOWPLACEMENT wp{};
        wp.length = sizeof wp;
        // The conditional picks which of the two process copies is assigned. GetWindowPlacement
        // reports the restored rectangle even while the window is maximised or minimised, so the
        // saved position is one the user can return to.
        if (m_owner->GetWindowPlacement(&wp)) (docked ? g_lastDocked : g_lastUndocked) = FromWindowPlacement(wp);
    }
    PutPlacement(s, kUndockedPlacement, g_lastUndocked);
    PutPlacement(s, kDockedPlacement, g_lastDocked);
    put(kDocked, docked ? 1 : 0);
    if (CPianoRollView* grid = GetPianoRollView()) {
        // The bounds match what ApplyViewState accepts; a value outside 1 to 960 would be ignored
        // on loading.
        put(kHorizontalZoom, std::clamp<LONG>(grid->GetZoom(), 1, 960));
        // Rows run downward from pitch 127 at row 0, and the state keeps the pitch rather than the
        // row. A top row of 40 is stored as 87, and ApplyViewState turns it back with 127 - 87 =
        // 40.
        put(kNoteTopPitch, 127 - grid->GetTopRow());
        // The time row's snap: its switch, its interval, and the interval it gives (1 when off).
        put(kSnapOn, grid->IsSnapOn() ? 1 : 0);
        put(kSnapInterval, grid->GetSnapInterval());
        put(kSnapMode, 0);
        put(kSnapValue, grid->GetSnapTicks());
        put(kSnapValue + 4, 0);
    }
    if (CDrumGridView* drums = GetDrumGridView()) {
        put(kDrumTopRow, drums->GetTopRow());
        put(kShowDurations, drums->GetGridUI().ShowsDurations() ? 1 : 0);
        put(kShowVelocity, drums->ShowsVelocity() ? 1 : 0);
    }
    if (CDrumLabelView* labels = GetDrumLabelView()) put(kNoteNames, labels->ShowsNoteNames() ? 1 : 0);
    put(kNoteLevel, static_cast<LONG>(m_zoom.GetRowZoom(CPianoRollZoom::kNoteGrid)));
    put(kDrumLevel, static_cast<LONG>(m_zoom.GetRowZoom(CPianoRollZoom::kDrumGrid)));
    put(kToolCode, m_currentTool);
    put(kToolReset, m_toolReset ? 1 : 0);
    put(kGridAtResolution, m_gridAtResolution ? 1 : 0);
    put(kGridFollowsSnap, m_gridFollowsSnap ? 1 : 0);
    put(kGridResolution, m_gridResolution);
    put(kStepLength, m_stepLength);
    put(kControllerShown, m_controllerShown ? 1 : 0);
    if (m_panesCreated) {
        int w = 0, min = 0;
        // With both kinds shown, the heights the grids have now are the ones remembered.
        BOOL drums = FALSE, notes = FALSE;
        // Ids the project no longer holds are left out, because a vanished track would otherwise
        // be counted as a note track and make both kinds seem present.
        for (LONG id : m_shownTracks)
            if (ProjectHasTrack(id)) (IsDrumTrack(id) ? drums : notes) = TRUE;
        // The row heights are taken only when both grids share the space. With one kind shown the
        // other row has height 0, and storing that would lose the split the user had chosen.
        // GetRowInfo writes straight into the remembered members.
        if (drums && notes) {
            m_splitter.GetRowInfo(kRowDrums, m_rememberedDrumRows, min);
            m_splitter.GetRowInfo(kRowNotes, m_rememberedNoteRows, min);
        }
        m_splitter.GetColumnInfo(0, w, min);
        put(kLabelWidth, w);
        m_outer.GetColumnInfo(1, w, min);
        put(kTrackListWidth, w);
        m_outer.GetColumnInfo(0, w, min);
        put(kGridsWidth, w);
    }
    put(kDrumRowHeight, m_rememberedDrumRows);
    put(kNoteRowHeight, m_rememberedNoteRows);
    // The order is kept, since the user can rearrange the group with MoveTrack.
    s->tracks.assign(m_shownTracks.begin(), m_shownTracks.end());
    s->current = ViewStateLane{m_controllerSpec.kind, m_controllerSpec.number, m_controllerSpec.channel, m_controllerSpec.shown};
    s->lanes.clear();
    for (const ControllerSpec& l : m_lanes) s->lanes.push_back(ViewStateLane{l.kind, l.number, l.channel, l.shown});
    // The assignment through the base type copies just the option fields. The pattern names and
    // the recent list belong to the record itself and are filled in below.
    BrushSettingsRecord& b = s->brush;
    static_cast<BrushOptions&>(b) = m_brush;
    // A pattern from the library is stored by group name, pattern name and start. With no pattern,
    // or a built one, the names are empty and the start is -1.
    b.groupName = m_currentPattern && !m_currentPattern->built ? m_currentPattern->GetGroupName() : CString();
    b.patternName = m_currentPattern && !m_currentPattern->built ? m_currentPattern->name : CString();
    b.patternStart = m_currentPattern && !m_currentPattern->built ? m_currentPattern->start : -1;
    b.hasRecent = TRUE;
    b.recent.clear();
    // The list is written front first. ApplyViewState has to walk it backwards, because each Use
    // there puts a pattern in front of the earlier ones.
    for (int i = 0; i < m_brush.recent.GetCount(); ++i) {
        const CPattern& p = m_brush.recent.GetAt(i);
        b.recent.push_back(PatternRecord{p.built, p.start, p.length, p.file, p.name});
    }
    // The saved state becomes the base for the next SaveState, which covers values whose panes may
    // be gone by then.
    m_state = *s;
}

// Restores everything FillViewState stores. Mode 0 also replaces the track group and the
// controller lanes; in other modes the window keeps its tracks, and the lanes are gathered from
// them. The steps depend on each other: tracks come before the row layout, the layout before the
// scroll positions, and the tool before the tool reset flag.
void CPianoRollViewFrame::ApplyViewState(const PianoRollViewState& s, int mode) {
    using namespace viewstate;
    m_state = s;
    if (mode == 0) {
        // The block's tracks in its order, those the project still has and that play MIDI.
        std::vector<LONG> tracks;
        CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
        for (DWORD key : s.tracks) {
            const LONG id = static_cast<LONG>(key);
            CTrack* track = nullptr;
            // A track id listed twice is taken once, so that the group has no duplicates and
            // erasing an id removes the track entirely.
            if (!seq || std::find(tracks.begin(), tracks.end(), id) != tracks.end()) continue;
            if (FAILED(seq->GetTrackById(id, &track)) || !track || track->IsAudioTrack()) continue;
            tracks.push_back(id);
        }
        // When no stored track is usable the present group stays, because an empty group is the
        // condition under which the window closes itself.
        if (!tracks.empty()) {
            m_shownTracks = tracks;
            // The tracks of the block all come in drawn and none excluded, whatever toggles the
            // previous group had.
            m_drawnTracks = std::set<LONG>(tracks.begin(), tracks.end());
            m_excludedTracks.clear();
            if (!IsTrackShown(m_currentNoteTrack)) m_currentNoteTrack = m_shownTracks.front();
            // The document's current track wins over both the old current note track and the first
            // of the group, provided it is in the group.
            if (m_doc && IsTrackShown(m_doc->GetCurrentTrack())) m_currentNoteTrack = m_doc->GetCurrentTrack();
            if (CPianoRollTrackListView* list = GetTrackListView()) list->Refill();
            if (m_owner && m_owner->GetSafeHwnd()) m_owner->OnUpdateFrameTitle(TRUE);
        }
        // The lanes are replaced outright, so an empty list in the block leaves none until
        // GatherControllers or ToggleAllLanes fills it again.
        m_lanes.clear();
        for (const ViewStateLane& l : s.lanes) m_lanes.push_back(ControllerSpec{l.kind, l.number, l.channel, l.shown});
    }
    RestorePlacement(s, mode);
    // The step is held between 60 and 65535 ticks. With a quarter of 960 ticks, a stored 0 becomes
    // 60, a sixteenth part of a quarter, and not a step that makes no progress.
    SetStepTicks(std::clamp<LONG>(s.GetLong(kStepLength), 60, 0xFFFF));
    // The row levels are set before the scroll positions further down, because how far a grid can
    // scroll depends on how tall its rows are.
    m_zoom.SetRowZoom(CPianoRollZoom::kNoteGrid, s.Get(kNoteLevel));
    m_zoom.SetRowZoom(CPianoRollZoom::kDrumGrid, s.Get(kDrumLevel));
    if (CPianoRollView* grid = GetPianoRollView()) {
        // A zoom outside the valid range leaves the grid at the one it has, while the top pitch
        // below is clamped into 0 to 127 and always applied.
        if (const LONG zoom = s.GetLong(kHorizontalZoom); zoom >= 1 && zoom <= 960) grid->SetZoom(zoom);
        grid->SetTopRow(127 - std::clamp<LONG>(s.GetLong(kNoteTopPitch), 0, 127));
    }
    // The drum rows of the tracks now shown, from the block's top row and switches; the grids'
    // heights from the remembered ones (a damaged block's out of range values count as none).
    m_currentDrumTrack = FindDrumTrack();
    // A height that is zero, negative or too large counts as not remembered. LayoutGridRows then
    // gives the whole height to one grid.
    const auto height = [&s](size_t at) {
        const LONG v = s.GetLong(at);
        return v > 0 && v <= kMostRowsHeight ? static_cast<int>(v) : 0;
    };
    m_rememberedDrumRows = height(kDrumRowHeight);
    m_rememberedNoteRows = height(kNoteRowHeight);
    // LayoutGridRows returns early when the kinds of tracks are the ones it last laid out.
    // Clearing the record forces a new layout, so the heights just read take effect even for the
    // same kinds.
    m_laidOutKinds = -1;
    LayoutGridRows();
    if (CDrumLabelView* labels = GetDrumLabelView()) labels->SetShowsNoteNames(s.GetLong(kNoteNames) != 0);
    if (CDrumGridView* drums = GetDrumGridView()) {
        drums->GetGridUI().SetShowsDurations(s.GetLong(kShowDurations) != 0);
        drums->SetShowsVelocity(s.GetLong(kShowVelocity) != 0);
        // The rows are rebuilt before the top row is set, so that the stored position is applied
        // to the rows of the drum track now shown and not to the earlier ones.
        RefreshDrumPanes();
        drums->SetTopRow(std::clamp<LONG>(s.GetLong(kDrumTopRow), 0, CDrumGridUI::kMaxRows));
    }
    // The grid lines' switch and spacing; a spacing out of all reason is a quarter.
    m_gridAtResolution = s.GetLong(kGridAtResolution) != 0;
    m_gridFollowsSnap = s.GetLong(kGridFollowsSnap) != 0;
    // Accepted spacings are 1 to 65535 ticks. A stored 0 becomes 960, which also keeps a zero
    // spacing away from the grid painting.
    const LONG resolution = s.GetLong(kGridResolution);
    m_gridResolution = resolution >= 1 && resolution <= 0xFFFF ? resolution : 960;
    // The snap as stored; a block without one (interval 0) leaves the grid's as it is.
    if (CPianoRollView* grid = GetPianoRollView())
        if (const LONG interval = s.GetLong(kSnapInterval); interval >= 1 && interval <= 0xFFFF)
            grid->SetSnap(s.GetLong(kSnapOn) != 0, interval);
    const LONG tool = s.GetLong(kToolCode);
    // Tool codes other than 6, 8 and 10 fall back to 5, the select tool. The call comes before the
    // tool reset flag is restored, because SelectTool clears that flag for a tool other than draw.
    SelectTool(tool == 6 || tool == 8 || tool == 10 ? tool : 5);
    // The eraser only ever comes back on the draw tool.
    m_toolReset = m_currentTool == CPianoRollView::kToolDraw && s.GetLong(kToolReset) != 0;
    // A temporary select in progress is forgotten here. Otherwise its end would bring back the
    // tool saved before this state was loaded.
    m_temporarySelect = FALSE;
    SetControllerSpec(ControllerSpec{s.current.kind, s.current.number, s.current.channel, s.current.shown});
    // The block's lanes were not taken in this case, so the list is filled from the tracks the
    // window already shows. The controller chosen just above falls back to the default if none of
    // those lanes matches it.
    if (mode != 0) GatherControllers();
    // Only the stored value 1 shows the pane; other numbers hide it. ShowControllerPane moves
    // height between the rows, so it has to run after LayoutGridRows has divided them.
    ShowControllerPane(s.GetLong(kControllerShown) == 1);
    if (m_panesCreated) {
        // Widths out of all reason are not taken.
        const LONG list = s.GetLong(kTrackListWidth), grids = s.GetLong(kGridsWidth);
        // Both widths must be reasonable or neither is taken, since together they divide one
        // window.
        if (list >= 0 && list <= 32767 && grids >= 0 && grids <= 32767) {
            int w = 0, min = 0;
            // The present width is read just to obtain the column's minimum, which SetColumnInfo
            // needs again and which should not change.
            m_outer.GetColumnInfo(1, w, min);
            m_outer.SetColumnInfo(1, list, min);
            m_outer.GetColumnInfo(0, w, min);
            m_outer.SetColumnInfo(0, grids, min);
            m_outer.RecalcLayout();
        }
        m_splitter.RecalcLayout();
    }
    // The brush: its options, its recent patterns (oldest first, so the newest ends in front),
    // and its pattern by group and name.
    static_cast<BrushOptions&>(m_brush) = s.brush;
    // The list is emptied first, so patterns used before the load do not mix with the restored
    // ones.
    m_brush.recent = CRecentPatterns(10);
    // The pattern folder has to be scanned before FindGroup is asked, or patterns from the library
    // would be judged by a list that is not filled.
    EnsurePatternsScanned();
    for (auto it = s.brush.recent.rbegin(); it != s.brush.recent.rend(); ++it) {
        CPattern p;
        p.built = it->built;
        p.start = it->start;
        p.length = it->length;
        p.file = it->file;
        p.name = it->name;
        // A pattern whose group the folder no longer has is not offered again.
        if (!p.built && !PatternLibrary().FindGroup(p.GetGroupName())) continue;
        // Using the patterns from the end of the stored list to its start rebuilds the order. A
        // stored A, B, C is used as C, B, A and ends with A in front again.
        m_brush.recent.Use(p);
    }
    LoadBrushPattern();
    GiveBrushPattern();
    ApplyBrushOptions();
    if (CPianoRollView* grid = GetPianoRollView()) grid->Invalidate(FALSE);
    if (CPianoRollKeyboardView* keys = GetKeyboardView()) keys->Invalidate(FALSE);
}

void CPianoRollViewFrame::RestorePlacement(const PianoRollViewState& s, int) {
    using namespace viewstate;
    // The undocked placement in every mode. A docked state does not dock the window here: the
    // framework loads a window it moves to another host (float, dock) in the same mode as a
    // default state, so docking on load would undo the user's float; a project's window comes
    // back in the host its layout names, whose frame record says whether it is docked.
    const PlacementWords undocked = PlacementOf(s, kUndockedPlacement);
    // The stored placement is converted before it is checked, so the test below works on signed
    // coordinates.
    const WINDOWPLACEMENT wp = ToWindowPlacement(undocked);
    const RECT& r = wp.rcNormalPosition;
    // The rectangle must have a positive width and height. A block that never recorded an undocked
    // position holds zeros there, and applying those would shrink the window to nothing.
    if (m_owner && m_owner->GetSafeHwnd() && r.right > r.left && r.bottom > r.top) RestoreWindowPlacement(this, TRUE, &wp);
    // The process copies take over both stored placements even when the window was not moved, so
    // the next save writes them out again.
    g_lastUndocked = undocked;
    g_lastDocked = PlacementOf(s, kDockedPlacement);
}

// Builds the whole window content from the outside in: the toolbar, the outer splitter, the inner
// splitter with its eight panes, the zoom controls and the track list. FALSE means the window
// cannot be used. The document is picked up from the context first, and tracks are attached at the
// very end, when the panes that show them exist.
BOOL CPianoRollViewFrame::CreatePanes(CCreateContext* context) {
    if (context) m_doc = dynamic_cast<CFenwirthDoc*>(context->m_pCurrentDoc);
    m_zoom.SetLineHeight(LineHeight());
    const int L = m_zoom.GetLineHeight();
    if (!CreateToolbar()) return FALSE;
    // The average character width is the unit for column widths. It is kept at 1 or more so that
    // the columns made from it are not zero wide.
    const int W = std::max(1, CNWControl::CharsToPixels(1));
    // This is the width the track list gets the first time ToggleTrackList opens it; later the
    // user's own width replaces it.
    m_trackListWidth = 20 * W;
    // The outer splitter has one row and two columns: column 0 takes the inner splitter with the
    // grids, column 1 the track list.
    if (!m_outer.CreateStatic(m_owner, 1, 2, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0xE900)) return FALSE;
    m_outer.SetColumnInfo(0, 100 * W, 0);
    // A splitter nested in another must carry the control id of the cell it fills, since the outer
    // one finds its panes by that id.
    if (!m_splitter.CreateStatic(&m_outer, kRows, 2, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_HSCROLL | WS_VSCROLL,
                                 static_cast<UINT>(m_outer.IdFromRowCol(0, 0))))
        return FALSE;
    struct PaneSpec {
        int row, col;
        CRuntimeClass* cls;
    };
    // Column 0 holds the labels for the pane beside them in column 1. The getters cast the pane at
    // a fixed cell to a fixed class, so a class moved to another cell here makes its getter return
    // null.
    const PaneSpec panes[] = {
        {kRowRuler, 0, RUNTIME_CLASS(CControllerLabelView)},  {kRowRuler, 1, RUNTIME_CLASS(CTimeRulerView)},
        {kRowDrums, 0, RUNTIME_CLASS(CDrumLabelView)},  {kRowDrums, 1, RUNTIME_CLASS(CDrumGridView)},
        {kRowNotes, 0, RUNTIME_CLASS(CPianoRollKeyboardView)}, {kRowNotes, 1, RUNTIME_CLASS(CPianoRollView)},
        {kRowControllers, 0, RUNTIME_CLASS(CControllerScaleView)}, {kRowControllers, 1, RUNTIME_CLASS(CControllerView)},
    };
    for (const PaneSpec& p : panes)
        if (!m_splitter.CreateView(p.row, p.col, p.cls, SIZE{1, 2 * L}, context)) return FALSE;
    // The ruler row starts 6 pixels taller than two lines, with two lines as its minimum.
    m_splitter.SetRowInfo(kRowRuler, 2 * L + 6, 2 * L);
    // No drum track is shown: the drum rows take no room.
    m_splitter.SetRowInfo(kRowDrums, 0, 0);
    // The note rows ask for far more height than the window has, so they take what the ruler
    // leaves. LayoutGridRows later divides this with the drum rows.
    m_splitter.SetRowInfo(kRowNotes, 100 * L, 2 * L);
    // The controller pane starts hidden.
    m_splitter.SetRowInfo(kRowControllers, 0, 0);
    // The time row's and the controller pane's vertical bars, and the label column's horizontal
    // one, are never shown: the grids' bars serve them.
    m_splitter.HideScrollBar(dynamic_cast<CScrollBar*>(m_splitter.GetDlgItem(0xEA10)), kRowRuler, 1);
    // MFC numbers a splitter's horizontal bars from 0xEA00 and its vertical ones from 0xEA10, one
    // for each column or row. 0xEA13 is therefore the fourth row's bar, and 0xEA11, 0xEA12 and
    // 0xEA01 stay visible for the drum rows, the note rows and time.
    m_splitter.HideScrollBar(dynamic_cast<CScrollBar*>(m_splitter.GetDlgItem(0xEA13)), kRowControllers, 1);
    m_splitter.HideScrollBar(dynamic_cast<CScrollBar*>(m_splitter.GetDlgItem(0xEA00)), 0, 0);
    // The first bar of each direction is also disabled, so that it takes no input while it is
    // hidden.
    for (int id : {0xEA00, 0xEA10})
        if (CWnd* bar = m_splitter.GetDlgItem(id)) bar->EnableWindow(FALSE);
    // Without its tool tips the window still opens, zoom controls and all.
    if (!CreateZoomControls()) return FALSE;
    m_splitter.SetColumnInfo(0, 15 * W, 0);
    // The track list starts hidden (width 0); the grids take the rest.
    if (!m_outer.CreateView(0, 1, RUNTIME_CLASS(CPianoRollTrackListView), SIZE{0, 1}, context)) return FALSE;
    m_outer.SetColumnInfo(1, 0, 0);
    // The track list is column 1 in the code but is placed ahead of the grids. The column numbers
    // used elsewhere stay the logical ones.
    m_outer.SetColumnOrder({1, 0});
    m_outer.RecalcLayout();
    m_splitter.RecalcLayout();
    // From here on the getters return panes. The flag must be set before the next steps, since
    // SyncZoomFaders and AttachToDocument find the panes through those getters and would otherwise
    // pass them over.
    m_panesCreated = TRUE;
    SyncZoomFaders();
    // Attaching without refresh makes the first choice of tracks: the selection, then the
    // document's current track, then the first MIDI track that can be shown.
    if (m_doc) AttachToDocument(m_doc, FALSE);
    if (CPianoRollView* grid = GetPianoRollView()) m_owner->SetActiveView(grid, FALSE);
    return TRUE;
}

// This and the following getters share one pattern: null before CreatePanes has finished, and null
// when the cell holds a pane of another class. Callers have to test the result even in an open
// window.
CPianoRollView* CPianoRollViewFrame::GetPianoRollView() const {
    return m_panesCreated ? dynamic_cast<CPianoRollView*>(m_splitter.GetPane(kRowNotes, 1)) : nullptr;
}

CDrumGridView* CPianoRollViewFrame::GetDrumGridView() const {
    return m_panesCreated ? dynamic_cast<CDrumGridView*>(m_splitter.GetPane(kRowDrums, 1)) : nullptr;
}

CDrumLabelView* CPianoRollViewFrame::GetDrumLabelView() const {
    return m_panesCreated ? dynamic_cast<CDrumLabelView*>(m_splitter.GetPane(kRowDrums, 0)) : nullptr;
}

CPianoRollKeyboardView* CPianoRollViewFrame::GetKeyboardView() const {
    return m_panesCreated ? dynamic_cast<CPianoRollKeyboardView*>(m_splitter.GetPane(kRowNotes, 0)) : nullptr;
}

CControllerView* CPianoRollViewFrame::GetControllerView() const {
    return m_panesCreated ? dynamic_cast<CControllerView*>(m_splitter.GetPane(kRowControllers, 1)) : nullptr;
}

// The scale is returned as a plain window, since the frame does nothing with it beyond repainting.
CWnd* CPianoRollViewFrame::GetControllerScale() const {
    return m_panesCreated ? m_splitter.GetPane(kRowControllers, 0) : nullptr;
}

CTimeRulerView* CPianoRollViewFrame::GetTimeRuler() const {
    return m_panesCreated ? dynamic_cast<CTimeRulerView*>(m_splitter.GetPane(kRowRuler, 1)) : nullptr;
}

IToolUIHost* CPianoRollViewFrame::GetRulerAxis() { return GetPianoRollView(); }

// The ruler keeps no scroll position of its own here; moving it moves the note grid.
void CPianoRollViewFrame::ScrollRulerAxis(LONG originTicks) {
    if (CPianoRollView* grid = GetPianoRollView()) grid->SetOriginTicks(originTicks);
}

// Gives the ruler the shown tracks that are not excluded, in group order. The caller's list is
// emptied first, so the result is not added to older contents.
void CPianoRollViewFrame::GetRulerTracks(std::vector<LONG>* tracks) {
    if (!tracks) return;
    tracks->clear();
    for (LONG id : m_shownTracks)
        if (!IsTrackExcluded(id)) tracks->push_back(id);
}

// Sends a few commands to the pane that implements them, whichever pane is active at the moment.
// FALSE lets the window class go on with its normal routing.
BOOL CPianoRollViewFrame::RoutePaneCommand(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    if (id == CDrumGridView::kCmdShowDurations || id == CDrumGridView::kCmdShowVelocity) {
        CDrumGridView* drums = GetDrumGridView();
        return drums && drums->OnCmdMsg(id, code, extra, info);
    }
    // These three ids belong to the track list. Without a list the command counts as not handled.
    if (id != 33350 && id != 33351 && id != 33354) return FALSE;
    CPianoRollTrackListView* list = GetTrackListView();
    return list && list->OnCmdMsg(id, code, extra, info);
}

// This getter tests the outer splitter's window and not m_panesCreated, so it can find the list as
// soon as the splitter has that pane.
CPianoRollTrackListView* CPianoRollViewFrame::GetTrackListView() const {
    return m_outer.GetSafeHwnd() ? dynamic_cast<CPianoRollTrackListView*>(m_outer.GetPane(0, 1)) : nullptr;
}

// A width of 0 means the list is hidden, and the menu check mark relies on that.
int CPianoRollViewFrame::GetTrackListWidth() const {
    int width = 0, min = 0;
    if (m_panesCreated) m_outer.GetColumnInfo(1, width, min);
    return width;
}

// Hides or shows the track list by changing its column width; the list window itself stays alive.
// When hiding, the width is remembered so that the next toggle brings back the same one.
void CPianoRollViewFrame::ToggleTrackList() {
    if (!m_panesCreated) return;
    int width = 0, min = 0, grids = 0, gridsMin = 0;
    m_outer.GetColumnInfo(1, width, min);
    m_outer.GetColumnInfo(0, grids, gridsMin);
    int next = m_trackListWidth;
    if (width != 0) {
        m_trackListWidth = width;
        next = 0;
    }
    m_outer.SetColumnInfo(1, next, min);
    // What the list gains the grids lose, and the other way round. With the grids at 800 and a
    // remembered width of 160, opening gives 160 and 640; closing then gives 0 and 640 + 160 =
    // 800.
    m_outer.SetColumnInfo(0, std::max(0, grids - (next - width)), gridsMin);
    m_outer.RecalcLayout();
    // The focus follows the change: a hidden list must not stay the active view, and a list just
    // opened is ready for the keyboard.
    if (next == 0) {
        if (CPianoRollView* grid = GetPianoRollView()) m_owner->SetActiveView(grid, FALSE);
    } else if (CPianoRollTrackListView* list = GetTrackListView()) {
        m_owner->SetActiveView(list, FALSE);
        list->GetListBox().SetFocus();
    }
}

void CPianoRollViewFrame::OnUpdateTrackList(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(GetTrackListWidth() > 0 ? 1 : 0);
}

// Just the cells of the inner splitter count. The track list and controls inside a pane do not,
// and TranslateKeys uses this to leave their keys alone.
BOOL CPianoRollViewFrame::IsPaneWindow(CWnd* window) const {
    if (!m_panesCreated || !window) return FALSE;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < 2; ++c)
            if (m_splitter.GetPane(r, c) == window) return TRUE;
    return FALSE;
}

BOOL CPianoRollViewFrame::CreateToolbar() {
    // The pattern brush, the snap and the grid lines open their menus from their arrows.
    return m_toolbar.CreateViewBar(m_owner, kToolbarId, u"Piano Roll Tools", {kCmdBrushTool, kCmdSnap, kCmdGridAtResolution});
}

// Makes the zoom buttons and faders as children of the inner splitter, with empty rectangles.
// OnRecalcLayout gives them their places at the ends of the scroll bars. A button or fader that
// cannot be made fails the window.
BOOL CPianoRollViewFrame::CreateZoomControls() {
    m_zoomTips = std::make_unique<COurToolTipCtrl>();
    // Tool tips are optional: if the control cannot be made the pointer is dropped, and the later
    // steps test it before adding tips.
    if (!m_zoomTips->Create(m_owner)) m_zoomTips.reset();
    const DWORD faderStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    auto button = [this](int i) {
        m_zoomButtons[i] = std::make_unique<CChkBit>(CChkBit::kBitmapMode);
        if (!m_zoomButtons[i]->Create(u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, &m_splitter, kZoomButtons[i].id,
                                      kZoomButtons[i].bitmap))
            return false;
        m_zoomButtons[i]->SetFaceColor(GetSysColor(COLOR_BTNFACE));
        m_zoomButtons[i]->SetWindowText(kZoomButtons[i].name);
        if (m_zoomTips) {
            CString tip;
            GetCommandToolTipText(&tip, kZoomButtons[i].id);
            m_zoomTips->AddTool(m_zoomButtons[i].get(), tip.GetString());
        }
        return true;
    };
    // The arguments run from zoomed out to zoomed in. Row levels fall from 12 to 2 when zooming
    // in, because a smaller level means taller rows, while the time zoom rises from 1 to 960.
    auto fader = [this, faderStyle](std::unique_ptr<CZoomFader>& f, float out, float in, float value, int orientation,
                                    UINT id) {
        f = MakeViewZoomFader(out, in, value, orientation);
        if (!f->Create(faderStyle, RECT{0, 0, 0, 0}, &m_splitter, id)) return false;
        f->SetWindowText(id == kTimeFader ? u"Time Zoom Fader" : id == kNoteFader ? u"Note Row Zoom Fader" : u"Drum Row Zoom Fader");
        if (m_zoomTips) m_zoomTips->AddToolFromString(f.get(), id);
        return true;
    };
    // In the order of the window's tab stops: time buttons, note rows, drum rows, time fader.
    if (!button(0) || !button(1) || !button(2) || !button(3) || !fader(m_noteFader, 12.0f, 2.0f, 12.0f, 1, kNoteFader) ||
        !button(4) || !button(5) || !fader(m_drumFader, 12.0f, 2.0f, 12.0f, 1, kDrumFader) ||
        !fader(m_timeFader, 1.0f, 960.0f, 480.0f, 0, kTimeFader))
        return FALSE;
    if (m_zoomTips) m_zoomTips->Activate(TRUE);
    return TRUE;
}

// Null comes back for an id outside the table and for a button that is not made yet.
CChkBit* CPianoRollViewFrame::GetZoomButton(UINT id) const {
    for (int i = 0; i < 6; ++i)
        if (kZoomButtons[i].id == id) return m_zoomButtons[i].get();
    return nullptr;
}

CZoomFader* CPianoRollViewFrame::GetZoomFader(UINT id) const {
    return id == kNoteFader ? m_noteFader.get() : id == kDrumFader ? m_drumFader.get() : id == kTimeFader ? m_timeFader.get() : nullptr;
}

// Called through the layout hook each time the splitter has placed its bars. The splitter gives a
// bar its full length, and this shortens the bar and puts the zoom controls in the freed end, so
// the work has to be repeated after each layout.
void CPianoRollViewFrame::OnRecalcLayout(CSplitterWndEx* splitter) {
    if (!splitter) return;
    // The drum rows' bar, the note rows' bar, the time bar: each gives its far end to its
    // zoom-out button, its fader and its zoom-in button, or hides them when too short.
    struct Shared {
        int barId;
        BOOL vertical;
        UINT outId, faderId, inId;
    };
    const Shared bars[] = {{0xEA11, TRUE, kCmdDrumZoomOut, kDrumFader, kCmdDrumZoomIn},
                           {0xEA12, TRUE, kCmdNoteZoomOut, kNoteFader, kCmdNoteZoomIn},
                           {0xEA01, FALSE, kCmdTimeZoomOut, kTimeFader, kCmdTimeZoomIn}};
    for (const Shared& b : bars) {
        CWnd* bar = splitter->GetDlgItem(b.barId);
        CWnd* controls[3] = {GetZoomButton(b.outId), GetZoomFader(b.faderId), GetZoomButton(b.inId)};
        CRect r = CRect(ChildRectInParent(splitter, bar));
        const int t = b.vertical ? r.Width() : r.Height();
        const int length = b.vertical ? r.Height() : r.Width();
        // The controls need twice the bar's thickness plus 8 pixels, and the test asks for 8 more
        // so that some bar is left. With a thickness of 17 a bar shorter than 50 pixels keeps its
        // length and its controls are hidden.
        if (!bar || 2 * (t + 8) > length) {
            // The rectangle with all edges at -1 has no area, which takes the control out of sight
            // without destroying it.
            for (CWnd* c : controls) PlaceChild(c, CRect(-1, -1, -1, -1));
            continue;
        }
        const int sizes[3] = {t, 8, t};
        if (b.vertical) {
            // For a bar 17 thick whose bottom is at 300 this gives 300 - 42 = 258. The bar then
            // ends at 258, the zoom-out button takes 258 to 275, the fader 275 to 283 and the
            // zoom-in button 283 to 300.
            int at = r.bottom - (2 * t + 8);
            PlaceChild(bar, CRect(r.left, r.top, r.right, at));
            for (int i = 0; i < 3; ++i) {
                PlaceChild(controls[i], CRect(r.left + 1, at, r.right, at + sizes[i]));
                at += sizes[i];
            }
        } else {
            // The same division runs along the width for the horizontal time bar, and here the one
            // pixel margin is at the top and not at the left.
            int at = r.right - (2 * t + 8);
            PlaceChild(bar, CRect(r.left, r.top, at, r.bottom));
            for (int i = 0; i < 3; ++i) {
                PlaceChild(controls[i], CRect(at, r.top + 1, at + sizes[i], r.bottom));
                at += sizes[i];
            }
        }
    }
    for (const auto& b : m_zoomButtons)
        if (b && b->GetSafeHwnd()) b->Invalidate();
    for (CZoomFader* f : {m_noteFader.get(), m_drumFader.get(), m_timeFader.get()})
        if (f && f->GetSafeHwnd()) f->Invalidate();
    // The bars have just changed their size, so the grid is asked to set them up again.
    if (CPianoRollView* grid = GetPianoRollView()) grid->UpdateScrollBars();
}

// Brings the faders in line with the zoom after it changed by another way, such as a button, the
// history or a loaded state. A fader already at the value is left alone; the values are small
// whole numbers, so comparing floats exactly is sound.
void CPianoRollViewFrame::SyncZoomFaders() {
    auto sync = [](CZoomFader* f, float value) {
        if (f && f->GetSafeHwnd() && f->GetPos() != value) f->SetPos(value, FALSE);
    };
    sync(m_noteFader.get(), static_cast<float>(m_zoom.GetRowZoom(CPianoRollZoom::kNoteGrid)));
    sync(m_drumFader.get(), static_cast<float>(m_zoom.GetRowZoom(CPianoRollZoom::kDrumGrid)));
    if (CPianoRollView* grid = GetPianoRollView()) sync(m_timeFader.get(), static_cast<float>(grid->GetZoom()));
}

// Handles a fader's notifications. The state goes into the history once when a press starts, and
// the changes during the drag are made without pushing, so one step back undoes the entire drag.
void CPianoRollViewFrame::OnFader(UINT id, UINT code) {
    CZoomFader* fader = GetZoomFader(id);
    CPianoRollView* grid = GetPianoRollView();
    if (!fader) return;
    if (code == CZoomFader::kSteppedLeft) {
        // A press starts: the state before it goes into the history.
        if (id == kTimeFader) {
            if (grid) grid->PushTimeZoomHistory();
        } else {
            PushZoomHistory();
        }
        return;
    }
    if (code != CZoomFader::kChanged) return;
    // The time fader works on the note grid, which holds the time zoom. The other two change row
    // levels that belong to the frame.
    if (id == kTimeFader) {
        if (grid) grid->SetTimeZoom(static_cast<LONG>(fader->GetPos()), FALSE);
        return;
    }
    const int kind = id == kNoteFader ? CPianoRollZoom::kNoteGrid : CPianoRollZoom::kDrumGrid;
    // Row levels come in fixed steps, but the fader moves smoothly. Its position is snapped first,
    // and nothing is laid out anew while the snapped level stays the same.
    const DWORD level = CPianoRollZoom::SnapLevel(fader->GetPos());
    if (level != m_zoom.GetRowZoom(kind)) SetRowZoomLevel(kind, level, FALSE);
    // The thumb is moved onto the level actually in use, so it does not rest between two steps.
    if (fader->GetPos() != static_cast<float>(level)) fader->SetPos(static_cast<float>(level), FALSE);
}

// Takes the fader notifications and the time and drum zoom commands before the normal routing. The
// note row zoom buttons are not handled here but by the message maps of the two window classes.
// FALSE passes the command on.
BOOL CPianoRollViewFrame::OnZoomCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    if (id == kNoteFader || id == kDrumFader || id == kTimeFader) {
        if (code != CZoomFader::kSteppedLeft && code != CZoomFader::kChanged && code != CZoomFader::kEndEdit) return FALSE;
        // A handler info means MFC is just asking whether a handler exists, so TRUE is returned
        // and nothing is done. The end of an edit is accepted too, though OnFader has nothing to
        // do for it.
        if (!info) OnFader(id, static_cast<UINT>(code));
        return TRUE;
    }
    if (id != kCmdTimeZoomIn && id != kCmdTimeZoomOut && id != kCmdDrumZoomIn && id != kCmdDrumZoomOut) return FALSE;
    if (code != CN_COMMAND && code != CN_UPDATE_COMMAND_UI) return FALSE;
    if (info) return TRUE;
    CPianoRollView* grid = GetPianoRollView();
    const DWORD drums = m_zoom.GetRowZoom(CPianoRollZoom::kDrumGrid);
    if (code == CN_UPDATE_COMMAND_UI) {
        auto* ui = static_cast<CCmdUI*>(extra);
        if (!ui) return TRUE;
        // A drum row level of 3 or more can still go down, which is zooming in, and a level below
        // 12 can still go up. The ends are the same 2 and 12 the row faders have.
        if (id == kCmdTimeZoomIn) ui->Enable(grid && grid->CanTimeZoomIn());
        else if (id == kCmdTimeZoomOut) ui->Enable(grid && grid->CanTimeZoomOut());
        else if (id == kCmdDrumZoomIn) ui->Enable(drums >= 3);
        else ui->Enable(drums < 12);
        return TRUE;
    }
    // Holding Shift while clicking a zoom button asks for the jump and not for a single step.
    const BOOL jump = IsShiftDown();
    if (id == kCmdTimeZoomIn && grid) grid->TimeZoomIn(jump);
    else if (id == kCmdTimeZoomOut && grid) grid->TimeZoomOut(jump);
    else if (id == kCmdDrumZoomIn) DrumZoomIn(jump);
    else if (id == kCmdDrumZoomOut) DrumZoomOut(jump);
    return TRUE;
}

// Reads the check mark from the toolbar itself. Without a toolbar window, or without such a
// button, the index is negative and the answer is FALSE.
BOOL CPianoRollViewFrame::IsToolbarButtonChecked(UINT id) {
    const int index = m_toolbar.GetSafeHwnd() ? m_toolbar.CommandToIndex(id) : -1;
    return index >= 0 && (m_toolbar.GetButtonStyle(index) & TBBS_CHECKED) != 0;
}

// ---- controller pane ----

void CPianoRollViewFrame::ShowControllerPane(BOOL show) {
    // Shows or hides the controller row and moves its height from or to the grid rows. A call
    // before the panes exist changes nothing, not even the flag.
    if (!m_panesCreated) return;
    // The heights are read before the controller row is changed, and the sharing below computes
    // from these values.
    int h1 = 0, m1 = 0, h2 = 0, m2 = 0;
    m_splitter.GetRowInfo(kRowDrums, h1, m1);
    m_splitter.GetRowInfo(kRowNotes, h2, m2);
    const BOOL wasShown = m_controllerShown;
    m_controllerShown = show ? TRUE : FALSE;
    // Until the user has given the pane a height it gets 133 pixels plus two window borders.
    if (m_controllerHeight <= 0) m_controllerHeight = 2 * GetSystemMetrics(SM_CYBORDER) + 133;
    // The pane's height comes from the grid rows and goes back to them, in proportion to their
    // heights when both show.
    auto share = [&](int c, int sign) {
        // With drum rows 100 high, note rows 300 and a pane of 136, the note share is 136 * 300 /
        // 400 = 102. Showing leaves 198 and 66; hiding adds 102 and 34 and gives 300 and 100 back.
        // The drum part is the remainder, so rounding loses no pixel.
        if (h1 > 0 && h2 > 0) {
            const int s = static_cast<int>(static_cast<double>(c) * h2 / (h1 + h2) + 0.5);
            m_splitter.SetRowInfo(kRowNotes, std::max(0, h2 + sign * s), m2);
            m_splitter.SetRowInfo(kRowDrums, std::max(0, h1 + sign * std::max(0, c - s)), m1);
        } else if (h2 > 0) {
            m_splitter.SetRowInfo(kRowNotes, std::max(0, h2 + sign * c), m2);
        } else if (h1 > 0) {
            m_splitter.SetRowInfo(kRowDrums, std::max(0, h1 + sign * c), m1);
        }
    };
    // The lanes are gathered before the pane appears, so it has its choice of controllers and a
    // valid current one when it first paints.
    if (show) {
        GatherControllers();
        m_splitter.SetRowInfo(kRowControllers, m_controllerHeight, m2);
        share(m_controllerHeight, -1);
    } else if (wasShown) {
        // Height is given back only if the pane was really shown; hiding a hidden pane must not
        // make the grids grow. The height it has now is remembered for the next time.
        int c = 0, cm = 0;
        m_splitter.GetRowInfo(kRowControllers, c, cm);
        if (c > 0) m_controllerHeight = c;
        m_splitter.SetRowInfo(kRowControllers, 0, 0);
        share(m_controllerHeight, +1);
    }
    m_splitter.RecalcLayout();
    if (CPianoRollView* grid = GetPianoRollView()) grid->Invalidate(FALSE);
    if (show) {
        if (CControllerView* pane = GetControllerView()) pane->Invalidate(FALSE);
        if (CWnd* scale = m_splitter.GetPane(kRowControllers, 0)) scale->Invalidate(FALSE);
        // The pane takes the current tool.
        SetCurrentTool(m_currentTool);
    }
}

// Chooses the controller the pane edits. The choice is stored even before the panes exist, and the
// caption, the scale and the pane are refreshed once they do.
void CPianoRollViewFrame::SetControllerSpec(const ControllerSpec& wanted) {
    m_controllerSpec = wanted;
    if (!m_panesCreated) return;
    if (auto* label = dynamic_cast<CControllerLabelView*>(m_splitter.GetPane(kRowRuler, 0))) label->RefreshCaption();
    if (CWnd* scale = GetControllerScale()) scale->Invalidate(FALSE);
    if (CControllerView* pane = GetControllerView()) pane->Invalidate(FALSE);
}

// A lane is identified by kind, number and channel. An existing lane is just switched on, so the
// list gets no second entry for the same controller.
void CPianoRollViewFrame::ShowLane(const ControllerSpec& wanted) {
    for (ControllerSpec& lane : m_lanes)
        if (lane.kind == wanted.kind && lane.number == wanted.number && lane.channel == wanted.channel) {
            lane.shown = 1;
            return;
        }
    ControllerSpec shown = wanted;
    shown.shown = 1;
    m_lanes.push_back(shown);
}

// Adds to the lane list what the clips of the drawn tracks contain. Nothing is removed, so lanes
// the user hid stay hidden and lanes without events stay in the list.
void CPianoRollViewFrame::GatherControllers() {
    // Lanes the list holds keep their shown flag; the missing ones come in shown.
    auto add = [this](const ControllerSpec& k) {
        for (const ControllerSpec& lane : m_lanes)
            if (lane.kind == k.kind && lane.number == k.number && lane.channel == k.channel) return;
        ShowLane(k);
    };
    // The default controller is always put in the list, and the fallback at the end of this method
    // can count on finding it there.
    add(ControllerSpec{});
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    for (LONG id : m_drawnTracks) {
        CTrack* track = nullptr;
        if (!seq || FAILED(seq->GetTrackById(id, &track)) || !track) break;
        std::vector<CStream*> clips;
        for (LONG c = 0, n = track->GetClipCount(); c < n; ++c) clips.push_back(track->GetClipAt(c));
        for (const ControllerSpec& k : valuepane::KindsInUse(clips)) add(k);
    }
    // If the controller being edited is in no lane, the pane goes back to the default one.
    bool known = false;
    for (const ControllerSpec& lane : m_lanes)
        known = known || (lane.kind == m_controllerSpec.kind && lane.number == m_controllerSpec.number &&
                          lane.channel == m_controllerSpec.channel);
    if (!known) SetControllerSpec(ControllerSpec{});
}

BOOL CPianoRollViewFrame::IsAnyLaneShown() const {
    return std::any_of(m_lanes.begin(), m_lanes.end(), [](const ControllerSpec& l) { return l.shown != 0; });
}

// Two separate ranges of ids make up the nudge commands. Only the command itself is taken;
// requests to update the menu item go on to the normal routing.
BOOL CPianoRollViewFrame::OnNudgeCmdMsg(UINT id, int code, AFX_CMDHANDLERINFO* info) {
    const bool nudge = (id >= kCmdNudgeEarlier1 && id <= kCmdNudgeLater1) || (id >= kCmdNudgeEarlier2 && id <= kCmdNudgeDown);
    if (!nudge || code != CN_COMMAND) return FALSE;
    if (!info) OnNudge(id);
    return TRUE;
}

// Nudges the tracks that are both drawn and not excluded. If that leaves none, the document is not
// called at all.
void CPianoRollViewFrame::OnNudge(UINT id) {
    if (!m_doc) return;
    std::set<LONG> tracks;
    for (LONG t : m_drawnTracks)
        if (!IsTrackExcluded(t)) tracks.insert(t);
    if (tracks.empty()) return;
    m_doc->RunNudge(id, &tracks);
    // The grid is painted at once and not at the next idle paint, so each step shows while a key
    // is held down.
    if (CPianoRollView* grid = GetPianoRollView()) grid->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// With lanes in the list this is one switch for all: if any is shown all are hidden, otherwise all
// are shown. Two lanes shown out of five become none, and the next call shows all five.
void CPianoRollViewFrame::ToggleAllLanes() {
    // An empty list has nothing to switch, so it is filled with the controllers used in the
    // current track's clips. If there is no such track it stays empty.
    if (m_lanes.empty()) {
        CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
        CTrack* track = nullptr;
        const LONG key = GetCurrentTrack(2);
        if (seq && key >= 0 && SUCCEEDED(seq->GetTrackById(key, &track)) && track) {
            std::vector<CStream*> clips;
            for (LONG c = 0, n = track->GetClipCount(); c < n; ++c) clips.push_back(track->GetClipAt(c));
            m_lanes = valuepane::KindsInUse(clips);
        }
    } else {
        const LONG shown = IsAnyLaneShown() ? 0 : 1;
        for (ControllerSpec& lane : m_lanes) lane.shown = shown;
    }
    if (m_doc) m_doc->NotifyViews(nullptr, 6, -1);
}

// An event that belongs to no controller kind, as judged by KindOfEvent, has no lane and is
// reported as not shown.
BOOL CPianoRollViewFrame::IsLaneShown(const CEvent& e) const {
    ControllerSpec kind;
    if (!valuepane::KindOfEvent(e, &kind)) return FALSE;
    for (const ControllerSpec& lane : m_lanes)
        if (lane.shown && lane.kind == kind.kind && lane.number == kind.number && lane.channel == kind.channel)
            return TRUE;
    return FALSE;
}

void CPianoRollViewFrame::OnUpdateControllerPane(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(m_controllerShown ? 1 : 0);
}

// Records the tool for the frame and passes it to the drum grid and, if visible, the controller
// pane. It does not touch the note grid; SelectTool is the call that starts there.
void CPianoRollViewFrame::SetCurrentTool(int code) {
    m_currentTool = code;
    if (code != CPianoRollView::kToolDraw) m_toolReset = FALSE;
    if (CDrumGridView* drums = GetDrumGridView()) drums->SelectTool(code);
    // The brush needs its options and its pattern along with the tool, so both are handed over
    // each time it is chosen.
    if (code == CPianoRollView::kToolBrush) {
        ApplyBrushOptions();
        GiveBrushPattern();
    }
    // A hidden controller pane misses the change; ShowControllerPane calls this method again when
    // the pane appears, which makes up for it.
    if (!m_controllerShown) return;
    // Select and draw reach the pane; the other tools leave it with the one it has.
    if (CControllerView* pane = GetControllerView()) {
        if (code == CPianoRollView::kToolSelect) pane->SetTool(CControllerView::kToolSelect);
        else if (code == CPianoRollView::kToolDraw) pane->SetTool(CControllerView::kToolDraw);
    }
}

// The way in for changing the tool. The note grid comes first when there is one, and without it
// the frame records the tool directly.
void CPianoRollViewFrame::SelectTool(int code) {
    if (code != CPianoRollView::kToolDraw) m_toolReset = FALSE;
    if (CPianoRollView* grid = GetPianoRollView())
        grid->SelectTool(code);
    else
        SetCurrentTool(code);
}

// Editing tools are greyed while the grid does not allow edits. The check mark follows the grid's
// own tool and not m_currentTool.
void CPianoRollViewFrame::OnUpdateTool(CCmdUI* ui, int code) {
    CPianoRollView* grid = GetPianoRollView();
    ui->Enable(grid && grid->CanEdit());
    ui->SetCheck(grid && grid->GetToolCode() == code);
}

// ---- step length ----

LONG CPianoRollViewFrame::StepLengthOfCommand(UINT id) {
    // The table is indexed by the distance from the first command, so the ids have to be
    // consecutive from whole note to thirty-second. A quarter is 960 ticks; an id outside the
    // range gives 0, which callers treat as no length.
    static const LONG lengths[] = {3840, 1920, 960, 480, 240, 120};
    return id >= kCmdWhole && id <= kCmdThirtySecond ? lengths[id - kCmdWhole] : 0;
}

// Finds the plain length from the button that is checked on the toolbar. This works for dotted and
// triplet steps too, because OnUpdateStepLength checks the plain button for those. 0 means no
// button is checked, as with a restored step that fits none.
LONG CPianoRollViewFrame::GetBaseStepLength() {
    for (UINT id = kCmdWhole; id <= kCmdThirtySecond; ++id)
        if (IsToolbarButtonChecked(id)) return StepLengthOfCommand(id);
    return 0;
}

// Applies the dotted or triplet button to a newly chosen length. From 480 ticks, dotted gives 3 *
// 480 / 2 = 720 and triplet 2 * 480 / 3 = 320; if both buttons are checked, dotted is used.
void CPianoRollViewFrame::SetStepLength(LONG base) {
    if (base <= 0) return;
    LONG step = base;
    if (IsToolbarButtonChecked(kCmdDotted))
        step = static_cast<WORD>(3 * base / 2);
    else if (IsToolbarButtonChecked(kCmdTriplet))
        step = static_cast<WORD>(2 * base / 3);
    SetStepTicks(step);
}

// Switches between the plain and the dotted length. With 480 as the base, a step of 720 goes back
// to 480, and anything else, including the triplet 320, becomes 720, so dotted and triplet exclude
// each other.
void CPianoRollViewFrame::OnDotted() {
    const LONG base = GetBaseStepLength();
    if (!base) return;
    const LONG dotted = static_cast<WORD>(3 * base / 2);
    SetStepTicks(m_stepLength == dotted ? base : dotted);
}

// Works like OnDotted with two thirds of the base, so 480 changes to 320 and 320 back to 480.
void CPianoRollViewFrame::OnTriplet() {
    const LONG base = GetBaseStepLength();
    if (!base) return;
    const LONG triplet = static_cast<WORD>(2 * base / 3);
    SetStepTicks(m_stepLength == triplet ? base : triplet);
}

// A button is checked for its plain, dotted and triplet length alike, which is what lets
// GetBaseStepLength find the base again. The eighteen values of the six buttons all differ, so one
// step never checks two buttons.
void CPianoRollViewFrame::OnUpdateStepLength(CCmdUI* ui) {
    const LONG base = StepLengthOfCommand(ui->m_nID);
    ui->Enable(TRUE);
    ui->SetCheck(m_stepLength == base || m_stepLength == 3 * base / 2 || m_stepLength == 2 * base / 3);
}

// Dotted needs a plain length to work on and is greyed without one. The triplet button follows the
// same rule.
void CPianoRollViewFrame::OnUpdateDotted(CCmdUI* ui) {
    const LONG base = GetBaseStepLength();
    ui->Enable(base != 0);
    ui->SetCheck(base != 0 && m_stepLength == 3 * base / 2);
}

void CPianoRollViewFrame::OnUpdateTriplet(CCmdUI* ui) {
    const LONG base = GetBaseStepLength();
    ui->Enable(base != 0);
    ui->SetCheck(base != 0 && m_stepLength == 2 * base / 3);
}

// ---- tool reset and temporary select ----

void CPianoRollViewFrame::OnToolReset() {
    // Switching on selects the draw tool first, because the tool reset is valid with that tool
    // alone. The order is needed: SelectTool clears the flag for other tools, so it must run
    // before the flag is turned.
    if (!m_toolReset) SelectTool(CPianoRollView::kToolDraw);
    m_toolReset = !m_toolReset;
}

void CPianoRollViewFrame::OnUpdateToolReset(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(m_toolReset ? 1 : 0);
}

// Without a grid the checked toolbar button decides, and with no button checked the answer is 5,
// the select tool.
int CPianoRollViewFrame::GetToolbarTool() {
    // The buttons' check marks follow the grid's tool at the next idle update.
    if (CPianoRollView* grid = GetPianoRollView()) return grid->GetToolCode();
    static const std::pair<UINT, int> tools[] = {
        {kCmdSelectTool, 5}, {kCmdDrawTool, 6}, {kCmdScrubTool, 8}, {kCmdBrushTool, 10}};
    for (const auto& [id, code] : tools)
        if (IsToolbarButtonChecked(id)) return code;
    return 5;
}

// The first call saves the tool and the cursor and changes to select; the second brings both back.
// Loading a state or another reset of the flag ends the mode without returning to the saved tool.
void CPianoRollViewFrame::ToggleTemporarySelect() {
    CPianoRollView* grid = GetPianoRollView();
    if (m_temporarySelect) {
        m_temporarySelect = FALSE;
        SelectTool(m_savedTool);
        if (m_savedCursor) ::SetCursor(m_savedCursor);
    } else {
        // The cursor and the tool are read before SelectTool runs, since afterwards the tool would
        // already be select.
        m_savedCursor = ::GetCursor();
        m_savedTool = GetToolbarTool();
        SelectTool(CPianoRollView::kToolSelect);
        m_temporarySelect = TRUE;
    }
    if (grid) grid->Invalidate(FALSE);
}

void CPianoRollViewFrame::OnUpdateTemporarySelect(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(m_temporarySelect ? 1 : 0);
}

// ---- grid lines and snap ----

namespace {
// The grid lines run through the note grid, the drum grid and the controller pane alike, so a
// change to their spacing has to repaint all three.
void RepaintGrids(CPianoRollViewFrame* frame) {
    if (CPianoRollView* grid = frame->GetPianoRollView()) grid->Invalidate(FALSE);
    if (CDrumGridView* drums = frame->GetDrumGridView()) drums->Invalidate(FALSE);
    if (CControllerView* pane = frame->GetControllerView()) pane->Invalidate(FALSE);
}
}  // namespace

LONG CPianoRollViewFrame::ResolutionOfCommand(UINT id) {
    // Plain and triplet spacings alternate: 960 is a quarter and 640 two thirds of it, then 480
    // and 320, down to 60 ticks. The order must follow the consecutive command ids; 0 means the id
    // is no resolution.
    static const LONG ticks[] = {960, 640, 480, 320, 240, 160, 120, 80, 60};
    return id >= kCmdFirstResolution && id <= kCmdLastResolution ? ticks[id - kCmdFirstResolution] : 0;
}

LONG CPianoRollViewFrame::SnapIntervalOfCommand(UINT id) {
    // This is the resolution table with 3840 and 1920 ticks added in front, so the same offset
    // means a different length in the two tables.
    static const LONG ticks[] = {3840, 1920, 960, 640, 480, 320, 240, 160, 120, 80, 60};
    return id >= kCmdFirstSnapInterval && id <= kCmdLastSnapInterval ? ticks[id - kCmdFirstSnapInterval] : 0;
}

// Choosing a fixed spacing ends the following of the snap; otherwise the next menu update would
// replace the choice by the snap interval.
void CPianoRollViewFrame::OnGridResolution(UINT id) {
    const LONG ticks = ResolutionOfCommand(id);
    if (!ticks) return;
    m_gridFollowsSnap = FALSE;
    m_gridResolution = ticks;
    RepaintGrids(this);
}

void CPianoRollViewFrame::OnUpdateGridResolution(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(!m_gridFollowsSnap && m_gridResolution == ResolutionOfCommand(ui->m_nID) ? 1 : 0);
}

void CPianoRollViewFrame::OnGridAtResolution() {
    m_gridAtResolution = !m_gridAtResolution;
    RepaintGrids(this);
}

void CPianoRollViewFrame::OnUpdateGridAtResolution(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(m_gridAtResolution ? 1 : 0);
}

// The time row's snap has no mode other than plain intervals, so the grid can always follow it.
void CPianoRollViewFrame::ToggleGridFollowsSnap() {
    m_gridFollowsSnap = !m_gridFollowsSnap;
    // Switching it on takes the snap's present value, and switching it off goes back to a quarter
    // of 960 ticks and not to the spacing used before.
    m_gridResolution = m_gridFollowsSnap ? GetSnapInterval() : 960;
    RepaintGrids(this);
}

// This update handler also does work: while the grid follows the snap it picks up an interval
// changed elsewhere and repaints. The comparison keeps it from repainting on every idle update.
void CPianoRollViewFrame::OnUpdateGridFollowsSnap(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(m_gridFollowsSnap ? 1 : 0);
    if (m_gridFollowsSnap && GetSnapInterval() != m_gridResolution) {
        m_gridResolution = GetSnapInterval();
        RepaintGrids(this);
    }
}

BOOL CPianoRollViewFrame::IsSnapOn() const {
    CPianoRollView* grid = GetPianoRollView();
    return grid && grid->IsSnapOn();
}

// Despite the same name, this is not the grid's own GetSnapInterval. It gives the interval in
// effect, which is 1 when the snap is off or there is no grid, while the grid's method returns the
// stored interval even when the snap is off.
LONG CPianoRollViewFrame::GetSnapInterval() const {
    CPianoRollView* grid = GetPianoRollView();
    return grid ? grid->GetSnapTicks() : 1;
}

void CPianoRollViewFrame::OnToggleSnap() {
    CPianoRollView* grid = GetPianoRollView();
    if (!grid) return;
    // The stored interval is passed along unchanged, so turning the snap off and on again brings
    // back the same interval.
    grid->SetSnap(!grid->IsSnapOn(), grid->GetSnapInterval());
    if (m_gridFollowsSnap) m_gridResolution = GetSnapInterval();
    RepaintGrids(this);
}

void CPianoRollViewFrame::OnUpdateSnap(CCmdUI* ui) {
    ui->Enable(GetPianoRollView() != nullptr);
    ui->SetCheck(IsSnapOn() ? 1 : 0);
}

// An id outside the table gives 0 ticks and is ignored, so the grid does not receive a zero
// interval from here.
void CPianoRollViewFrame::OnSnapInterval(UINT id) {
    CPianoRollView* grid = GetPianoRollView();
    const LONG ticks = SnapIntervalOfCommand(id);
    if (!grid || !ticks) return;
    // Picking an interval is asking for the snap.
    grid->SetSnap(TRUE, ticks);
    if (m_gridFollowsSnap) m_gridResolution = GetSnapInterval();
    RepaintGrids(this);
}

void CPianoRollViewFrame::OnUpdateSnapInterval(CCmdUI* ui) {
    CPianoRollView* grid = GetPianoRollView();
    ui->Enable(grid != nullptr);
    // The check is made against the stored interval, so the chosen item stays marked while the
    // snap is off.
    ui->SetCheck(grid && grid->GetSnapInterval() == SnapIntervalOfCommand(ui->m_nID) ? 1 : 0);
}

// Shows the snap menu at a screen position. The pair -1, -1 asks for a default place, the same
// pair Windows sends when a context menu is opened from the keyboard.
void CPianoRollViewFrame::OnSnapButtonMenu(int x, int y) {
    if (x == -1 && y == -1) {
        // The default place: under the snap button, else the grid's top left corner.
        RECT r{0, 0, 0, 0};
        const int at = m_toolbar.GetSafeHwnd() ? m_toolbar.CommandToIndex(kCmdSnap) : -1;
        POINT corner{0, 0};
        if (at >= 0) {
            m_toolbar.GetItemRect(at, &r);
            corner = POINT{r.left, r.bottom};
            ::ClientToScreen(m_toolbar.GetSafeHwnd(), &corner);
        } else if (CPianoRollView* grid = GetPianoRollView()) {
            ::ClientToScreen(grid->GetSafeHwnd(), &corner);
        }
        x = corner.x;
        y = corner.y;
    }
    // The popup belongs to this menu, which is destroyed at the end of the method. That is late
    // enough, because TrackPopupMenu does not return until the popup has closed.
    CMenu menu;
    if (menu.LoadMenu(kSnapMenu))
        if (CMenu* popup = menu.GetSubMenu(0)) popup->TrackPopupMenu(0, x, y, m_owner);
    // The chosen item's command comes posted and brings a following grid along itself.
    if (m_gridFollowsSnap) m_gridResolution = GetSnapInterval();
    RepaintGrids(this);
}

// Opens the snap menu for a right click on the snap button. Clicks elsewhere on the toolbar or in
// other windows give FALSE, and the window class then does its normal context menu.
BOOL CPianoRollViewFrame::OnToolbarContextMenu(CWnd* window, CPoint screen) {
    if (!window || window->GetSafeHwnd() != m_toolbar.GetSafeHwnd()) return FALSE;
    const int at = m_toolbar.CommandToIndex(kCmdSnap);
    if (at < 0) return FALSE;
    RECT r{0, 0, 0, 0};
    m_toolbar.GetItemRect(at, &r);
    POINT corner{r.left, r.top}, far{r.right, r.bottom};
    ::ClientToScreen(m_toolbar.GetSafeHwnd(), &corner);
    ::ClientToScreen(m_toolbar.GetSafeHwnd(), &far);
    // The right and bottom edges are outside the button, as is usual for Windows rectangles, so a
    // click on the border to the next button is not taken.
    if (screen.x < corner.x || screen.x >= far.x || screen.y < corner.y || screen.y >= far.y) return FALSE;
    // The menu opens below the button and in line with its left edge, not at the mouse position.
    OnSnapButtonMenu(corner.x, far.y);
    return TRUE;
}

// ---- zoom ----

void CPianoRollViewFrame::PushZoomHistory() {
    CPianoRollView* grid = GetPianoRollView();
    // A step holds the note grid's top row and row level. Callers have to push before they change
    // anything, since ZoomBack restores exactly these two values.
    m_zoom.Push(static_cast<DWORD>(grid ? grid->GetTopRow() : 0), m_zoom.GetRowZoom(0));
}

// Sets one grid's row level and then brings its fader and scroll position in line. The history
// push is optional because a fader drag has already pushed when the press started.
void CPianoRollViewFrame::SetRowZoomLevel(int kind, DWORD level, BOOL pushHistory) {
    if (pushHistory) PushZoomHistory();
    m_zoom.SetRowZoom(kind, level);
    SyncZoomFaders();
    if (kind == CPianoRollZoom::kDrumGrid) {
        if (CDrumGridView* drums = GetDrumGridView()) {
            // The same top row is set again because the row height under it has changed.
            drums->SetTopRow(drums->GetTopRow());
            drums->Invalidate(FALSE);
        }
        return;
    }
    CPianoRollView* grid = GetPianoRollView();
    if (!grid || kind != CPianoRollZoom::kNoteGrid) return;
    RECT client{};
    grid->GetClientRect(&client);
    // Shorter rows mean more of them fit, so the old top row may now lie too far down. With a
    // highest top row of 88, a grid standing at 100 moves to 88; the lower limit of 0 covers a
    // window taller than all its rows.
    const int highest = m_zoom.MaxTopRow(kind, client.bottom - client.top, CPianoRollZoom::kRows);
    grid->SetTopRow(std::max(0, std::min(grid->GetTopRow(), highest)));
    grid->Invalidate(FALSE);
}

// A next level of 0 means there is no further step, and then neither the zoom nor the history
// changes.
void CPianoRollViewFrame::NoteZoomIn(BOOL jump) {
    const DWORD next = CPianoRollZoom::ZoomInLevel(m_zoom.GetRowZoom(0), jump);
    if (next) SetRowZoomLevel(CPianoRollZoom::kNoteGrid, next, TRUE);
}

void CPianoRollViewFrame::NoteZoomOut(BOOL jump) {
    const DWORD next = CPianoRollZoom::ZoomOutLevel(m_zoom.GetRowZoom(0), jump);
    // Rows that already come out at no pixels are not made smaller still.
    if (!next || m_zoom.RowsToPixels(0, 1) <= 0) return;
    SetRowZoomLevel(CPianoRollZoom::kNoteGrid, next, TRUE);
}

void CPianoRollViewFrame::DrumZoomIn(BOOL jump) {
    const DWORD next = CPianoRollZoom::ZoomInLevel(m_zoom.GetRowZoom(CPianoRollZoom::kDrumGrid), jump);
    if (next) SetRowZoomLevel(CPianoRollZoom::kDrumGrid, next, TRUE);
}

void CPianoRollViewFrame::DrumZoomOut(BOOL jump) {
    const DWORD next = CPianoRollZoom::ZoomOutLevel(m_zoom.GetRowZoom(CPianoRollZoom::kDrumGrid), jump);
    if (!next || m_zoom.RowsToPixels(CPianoRollZoom::kDrumGrid, 1) <= 0) return;
    SetRowZoomLevel(CPianoRollZoom::kDrumGrid, next, TRUE);
}

// Goes back to the last remembered level and top row without pushing a new step, so repeated calls
// walk further back. FALSE means the history is empty and nothing was changed.
BOOL CPianoRollViewFrame::ZoomBack() {
    CPianoRollZoom::CZoomHistoryStep step;
    if (!m_zoom.Back(&step)) return FALSE;
    m_zoom.SetRowZoom(0, step.level);
    if (CPianoRollView* grid = GetPianoRollView()) grid->SetTopRow(static_cast<int>(step.topRow));
    OnGridScrolled();
    return TRUE;
}

// Zooms the note grid so that the rows from first to last fill its height. The two may come in
// either order, and a request for the drum grid is ignored. The state before goes into the
// history.
void CPianoRollViewFrame::ZoomToRowRange(int kind, int first, int last) {
    if (kind != CPianoRollZoom::kNoteGrid) return;
    PushZoomHistory();
    CPianoRollView* grid = GetPianoRollView();
    if (!grid) return;
    RECT client{};
    grid->GetClientRect(&client);
    const int rows = std::max(1, std::abs(last - first) + 1);
    const int visible = std::max(1, m_zoom.PixelsToRows(0, client.bottom - client.top));
    // The level works against the row height: showing half as many rows needs half the level. At
    // level 6 with 40 rows visible, rows 10 to 29 are 20 rows and give 6 * 20 / 40 = 3, which
    // SnapLevel then fits to a permitted level.
    const double level = static_cast<double>(m_zoom.GetRowZoom(0)) * rows / visible;
    m_zoom.SetRowZoom(0, CPianoRollZoom::SnapLevel(level));
    grid->SetTopRow(std::min(first, last));
}

// The ruler, the drum grid and the controller pane share the note grid's time axis, and the
// keyboard shares its rows, so a scroll or zoom of the grid has to repaint them all. The
// controller pane is skipped while it is hidden.
void CPianoRollViewFrame::OnGridScrolled() {
    SyncZoomFaders();
    if (CPianoRollView* grid = GetPianoRollView()) grid->UpdateScrollBars();
    if (CPianoRollKeyboardView* keys = GetKeyboardView()) keys->Invalidate(FALSE);
    if (CWnd* ruler = GetTimeRuler()) ruler->Invalidate(FALSE);
    if (CPianoRollView* grid = GetPianoRollView()) grid->Invalidate(FALSE);
    if (CDrumGridView* drums = GetDrumGridView()) drums->Invalidate(FALSE);
    if (CControllerView* pane = GetControllerView(); pane && m_controllerShown) pane->Invalidate(FALSE);
}

// ---- track set ----

BOOL CPianoRollViewFrame::ProjectHasTrack(LONG id) const {
    // Negative ids stand for no track in this class and are turned down before the project is
    // asked.
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CTrack* track = nullptr;
    return id >= 0 && seq && SUCCEEDED(seq->GetTrackById(id, &track)) && track;
}

BOOL CPianoRollViewFrame::IsTrackShown(LONG track) const {
    return std::find(m_shownTracks.begin(), m_shownTracks.end(), track) != m_shownTracks.end();
}

// Replaces the group of shown tracks. FALSE means that no given track was usable and everything
// stayed as it was, and callers use that to try another choice. The result follows the project's
// order, not that of the argument, so an order made with MoveTrack is not kept.
BOOL CPianoRollViewFrame::SetShownTracks(const std::vector<LONG>& tracks) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq) return FALSE;
    std::vector<LONG> next;
    // In project order, each once, only tracks the project holds and that play MIDI.
    for (LONG i = 0, n = seq->GetTrackCount(FALSE); i < n; ++i) {
        const LONG id = seq->TrackIndexToId(i);
        if (std::find(tracks.begin(), tracks.end(), id) == tracks.end()) continue;
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track)) || !track || track->IsAudioTrack()) continue;
        next.push_back(id);
    }
    if (next.empty()) return FALSE;  // the group stays as it was
    // Tracks that stay keep their drawn toggle; new ones come in drawn.
    std::set<LONG> drawn;
    // This must run while m_shownTracks still holds the old group, because IsTrackShown tells old
    // tracks from new ones. With tracks 1 and 2 shown and 2 not drawn, changing to 2 and 3 leaves
    // 2 undrawn and draws 3.
    for (LONG id : next)
        if (!IsTrackShown(id) || IsTrackDrawn(id)) drawn.insert(id);
    m_shownTracks = std::move(next);
    m_drawnTracks = std::move(drawn);
    // Tracks that left the group lose their excluded mark, so they come back unexcluded if they
    // are shown again.
    for (auto it = m_excludedTracks.begin(); it != m_excludedTracks.end();)
        it = IsTrackShown(*it) ? std::next(it) : m_excludedTracks.erase(it);
    // The current note track must belong to the group, so a lost one is replaced by the first
    // track.
    if (!IsTrackShown(m_currentNoteTrack)) m_currentNoteTrack = m_shownTracks.front();
    // The drum track is settled before the rows are laid out and the drum panes rebuilt, since the
    // panes take their drum map from it.
    m_currentDrumTrack = FindDrumTrack();
    LayoutGridRows();
    RefreshDrumPanes();
    if (CPianoRollView* grid = GetPianoRollView()) grid->Invalidate(FALSE);
    if (CPianoRollTrackListView* list = GetTrackListView()) list->Refill();
    if (m_owner && m_owner->GetSafeHwnd()) m_owner->OnUpdateFrameTitle(TRUE);
    return TRUE;
}

// Connects the window to a document and chooses its tracks: the selected ones if any can be shown,
// else on a refresh the present group, else the document's current track, else the first that
// SetShownTracks accepts.
void CPianoRollViewFrame::AttachToDocument(CFenwirthDoc* doc, BOOL refresh) {
    // The flag guards against coming back in here while the tracks are being changed.
    // ReconcileTracks and the track picking methods also stop while it is set.
    if (m_busy) return;
    m_busy = TRUE;
    m_doc = doc;
    std::vector<LONG> wanted;
    if (CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr) wanted = sel->GetSelectedTracks();
    // SetShownTracks is tried first in every case. Only if it refuses does the rest of the
    // condition decide whether a fallback is needed, which on a refresh is just when the group is
    // empty.
    if (!SetShownTracks(wanted) && (!refresh || m_shownTracks.empty()) && doc) {
        const LONG current = doc->GetCurrentTrack();
        if (!SetShownTracks({current})) {
            // No usable selection or current track: the first MIDI track of the project.
            CSeq* seq = doc->GetSeq();
            for (LONG i = 0, n = seq ? seq->GetTrackCount(FALSE) : 0; i < n; ++i)
                if (SetShownTracks({seq->TrackIndexToId(i)})) break;
        }
    }
    // Only the first attachment takes over the document's current track; a refresh leaves the
    // user's choice in this window. Without a document the id is -1, ProjectHasTrack fails, and
    // the pointer is not used further on.
    if (!refresh && ProjectHasTrack(doc ? doc->GetCurrentTrack() : -1) && IsTrackShown(doc->GetCurrentTrack()))
        m_currentNoteTrack = doc->GetCurrentTrack();
    m_busy = FALSE;
}

// A shown track put into the set or taken out of it; true when the set changed.
static bool SetTrackMember(std::set<LONG>& set, LONG track, bool in) {
    return in ? set.insert(track).second : set.erase(track) != 0;
}

// The close message is posted, so the window is not destroyed while one of its own methods is
// still running. The group is emptied at once, so the window shows no tracks until the message
// arrives.
void CPianoRollViewFrame::CloseForWantOfTracks() {
    m_shownTracks.clear();
    if (m_owner && m_owner->GetSafeHwnd()) m_owner->PostMessage(WM_CLOSE);
}

void CPianoRollViewFrame::SetTrackExcluded(LONG track, BOOL excluded) {
    // A track outside the group can be taken out of the set but not put in, which keeps the
    // excluded tracks a part of the shown ones. If nothing changed, nothing is repainted.
    if (!SetTrackMember(m_excludedTracks, track, excluded && IsTrackShown(track))) return;
    if (CPianoRollView* grid = GetPianoRollView()) grid->Invalidate(FALSE);
    if (CDrumGridView* drums = GetDrumGridView()) drums->Invalidate(FALSE);
}

// Shows or hides one track's events while it stays in the group. The same membership rule as for
// the excluded tracks applies, and the drum and controller panes follow because their content
// depends on the drawn tracks.
void CPianoRollViewFrame::SetTrackDrawn(LONG track, BOOL drawn) {
    if (!SetTrackMember(m_drawnTracks, track, drawn && IsTrackShown(track))) return;
    if (CPianoRollView* grid = GetPianoRollView()) grid->Invalidate(FALSE);
    RefreshDrumPanes();
    if (m_controllerShown)
        if (CControllerView* pane = GetControllerView()) pane->Invalidate(FALSE);
}

// The target is a position between tracks counted before the move, from 0 up to the number of
// tracks, so the last value means the end. Other values are ignored.
void CPianoRollViewFrame::MoveTrack(int from, int to) {
    const int n = static_cast<int>(m_shownTracks.size());
    if (from < 0 || from >= n || to < 0 || to > n) return;
    const LONG key = m_shownTracks[static_cast<size_t>(from)];
    m_shownTracks.erase(m_shownTracks.begin() + from);
    // Removing the track shifts those behind it by one. Moving A from 0 to 2 in A, B, C leaves B,
    // C, the target becomes 1, and the result is B, A, C.
    if (from < to) --to;
    m_shownTracks.insert(m_shownTracks.begin() + to, key);
    if (CPianoRollView* grid = GetPianoRollView()) grid->Invalidate(FALSE);
}

COLORREF CPianoRollViewFrame::GetTrackDisplayColor(LONG track) {
    CPianoRollView* grid = GetPianoRollView();
    return grid ? grid->GetTrackDisplayColor(track) : GetSysColor(COLOR_WINDOW);
}

// Takes one track out of the window. The result is 0 when there is nothing left to show and 1 when
// the window goes on, also if the track was not in it. The id -1 stands for all tracks and closes
// the window.
int CPianoRollViewFrame::RemoveTrack(LONG track) {
    if (track == -1) {
        CloseForWantOfTracks();
        return 0;
    }
    if (m_shownTracks.empty()) return 0;
    if (!IsTrackShown(track)) return 1;
    m_shownTracks.erase(std::remove(m_shownTracks.begin(), m_shownTracks.end(), track), m_shownTracks.end());
    m_drawnTracks.erase(track);
    m_excludedTracks.erase(track);
    if (m_shownTracks.empty()) {
        CloseForWantOfTracks();
        return 0;
    }
    // The current tracks are replaced only if the removed one was current; otherwise the user's
    // choice stays.
    if (m_currentNoteTrack == track) m_currentNoteTrack = m_shownTracks.front();
    if (m_currentDrumTrack == track) m_currentDrumTrack = FindDrumTrack();
    LayoutGridRows();
    RefreshDrumPanes();
    if (CPianoRollView* grid = GetPianoRollView()) grid->Invalidate(FALSE);
    if (CPianoRollTrackListView* list = GetTrackListView()) list->Refill();
    return 1;
}

// Drops tracks that the project no longer holds. 0 means that the window is closing for want of
// tracks or that the call came in the middle of a track change; 1 means it goes on.
int CPianoRollViewFrame::ReconcileTracks() {
    if (m_busy) return 0;
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq || seq->GetTrackCount(FALSE) == 0) {
        CloseForWantOfTracks();
        return 0;
    }
    // Tracks are only removed here, so comparing the sizes is enough to tell whether the panes
    // need a new layout.
    const size_t before = m_shownTracks.size();
    // The two other sets are cleaned while the iterator still points at the id, since erasing from
    // the vector makes it invalid and returns the next position.
    for (auto it = m_shownTracks.begin(); it != m_shownTracks.end();) {
        if (ProjectHasTrack(*it)) {
            ++it;
            continue;
        }
        m_drawnTracks.erase(*it);
        m_excludedTracks.erase(*it);
        it = m_shownTracks.erase(it);
    }
    if (m_shownTracks.empty()) {
        CloseForWantOfTracks();
        return 0;
    }
    if (!IsTrackShown(m_currentNoteTrack)) m_currentNoteTrack = m_shownTracks.front();
    if (!IsTrackShown(m_currentDrumTrack)) m_currentDrumTrack = FindDrumTrack();
    if (before != m_shownTracks.size()) {
        LayoutGridRows();
        RefreshDrumPanes();
        if (CPianoRollView* grid = GetPianoRollView()) grid->Invalidate(FALSE);
        if (CPianoRollKeyboardView* keys = GetKeyboardView()) keys->Invalidate(FALSE);
    }
    return 1;
}

// Lets the user choose the tracks in a dialog. The dialog works on track rows and not on ids, so
// the shown tracks are turned into rows first and ShowPickedTracks turns the result back.
// Cancelling leaves the group as it is.
void CPianoRollViewFrame::PickTracks() {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq || m_busy) return;
    std::set<LONG> rows = TrackRowsOf(m_doc, [this](LONG id) { return IsTrackShown(id) != FALSE; });
    CPickTracksDlg dialog(m_doc, m_doc->GetTrackCount(FALSE), &rows, m_owner);
    if (dialog.DoModal() != IDOK) return;
    ShowPickedTracks(rows);
}

BOOL CPianoRollViewFrame::ShowPickedTracks(const std::set<LONG>& rows) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq || m_busy) return FALSE;
    // While rows are turned into tracks, which may take a call back into this window, the flag
    // holds off ReconcileTracks and AttachToDocument. It is cleared before the new group is set.
    m_busy = TRUE;
    const std::vector<LONG> picked = TracksOfPickedRows(m_doc, rows);
    m_busy = FALSE;
    const BOOL shown = SetShownTracks(picked);
    RefreshAllPanes();
    return shown;
}

// Moves the whole group by some tracks in the project. If the shifted group has no usable track,
// as at the last one, the track at the other end is shown, so stepping goes round.
void CPianoRollViewFrame::ShiftTracks(int step) {
    if (!m_doc || m_doc->GetTrackCount(FALSE) <= 0) return;
    if (!SetShownTracks(TracksShiftedBy(m_doc, [this](LONG id) { return IsTrackShown(id) != FALSE; }, step)))
        SetShownTracks(TrackAtTheOtherEnd(m_doc, step));
    RefreshAllPanes();
}

// Brings all panes in line with the present group. The drum track comes first, then the row
// layout, then the drum panes, as each step uses the result of the one before.
void CPianoRollViewFrame::RefreshAllPanes() {
    m_currentDrumTrack = FindDrumTrack();
    LayoutGridRows();
    RefreshDrumPanes();
    if (CPianoRollView* grid = GetPianoRollView()) grid->Invalidate(FALSE);
    if (CPianoRollKeyboardView* keys = GetKeyboardView()) keys->Invalidate(FALSE);
    if (m_controllerShown)
        if (CControllerView* pane = GetControllerView()) pane->Invalidate(FALSE);
    if (CPianoRollTrackListView* list = GetTrackListView()) list->Refill();
    if (m_owner && m_owner->GetSafeHwnd()) m_owner->OnUpdateFrameTitle(TRUE);
}

// Kind 0 asks for the note track, kind 1 for the drum track and any other kind for the one most
// relevant to commands. The result is -1 when there is none.
LONG CPianoRollViewFrame::GetCurrentTrack(int kind) const {
    // A track the project no longer holds is no current track (never key 0 in its place).
    const LONG note = ProjectHasTrack(m_currentNoteTrack) ? m_currentNoteTrack : -1;
    const LONG drum = ProjectHasTrack(m_currentDrumTrack) ? m_currentDrumTrack : -1;
    switch (kind) {
    case 0: return note;
    case 1: return drum;
    default:
        // If just one of the two exists the choice is clear. If both or neither do, the document's
        // current track decides, and when the project does not have it the note track is returned,
        // which may be -1.
        if ((note >= 0) != (drum >= 0)) return note >= 0 ? note : drum;
        return m_doc && ProjectHasTrack(m_doc->GetCurrentTrack()) ? m_doc->GetCurrentTrack() : note;
    }
}

// Makes a shown track the current one of its kind, so a drum track and a note track can both be
// current at the same time. The document's own current track is not changed. Tracks outside the
// group are ignored.
void CPianoRollViewFrame::SetCurrentTrack(LONG track) {
    if (!IsTrackShown(track) || !ProjectHasTrack(track)) return;
    if (IsDrumTrack(track)) {
        if (track == m_currentDrumTrack) return;
        m_currentDrumTrack = track;
        RefreshDrumPanes();
        if (CPianoRollTrackListView* list = GetTrackListView()) list->SyncCurrentTrack();
        return;
    }
    m_currentNoteTrack = track;
    if (CPianoRollView* grid = GetPianoRollView()) grid->Invalidate(FALSE);
    if (CPianoRollKeyboardView* keys = GetKeyboardView()) keys->Invalidate(FALSE);
    if (CPianoRollTrackListView* list = GetTrackListView()) list->SyncCurrentTrack();
}

BOOL CPianoRollViewFrame::IsDrumTrack(LONG track) const {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CTrack* t = nullptr;
    if (!seq || FAILED(seq->GetTrackById(track, &t)) || !t || t->IsAudioTrack()) return FALSE;
    // The output port decides, not the track's content: a track whose output is one of the
    // project's other ports belongs to the drum grid. Whether a drum map sits behind the port is
    // not looked at here; GetPortDrumMap does that.
    return CSeqPortList::OfProject(seq).IsOtherPort(static_cast<int>(t->GetStrip().GetOutput()));
}

// Prefers the first shown drum track that is either current in this window or current in the
// document. If none is, the first drum track of the group is taken, and -1 is returned when there
// are none.
LONG CPianoRollViewFrame::FindDrumTrack() const {
    LONG found = -1;
    const LONG docCurrent = m_doc ? m_doc->GetCurrentTrack() : -1;
    for (LONG id : m_shownTracks) {
        // Keys the project no longer holds are passed over (never taken for key 0).
        if (!ProjectHasTrack(id) || !IsDrumTrack(id)) continue;
        if (found < 0) found = id;
        if (id == m_currentDrumTrack || id == docCurrent) return id;
    }
    return found;
}

// Follows an output port to the router behind it and asks the router's object for a drum map. Null
// is returned for any other port or object. QueryInterface adds a reference, so the caller has to
// release the map.
IDrumMap* CPianoRollViewFrame::GetPortDrumMap(LONG port) const {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq) return nullptr;
    CSeqPortList ports = CSeqPortList::OfProject(seq);
    if (!ports.IsOtherPort(static_cast<int>(port))) return nullptr;
    IProjectRouter* router = seq->GetRouterAt(ports.GetOtherIndex(static_cast<int>(port)));
    IUnknown* object = router ? router->GetObject() : nullptr;
    IDrumMap* map = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_IDrumMap, reinterpret_cast<void**>(&map)))) return nullptr;
    return map;
}

// The reference passes on to the caller here as well, so a map that is returned must be released
// even if it is used just as a test.
IDrumMap* CPianoRollViewFrame::GetCurrentDrumMap(int kind) const {
    CTrack* track = m_doc ? m_doc->GetTrack(GetCurrentTrack(kind)) : nullptr;
    return track ? GetPortDrumMap(track->GetStrip().GetOutput()) : nullptr;
}

// Divides the height between drum rows and note rows according to the kinds of tracks shown. It
// leaves the rows alone while the kinds stay the same, so callers may run it after every change of
// the group.
void CPianoRollViewFrame::LayoutGridRows() {
    if (!m_panesCreated) return;
    BOOL drums = FALSE, notes = FALSE;
    for (LONG id : m_shownTracks) {
        if (!ProjectHasTrack(id)) continue;
        (IsDrumTrack(id) ? drums : notes) = TRUE;
    }
    // Laid out again when the kinds shown change or a state came in: a height the user gave the
    // rows meanwhile stays.
    const int kinds = (drums ? 1 : 0) | (notes ? 2 : 0);
    // The kinds form a number: 1 for drums, 2 for notes, 3 for both and 0 for none. The stored -1
    // matches none of them and so forces a layout.
    if (kinds == m_laidOutKinds) return;
    int h1 = 0, m1 = 0, h2 = 0, m2 = 0;
    m_splitter.GetRowInfo(kRowDrums, h1, m1);
    m_splitter.GetRowInfo(kRowNotes, h2, m2);
    // Before the window has its size the rows are laid out again later.
    m_laidOutKinds = h1 + h2 > 0 ? kinds : -1;
    // The two grids share their height; the controller pane below keeps its own. Only drums, or
    // no remembered drum height: the drum rows take it all; only notes, or no remembered note
    // height: the note rows do; otherwise the drum rows get their remembered height.
    const int total = std::max(0, h1 + h2);
    const int L = m_zoom.GetLineHeight();
    // The remembered note height only tells whether there is one; its size is not used, because
    // the note rows get what the drum rows leave.
    const BOOL allDrums = drums && (!notes || m_rememberedDrumRows <= 0);
    const BOOL allNotes = !allDrums && notes && (!drums || m_rememberedNoteRows <= 0);
    // A height remembered from a taller window is cut to what is available now. With 600 in all
    // and 200 remembered, drums get 200 and notes 400.
    const int drumHeight = std::min(std::max(0, m_rememberedDrumRows), total);
    if (allDrums) {
        m_splitter.SetRowInfo(kRowDrums, std::max(total, 2 * L), 2 * L);
        m_splitter.SetRowInfo(kRowNotes, 0, 0);
    } else if (allNotes || drumHeight <= 0) {
        m_splitter.SetRowInfo(kRowDrums, 0, 0);
        m_splitter.SetRowInfo(kRowNotes, std::max(total, 2 * L), 2 * L);
    } else {
        // The minimum may not exceed the height itself, so a drum area lower than two lines gets
        // its own height as its minimum.
        m_splitter.SetRowInfo(kRowDrums, drumHeight, std::min(drumHeight, 2 * L));
        m_splitter.SetRowInfo(kRowNotes, std::max(total - drumHeight, 2 * L), 2 * L);
    }
    m_splitter.RecalcLayout();
}

void CPianoRollViewFrame::RefreshDrumPanes() {
    // One of the two rebuilds runs: the label pane's when there is one, else the grid's own.
    if (CDrumLabelView* labels = GetDrumLabelView()) labels->RebuildStrips();
    else if (CDrumGridView* drums = GetDrumGridView()) drums->RefreshRows();
    if (CDrumGridView* drums = GetDrumGridView()) drums->Invalidate(FALSE);
    // The row window follows the drum track's map, and goes when there is none.
    if (m_drumPopup && m_drumPopup->IsMade()) {
        // The map is fetched just to see whether there is one, and the reference it came with is
        // given back at once.
        if (IDrumMap* map = GetCurrentDrumMap(1)) {
            map->Release();
            m_drumPopup->Reload();
        } else {
            m_drumPopup->ShowWindow(SW_HIDE);
        }
    }
}

// Opens the window with the settings of one drum row. It is made once and then reused for other
// rows, so it stays where the user has moved it.
void CPianoRollViewFrame::ShowDrumMapPopup(int row) {
    CDrumGridView* drums = GetDrumGridView();
    if (!drums || !drums->GetSafeHwnd()) return;
    if (!m_drumPopup) {
        // The new window is held locally until it is known to be made. After a failure the member
        // stays empty, and the next call tries again.
        auto made = std::make_unique<CDrmMapRowPropsDlg>(this, row, m_owner);
        if (!made->IsMade()) {
            MessageBeep(0);
            return;
        }
        // The first time, the window is put at the top left corner of the drum grid without
        // changing its size or its place in the stacking order.
        POINT corner{0, 0};
        drums->ClientToScreen(&corner);
        made->SetWindowPos(nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        m_drumPopup = std::move(made);
    } else {
        m_drumPopup->SetRowIndex(row);
    }
    m_drumPopup->ShowWindow(SW_SHOW);
    m_drumPopup->FocusFirstField();
}

// The row window holds a pointer to this frame, so both window classes call this at the start of
// OnDestroy, before the frame goes away.
void CPianoRollViewFrame::DestroyDrumPopup() { m_drumPopup.reset(); }

// Gives the pitch of a drum row and the name a new row would have. Both outputs are optional, and
// they are left untouched when the row does not exist.
BOOL CPianoRollViewFrame::GetRowNote(int row, int* note, CString* newName) {
    CDrumGridView* drums = GetDrumGridView();
    if (!drums || row < 0 || row >= drums->GetGridUI().GetRowCount()) return FALSE;
    const int key = drums->GetGridUI().RowToPitch(row);
    if (note) *note = key;
    if (newName) *newName = DrumExtraRowName(key);
    return TRUE;
}

// Called after an edit of the drum map. The document is marked as modified before the views are
// told, so they find it in its new state.
void CPianoRollViewFrame::OnDrumMapEdited() {
    CFenwirthDoc* doc = GetDocument();
    if (!doc) return;
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, kHintDrumMapRows, -1);
}

// Tries the window's own accelerator keys before the normal handling. TRUE means the key was used
// and must not be processed again.
BOOL CPianoRollViewFrame::TranslateKeys(MSG* msg) {
    if (!msg || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST || !m_owner) return FALSE;
    // The table is loaded on the first key and kept. Tables loaded from resources are freed by
    // Windows when the program ends.
    if (!m_accel) m_accel = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(198));
    CWnd* focus = CWnd::GetFocus();
    // The keys work only while the focus is on the frame or directly on one of its panes. In the
    // track list or an edit field they keep their normal meaning.
    if (!m_accel || !(focus == m_owner || IsPaneWindow(focus))) return FALSE;
    return TranslateAcceleratorW(m_owner->GetSafeHwnd(), m_accel, msg) ? TRUE : FALSE;
}

// Names a key with octaves counted so that key 60 is "C4": 60 % 12 is 0 and 60 / 12 - 1 is 4. Key
// 0 gives "C-1" and key 127 gives "G9".
CString CPianoRollViewFrame::GetNoteName(int key) const {
    static const char16_t* names[12] = {u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#", u"A", u"A#", u"B"};
    CString text;
    // The double remainder keeps the index within 0 to 11 even for a negative key, where % alone
    // would give a negative index.
    text.Format(u"%s%d", names[((key % 12) + 12) % 12], key / 12 - 1);
    return text;
}

// ---- window classes ----

// The window classes share the frame's commands: its tools, step lengths and controller pane.
#define PIANO_ROLL_FRAME_COMMANDS(cls)                                                                         \
    ON_COMMAND(CPianoRollViewFrame::kCmdSelectTool, &cls::OnSelectTool)                                     \
    ON_COMMAND(CPianoRollViewFrame::kCmdDrawTool, &cls::OnDrawTool)                                         \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdSelectTool, &cls::OnUpdateSelectTool)                      \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdDrawTool, &cls::OnUpdateDrawTool)                          \
    ON_COMMAND(CPianoRollViewFrame::kCmdControllerPane, &cls::OnToggleControllerPane)                                \
    ON_COMMAND(CPianoRollViewFrame::kCmdTrackList, &cls::ToggleTrackList)                                   \
    ON_COMMAND(CPianoRollViewFrame::kCmdPickTracks, &cls::OnPickTracks)                                     \
    ON_COMMAND(CPianoRollViewFrame::kCmdPreviousTracks, &cls::OnPreviousTracks)                             \
    ON_COMMAND(CPianoRollViewFrame::kCmdNextTracks, &cls::OnNextTracks)                                     \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdTrackList, &cls::OnUpdateTrackList)                        \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdControllerPane, &cls::OnUpdateControllerPane)              \
    ON_COMMAND_RANGE(CPianoRollViewFrame::kCmdWhole, CPianoRollViewFrame::kCmdThirtySecond, &cls::OnStepLength) \
    ON_UPDATE_COMMAND_UI_RANGE(CPianoRollViewFrame::kCmdWhole, CPianoRollViewFrame::kCmdThirtySecond,            \
                               &cls::OnUpdateStepLength)                                                      \
    ON_COMMAND(CPianoRollViewFrame::kCmdDotted, &cls::OnDotted)                                             \
    ON_COMMAND(CPianoRollViewFrame::kCmdTriplet, &cls::OnTriplet)                                           \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdDotted, &cls::OnUpdateDotted)                              \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdTriplet, &cls::OnUpdateTriplet)                            \
    ON_COMMAND(CPianoRollViewFrame::kCmdScrubTool, &cls::OnScrubTool)                                       \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdScrubTool, &cls::OnUpdateScrubTool)                        \
    ON_COMMAND(CPianoRollViewFrame::kCmdBrushTool, &cls::OnBrushTool)                                       \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdBrushTool, &cls::OnUpdateBrushTool)                        \
    ON_COMMAND(CPianoRollViewFrame::kCmdBrushVelocity, &cls::OnBrushVelocity)                               \
    ON_COMMAND(CPianoRollViewFrame::kCmdKeepVelocity, &cls::OnKeepVelocity)                                 \
    ON_COMMAND(CPianoRollViewFrame::kCmdKeepPitch, &cls::OnKeepPitch)                                       \
    ON_COMMAND(CPianoRollViewFrame::kCmdPlainNotes, &cls::OnPlainNotes)                                     \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdBrushVelocity, &cls::OnUpdateBrushVelocity)                \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdKeepVelocity, &cls::OnUpdateKeepVelocity)                  \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdKeepPitch, &cls::OnUpdateKeepPitch)                        \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdPlainNotes, &cls::OnUpdatePlainNotes)                      \
    ON_COMMAND(CPianoRollViewFrame::kCmdToolReset, &cls::OnToolReset)                                       \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdToolReset, &cls::OnUpdateToolReset)                        \
    ON_COMMAND(CPianoRollViewFrame::kCmdTemporarySelect, &cls::ToggleTemporarySelect)                        \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdTemporarySelect, &cls::OnUpdateTemporarySelect)            \
    ON_COMMAND_RANGE(CPianoRollViewFrame::kCmdFirstResolution, CPianoRollViewFrame::kCmdLastResolution,       \
                     &cls::OnGridResolution)                                                                 \
    ON_UPDATE_COMMAND_UI_RANGE(CPianoRollViewFrame::kCmdFirstResolution, CPianoRollViewFrame::kCmdLastResolution, \
                               &cls::OnUpdateGridResolution)                                                  \
    ON_COMMAND(CPianoRollViewFrame::kCmdGridAtResolution, &cls::OnGridAtResolution)                          \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdGridAtResolution, &cls::OnUpdateGridAtResolution)          \
    ON_COMMAND(CPianoRollViewFrame::kCmdGridFollowsSnap, &cls::ToggleGridFollowsSnap)                        \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdGridFollowsSnap, &cls::OnUpdateGridFollowsSnap)            \
    ON_COMMAND(CPianoRollViewFrame::kCmdSnap, &cls::OnToggleSnap)                                            \
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdSnap, &cls::OnUpdateSnap)                                  \
    ON_COMMAND(CPianoRollViewFrame::kCmdSnapSettings, &cls::OnSnapSettings)                                  \
    ON_COMMAND_RANGE(CPianoRollViewFrame::kCmdFirstSnapInterval, CPianoRollViewFrame::kCmdLastSnapInterval,   \
                     &cls::OnSnapInterval)                                                                   \
    ON_UPDATE_COMMAND_UI_RANGE(CPianoRollViewFrame::kCmdFirstSnapInterval,                                    \
                               CPianoRollViewFrame::kCmdLastSnapInterval, &cls::OnUpdateSnapInterval)         \
    ON_WM_CONTEXTMENU()                                                                                      \
    ON_WM_INITMENUPOPUP()                                                                                    \
    ON_WM_CREATE()                                                                                           \
    ON_WM_DESTROY()


// The pattern brush's menu and the toolbar's drop-down arrows reach the frame's logic first, in
// both window classes.
#define PIANO_ROLL_FRAME_HANDLERS(cls, base)                                                             \
    BOOL cls::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {                                  \
        return GetToolTipText(lParam, result) || OnToolbarDropDown(lParam, result) ||                    \
               base::OnNotify(wParam, lParam, result);                                                   \
    }                                                                                                    \
    BOOL cls::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {                       \
        return OnZoomCmdMsg(id, code, extra, info) || OnPatternCmdMsg(id, code, extra, info) ||         \
               OnNudgeCmdMsg(id, code, info) || RoutePaneCommand(id, code, extra, info) ||               \
               base::OnCmdMsg(id, code, extra, info);                                                    \
    }                                                                                                    \
    int cls::OnCreate(LPCREATESTRUCT lpcs) {                                                             \
        if (base::OnCreate(lpcs) == -1) return -1;                                                       \
        RegisterViewInstance(static_cast<CPianoRollViewFrame*>(this), m_doc);                             \
        return 0;                                                                                        \
    }                                                                                                    \
    /* The window's state becomes the default of the next new piano roll. */                             \
    void cls::OnDestroy() {                                                                              \
        DestroyDrumPopup();                                                                              \
        UnregisterViewInstance(static_cast<CPianoRollViewFrame*>(this), m_doc,                            \
                               AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);                 \
        base::OnDestroy();                                                                               \
    }                                                                                                    \
    void cls::OnContextMenu(CWnd* window, CPoint screen) {                                               \
        if (!OnToolbarContextMenu(window, screen)) base::OnContextMenu(window, screen);                  \
    }                                                                                                    \
    void cls::OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) {                                  \
        base::OnInitMenuPopup(popup, index, sysMenu);                                                    \
        if (!sysMenu) OnPatternMenuPopup(popup, index);                                                  \
    }

// The MDI child form of the piano roll. It joins the frame's shared logic to a child window, and
// the macros supply the command entries and message handlers it has in common with the floating
// form. The runtime class registered here is what the factory returns.
IMPLEMENT_DYNCREATE(CPianoRollViewMDIFrame, CChildFrame)

BEGIN_MESSAGE_MAP(CPianoRollViewMDIFrame, CChildFrame)
    ON_COMMAND(CPianoRollViewFrame::kCmdNoteZoomIn, &CPianoRollViewMDIFrame::OnNoteZoomIn)
    ON_COMMAND(CPianoRollViewFrame::kCmdNoteZoomOut, &CPianoRollViewMDIFrame::OnNoteZoomOut)
    ON_COMMAND(CPianoRollViewFrame::kCmdZoomInCurrent, &CPianoRollViewMDIFrame::OnNoteZoomIn)
    ON_COMMAND(CPianoRollViewFrame::kCmdZoomOutCurrent, &CPianoRollViewMDIFrame::OnNoteZoomOut)
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdNoteZoomIn, &CPianoRollViewMDIFrame::OnUpdateNoteZoomIn)
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdNoteZoomOut, &CPianoRollViewMDIFrame::OnUpdateNoteZoomOut)
    PIANO_ROLL_FRAME_COMMANDS(CPianoRollViewMDIFrame)
END_MESSAGE_MAP()

CPianoRollViewMDIFrame::CPianoRollViewMDIFrame() : CChildFrame(TRUE, TRUE), CPianoRollViewFrame(this) {
    // The dock position is the same as the factory's default host, and the shared part is told
    // which window it lives in.
    SetDockPosition(&kEditorDockPosition);
    SetHostFrame(this);
}

BOOL CPianoRollViewMDIFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) { return CreatePanes(context); }

// The base class of CChildFrame is called directly, and then its text is replaced by the piano
// roll's own title.
void CPianoRollViewMDIFrame::OnUpdateFrameTitle(BOOL addToTitle) {
    CMDIChildWnd::OnUpdateFrameTitle(addToTitle);
    // A window without the add-to-title style, or a call that does not ask for the addition, keeps
    // the text the base class gave it.
    if (!(GetStyle() & FWS_ADDTOTITLE) || !addToTitle) return;
    CString title;
    GetViewTitle(title);
    SetWindowText(title);
}

// The piano roll's keys go first; what they do not use takes the normal way through the child
// frame.
BOOL CPianoRollViewMDIFrame::PreTranslateMessage(MSG* msg) {
    return TranslateKeys(msg) || CChildFrame::PreTranslateMessage(msg);
}

// Moves the view into a floating frame, docked or free. The registry key is passed along when
// there is an application object, and null otherwise.
void CPianoRollViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    MoveViewToHost(&PianoRollViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

void CPianoRollViewMDIFrame::OnUpdateNoteZoomIn(CCmdUI* ui) { ui->Enable(CanNoteZoomIn()); }

// In the generated OnCmdMsg the first handler that returns TRUE ends the search, so zoom, pattern,
// nudge and pane commands come before the message map. The window registers after the base class
// has created it and unregisters before the base class destroys it, while its panes can still be
// read for the state.
PIANO_ROLL_FRAME_HANDLERS(CPianoRollViewMDIFrame, CChildFrame)
void CPianoRollViewMDIFrame::OnUpdateNoteZoomOut(CCmdUI* ui) { ui->Enable(CanNoteZoomOut()); }

// The floating form of the same window. It differs from the MDI form in its base class and in how
// it sets its title; the shared logic and the commands are the same.
IMPLEMENT_DYNCREATE(CPianoRollViewFloatingFrame, CFloatingFrame)

BEGIN_MESSAGE_MAP(CPianoRollViewFloatingFrame, CFloatingFrame)
    ON_COMMAND(CPianoRollViewFrame::kCmdNoteZoomIn, &CPianoRollViewFloatingFrame::OnNoteZoomIn)
    ON_COMMAND(CPianoRollViewFrame::kCmdNoteZoomOut, &CPianoRollViewFloatingFrame::OnNoteZoomOut)
    ON_COMMAND(CPianoRollViewFrame::kCmdZoomInCurrent, &CPianoRollViewFloatingFrame::OnNoteZoomIn)
    ON_COMMAND(CPianoRollViewFrame::kCmdZoomOutCurrent, &CPianoRollViewFloatingFrame::OnNoteZoomOut)
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdNoteZoomIn, &CPianoRollViewFloatingFrame::OnUpdateNoteZoomIn)
    ON_UPDATE_COMMAND_UI(CPianoRollViewFrame::kCmdNoteZoomOut, &CPianoRollViewFloatingFrame::OnUpdateNoteZoomOut)
    PIANO_ROLL_FRAME_COMMANDS(CPianoRollViewFloatingFrame)
END_MESSAGE_MAP()

CPianoRollViewFloatingFrame::CPianoRollViewFloatingFrame() : CFloatingFrame(TRUE), CPianoRollViewFrame(this) {
    SetDockPosition(&kEditorDockPosition);
    SetHostFrame(this);
}

BOOL CPianoRollViewFloatingFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
    return CreatePanes(context);
}

// Here the piano roll's title is set on each call, without the style test the MDI form makes.
void CPianoRollViewFloatingFrame::OnUpdateFrameTitle(BOOL addToTitle) {
    CFloatingFrame::OnUpdateFrameTitle(addToTitle);
    CString title;
    GetViewTitle(title);
    SetWindowText(title);
}

BOOL CPianoRollViewFloatingFrame::PreTranslateMessage(MSG* msg) {
    return TranslateKeys(msg) || CFloatingFrame::PreTranslateMessage(msg);
}

void CPianoRollViewFloatingFrame::OnUpdateNoteZoomIn(CCmdUI* ui) { ui->Enable(CanNoteZoomIn()); }

// These handlers are the same as those of the MDI form, with the floating frame as the base class
// they fall back on.
PIANO_ROLL_FRAME_HANDLERS(CPianoRollViewFloatingFrame, CFloatingFrame)
void CPianoRollViewFloatingFrame::OnUpdateNoteZoomOut(CCmdUI* ui) { ui->Enable(CanNoteZoomOut()); }

// ---- factory ----

void CPianoRollViewFactory::GetViewType(GUID* out) { *out = kPianoRollType; }

// Only the floating host gets the floating frame; every other host, including one that is not
// known here, gets the MDI child. Without a host the preferred one is used.
CRuntimeClass* CPianoRollViewFactory::GetFrameClass(const GUID* host) {
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CPianoRollViewFloatingFrame) : RUNTIME_CLASS(CPianoRollViewMDIFrame);
}

CRuntimeClass* CPianoRollViewFactory::GetViewClass() { return RUNTIME_CLASS(CPianoRollView); }

// The default host is the position both window classes set as their dock position, so a new window
// and a docked one end up in the same place.
void CPianoRollViewFactory::GetDefaultHost(GUID* out) { *out = kEditorDockPosition; }

// This is the same type test LoadState makes. The size is not judged here but when the block is
// read.
BOOL CPianoRollViewFactory::SupportsStateBlock(const GUID* type, DWORD) { return type && *type == kPianoRollType; }

// The factory is made on the first call and lives until the program ends, so its address can be
// passed around, as GetFactory and RehostView do.
CPianoRollViewFactory& PianoRollViewFactory() {
    static CPianoRollViewFactory factory;
    return factory;
}
