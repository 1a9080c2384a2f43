// The base of the panes that show strips (the track pane, later the bus pane): it owns the strip
// windows in row order, places them from the strip states of the frame's state manager, scrolls
// by whole strips, turns strip edges into height drags and size toggles with layout undo, and
// applies a strip's size mode as a height. The derived pane decides which strips exist.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "foundation/ScheduleThread.h"
#include "model/engine/AutomationFwd.h"
#include "platform/mfc/View.h"

class CNWControl;
class CScrollBar;

class CTVStateManager;
class CTVStripBase;

class CTVBaseView : public CView, public IScheduleClient {
    DECLARE_DYNAMIC(CTVBaseView)
public:
    CTVBaseView();
    ~CTVBaseView() override;

    // ---- What the derived pane supplies ----
    virtual void LayoutStrips(BOOL recalc, int clipsTop, BOOL keepPendingVisible, BOOL updateNow) = 0;
    virtual void ResizeSelectedStrips(SIZE size, CTVStripBase* source) = 0;
    virtual void ScrollToStrip(int index) = 0;
    virtual void SetTopStripIndex(int index) = 0;
    virtual void UpdateScrollBar() {}
    virtual int GetStripKind() { return 2; }
    virtual BOOL IsStripSelected(int stripId, int kind);
    // A folder strip opened or closed its folder; the track pane shows or hides the members.
    virtual void OnToggleFolder(int, BOOL) {}

    // ---- Heights ----
    virtual void BeginStripResize(CTVStripBase* strip, int x, int y, BOOL usePrevious);
    void DragStripEdgeTo(int y);
    virtual void ToggleStripSize(CTVStripBase* strip, BOOL usePrevious);
    virtual BOOL SetResizeCursor(CTVStripBase* strip, int x, int y, BOOL topEdge);
    void ApplyStripSizeMode(CTVStripBase* strip);
    // Every shown strip of the pane at once (a size-locked one keeps its height), TRUE when some
    // strip changed: taller by its height times the factor up to the pane's height, shorter by
    // it down to the least strip height, all at the least or all at the pane's height. The
    // caller lays the strips out again.
    BOOL GrowStrips(double factor);
    BOOL ShrinkStrips(double factor);
    // The height of the strip at the state index (-1: of every strip) times factor, never below
    // the least strip height.
    BOOL ScaleStripHeights(int index, double factor);
    BOOL MinimizeStrips();
    BOOL MaximizeStrips();
    BOOL CanGrowStrips();
    BOOL CanShrinkStrips();
    void SetStripNameWidth(int width);
    void ApplyStripNameWidth();
    // Where the strips' meters lie: 0 along the foot, 1 down the right side. Every strip takes
    // it, is laid out again and repainted.
    void SetMeterSide(int side);
    int GetMeterSide() const { return m_meterSide; }
    // The track window's tab kind: the strips place only the widgets it shows. Every strip is
    // laid out again and repainted.
    void RefreshStrips(int tabKind);
    int GetTabKind() const { return m_tabKind; }
    // The strips' meters as the header bar's meter options set them: display flags (1 the hold
    // marker, 2 a scale beside the meter), mode word (1 peak, 2 RMS, 4 a held peak), scale
    // index 0..5 (90 .. 12 dB) and the three-way meter point 0..2. Each setter stores the value
    // in the pane and passes it to every strip; the meter point stays with the pane.
    struct MeterValues {
        DWORD displayFlags = 2, mode = 5;
        int scale = 2;
        LONG threeWay = 2;
    };
    virtual MeterValues GetMeterValues() const { return {}; }
    void SetMeterDisplayFlags(DWORD flags);
    void SetMeterMode(DWORD mode);
    void SetMeterScale(int scale);
    void SetMeterThreeWay(LONG value);
    // Meter switch B, kept and saved with the pane's layout: every strip takes it as its second
    // meter flag (the peak read-out shown and read).
    virtual BOOL GetMeterSwitchB() const { return FALSE; }
    virtual void ToggleMeterSwitchB() {}
    void PassMeterSwitchB(BOOL on);

