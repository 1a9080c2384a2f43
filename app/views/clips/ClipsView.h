// The clip pane of the track window: beside the track pane, one row per track or folder in the
// track window's order, the clips laid along time with their waveforms, notes and controllers,
// names, fades and the shades of selection and mute, folder rows as the union of their members'
// clips, and the now line. Rows come from the frame's strip state manager (the pane keeps no
// geometry of its own), time from the pane's ruler; painting composes each row off screen and
// copies it once. User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/views/SnapGrid.h"
#include "app/views/clips/ClipPreviewTable.h"
#include "app/views/clips/ClipsGeometry.h"
#include "app/views/clips/PendingWaveRedraw.h"
#include "app/views/tools/ToolHosts.h"
#include "commands/selection/SelectionCallbacks.h"
#include "app/views/track/panes/ToolView.h"
#include "audio/clips/PeakBuffer.h"
#include "foundation/DrawUtil.h"
#include "platform/mfc/Ole.h"
#include "platform/mfc/View.h"

class CFenwirthDoc;
class CStream;
class CTrack;
class CTrackViewFrame;
class CTVStateManager;
struct StripInfo;

// The pane's time scale, pixels per quarter note (10 at start) over the 64-bit time it maps in
// fixed ticks, and the snap grid its tools place times on.
class CClipsTimeRuler final : public IToolViewRuler {
public:
    double GetPixelsPerQuarter() const { return m_ppq; }
    // Kept inside what the frame's zoom fader offers.
    void SetPixelsPerQuarter(double ppq);
    LONG TimeToX(LONGLONG relative) override { return clipsgeom::FixedToX(m_ppq, relative); }
    LONGLONG XToTime(LONG x) override { return clipsgeom::XToFixed(m_ppq, x); }
    // The time unchanged while snap is off.
    LONGLONG SnapTime(LONGLONG t) override;
    // Where a clip first at `from` lands when dragged to `to`: on the grid, or by whole steps when
    // the grid snaps by; `to` unchanged while snap is off.
    LONGLONG SnapDragTime(LONGLONG from, LONGLONG to);
    // One step at t, fixed ticks; 0 while snap is off.
    LONGLONG GetSnapStep(LONGLONG t) override;
    // The grid's step at t in fixed ticks, whether or not this ruler's snap is on (0 while the
    // grid's own is off).
    static LONGLONG SnapStepOf(CSnapGrid& grid, LONGLONG t);
    // Snap is on with a musical step above one tick.
    BOOL IsSnapOn() const { return m_grid.IsSnapEnabled() && m_grid.GetSnapStep() > 1 ? TRUE : FALSE; }
    // Edges of audio clips dragged by the crop tool land on zero crossings (off until the user's
    // snap settings switch it on).
    BOOL SnapsToZeroCrossings() const { return m_grid.IsZeroCrossingSnap(); }
    void SetZeroCrossingSnap(BOOL on) { m_grid.SetZeroCrossingSnap(on); }
    CSnapGrid& GetSnapGrid() { return m_grid; }

private:
    // The points of the marker, event and clip modes, collected once per gesture.
    void EnsureSnapPoints();
    double m_ppq = 10.0;
    CSnapGrid m_grid;
};

// A clip's body and contents colours, which a row's editors take as the track's.
inline constexpr COLORREF kClipBodyColour = RGB(168, 204, 232), kClipContentsColour = RGB(16, 32, 96);

// The options the pane reads once, as they stand after their corrections.
struct ClipsViewSettings {
    BOOL drawClipNames = TRUE;
    BOOL drawClipContents = TRUE;
    BOOL drawPlayingAudio = TRUE;
    DWORD audioViewer = 1;
    DWORD midiViewer = 4;
    BOOL audioAsDb = FALSE;
    int scanBack = 128;
    BOOL blackClipContents = FALSE;
    int dragTransparent = 2;
    BYTE opacity = 170;
    BOOL showClipShadow = FALSE;
    BOOL prvUseForegroundColor = TRUE;
    int dragScrollInset = 11;
};
// From "Track View" of the application key, the program's INI file and the user's profile.
ClipsViewSettings ReadClipsViewSettings();

class CClipsView;
class CEnvelopeManager;
class CClipsEnvelopeRows;
struct IEnvelopeRows;
class CMouseTool;
struct ClipsToolBand;
class CProgramClipsScrub;

// The lane a clip lies in within its track's row.
LONG ClipsRowLane(CStream* s);

