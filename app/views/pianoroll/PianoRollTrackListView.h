// The piano roll's track list: one row per shown track in the window's order, with a toggle for
// drawing its notes, one for excluding it from editing, its number, name and output, and its
// mute, solo and record-arm buttons. A click on a row makes its track current, a drag reorders
// the rows, the context menu sets the track's snap to scale.
#pragma once

#include "platform/mfc/DragListBox.h"
#include "platform/mfc/View.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

class CFenwirthDoc;
class CPianoRollViewFrame;
class CPianoRollTrackListView;
class CTrack;

class CPianoRollTrackListBox : public CDragListBox {
public:
    static constexpr UINT kControlId = 0xE900;
    static constexpr DWORD kTrailingRow = 0xFFFFFFFF;

    ~CPianoRollTrackListBox() override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    void MeasureItem(LPMEASUREITEMSTRUCT mis) override;
    void Dropped(int nSrcIndex, CPoint pt) override;

    CPianoRollViewFrame* GetFrame() const;
    CPianoRollTrackListView* GetParentView() const;
    // The side of a button box and a row's height, from the UI font.
    static int ButtonSide();
    static int RowHeight() { return 2 * ButtonSide() + 5; }
    void LayoutRow(int row);
    void InvalidateDrawnColumn();
    static void DrawButtonFrame(CDC* dc, const RECT& rect, BOOL pressed);
    static CString GetPortLabel(CTrack* track);
    COurToolTipCtrl& GetToolTip() { return m_tooltip; }

    int OnCreate(LPCREATESTRUCT lpcs);
    HBRUSH CtlColor(CDC* dc, UINT ctlColor);
    void OnSelChange();
    void OnLButtonDown(UINT flags, CPoint point);
    // A quick second click on a toggle or button works it again.
    void OnLButtonDblClk(UINT flags, CPoint point) { OnLButtonDown(flags, point); }
    void OnKeyDown(UINT ch, UINT repeat, UINT flags);
    void OnContextMenu(CWnd* window, CPoint point);

    CFenwirthDoc* m_document = nullptr;
    COurToolTipCtrl m_tooltip;
    RECT m_itemRect{}, m_drawnBox{}, m_excludedBox{}, m_nameArea{}, m_muteBox{}, m_soloBox{}, m_armBox{}, m_portArea{};
    int m_toolCount = 0;  // tools given out by the last fill

protected:
    CTrack* TrackOfRow(int row) const;
    void ShowSnapMenu(int row, CPoint screen);
    DECLARE_MESSAGE_MAP()
};

class CPianoRollTrackListView : public CView {
    DECLARE_DYNCREATE(CPianoRollTrackListView)
public:
    ~CPianoRollTrackListView() override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC*) override {}

    void Refill();
    void SyncCurrentTrack();
    CPianoRollViewFrame* GetFrame() const;
    CPianoRollTrackListBox& GetListBox() { return m_list; }

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnSize(UINT type, int cx, int cy);
    // 33350 draws (Shift: excludes) every shown track, 33351 the opposite, 33354 inverts each.
    void OnShowAll() { SetAll(1); }
    void OnHideAll() { SetAll(0); }
    void OnInvertAll() { SetAll(-1); }

protected:
    void SetAll(int on);
    CPianoRollTrackListBox m_list;
    DECLARE_MESSAGE_MAP()
};
