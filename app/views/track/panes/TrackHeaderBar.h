// The track window's header bar: the thin pane above the track strips with a row of tool buttons
// (the clip pane's tools, snap, crossfade, meters, new track or bus, and the inspector, navigator
// and video switches). Which tools it shows, in which order and with which separators, comes
// from the "TV Header Tools" section of the application's INI file; what does not fit is hidden
// and offered behind the overflow button at the right. The bar owns no project state: a button
// runs the frame's command of its id, opens a drop-down, or asks a pane.
#pragma once

#include <memory>
#include <vector>

#include "app/views/strips/panes/TVBaseView.h"
#include "app/views/track/panes/HeaderToolList.h"
#include "app/views/track/panes/TrackHeaderLayout.h"
#include "platform/mfc/BitmapButton.h"
#include "platform/mfc/View.h"
#include "ui/framework/bars/ColorMenu.h"

class CBmpBtn;
class CImageList;
class CMenu;
class COurToolTipCtrl;
class CTrackView;
class CTrackViewFrame;

// The overflow button: its one bitmap drawn plainly, and a check flag of its own.
class CTrackPropsHeaderButton : public CBitmapButton {
public:
    void DrawItem(LPDRAWITEMSTRUCT draw) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The previous bitmap goes.
    void SetNormalBitmap(HBITMAP bitmap);

private:
    HBITMAP m_extra = nullptr;
    LONG m_checked = 0;
};

class CTrackPropsHeaderView : public CView {
    DECLARE_DYNCREATE(CTrackPropsHeaderView)
public:
    static constexpr int kOverflowId = CTVHeaderLayoutMgr::kOverflowId;

    CTrackPropsHeaderView();
    ~CTrackPropsHeaderView() override;

    // Fills an empty list from the INI file's "TV Header Tools" (see HeaderTools::Read).
    static void LoadHeaderTools(std::vector<int>& list);

    void RefreshButtons();
    void SetPanes(CTrackView* tracks, CWnd* buses, CWnd* clips) {
        m_pTrackView = tracks;
        m_pBusView = buses;
        m_pClipsView = clips;
    }

    void OnDraw(CDC* pDC) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    void OnCancelMode();
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnMeasureItem(int id, LPMEASUREITEMSTRUCT measure);
    void OnDrawItem(int id, LPDRAWITEMSTRUCT draw);

protected:
    DECLARE_MESSAGE_MAP()

private:
    CTrackViewFrame* Frame() const;
    void FocusFrame();
    BOOL HandleCommand(UINT id);
    CBmpBtn* Button(UINT id) const;
    void DropDown(UINT menuId, int submenu, UINT buttonId);
    void CrossfadeMenu();
    // Menu 709's first popup at the meters arrow, its items checked as the window shows them.
    void MeterOptionsMenu();
    // The meter options' groups: 0 the track pane's input meters, 1 its strip meters, 2 the bus
    // pane's strip meters. The group's pane (null when there is none) and its values.
    CTVBaseView* MeterGroupPane(int group, CTVBaseView::MeterValues* values);
    // The group's items checked (and its hold item greyed) from its values.
    void CheckMeterGroup(CMenu* popup, int group);
    // An item of a group's table or a meter point: the pane takes the new value; FALSE for
    // other commands.
    BOOL ChooseMeterGroupItem(UINT id);
    // The strips' meters of one of the menu's switches (33458 the track strips', 33457 their
    // input's, 32779 the bus strips'): shown on some strip; shown or not on all.
    BOOL MetersShown(UINT which);
    BOOL AnyMetersShown();
    void ShowMeters(UINT which, BOOL shown);
    void OverflowMenu();
    void Relayout();
    // The button shows the list's images (the bar keeps its own lists).
    void ShowImages(int button, CImageList* list);
    bool IsOwnList(const CImageList* list) const;

    // Meter command tables: audio-track meters, track strip meters, bus strip meters.
    UINT m_meterTables[3][12];
    std::vector<std::unique_ptr<CBmpBtn>> m_buttons;  // in creation order
    CTrackPropsHeaderButton m_overflow;
    CImageList* m_selectLists[2] = {nullptr, nullptr};  // bitmaps 1218 and 1204
    std::vector<std::pair<int, CImageList*>> m_envelopeModeLists;
    // Lists the buttons gave up when the bar swapped theirs.
    std::vector<std::unique_ptr<CImageList>> m_spareLists;
    CTVHeaderLayoutMgr m_layout;
    CTrackView* m_pTrackView = nullptr;
    CWnd* m_pBusView = nullptr;
    CWnd* m_pClipsView = nullptr;
    std::unique_ptr<COurToolTipCtrl> m_tips;
    // The overflow menu while it is open: it draws its own items.
    CShownColourMenus m_shownMenus;
};
