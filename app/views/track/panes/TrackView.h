// The track pane: one strip window per track and per folder, stacked in the project's row order,
// scrolled one strip at a time and kept level with the clips pane beside it through the splitter's
// shared scroll bar of row 2. It keeps its strips in step with the project, reacts to the
// document's hints and travels with the window layout as one tagged block.
#pragma once

#include <atomic>
#include <climits>
#include <vector>

#include "app/views/strips/panes/TVBaseView.h"

class CFenwirthDoc;
class CFile;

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
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnCancelMode();

protected:
    // From the top strip down to the pane's bottom: each strip's meters (MIDI strips have none).
    void RefreshVisibleStrips() override;
    DECLARE_MESSAGE_MAP()

private:
    struct Settings {
        DWORD meterSwitchA = 0, meterSwitchB = 0, meterMode = 5, meterFlags = 2, meterFlagsLegacy = 1;
        int meterScale = 2;
        DWORD threeWay = 2, threeWayLegacy = 0, setting1 = 0, setting2 = 0;
        DWORD audioMetersOn = 1, audioMeterFlags = 2, audioMeterFlagsLegacy = 1, audioMeterMode = 5;
        DWORD audioThreeWay = 3, audioThreeWayLegacy = 0;
        int audioMeterScale = 2;
        DWORD trackStripSetting = 0;
    };
    // The per-strip data of one entry: its sized strip block; an entry for no strip is skipped.
    BOOL LoadStripEntry(CFile* file, int id, BOOL folder);
    void RedrawSplitterBars();
    // Every folder's member rows as its strip's open flag says.
    void ApplyFolderStates();
    // With a fit ratio above 0, every track strip's height from the pane's height.
    void ApplyFitHeight();

    // The row's id, whether it is a folder, and the folder it is in (-1).
    BOOL RowAt(int row, LONG* id, BOOL* isFolder, LONG* inFolder);
    // A drop at the row and zone would move the row being dragged.
    BOOL MoveAllowed(int row, int zone);

    POINT m_pressPoint{-1, -1};
    int m_moveSource = -1;
    LONG m_dragFolder = -1;
    CWnd* m_clipsView = nullptr;
    Settings m_settings;
    std::vector<BYTE> m_layoutBlock;
    int m_blockVersion = 0;
    BOOL m_layoutApplied = TRUE;
    BOOL m_showNumberWithIcon = TRUE;
    double m_fitRatio = -1.0;
    // The strips the last layout showed, for the schedule thread's meter refresh: it reads these
    // instead of the state manager, which the UI thread changes without the strip lock.
    std::atomic<int> m_shownFirst{0}, m_shownEnd{INT_MAX};
};
