// The base of every console pane: a scrolling view holding a row of strips laid out
// side by side at the widths the console manager gives them. It polls their meters on the
// schedule thread, refreshes their controls on the UI thread, moves the keyboard focus from strip
// to strip, lets a strip be dragged to another place, forwards the document's hints and saves the
// pane's own settings.
#pragma once

#include <atomic>
#include <vector>

#include "app/views/console/MixerManager.h"
#include "foundation/CritSec.h"
#include "foundation/ScheduleThread.h"
#include "platform/mfc/View.h"

class CFenwirthDoc;
class CMixerBaseStrip;
class CMixerViewFrame;
class CScheduleThread;

class CMixerBaseView : public CView, public IScheduleClient {
    DECLARE_DYNAMIC(CMixerBaseView)
public:
    static constexpr int kPaneStateBytes = 84;
    static constexpr UINT kStartMetersTimer = 1, kRefreshTimer = 2, kMeterDrawTimer = 5;

    CMixerBaseView();
    ~CMixerBaseView() override;

    CFenwirthDoc* GetProjectDocument() const;
    CMixerViewFrame* GetFrame() const { return m_frame; }
    CMixerManager* GetManager() const;

    // ---- What the panes give ----
    virtual HRESULT BuildStrips() { return E_ACCESSDENIED; }
    // The pane window's text, by which it is found on the screen.
    virtual LPCWSTR GetPaneName() const { return u"strippane"; }
    virtual void MoveStrip(int, int) {}
    virtual int StripIndexFromX(int x) const;

    // ---- Strips ----
    const std::vector<CMixerBaseStrip*>& GetStrips() const { return m_strips; }
    CMixerBaseStrip* FindStrip(int key) const;
    void LayoutStrips(BOOL invalidate);
    void LayoutAndUpdateScroll();
    virtual void UpdateScrollSizes();
    void SetStripsActive(BOOL active);
    // How far past each side of the pane's sight strips are made (pixels): none, so opening a
    // console makes only the strips it shows; a scroll makes each as it comes into sight.
    static constexpr int kMadeMargin = 0;
    void ActivateAndLayout();
    virtual void RebuildLayout();
    void DestroyAllStrips();
    void ForwardHint(int hint, int key);
    BOOL IsStripOnScreen(CMixerBaseStrip* strip) const;
    int TotalShownWidth() const;
    // Its strips are built (its initial update has run).
    BOOL IsInitialised() const { return m_initialised; }
    int CountShownStrips() const;
    int StripWidth(CMixerBaseStrip* strip) const;
    BOOL IsShown(int key) const;
    void SetWidthMode(int mode) { m_widthMode = mode < 0 || mode > 2 ? 1 : mode; }
    int GetWidthMode() const { return m_widthMode; }
    int GetScrollX() const { return m_scrollX; }
    void SetScrollX(int x);
    // Up and down only in a console whose panes are lower than the module rows; the label
    // column follows.
    int GetScrollY() const { return m_scrollY; }
    void SetScrollY(int y);
    int GetMostScrollY() const;

    // ---- Focus, selection and dragging ----
    virtual void SetFocusStrip(CMixerBaseStrip* strip, BOOL viaKeyboard);
    CMixerBaseStrip* GetFocusStrip() const { return m_focus; }
    virtual void BeginStripDrag(CMixerBaseStrip* strip, int screenX, int screenY);
    virtual void ShowDropMarker(int index);
    virtual void SetStripSelected(int key, BOOL select);
    int GetMouseMode() const { return m_mouseMode; }

    // ---- Meter records ----
    virtual HRESULT SetMeterRecord(const MixerMeterRecord& record);
    virtual HRESULT GetMeterRecord(MixerMeterRecord* record) const;
    // The track strips' second meters' record (the track pane's).
    const MixerMeterRecord& GetSecondaryMeterRecord() const { return m_secondaryMeter; }
    void SetSecondaryMeterRecord(const MixerMeterRecord& record) { m_secondaryMeter = record; }
    // Held by the meter tick while it polls: strips swap their meter sources under it.
    CCritSec& StripLock() { return m_lock; }
    // The UI thread's hold of the strip lock: a tick in progress stops at its next strip and lets
    // go, so the UI thread waits for one strip's poll at most, never for a whole tick.
    void LockStrips();
    void UnlockStrips();

