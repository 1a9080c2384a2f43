// The bus pane of the track window (row 3, column 0): one strip per bus of the project, stacked
// in the audio graph's bus order and scrolled one strip at a time through the splitter's scroll
// bar of row 3. Its menu adds buses at the end, the strips' menus insert one at a strip and
// delete the current one; a strip dragged to another row moves its bus, each an undo step of
// the project. Its settings and the strips' own data travel with the window layout as one block.
#pragma once

#include <vector>

#include "app/views/strips/panes/TVBaseView.h"
#include "app/views/track/panes/BusPaneLayout.h"

class CFenwirthDoc;
class CFile;
class CTVBusStrip;

class CMainsView : public CTVBaseView {
    DECLARE_DYNCREATE(CMainsView)
public:
    static constexpr UINT kContextMenu = 991, kScrollBarId = 59923;
    static constexpr UINT kCmdAppendBus = 33829, kCmdAppendSurroundBus = 33908, kCmdInsertBus = 33826,
                          kCmdInsertSurroundBus = 33907, kCmdDeleteBus = 33827, kCmdHideBus = 33520;
    enum : int { kMouseSelecting = 1, kMousePressed = 2, kMouseMoving = 4 };

    CMainsView();
    ~CMainsView() override;

    CFenwirthDoc* GetProjectDocument() const;

    // ---- Strips ----
    HRESULT SyncStripsWithBuses();
    CTVStripBase* CreateBusStrip(int busId);
    CTVStripBase* FindStripOfBus(int busId);
    void NotifyStrips(int hint, int id);
    // The bus row's peak labels: every strip meters its bus while they are shown, and the meters
    // are refreshed while they or the meter switches are on.
    void SetPeakLabelsShown(BOOL on);
    BOOL GetPeakLabelsShown() const { return m_peakLabels; }
    void OnStripPeakChanged(CTVStripBase* strip) override;
    // The bus row's washes follow the buses' mute and solo.
    void OnStripMuteOrSoloChanged(CTVStripBase* strip) override;
    // The header bar's meters button follows a strip's own Show Meters.
    void OnStripMetersShown(CTVStripBase* strip) override;
    // The buses' own selection in the document: a strip's number corner selects its bus alone,
    // with Shift adds it (and the strips from the last press's one when that is selected), with
    // Ctrl flips it; a click on the only selected bus deselects it. Dragged on, the press selects
    // or lets go the strips it passes (after Ctrl: gives them the flipped state).
    BOOL IsStripSelected(int stripId, int kind) override;
    void OnStripMouseDown(CTVStripBase* strip, UINT flags, int screenX, int screenY, int kind) override;
    void OnStripClicked(CTVStripBase* strip, UINT flags, int kind) override;
    // The strip with the keyboard focus; null when there is none.
    CTVStripBase* GetCurrentStrip() const { return m_focusedStrip; }
    // Position among the strips of the current strip; -1 without one.
    int GetCurrentStripIndex() const;

    // ---- Layout and scrolling ----
    void RecalcLayout(BOOL flushPending, BOOL updateNow);
    void LayoutStrips(BOOL recalc, int clipsTop, BOOL keepPendingVisible, BOOL updateNow) override;
    void ResizeSelectedStrips(SIZE, CTVStripBase*) override {}
    void ScrollToStrip(int index) override;
    void SetTopStripIndex(int index) override;
    void UpdateScrollBar() override;
    int GetStripKind() override { return 1; }
    BOOL OnScroll(UINT nScrollCode, UINT nPos, BOOL bDoScroll = TRUE) override;

    // ---- Buses ----
    // A plain or surround bus at the position (-1: at the end), one undo step; at the bus limit a
    // plain one is refused with the warning. FALSE when none was made.
    BOOL InsertBusAt(BOOL surround, LONG position);
    // The current strip's bus deleted; FALSE without one.
    BOOL DeleteCurrentBus();
    // The strip's bus shown or hidden, one layout undo step.
    void ToggleStripShown(CTVStripBase* strip);

    // ---- The layout block ----
    BOOL SaveStateBlock(CFile* file, BOOL empty);
    // Takes the block (the tag first) into the pane's buffer; an older layout's block is passed
    // over; other bytes are left where they were (FALSE).
    BOOL LoadStateBlock(CFile* file, int blockVersion);
    // Syncs the strips, then applies the buffer's settings and strip data.
    void LoadLayout(const std::vector<BYTE>& buffer);
    void InitialLayout();
    const BusPaneSettings& GetSettings() const { return m_settings; }
    MeterValues GetMeterValues() const override {
        return {m_settings.displayFlags, m_settings.meterMode, m_settings.meterScale, LONG(m_settings.threeWay)};
    }
    BOOL GetMeterSwitchB() const override { return m_settings.meterSwitchB != 0; }
    void ToggleMeterSwitchB() override;

    // ---- Dragging a strip ----
    void BeginStripDrag(CTVStripBase* strip, int screenX, int screenY) override;
    int HitTestStripIndex(int y);
    void SetDropHighlight(int index);

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;
    void OnSize(UINT nType, int cx, int cy);
    void OnContextMenu(CWnd* pWnd, CPoint point);
    void OnRButtonUp(UINT nFlags, CPoint point);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    LRESULT OnGetDlgCodeFor(WPARAM key, LPARAM message);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnCancelMode();
    void OnSetFocus(CWnd* pOldWnd);
    void OnKillFocus(CWnd* pNewWnd);
    void OnDropFiles(HANDLE drop);
    void OnInsertBus() { InsertBusAt(FALSE, GetCurrentStripIndex()); }
    void OnInsertSurroundBus() { InsertBusAt(TRUE, GetCurrentStripIndex()); }
    void OnDeleteBus() { DeleteCurrentBus(); }
    void OnHideBus() { ToggleStripShown(m_focusedStrip); }

protected:
    void RefreshVisibleStrips() override;
    BOOL ApplyDragSelection(int index, BOOL select) override;
    void StoreMeterValues(const MeterValues& v) override {
        m_settings.displayFlags = v.displayFlags;
        m_settings.meterMode = v.mode;
        m_settings.meterScale = v.scale;
        m_settings.threeWay = int(v.threeWay);
    }
    DECLARE_MESSAGE_MAP()

private:
    void DestroyStrip(CTVStripBase* strip);
    void UpdateStripRefresh();
    // Every strip's number box drawn at once, so the selection is seen as the mouse moves.
    void RepaintSelectionMarks();
    void EndSelectDrag();
    BOOL IsRecordingNow() const;

    BusPaneSettings m_settings;
    std::vector<BYTE> m_layoutBlock;
    BOOL m_layoutApplied = TRUE;
    POINT m_pressPoint{-1, -1};
    int m_dragSource = -1;
    BOOL m_peakLabels = FALSE;
    // A Ctrl press's drag gives the strips it passes the state the press gave its own.
    BOOL m_ctrlDrag = FALSE, m_paintTarget = TRUE;
};
