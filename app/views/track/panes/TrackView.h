// The track pane: one strip window per track and per folder, stacked in the project's row order,
// scrolled one strip at a time and kept level with the clips pane beside it through the splitter's
// shared scroll bar of row 2. It keeps its strips in step with the project, reacts to the
// document's hints and travels with the window layout as one tagged block.
#pragma once

#include <atomic>
#include <climits>
#include <memory>
#include <vector>

#include "app/views/strips/panes/TVBaseView.h"

class CFenwirthDoc;
class CFile;
class CUndoComposite;

class CTrackView : public CTVBaseView {
    DECLARE_DYNCREATE(CTrackView)
public:
    // The layout block's version this program writes.
    static constexpr DWORD kLayoutVersion = 10;
    // The shared vertical scroll bar of the track row.
    static constexpr UINT kScrollBarId = 59922;

    CTrackView();
    ~CTrackView() override;

    CFenwirthDoc* GetProjectDocument() const;
    void SetClipsView(CWnd* clips) { m_clipsView = clips; }
    CWnd* GetClipsView() const { return m_clipsView; }

    // ---- Strips ----
    HRESULT SyncStripsWithTracks();
    CTVStripBase* CreateTrackStrip(int kind, int trackId);
    CTVStripBase* CreateFolderStrip(int folderId);
    void RebuildStrips();
    void NotifyStrips(int hint, int id);
    int VisibleIndexOf(int row);
    // The strip of the document's current track; null when there is none.
    CTVStripBase* FindCurrentTrackStrip();
    // Repaints the strip of that row id.
    void InvalidateRowStrip(int rowId);
    // Passes the hint to every folder strip, or to the one of that id, and repaints them.
    void RefreshFolderStrips(int hint, int id) override;
    // Every track id of the project in row order, each once, appended to the ids.
    BOOL CollectAllTrackIds(std::vector<LONG>& ids);
    // The current track when it exists; with all, also every other selected track. FALSE when
    // there is no project.
    BOOL CollectEditTracks(BOOL all, std::vector<LONG>& ids);
    // Moves the top strip down until the row's strip is wholly in sight, or is the top strip.
    void EnsureStripVisible(int rowId);
    // The audio-track meter switch: on while some audio track strip shows its input's meters
    // (while armed); set, every audio track strip shows them or not.
    BOOL AnyStripShowsInputMeters() const;
    void ShowStripInputMeters(BOOL shown);
    // The track meter point the strip meters take (0..2), as the layout keeps it.
    LONG GetMeterThreeWay() const { return LONG(m_settings.threeWay); }
    MeterValues GetMeterValues() const override {
        return {m_settings.meterFlags, m_settings.meterMode, m_settings.meterScale, LONG(m_settings.threeWay)};
    }
    BOOL GetMeterSwitchB() const override { return m_settings.meterSwitchB != 0; }
    void ToggleMeterSwitchB() override;
    // The input meters of the audio track strips (their meter point is not chosen here).
    MeterValues GetAudioMeterValues() const {
        return {m_settings.audioMeterFlags, m_settings.audioMeterMode, m_settings.audioMeterScale, 3};
    }
    void SetAudioMeterDisplayFlags(DWORD flags);
    void SetAudioMeterMode(DWORD mode);
    void SetAudioMeterScale(int scale);
    BOOL ShowsTrackNumberWithIcon() const { return m_showNumberWithIcon; }
    // Above 0: a loaded layout sizes every track strip to round(client height / 32 x ratio).
    void SetFitRatio(double ratio) { m_fitRatio = ratio; }
    double GetFitRatio() const { return m_fitRatio; }
    // The folder's open flag in the project, its members' rows shown or hidden, the strips placed.
    void OnToggleFolder(int folderId, BOOL open) override;
    // The track's strip in sight: its folder shown and opened, the track shown (hint 40).
    void RevealTrack(int trackId);