    // ---- Saved state ----
    virtual BOOL SaveState(CFile* file, BOOL asTemplate);
    virtual BOOL LoadState(CFile* file, const GUID* blockId, DWORD size, int mode);

    // ---- Meter timer ----
    HRESULT StartMeterTimer();
    HRESULT StopMeterTimer();
    BOOL HasMeterTimer() const { return m_timerCookie != 0; }
    // Schedule thread: the visible strips' meters sample their sources, skipped while the strip
    // lock is busy. What they read is drawn by the UI thread's meter-draw timer.
    void OnTimer(DWORD timerId) override;
    // UI thread: the visible strips draw what their meters sampled.
    void DrawMeterSamples();

    // ---- CView ----
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* extra) override;
    void OnDraw(CDC* dc) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnDestroy();
    void OnTimerMessage(UINT_PTR id);
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    // The splitter's bars (the one under the pane, the one beside the row) come here.
    BOOL OnScroll(UINT code, UINT pos, BOOL doScroll = TRUE) override;

protected:
    DECLARE_MESSAGE_MAP()

protected:

    // The meter timer on a given thread at a given period (ms), as StartMeterTimer does it with the
    // program's thread and the meter period option.
    HRESULT StartMeterTimerOn(CScheduleThread* thread, UINT period);
    // Adds a made strip's key to the manager with this pane's settings.
    HRESULT RegisterStripKey(int key, int stripClass, const std::vector<MixerStripItem>* items = nullptr);
    // The strips of a new list, swapped in whole: strips of the old list not in it are destroyed.
    void ReplaceStrips(std::vector<CMixerBaseStrip*> strips);
    BOOL CreateStripWindow(CMixerBaseStrip* strip, LPCWSTR name);
    // A pane of many strips makes a strip's window only when the strip comes within kMadeMargin of
    // its sight: the strips out of sight are laid out by their widths alone. Such a pane gives
    // the window here; FALSE when it cannot be made.
    virtual BOOL MakeStripWindow(CMixerBaseStrip*) { return FALSE; }
    BOOL m_makesInSightOnly = FALSE;
    // A strip whose window was made out of a rebuild takes what the pane gave the others.
    void CatchUpMadeStrip(CMixerBaseStrip* strip);
    // Windows destroyed with the pane's redraw held off: the pane repaints once, not once a strip.
    void DestroyStrips(std::vector<CMixerBaseStrip*>& strips);
    // The splitter's bar under the pane follows the strips' width and the scroll position.
    void SyncScrollBar();
    // The row's bar follows the rows' height against the pane's.
    void SyncVScrollBar();

    CCritSec m_lock;
    std::atomic<int> m_uiWantsStrips{0};
    std::vector<CMixerBaseStrip*> m_strips;
    CMixerBaseStrip* m_focus = nullptr;
    CScheduleThread* m_scheduleThread = nullptr;
    // Read by the schedule thread's tick, which may come before AddTimer's caller has stored it.
    std::atomic<DWORD> m_timerCookie{0};
    int m_mostSends = 0;
    DWORD m_nowTick = 0;
    int m_widthMode = 1;
    CMixerViewFrame* m_frame = nullptr;
    MixerMeterRecord m_secondaryMeter;
    MixerMeterRecord m_meter;
    BOOL m_initialised = FALSE;
    int m_mouseMode = 0;
    POINT m_press{-1, -1};
    int m_dragSource = -1;
    int m_scrollX = 0;
    int m_scrollY = 0;
    // What SetStripsActive and ShowDropMarker last asked, for strips made later.
    BOOL m_stripsActive = FALSE;
    int m_dropIndex = -1;
    BOOL m_inLayout = FALSE;
    // The strips' width at the last layout: a change lets the console follow it.
    int m_laidOutWidth = -1;
    // The current track the strips were last told of; unknown before the first hint.
    static constexpr LONG kUnknownCurrent = LONG(0x80000000);
    LONG m_shownCurrent = kUnknownCurrent;
};