// What the mouse tools and a row's editors see of the pane: spans of time in pixels at the pane's
// zoom, its document and origin, the rectangle of a track's row, its ruler's snap. The pane has
// no current track and no in-row note grid.
class CClipsToolHost final : public IToolUIHost {
public:
    explicit CClipsToolHost(CClipsView& view) : m_view(view) {}
    LONG TimeToX(LONGLONG time) override;
    LONGLONG XToTime(LONG x) override;
    LONG TicksToX(LONG ticks) override;
    void XToTicks(LONG* ticks, LONG x) override;
    CFenwirthDoc* GetDocument() override;
    LONG GetCurrentTrack() override { return -1; }
    // Without a current track of its own there is none to set; the document's stays as it is.
    void SetCurrentTrack(LONG) override {}
    COLORREF GetTrackColor(LONG track) override;
    LONGLONG GetOriginTime() override;
    LONGLONG SnapTime(LONGLONG time) override;
    BOOL IsNoteGridShown() override { return FALSE; }
    // The track's row inside its separators: empty for an unknown or hidden track.
    void GetValueRect(RECT* out, LONG track) override;
    // The pane opens no editors in its rows, so no track is a target.
    void CollectTargetTracks(std::vector<LONG>*, std::set<LONG>*, std::set<LONG>*) override {}
    BOOL CanEdit() override { return TRUE; }
    void AutoScroll(LONG track, int dx, int dy) override;
    BOOL IsSnapOn() override;
    LONG GetSnapTicks() override;
    LONGLONG SnapTimeNear(LONGLONG time) override;
    int GetSnapOption() override { return 0; }
    BOOL GetEditOptionA() override { return FALSE; }
    BOOL GetEditOptionB() override { return FALSE; }
    BOOL IsEraseMode() override { return FALSE; }

private:
    CClipsView& m_view;
};

// The pane as a drop target: only clips, a Standard MIDI File, the program's own clipboard data
// and plug-ins are taken; in the DragScrollInset band at either side the pane scrolls, unless
// Shift is held.
class CClipsDropTarget final : public COleDropTarget {
public:
    explicit CClipsDropTarget(CClipsView& view) : m_view(view) {}
    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
    void OnDragLeave(CWnd* wnd) override;
    // DROPEFFECT_NONE where Shift holds the pane still in the band, else DROPEFFECT_SCROLL.
    DROPEFFECT OnDragScroll(DWORD keyState, CPoint point);
    BOOL IsDragInProgress() const { return m_inProgress; }
    BOOL IsPluginDrag() const { return m_plugin; }

private:
    CClipsView& m_view;
    BOOL m_inProgress = FALSE;
    BOOL m_plugin = FALSE;
    // The view a clip drag of this process comes from, while one is over the pane.
    CClipsView* m_clipSource = nullptr;
    // A Standard MIDI File is over the pane (as data, or as a dropped .mid file).
    BOOL m_midiFile = FALSE;
};

class CClipFxBinWnd;

// What a clip's title area shows besides its name, and the faces of its badges.
struct ClipBadgeState {
    clipsgeom::TitleParts parts;
    BOOL effectsVariant = FALSE;
    BOOL modeVariant = FALSE;
};
// The title pictures are shared by the clips views: loaded while one lives.
void AcquireClipBadgePictures();
void ReleaseClipBadgePictures();

class CClipsView : public CView, public CToolView, public IForEachTrack, private CPendingWaveRedraw::IOwner {
    DECLARE_DYNCREATE(CClipsView)
public:
    // The track's row waits for a waveform overview to be built (or for the transport to stop).
    BOOL IsWaitingForPeaks(LONG trackId) const { return m_waveRedraw.IsWaiting(trackId); }
    // The pending-peaks watcher's timer and its period.
    static constexpr UINT_PTR kPeaksTimer = 2;
    static constexpr UINT kPeaksPeriodMs = 200;

    CClipsView();
    ~CClipsView() override;

    const ClipsViewSettings& GetSettings() const { return m_settings; }
    CClipsTimeRuler& GetRuler() { return m_ruler; }
    CFenwirthDoc* GetProjectDocument() const;
    CSeq* GetProject() override;
    LONGLONG GetOrigin() const { return m_tOrigin; }
    LONGLONG GetNowTime() const { return m_tNow; }

    // ---- Rows ----
    LONG GetRowCount() override;
    // The track or folder id of the row, -1 outside the order (the flag is then left alone).
    LONG RowIndexToTrackId(LONG index, BOOL* isFolder);
    // The row of a track id (or, with folder, of a folder id), -1 when absent.
    LONG TrackIdToRowIndex(LONG id, BOOL folder = FALSE);
    LONG RowIndexAtY(LONG y);
    LONG GetRowTop(LONG row) override;
    LONG GetRowHeight(LONG row) override;
    LONG GetRowsHeight(LONG n) override;
    LONG GetLaneCount(LONG row) override;
    void GetRowRect(RECT* out, LONG row, LONG lane) override;
    // Row and lane at y; the lane is never past the last one of the row.
    void HitTestRow(LONG y, LONG* row, LONG* lane) override;
    // Where y lies in its lane's band of the row inset by 4 pixels: 1 at the top, 0 at the bottom,
    // held inside 0 .. 1. A lane below 0 takes the lane under y.
    double YToRowFraction(LONG y);
    double YToRowFraction(LONG row, LONG y, LONG lane);
    LONG RowFractionToY(LONG row, double fraction, LONG lane);
    // Row, lane and whether y lies in the lower half of the lane: S_FALSE with no row at y.
    HRESULT YToRow(LONG y, LONG* row, LONG* lane, BOOL* lowerHalf);
    CTrack* TrackAtY(LONG y);
    // The zoom tool's vertical band at a point of its press row (mode 1 upper half, 2 lower,
    // 3 whole row).
    void GetZoomBand(LONG row, int mode, POINT point, LONG* top, LONG* bottom);
    // A clip's rectangle (with its shadow) and the same x range of its folder's row, erased.
    void InvalidateClip(CStream* clip);
    // The selected time range repainted on every selected track's row.
    void RepaintSelectedTracks();
    int OnTrack(CTrkEvtSelection* selection, CTrack* track) override;
    IToolUIHost* GetToolHost() { return &m_host; }
    CClipsDropTarget& GetDropTarget() { return m_dropTarget; }
    void InvalidateRow(LONG row) override;
    // The peak label's box of an audio track's row.
    void InvalidatePeakLabel(LONG trackId);
    BOOL IsRecordArmedStrip(LONG trackId) override;