    // ---- Focus and selection ----
    virtual void SetFocusedStrip(CTVStripBase* strip, BOOL notify);
    BOOL IsFocusedStrip(CTVStripBase* strip) const { return strip == m_focusedStrip; }
    virtual void OnStripMouseDown(CTVStripBase*, UINT, int, int, int) {}
    // A press on a strip's number box after OnStripMouseDown (kind 1: its lower-left corner), and
    // a double click on it; panes without a selection of strips ignore both.
    virtual void OnStripClicked(CTVStripBase*, UINT, int) {}
    virtual void OnStripNumberDoubleClick(CTVStripBase*) {}
    // One step of a drag selection from the row it last passed to the row under the mouse: on
    // the anchor's side the rows up to it are selected, coming back towards the anchor the rows
    // left behind are let go. A jump across the anchor first walks back to it, so that the rows
    // between the anchor and the mouse end selected. TRUE when a row changed.
    BOOL WalkSelectDrag(int index);
    // A strip's press on its move area, at a screen point: the pane that reorders its strips
    // takes the mouse from there.
    virtual void BeginStripDrag(CTVStripBase*, int, int) {}
    // A strip changed its track (hint 6) without the pane hearing it: the folder strips, which
    // show their members' states, follow.
    virtual void RefreshFolderStrips(int, int) {}
    // A strip's highest peak since its last reset changed (UI thread).
    virtual void OnStripPeakChanged(CTVStripBase*) {}
    // A strip's mute or solo switched (UI thread).
    virtual void OnStripMuteOrSoloChanged(CTVStripBase*) {}
    // A strip's own Show Meters changed.
    virtual void OnStripMetersShown(CTVStripBase*) {}
    // The pane's meters switch: on while some strip shows its meters; set, every strip with
    // meters shows them or not.
    BOOL AnyStripShowsMeters() const;
    void ShowStripMeters(BOOL shown);
    // The quick gang: while a control of a selected strip is moved with Ctrl held, the same control
    // (kind, parameter and number) of every other selected strip moves with it. TRUE when the
    // strip is selected and two or more such controls were ganged; the automation document holds
    // the gang until DisengageQuickGang (with the strip whose project it is). others gets the
    // groups of the other strips' controls, a reference each.
    BOOL EngageQuickGang(int stripId, CNWControl* control, std::vector<IParamConnectionGroup*>* others = nullptr);
    void DisengageQuickGang(CTVStripBase* strip);
    virtual void SetArrowCursor();
    // The move cursor (the arrow when the resource is missing): over a strip's move area and
    // while a strip is carried, in every pane that reorders its strips.
    static constexpr UINT kMoveCursor = 1341;
    virtual void SetDragCursor();

    // ---- Lookups ----
    int GetStripCount(BOOL all);
    CTVStripBase* GetStripAt(int index, BOOL absolute);
    int GetVisibleIndexOfStrip(CTVStripBase* strip, BOOL skipHidden);
    CTVStripBase* FindStrip(int stripId, int* index = nullptr);
    BOOL HitTestStrip(int clientY, int* index, int* edge);
    void ScrollStripToTop(CTVStripBase* strip, BOOL rememberTop);
    const std::vector<CTVStripBase*>& GetStrips() const { return m_strips; }
    int GetTopIndex() const { return m_topIndex; }

    // ---- The row's shared scroll bar (the splitter's, by id) ----
    CScrollBar* RowScrollBar(UINT barId) const;
    // The splitter scrolls every pane of the row to the shown-strip position (clamped to the
    // shown strips when clamp is set); without a splitter only this pane moves.
    void ScrollRowTo(UINT barId, int index, BOOL clamp);
    // The top strip stored here and in the state manager for the pane's kind.
    void StoreTopStrip(int index);
    // Range 0..shown - 1 and the top strip as position (a page of 1 with page), the top strip
    // limited to that range.
    void SetRowScrollBar(UINT barId, BOOL page);

    // A strip drag above or below the pane scrolls the row one strip (the partner pane of the
    // row updated with it) and waits a little before the next step; the y kept inside the pane.
    int AutoScrollDrag(int y, CWnd* partner);

    CTVStateManager* GetStateManager() const { return m_stateManager; }
    void SetStateManager(CTVStateManager* manager) { m_stateManager = manager; }