    // ---- Layout and scrolling ----
    void RecalcLayout(BOOL invalidateClips, int clipsTop, BOOL flushPending, BOOL updateNow);
    void LayoutStrips(BOOL recalc, int clipsTop, BOOL keepPendingVisible, BOOL updateNow) override;
    void ResizeSelectedStrips(SIZE size, CTVStripBase* source) override;
    void ScrollToStrip(int index) override;
    void SetTopStripIndex(int index) override;
    void SetTopStrip(int index) { SetTopStripIndex(index); }
    void UpdateScrollBar() override;
    int GetStripKind() override { return 0; }
    BOOL OnScroll(UINT nScrollCode, UINT nPos, BOOL bDoScroll = TRUE) override;

    // ---- The layout block ----
    // Takes the block (the tag first) into the pane's buffer for the next rebuild; a stream that
    // does not start with the tag is left where it was. FALSE when nothing was taken.
    BOOL LoadStateBlock(CFile* file, int blockVersion);
    BOOL SaveStateBlock(CFile* file, BOOL empty);
    // Syncs the strips, then applies the buffer's settings and strip layout.
    void LoadLayout(const std::vector<BYTE>& buffer);
    void SetLayoutBuffer(std::vector<BYTE> buffer, int blockVersion) {
        m_layoutBlock = std::move(buffer);
        m_blockVersion = blockVersion;
    }

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;
    void OnSetFocus(CWnd* pOldWnd);
    void OnKillFocus(CWnd* pNewWnd);
    void OnSize(UINT nType, int cx, int cy);
    // Menu 340 at the point, the pane's top-left corner for the keyboard's (-1, -1); its commands
    // go to the main window.
    void OnContextMenu(CWnd* pWnd, CPoint point);
    // Swallowed while the pane holds the mouse, so a drag does not end in a menu.
    void OnRButtonUp(UINT nFlags, CPoint point);
    static constexpr UINT kContextMenu = 340;
    static constexpr UINT kCmdDeleteTracks = 32785, kCmdInsertAudioTrack = 33445, kCmdInsertMidiTrack = 33446,
                          kCmdInsertTracks = 34249, kCmdHideTracks = 33520;
    // The current track's strip 10 % taller and shorter, every strip 10 % taller and shorter,
    // every strip a fifth taller and shorter; the focused strip 10 % shorter and taller.
    static constexpr UINT kCmdCurrentStripTaller = 33734, kCmdCurrentStripShorter = 33735, kCmdAllStripsTaller = 33736,
                          kCmdAllStripsShorter = 33737, kCmdStripsGrow = 33738, kCmdStripsShrink = 33739,
                          kCmdFocusedStripShorter = 33742, kCmdFocusedStripTaller = 33743;

    // ---- Selection and keys ----
    // kind 0: the project selection (a track selected itself, not through its clips); any other
    // kind: the document's bus selection set.
    BOOL IsStripSelected(int rowId, int kind) override;
    BOOL IsAnyOtherStripSelected(int rowId, int kind);
    BOOL IsFolderMemberSelected(int folderId, int kind);
    // A folder row gives every member the state; a track row its track.
    void SetStripSelected(int rowId, BOOL select, int kind);
    // Ctrl-click (start TRUE) and each row a Ctrl-drag passes (start FALSE).
    void ToggleStripSelected(int rowId, BOOL start, int kind);
    // A press on a strip's number box: Ctrl toggles, Shift adds, a plain click selects only it
    // (or, on the only selected row, nothing); a selected time range stays.
    void ClickSelectStrip(CTVStripBase* strip, UINT flags, int kind);
    // The press that starts a drag selection (Shift: the rows from the anchor to the row).
    void OnStripMouseDown(CTVStripBase* strip, UINT flags, int screenX, int screenY, int kind) override;
    void OnStripClicked(CTVStripBase* strip, UINT flags, int kind) override { ClickSelectStrip(strip, flags, kind); }
    // A double click on a number box: every shown track, or (the next time) none.
    void ToggleSelectAllTracks();
    void OnStripNumberDoubleClick(CTVStripBase*) override { ToggleSelectAllTracks(); }
    // The strip's track becomes current (a folder's: the current track when it is a member, else
    // its first member); with notify the document tells its views.
    void SetCurrentStrip(CTVStripBase* strip, BOOL notify);
    void EnsureCurrentStripVisible();