    // ---- timing marks ----
    // Sample positions, read in pairs (the first of each is marked), shown as flags along the top
    // while an audio command previews; Hide takes them away.
    void ShowTimingMarks(const std::vector<LONG>& marks);
    void HideTimingMarks();
    BOOL AreTimingMarksShown() const { return m_timingMarksShown; }

    // ---- record preview ----
    // On each now-time change: starts the armed audio tracks' previews when a recording starts,
    // grows the current passes to the now time and repaints what they recorded since the last
    // paint, and lets go of them once the recording is over (its takes are clips then).
    void RefreshRecordPreview(LONGLONG now);
    BOOL IsRecordPreviewRunning() const { return m_recordPreviewOn; }
    // While the transport plays: the synth tracks whose waveform preview is on draw their output.
    BOOL IsWaveformPreviewRunning() const { return m_wavePreviewOn; }
    // After a recording, each track's preview lets go of its take: a preview kept on across
    // recordings (mode 2) counts the take it showed, any other is switched off and its row
    // repainted.
    void RefreshAfterRecording();

    CTrack* GetRowTrack(LONG row);
    // The track row under y and its clips (only the lane under y where the row shows lanes), in
    // the track's order; FALSE when no track row lies there.
    BOOL ClipsOfRowAt(LONG y, LONG* row, std::vector<CStream*>* clips);

    // ---- Time ----
    LONG ViewTimeToX(LONGLONG relative) { return m_ruler.TimeToX(relative); }
    LONG AbsTimeToX(LONGLONG t) { return ViewTimeToX(t - m_tOrigin); }
    LONGLONG XToAbsTime(LONG x) { return m_tOrigin + m_ruler.XToTime(x); }
    void SetOrigin(LONGLONG origin);
    // Pixels per quarter note; the row geometry stays, the time axis is redrawn.
    void SetTimeZoom(double ppq);

    // ---- What the navigator steers (ClipsViewNavigation.cpp) ----
    // The time span across the pane and its first and last row shown (-1 without rows).
    void GetVisibleRange(LONGLONG* start, LONGLONG* end, LONG* firstRow, LONG* lastRow);
    // The column scrolled so that the time lies at the left edge.
    void ScrollToTime(LONGLONG t);
    // The track pane scrolled so that the row is the first shown.
    void ScrollToRow(LONG row);
    // The ruler zoomed to show the span across the pane.
    void ZoomToTimeRange(LONGLONG start, LONGLONG end);
    // Rows of the minimum strip height the pane's height holds.
    LONG GetVisibleRowCapacity();
    // The rows' heights set so that first .. last fill the pane (one layout undo step), first on top.
    void ZoomToRows(LONG first, LONG last);