    // ---- The strips' waveform previews ----
    // The track's preview mode (0 off, 1 or 2 on); 0 without an entry.
    int GetRecordPreviewState(int trackId);
    // Mode 0 switches off, 1 or 2 on. S_FALSE (nothing changes) when switching on a track that
    // is no soft-synth track or whose freeze state is 1; the entry's failure is returned.
    HRESULT SetRecordPreview(int trackId, int mode, LONG arg);
    // With recompute, whether any strip's preview is on is asked again of the entries.
    BOOL RecomputeRecordPreviewActive(BOOL recompute);
    // Flips the strip's inline-editor flag and keeps the new value for the MIDI tracks made
    // later; E_FAIL without the strip's record.
    HRESULT ToggleInlineEditor(int stripId);
    // A row switched to its inline piano roll grows to the least height that shows it; undoable
    // as a layout step when the user switched it.
    void GrowForInlineRoll(int stripId, BOOL undoable = TRUE);
    // New rows whose roll came on by the user's last choice grow as a switched row does, with
    // the change that made them and not as a step of their own.
    void GrowNewInlineRolls();

    // The periodic refresh of meters and animated controls on the schedule thread, every
    // "VUMeterPeriod" milliseconds limited to 50..500. S_OK when registered (also already);
    // E_UNEXPECTED without a running thread, E_FAIL when the thread refuses the registration.
    HRESULT StartStripRefresh(CScheduleThread* thread, UINT periodMs);
    HRESULT StartStripRefresh();
    // Returns only once a tick in progress has ended; FALSE when not registered.
    BOOL StopStripRefresh();
    static UINT RefreshPeriod(UINT setting) { return setting > 500 ? 500 : setting < 50 ? 50 : setting; }
    // The schedule thread's tick: the strips' periodic refresh, skipped while the UI thread holds
    // the strip array.
    void OnTimer(DWORD timerId) override;
    // UI thread, at the refresh period: the strips draw what the refresh read.
    void DrawStripMeterSamples();
    static constexpr UINT_PTR kStripMeterDrawTimer = 0x7456;
    void OnDestroy();
    void DestroyStrips();
    // Guards the strip array against the schedule thread; recursive, as a resync creates strips
    // under it.
    std::recursive_mutex& StripLock() { return m_lock; }

    void OnDraw(CDC* pDC) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL OnScrollBy(CSize sizeScroll, BOOL bDoScroll) override;
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);

protected:
    DECLARE_MESSAGE_MAP()

protected:
    // Each made strip changed, laid out again and repainted.
    void RelayoutEachStrip(const std::function<void(CTVStripBase*)>& change);
    virtual void RefreshVisibleStrips() {}
    // The pane keeps the values (its saved settings).
    virtual void StoreMeterValues(const MeterValues&) {}
    // Stored, then each strip is given its part by pass (none: the strips take nothing).
    void ChangeMeterValues(const MeterValues& values, void (*pass)(CTVStripBase*, const MeterValues&));
    // A row a drag selection passes takes select (a hidden row keeps its state); TRUE when its
    // state changed.
    virtual BOOL ApplyDragSelection(int, BOOL) { return FALSE; }

    std::vector<CTVStripBase*> m_strips;
    int m_topIndex = 0;
    std::recursive_mutex m_lock;
    CTVStripBase* m_focusedStrip = nullptr;
    CTVStripBase* m_pendingScrollStrip = nullptr;
    CTVStripBase* m_dragStrip = nullptr;
    int m_dragIndex = -1;
    int m_dragY = 0;
    int m_dragHeight = 0;
    bool m_dragMoved = false;
    int m_mouseMode = 0;
    // The row of the last selection press (the anchor of Shift ranges) and the row a drag
    // selection last passed; -1 before any.
    int m_anchorIndex = -1;
    int m_dragCurrentIndex = -1;
    CTVStateManager* m_stateManager = nullptr;
    BOOL m_recordPreviewActive = FALSE;
    int m_meterSide = 0;
    int m_tabKind = 0;
    BOOL m_stripsReady = FALSE;
    DWORD m_scheduleCookie = 0;
    CScheduleThread* m_scheduleThread = nullptr;
    HCURSOR m_moveCursor = nullptr;  // taken at the first drag
};