    // ---- Commands of the pane ----
    // A track of the kind after the last (audio: TRUE), or in front of the track index; one undo
    // step, its strip scrolled into sight. withClip gives it its first clip stream under the
    // step's own name (and a project on no clock yet then follows the audio clock, undone with
    // it); with a folder given it joins that folder in the same step. Its id, or -1 when nothing
    // was inserted (an unknown folder included). aboveFolder: it joins no folder, and a folder
    // given only places it at that folder's row, above the folder.
    LONG InsertTrackAt(BOOL audio, LONG index, BOOL withClip = FALSE, LONG folderId = -1, BOOL aboveFolder = FALSE);
    // A new audio or MIDI track into the folder, above its first member (an empty folder: at its
    // own row), one undo step, withClip as above; aboveFolder: in no folder, at the folder's row
    // above it. Its id, -1 when none was made.
    LONG InsertTrackIntoFolder(BOOL audio, LONG folderId, BOOL withClip = FALSE, BOOL aboveFolder = FALSE);
    // The selected tracks and the current one deleted as one undo step (a selected track hidden
    // other than by a closed folder stays); a track that stays becomes current. Nothing while
    // recording. FALSE when nothing was deleted.
    BOOL DeleteTracks(LONG folderId = -1);
    // A folder's delete from its strip: an empty folder goes alone; for one with tracks the user
    // chooses the folder with its tracks (Yes), the folder alone (No) or nothing (Cancel, S_FALSE).
    HRESULT DeleteFolderWithPrompt(LONG folderId);
    // A folder strip's hide (its members go with it) and the show of its hidden members, each
    // one layout undo step; with hideSelected every other folder holding a selected track is
    // hidden in the same step.
    HRESULT HideFolderStrip(LONG folderId, BOOL hideSelected);
    HRESULT ShowFolderMembers(LONG folderId);
    // Some member's strip is hidden by the user.
    BOOL AnyFolderMemberHidden(LONG folderId);
    void OnDeleteTracks();
    void OnUpdateDeleteTracks(CCmdUI* ui);
    void OnInsertAudioTrack();
    void OnInsertMidiTrack();
    void OnUpdateInsertAudioTrack(CCmdUI* ui);
    void OnUpdateInsertMidiTrack(CCmdUI* ui);
    void OnInsertTracks();
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    LRESULT OnGetDlgCodeFor(WPARAM key, LPARAM message);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnCancelMode();
    // Hide Tracks: the selected tracks' strips (else the current track's) go out of sight as one
    // layout undo step, and so do the folders all of whose members go; the current track moves to
    // a shown one.
    BOOL HideSelectedTracks();
    void OnHideTracks();
    void OnStripHeights(UINT id);
    void OnUpdateHideTracks(CCmdUI* ui);
    // Files from the desktop dropped on the strips: the track window's drop.
    void OnDropFiles(HANDLE drop);