    // ---- Hit testing ----
    // TRUE on a clip body (shrunk by inset in rows taller than the minimum strip); the row
    // whenever y lies on a row (else -1), the clip found at the time even when the shrunk body
    // missed.
    BOOL HitTestClip(LONG x, LONG y, LONG* row, CStream** clip, LONG inset, LONG kind, LONG mode);
    BOOL FindClipAtTime(LONGLONG t, LONG trackId, CStream** clip, LONG lane, LONG kind, LONG mode);
    // A clip's rectangle in its row, as painting and hit testing take it.
    BOOL GetClipRect(LONG row, CStream* clip, RECT* out);
    void SetFocusStream(CStream* s) { m_focus = s; }
    CStream* GetFocusStream() const { return m_focus; }

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;
    BOOL OnScroll(UINT code, UINT pos, BOOL doScroll = TRUE) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnSize(UINT nType, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnTimer(UINT_PTR id);
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt);
    void OnLButtonDown(UINT flags, CPoint point);
    // A press as the pane itself takes it when no tool does: a tool that took a click it leaves
    // unused (a Shift+Alt click that slipped nothing) hands it back here.
    void PanePress(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCancelMode();
    // Another window taking the mouse (a menu, a message box) ends a gesture as a cancel does.
    void OnCaptureChanged(CWnd* other);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    // The track window's focus frame follows the focus into and out of the pane.
    void OnSetFocus(CWnd* pOldWnd);
    void OnKillFocus(CWnd* pNewWnd);
    void OnLButtonDblClk(UINT flags, CPoint point);
    // The clip menu: a right click (or the menu key) on a clip that is not selected makes it the
    // selection first.
    void OnContextMenu(CWnd* window, CPoint screen);
    // The prompt of an envelope item of the pane's menus, from the manager that built them.
    BOOL GetMenuItemPrompt(UINT id, CString& prompt) const override;
    // The track window's options dialog; OK stores its values (ClipsViewOptions.cpp).
    static constexpr UINT kCmdTrackViewOptions = 32791;
    void OnTrackViewOptions();
    void OnUpdateTrackViewOptions(CCmdUI* ui);
    // The measure lines over the pane while the track window's vertical rules are on.
    void PaintVerticalRules(HDC dc, const RECT& client);
    // The clip menu's Clip Properties: the selected clips' name, start and length as one undo step.
    static constexpr UINT kCmdClipProperties = 33470;
    // The clip menu's Envelopes item, which becomes the track's envelope submenu.
    static constexpr UINT kCmdEnvelopesItem = 33456, kCmdAddMidiEnvelope = 33480;
    void OnClipProperties();
    // The clip menu's snap offset at now: the first selected audio clip holding the now time
    // takes it (its origin moves there), as one undo step.
    static constexpr UINT kCmdSetSnapOffsetAtNow = 33619;
    void OnSetSnapOffsetAtNow();
    // Some selected audio clip without patterns has selected audio events.
    BOOL CanSetSnapOffset();
    // The clip menu's Clip Effects: the floating effects bin of the clip under the menu.
    static constexpr UINT kCmdClipEffects = 34202;
    // The selected clips split at the now time, one undo step; nothing when none holds it.
    static constexpr UINT kCmdSplitAtNow = 33620;
    void OnSplitAtNow();
    void OnUpdateSplitAtNow(CCmdUI* ui);
    // The current track's volume or pan envelopes shown (controller 7 or 10 on a MIDI track),
    // the selection emptied; showing is the pane's state, no edit.
    static constexpr UINT kCmdVolumeEnvelope = 33454, kCmdPanEnvelope = 33455;
    void OnShowTrackEnvelope(UINT id);
    void OnUpdateShowTrackEnvelope(CCmdUI* ui);
    // A right press on a track's row makes that track the current one; on an envelope's node or
    // line it opens that envelope's menu; while the left button holds a band it cycles what the
    // zoom band zooms.
    void OnRButtonDown(UINT flags, CPoint point);
    // A quick second right press is a press all the same (a right double click means nothing here).
    void OnRButtonDblClk(UINT flags, CPoint point) { OnRButtonDown(flags, point); }
    // The right click's release moves the now time to it (snapped) when the track window's option
    // says so, unless the transport runs or a gesture of the left button holds the mouse; the
    // release of a press that opened an envelope's menu does nothing.
    void OnRButtonUp(UINT flags, CPoint point);
    // The envelope items of the clip menu draw their colour swatches through the pane.
    void OnMeasureItem(int id, LPMEASUREITEMSTRUCT measure);
    void OnDrawItem(int id, LPDRAWITEMSTRUCT draw);
    // The clip's floating bin at a client point (the one open already comes to the point).
    CClipFxBinWnd* OpenClipFxBin(CStream* clip, POINT at);

    // ---- Title badges (ClipsBadges.cpp) ----
    // The badge of a track row's clip under a point: zone 1 the effects badge (a clip whose
    // effects bin holds a plug-in), 2 the mode badge; the clip's lane band in rect.
    BOOL HitTestClipBadge(LONG x, LONG y, LONG* row, CStream** clip, RECT* rect, int* zone);
    // The clip's mode flag: it is a pitch-editing region. FALSE without a clip object.
    static BOOL HasClipModeFlag(CStream* clip);
    ClipBadgeState BadgeStateOf(CStream* clip, BOOL muted);
    // The title area in r from xOffset in: the badges and the muted mark, then the name (none
    // while the names are off) in the two colours.
    void DrawTitleBadges(HDC dc, LPCWSTR name, const RECT& r, LONG xOffset, COLORREF text, COLORREF back,
                         const ClipBadgeState& state);
    // A press on a badge in the select mode: the effects badge opens the clip's bin at the clip's
    // top-left corner, the mode badge its menu. TRUE when a badge took it.
    BOOL BadgePress(CPoint point);
    // The mode badge's menu at a client point, over the clip made the selection; the command
    // chosen goes to the main window.
    void ShowClipActionMenu(CStream* clip, LONG x, LONG y);
    // Bins whose clip left the project close; closed ones are let go.
    void CloseGoneClipFxBins();
    // The open bins follow their chains again.
    void ReloadClipFxBins();
    // The clip layout as text, UTF-16LE with CR LF: one line per row with the clips of the row's
    // own track (a folder row: of its members). Without a file, ClipsViewDump.txt in the folder
    // "ClipsDumpFolder" of "Track View" names, else the temporary folder; Ctrl+Shift+D writes it.
    BOOL DumpClips(class CFile* file);
    // At the release after a double click: the clip under the point opens in the viewer its kind's
    // setting names (or, with Shift, the frame hears command 33746).
    void RunDoubleClickAction(UINT flags, CPoint point);

    // ---- Selection by the mouse (ClipsViewMouse.cpp) ----
    // The clip (or a folder row's segment clips) and the clips linked to it in or out.
    void SelectWithLinked(CTrkEvtSelection* sel, CStream* clip, BOOL select);
    // Selects the clips a band of rows, lanes and time encloses (4 pixels of slack at each end);
    // with toggle, enclosed selected clips leave the selection. TRUE when the selection changed.
    BOOL SelectClipsInBand(LONG firstRow, LONG firstLane, LONG lastRow, LONG laneBound, LONGLONG start, LONGLONG end,
                           BOOL toggle);
    // The rows and lanes a clip band covers from within 4 pixels of their edges; FALSE when none.
    BOOL BandRowsAndLanes(LONG top, LONG bottom, LONG* firstRow, LONG* firstLane, LONG* lastRow, LONG* laneBound);
    BOOL IsBandRunning() const { return m_inputMode == 3; }

    // ---- Clip drags (ClipsViewMouse.cpp) ----
    // The format a clip drag of this process carries: a process id and the token of the view the
    // drag comes from, never an address.
    static CLIPFORMAT GetClipDragFormat();
    // The live view a clip drag's payload names; null for a payload of another size or process,
    // or a token no live view holds.
    static CClipsView* FindDragSourceView(const BYTE* payload, SIZE_T size);
    static CClipsView* FindDragSourceView(COleDataObject* data);
    // A view going leaves the table.
    static void ForgetDragView(CClipsView* view);
    // The effect a clip drag over the point would have: copy with Ctrl, else move; none where the
    // clips could not land.
    DROPEFFECT ClipDragEffect(CClipsView* source, DWORD keyState, CPoint point);
    // How far the source's drag moves its clips with the pointer at the point: the snapped move of
    // its snap point.
    LONGLONG DragDelta(CClipsView* source, CPoint point);
    // What a drag of the selected clips pressed at (x, row) on the clip hit carries and shows: its
    // clips, anchors and the snapshot its image is drawn over (EndDragImage lets them go).
    void BeginDragImage(LONG pressX, LONG pressRow, CStream* hit);
    void EndDragImage();
    // A Standard MIDI File dropped at the point: its tracks pasted onto the rows from the one
    // under the point at the point's time, as one undo step. A file that does not read, holds no
    // tracks or more tracks than the rows from there on is refused with a message; FALSE then.
    // failure: why the drag could not hand its data over (STG_E_MEDIUMFULL: too large; another
    // failure: cut short), refused with its own message.
    BOOL DropMidiFile(const std::vector<BYTE>& bytes, CPoint point, HRESULT failure = S_OK);
    static constexpr UINT kDropRefusedMessage = WM_APP + 0x1C1;
    LRESULT OnDropRefused(WPARAM text, LPARAM);
    // Files from the desktop that the pane's own target does not take: the track window's drop.
    void OnDropFiles(HANDLE drop);
    // The selected clips as a Standard MIDI File, made in a holder of its own: what the user
    // copied stays on the clipboard. FALSE, out empty, when nothing could be written.
    BOOL RenderSelectionAsMidiFile(std::vector<BYTE>* out);
    // The drop of a clip drag: one undoable move or copy; FALSE when nothing was done.
    BOOL DropClips(CClipsView* source, DROPEFFECT effect, DWORD keyState, CPoint point);

    // ---- Mouse tools (ClipsViewTools.cpp) ----
    // The tool modes: select (the pane's own clicks and bands), split, scrub and zoom, each alone.
    // The frame's tool commands switch them; a mode's command again goes back to select (zoom
    // back to the mode it was entered from).
    static constexpr UINT kCmdSelectTool = 32810, kCmdSplitTool = 32811, kCmdScrubTool = 32812, kCmdZoomTool = 33119;
    CMouseTool* GetTool(int id) const;
    // The envelope tool's mode and draw shape as the track window sets them.
    void ApplyEnvelopeToolState(BOOL selectMode, int drawShape);
    void UseSelectTool();
    void ToggleSplitTool();
    void ToggleScrubTool();
    void ToggleZoomTool();
    BOOL IsSelectToolActive() const;
    BOOL IsSplitToolActive() const;
    BOOL IsScrubToolActive() const;
    BOOL IsZoomToolActive() const;
    // The tool holding the press (0: none).
    void SetPressedTool(int id) { m_pressedTool = id; }
    int GetPressedTool() const { return m_pressedTool; }
    LONGLONG SnapToolTime(LONGLONG t) { return m_host.SnapTime(t); }
    // The snap's step in fixed ticks; 0 while snap is off.
    LONGLONG SnapToolStep() { return m_host.IsSnapOn() ? LONGLONG(m_host.GetSnapTicks()) << 16 : 0; }
    // Exclusive-or feedback of a tool's band: the new rectangle inverted, or what differs from the
    // previous one.
    void InvertToolBand(const RECT* previous, const RECT& next);
    // The working values of the clips a tool is editing; painting reads clip extents through it.
    ClipPreviewTable& Previews() { return m_previews; }
    BOOL IsTransportRecording();
    // A folder row's clips at x: those of the segment there.
    void FolderClipsAt(LONG folderId, LONG x, std::vector<CStream*>* out);
    // The split tool's release: the clips of the band's rows and lanes (press y to last y) cut at
    // its start (a click) or at both ends (a drag), as one undo step. Only those clips are split;
    // the selection from before comes back.
    void ApplySplitTool(const ClipsToolBand& band, BOOL drag, LONG pressY, LONG lastY);
    // The zoom tool's release: an empty band zooms one step in (out with Alt) centred on the
    // point; a band fits its rows and its span to the pane.
    void ZoomToToolBand(const ClipsToolBand& band, POINT point, BOOL alt, BOOL empty);
    // The mute mode: the mute tool with the edge tools beside it (ClipsMuteTool.cpp).
    static constexpr UINT kCmdMuteTool = 33932;
    void ToggleMuteTool();
    BOOL IsMuteToolActive() const;
    // The mute tool's release: the clips of the band's rows and lanes (press y to last y) muted
    // (mode 0), sounding again (1), toggled (2), or, with 3, those outside the band's lanes muted
    // and those inside sounding; by time over the band's span (a click: each clip's stretch of
    // equal mute state around it), else whole. Modes 0 and 1 take the band lane's clips. One undo
    // step; nothing changed adds none.
    void ApplyMuteTool(const ClipsToolBand& band, BOOL byTime, int mode, BOOL dragged, LONG pressY, LONG lastY,
                       LONG bandLane);

    // ---- Track envelopes (ClipsEnvelopes.cpp) ----
    CEnvelopeManager& GetEnvelopeManager();
    IEnvelopeRows& EnvelopeRows();
    // An item of the clip menu's Envelopes submenu, for the track the menu was opened over.
    BOOL RunEnvelopeItem(UINT id);
    // Add MIDI Envelope on the menu's track.
    BOOL RunAddMidiEnvelope();
    // After an envelope item: no clip selected, the track's row drawn again.
    void EnvelopeItemDone(LONG trackId);

    // The last paint pass's duration in seconds.
    double GetLastPaintSeconds() const { return m_lastPaintSeconds; }
    // Renders the pane into dc over the client rectangle clip (the paint pass without a window
    // paint; the benchmark and the off-screen tests use it).
    void PaintInto(HDC dc, const RECT& clip);

protected:
    DECLARE_MESSAGE_MAP()

private:
    void CreateTools();
    void ActivateOnly(int id);
    void RefreshToolCursor();
    // The tools first, in id order: TRUE when one took the input.
    BOOL ToolsLButtonDown(UINT flags, CPoint point);
    BOOL ToolsLButtonUp(UINT flags, CPoint point);
    BOOL ToolsMouseMove(UINT flags, CPoint point);
    BOOL ToolsDblClk(UINT flags, CPoint point);
    void ToolsCancelMode();
    BOOL ToolsTimer(UINT_PTR id);

    std::map<int, std::unique_ptr<CMouseTool>> m_tools;
    std::unique_ptr<CEnvelopeManager> m_envelopes;
    std::unique_ptr<CClipsEnvelopeRows> m_envelopeRows;
    // The track under the last clip menu, -1 when none.
    LONG m_menuTrack = -1;
    // The clip under the last clip menu, null when none.
    CStream* m_menuClip = nullptr;
    std::vector<std::unique_ptr<CClipFxBinWnd>> m_fxBins;
    std::unique_ptr<CProgramClipsScrub> m_scrubEngine;
    int m_pressedTool = 0;
    // The tool a zoom mode came from (0: select).
    int m_zoomFrom = -1;
    // What a zoom band zooms: 0 time and rows, 1 rows only, 2 time only. Kept from band to band.
    int m_zoomAxisMode = 0;

    struct RowPaint;
    void PaintTrackRow(HDC dc, LONG row, CTrack* track, const RECT& rowRect, const RECT& box);
    // A MIDI row's note grid while its strip shows the inline piano roll.
    void PaintInlineRoll(HDC dc, LONG row, CTrack* track, const RECT& rowRect, const RECT& box);
    // The roll's controller band: the values of the kind the strip's record names.
    void PaintInlineValues(HDC dc, CTrack* track, const StripInfo& info, const RECT& band);
    // The grid's pitch rows in a row: where each pitch's row starts (it ends at the next pitch
    // down's start), by the strip's zoom and scroll over the row's height.
    struct PitchRows {
        LONG top = 0, height = 0;
        double zoom = 1.0, scroll = 0.0;
        LONG Top(int pitch) const;
        // The pitch whose row holds y, -1 for none.
        int PitchAt(LONG y) const;
    };
    PitchRows InlinePitchRows(LONG row, const RECT& rowRect);
    // The first of a clip's events a paint of the pane draws.
    LONG FirstPaintedEvent(CStream* clip);
    // A double click in a row that shows its inline piano roll draws a note there; FALSE for any
    // other row.
    BOOL InlineRollDraw(CPoint point);
    void PaintFolderRow(HDC dc, LONG row, LONG folderId, const RECT& rowRect, const RECT& box);
    void PaintClip(HDC dc, LONG row, CTrack* track, CStream* clip, const RECT& rc, const RECT& box);
    void PaintClipContents(HDC dc, LONG row, CStream* clip, const RECT& rc, COLORREF contents);
    void PaintAudioEvent(HDC dc, LONG row, CStream* clip, LONG index, const RECT& contents, COLORREF colour,
                         BOOL* firstAudio);
    void PaintWaveformPiece(HDC dc, LONG row, const class CAudClip* audio, LONG eventStart, LONG from, LONG to,
                            const RECT& piece, const clipsgeom::WaveBands& bands, double zoom, HPEN solid, HPEN dotted);
    // The collected points of one channel: one line, or, where the clip's mute envelope mutes,
    // dotted (peaks: a dotted line through each column's first and one through its second point).
    void DrawWaveformPoints(HDC dc, bool peaks, HPEN solid, HPEN dotted);
    void PaintPlaceholder(HDC dc, const RECT& rc);
    // With nodes, the nodes are marked too.
    void PaintEnvelope(HDC dc, CStream* envelope, const RECT& band, const RECT& box, BOOL nodes = FALSE);
    BOOL PaintEventLabel(HDC dc, const RECT& inner, LONG x, const class CEvent& ev);
    void DrawClipOutline(HDC dc, const RECT& rc, BOOL selected, BOOL shadow);
    void DrawLinkedMark(HDC dc, const RECT& rc, COLORREF body);
    void PaintPatternMarks(HDC dc, CStream* clip, const RECT& rc, const RECT& box, COLORREF mark);
    void DrawGapMarks(HDC dc, const RECT& rowRect, LONGLONG gap, LONGLONG before, LONGLONG clipStart, bool trackSelected,
                      LONG selFromX, LONG selThruX);
    void DrawCropMarkers(HDC dc, const RECT& rc, BOOL left, BOOL right, BOOL selected, BOOL shadow);
    // With plainFadeOut the fade-out is drawn in the unselected clips' colour.
    void DrawClipFades(HDC dc, CStream* clip, const RECT& rc, BOOL selected, BOOL plainFadeOut);
    // An audio clip's snap offset inside it: a line and a flag at the bottom, in entry 28.
    void DrawSnapOffsetMarker(HDC dc, CStream* clip, const RECT& rc);
    // Where an audio clip's snap offset lies (fixed ticks), as the pane shows it; FALSE when the
    // clip shows none.
    BOOL SnapOffsetTime(CStream* clip, LONGLONG* at);
    // Whether the clip starts inside the row's previous clip, with a fade-in where that one has
    // a fade-out (the two crossfade).
    BOOL CrossfadesWithPrevious(CStream* clip);
    void PaintClipEnvelopes(HDC dc, CStream* clip, const RECT& rc, const RECT& box);
    // The union of a folder's members' clips in time order, and the clips it is made of.
    BOOL FolderSegments(LONG folderId, std::vector<std::pair<LONGLONG, LONGLONG>>* segments,
                        std::vector<CStream*>* streams);
    void MoveNowLine(LONGLONG now);
    LONG NowX();
    BOOL TransportRunning();
    // The track's row waits for the overview (null: for the next tick).
    void WatchPendingPeaks(LONG trackId, CFileRef* overview);
    // ---- the pending waveform redraw's owner ----
    BOOL StartWaveTimer(UINT_PTR id, UINT ms) override;
    void StopWaveTimer(UINT_PTR id) override;
    BOOL HoldWaveRedraws() override;
    BOOL IsOverviewReady(CFileRef* overview) override;
    void HoldOverview(CFileRef* overview) override;
    void ReleaseOverview(CFileRef* overview) override;
    void RedrawTrackRow(LONG trackId) override;
    int FirstShownTop();
    BOOL StripStateOfRow(LONG row, struct StripState* out);
    LONG RowOfTrack(CTrack* track);
    // The rectangle, and the same x range of the row of the folder holding the track.
    void InvalidateInRows(LONG row, RECT rc, BOOL erase);
    void UpdateHorzBar();

    // A press on a clip, before it becomes a drag or a click.
    struct ClipPress {
        BOOL active = FALSE;
        BOOL onSelected = FALSE;
        BOOL ctrl = FALSE, shift = FALSE;
        CStream* clip = nullptr;
        std::vector<CStream*> segment;  // a folder row's segment clips
    };
    void ClipPressDown(UINT flags, CPoint point, LONG row, CStream* clip);
    void ClipPressClick();
    void EmptyPressDown(UINT flags, CPoint point, BOOL ctrl, BOOL shift);
    void FinishBand(UINT flags, CPoint point);
    void SelectTimeRangeRows(LONGLONG from, LONGLONG thru, LONG rowA, LONG rowB);
    // The band as the pane shows it: a dotted inverted outline, or the inverted time range.
    void DrawBand();
    RECT BandPixels();
    BOOL SetNowOnLeftClick();

    void StartClipDrag();
    // The row offset of a drop at row drop for a drag started at row start: track rows shown
    // between them, negative upward.
    LONG DropRowOffset(LONG start, LONG drop);
    // The shown track rows' ids, top first.
    std::vector<LONG> ShownTrackIds();

    LONG m_inputMode = 0;
    // The drag's anchors: the selection's start at the press, the time whose snapping moves the
    // clips (the hit clip's snap offset when it has one inside it, else the start), the press x
    // less the pixel of that start, the press row, and the clips the drag carries.
    LONGLONG m_dragAnchor = 0;
    LONGLONG m_dragSnapPoint = 0;
    LONG m_dragGrabX = 0;
    LONG m_dragStartRow = 0;
    std::vector<CStream*> m_dragged;
    BOOL m_droppedOnSelf = FALSE;
    // The drag image: the pane as it was when the drag began, the dragged clips' rectangles in
    // it with their rows, and the area the image last covered.
    struct DragPiece {
        RECT rc;
        LONG row;
    };
    void TakeDragSnapshot();
    void PaintDragImage(LONG dx, LONG rowOffset);
    HDC m_snapDC = nullptr;
    HBITMAP m_snapBitmap = nullptr;
    HGDIOBJ m_snapOld = nullptr;
    HDC m_compDC = nullptr;
    HBITMAP m_compBitmap = nullptr;
    HGDIOBJ m_compOld = nullptr;
    std::vector<DragPiece> m_dragPieces;
    RECT m_dragShown{0, 0, 0, 0};
    LONG m_dragShownDx = INT32_MIN, m_dragShownRows = INT32_MIN;
    BOOL m_altBand = FALSE;
    LONGLONG m_pressTime = 0;
    POINT m_press{0, 0};
    LONG m_pressRow = 0, m_pressLane = 0;
    LONGLONG m_bandEnd = 0;
    LONG m_bandY = 0;
    BOOL m_bandShown = FALSE;
    BOOL m_pendingDoubleClick = FALSE;
    ClipPress m_clipPress;

    CTrackViewFrame* m_frame = nullptr;
    CTVStateManager* m_states = nullptr;
    BOOL m_recordPreviewOn = FALSE;
    BOOL m_wavePreviewOn = FALSE;
    BOOL m_timingMarksShown = FALSE;
    std::vector<LONG> m_timingMarks;
    void InvalidateTimingBand();
    void PaintTimingMarks(HDC dc);
    void BeginRecordPreview(LONGLONG start);
    void EndRecordPreview();
    // The waveform preview while playing without recording: each synth track whose preview is on
    // starts a pass at the play start; stopping lets go of the passes.
    void RefreshWaveformPreview(LONGLONG now);
    void BeginWaveformPreview(LONGLONG start);
    void EndWaveformPreview();
    // Grows every current pass to the now time and repaints what came since the last paint.
    void GrowPreviewPasses(LONGLONG now);
    // The armed row's shading, then every pass of its preview, the current one remembering how far
    // it drew.
    void DrawRecordPreviewRow(HDC dc, LONG trackId, const RECT& rowRect, const RECT& box);
    CClipsTimeRuler m_ruler;
    CClipsToolHost m_host{*this};
    CClipsDropTarget m_dropTarget{*this};
    ClipsViewSettings m_settings;
    CPeakBuffer m_peaks;
    CStream* m_focus = nullptr;
    LONGLONG m_tNow = 0;
    // The column the now line was last inverted at, -1 when none is shown.
    LONG m_nowShownX = -1;
    // Tracks whose rows wait for their waveform overviews or for the transport to stop.
    CPendingWaveRedraw m_waveRedraw{*this, kPeaksPeriodMs};
    CPaneBackBuffer m_back;
    double m_lastPaintSeconds = 0.0;
    // Set while the track pane drags a strip: fades are then drawn without their shade.
    int m_paintCost = 0;
    std::vector<POINT> m_points;
    // One side of a muted stretch's dotted outline.
    std::vector<POINT> m_outline;
    // The stretches the mute envelope of the MIDI clip being painted mutes.
    clipsgeom::MutedSpans m_mutedSpans;
    // The stores shared by clips of the row being painted, sorted.
    std::vector<const void*> m_sharedStores;
    // ---- Layout caches: folder rows and their members' clips, as the folder rows draw them ----
    struct ClipLayoutEntry {
        CStream* stream = nullptr;
        LONG left = 0, right = 0;
        // The contents colour and the body colour.
        COLORREF first = COLORREF(-1), second = COLORREF(-1);
        LONGLONG start = 0, end = 0;
    };
    struct FolderRecord {
        RECT row{0, 0, 0, 0};
        std::vector<LONG> members;  // in row order
    };
    // With rectanglesOnly and a valid map, only the rows' rectangles are taken again.
    void RebuildFolderMap(BOOL rectanglesOnly);
    // The clips of the track (without all: those the pane shows) with their colours.
    void BuildClipLayout(LONG trackId, BOOL all);
    void RebuildFolderClipLayouts(LONG folderId, BOOL all);
    std::map<LONG, FolderRecord> m_folderMap;
    BOOL m_folderMapValid = FALSE;
    std::map<LONG, std::vector<ClipLayoutEntry>> m_clipLayouts;
    // The row's last painted clip while it has a fade-out: the next may crossfade with it.
    struct PreviousClip {
        CStream* clip = nullptr;
        RECT rc{0, 0, 0, 0};
        COLORREF body = 0, contents = 0;
        BOOL selected = FALSE;
    };
    PreviousClip m_previous;
    ClipPreviewTable m_previews;
    // The clip after the focus clip that crossfades with the clip before it: drawn over the focus clip.
    CStream* m_focusNext = nullptr;
    // The x ranges of the row's selected time where no clip lies, left to right.
    std::vector<std::pair<LONG, LONG>> m_emptySelected;
};