    // ---- Reordering strips by dragging ----
    enum : int { kMousePressed = 2, kMouseMoving = 4 };
    void BeginStripDrag(CTVStripBase* strip, int screenX, int screenY) override;
    // The press point in client coordinates, the mouse held for a move.
    void BeginCapture(int screenX, int screenY);
    // The strip of that row shows the zone, every other none; row -1 clears all.
    void SetDropMarker(int row, int zone);
    // The row's id to the destination row, into the folder (-1: from the place), one undo step;
    // a row moved into a closed folder is hidden. FALSE when nothing moved.
    BOOL MoveRowToFolder(int sourceRow, int destinationRow, LONG folderId);
    // The folder properties dialog; on OK the folder takes the name (when changed) and the
    // description, and the views hear hint 5. FALSE when cancelled or there is no such folder.
    BOOL ShowFolderProperties(LONG folderId);
    // The reorder drag's share of the mouse handlers: TRUE when the drag took the message.
    BOOL StripDragMouseMove(CPoint point);
    BOOL StripDragLButtonUp(CPoint point);
    void StripDragCancelMode();

protected:
    BOOL ApplyDragSelection(int row, BOOL select) override;
    // From the top strip down to the pane's bottom: each strip's meters (MIDI strips have none).
    void RefreshVisibleStrips() override;
    void StoreMeterValues(const MeterValues& v) override {
        m_settings.meterFlags = v.displayFlags;
        m_settings.meterMode = v.mode;
        m_settings.meterScale = v.scale;
        m_settings.threeWay = DWORD(v.threeWay);
    }
    DECLARE_MESSAGE_MAP()

private:
    struct Settings {
        DWORD meterSwitchA = 0, meterSwitchB = 1, meterMode = 5, meterFlags = 2, meterFlagsLegacy = 1;
        int meterScale = 2;
        DWORD threeWay = 2, threeWayLegacy = 0, setting1 = 0, setting2 = 0;
        DWORD audioMetersOn = 1, audioMeterFlags = 2, audioMeterFlagsLegacy = 1, audioMeterMode = 5;
        DWORD audioThreeWay = 3, audioThreeWayLegacy = 0;
        int audioMeterScale = 2;
        DWORD trackStripSetting = 0;
    };
    // The per-strip data of one entry: its sized strip block; an entry for no strip is skipped.
    BOOL LoadStripEntry(CFile* file, int id, BOOL folder);
    // Every folder's member rows as its strip's open flag says.
    void ApplyFolderStates();
    // With a fit ratio above 0, every track strip's height from the pane's height.
    void ApplyFitHeight();

    // Moves the focus (and the current track) to the shown strip before or after the focused one.
    void FocusShownStrip(int step);
    void PageToStrip(BOOL down);
    void EndSelectDrag();
    BOOL IsRecordingNow() const;
    // The track-type question of an Insert with no current track; FALSE when cancelled.
    BOOL AskInsertTrackKind(BOOL* audio);
    // The group of one inserted track, named after whether the track has its first clip.
    static std::unique_ptr<CUndoComposite> NewInsertGroup(BOOL withClip);
    // The group of an inserted track into the history; the track's id, or -1 (all taken back).
    LONG FileInsertedTrack(std::unique_ptr<CUndoComposite> group, LONG id, BOOL withClip);

    // The row's id, whether it is a folder, and the folder it is in (-1).
    BOOL RowAt(int row, LONG* id, BOOL* isFolder, LONG* inFolder);
    // A drop at the row and zone would move the row being dragged.
    BOOL MoveAllowed(int row, int zone);

    POINT m_pressPoint{-1, -1};
    int m_moveSource = -1;
    LONG m_dragFolder = -1;

    CWnd* m_clipsView = nullptr;
    Settings m_settings;
    // A click or press changed the selection; the next release only clears it.
    BOOL m_clickSelect = FALSE;
    // The selection a drag makes: -1 none, else its kind (0 the project's, 1 the bus set).
    int m_selectKind = -1;
    BOOL m_ctrlDrag = FALSE;
    BOOL m_allSelected = FALSE;
    std::vector<BYTE> m_layoutBlock;
    int m_blockVersion = 0;
    BOOL m_layoutApplied = TRUE;
    BOOL m_showNumberWithIcon = TRUE;
    double m_fitRatio = -1.0;
    // The strips the last layout showed, for the schedule thread's meter refresh: it reads these
    // instead of the state manager, which the UI thread changes without the strip lock.
    std::atomic<int> m_shownFirst{0}, m_shownEnd{INT_MAX};
};

// Insert Tracks...: the dialog, then its audio and MIDI tracks after the last row as one step of
// the project's history. The last track's id, or -1 when cancelled or nothing could be made.
LONG InsertTracksWithDialog(CFenwirthDoc* doc, CWnd* parent);
