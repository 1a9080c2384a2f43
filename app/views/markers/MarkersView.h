// The markers view: every marker of the project a line, with its time code, its lock, its
// measure:beat:tick, its pitch and its name. Insert adds a marker at the now time (named A1, A2 ...
// without a dialog while the transport plays), Enter edits the one selected, Delete removes the
// selected ones; the lock command locks or unlocks them all. Selecting lines selects the time from
// the first to the marker after the last. One per project, in an MDI child or a floating frame.
#pragma once

#include <vector>

#include "app/FloatingFrame.h"
#include "model/MarkerMap.h"
#include "app/views/markers/SmallListView.h"
#include "platform/mfc/Controls.h"
#include "ui/framework/views/ChildFrame.h"

class CFenwirthDoc;
class CMarkersView;
class CSeq;

// The list: owner-drawn lines that hold no text of their own; line i shows marker i.
class CListBoxMv : public CListBox {
public:
    static constexpr UINT kControlId = CSmallListView::kListId;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void DrawItem(LPDRAWITEMSTRUCT draw) override;
    void MeasureItem(LPMEASUREITEMSTRUCT measure) override;
    CMarkersView* m_view = nullptr;
    // The lines are published again after the next paint (the control publishes none of its own).
    BOOL m_publish = FALSE;

protected:
    // The line's text for LB_GETTEXT and LB_GETTEXTLEN.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CMarkersView : public CSmallListView {
    DECLARE_DYNCREATE(CMarkersView)
public:
    static constexpr UINT kCmdLock = 33161, kCmdInsert = 33162, kCmdDelete = 33163, kCmdProperties = 33164,
                          kCmdPrintFont = 33117;

    CMarkersView();
    ~CMarkersView() override;

    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 32826; }
    void RefreshContents() override { FillList(); }

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;

    CMarkerMap* GetMarkers() const;
    // "L" or "U", the time code, measure:beat:tick and the name; empty for an index beyond the map.
    CString FormatMarkerLine(LONG index) const;
    void FillList();
    // 0 none locked, 1 all locked, 2 mixed or nothing selected.
    int GetLockState() const;
    void ToggleLock();
    void DeleteSelected() override;
    void EditSelected() override;
    std::vector<LONG> SelectedLines() const;
    CListBoxMv& GetList() { return m_list; }
    // The published lines, for what reads the window from outside.
    void PublishLines();

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnSize(UINT type, int cx, int cy);
    void OnInsert();
    void OnDelete() { DeleteSelected(); }
    void OnProperties() { EditSelected(); }
    void OnLock() { ToggleLock(); }
    void OnUpdateDelete(CCmdUI* ui);
    void OnUpdateProperties(CCmdUI* ui);
    void OnUpdateLock(CCmdUI* ui);
    void OnUpdatePrint(CCmdUI* ui) { ui->Enable(FALSE); }
    // The font dialog on the print font, at the printer's resolution.
    void ChoosePrintFont();
    void OnUpdatePrintPreview(CCmdUI* ui);

    // Printing: every marker, a line each under the project's title and the column headings, in
    // a fixed-pitch font of 10 points.
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    // The list's selection becomes the document's time selection (and, stopped, the now time).
    void OnListSelectionChange() override;
    CPlacementCache& Placements() override;

    CListBoxMv m_list;
    HFONT m_printFont = nullptr, m_printHeadFont = nullptr;
    int m_printPoints = 10;
    CString m_printFace;  // empty until first printing or chosen
    int m_printLineHeight = 1, m_printCharX = 1, m_printPerPage = 1;
};

// The markers view inserts at the now time: named by the map while playing, else by the dialog.
BOOL InsertMarkerAtNow(CFenwirthDoc* doc, CWnd* parent);

class CMarkersViewFactory : public CSmallListViewFactory {
public:
    static int GetViewKey() { return 32826; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    UINT GetFloatingResourceId() override { return 421; }
    UINT GetResourceId() override { return 421; }
    UINT GetNameStringId() override { return 18176; }
    UINT GetAltResourceId() override { return 507; }
};

CMarkersViewFactory& MarkersViewFactory();

class CMarkersViewMDIFrame : public CChildFrame {
    DECLARE_DYNCREATE(CMarkersViewMDIFrame)
public:
    CMarkersViewMDIFrame();
    void RehostView(const RECT* at, BOOL dock) override;
};

class CMarkersViewFloatingFrame : public CFloatingFrame {
    DECLARE_DYNCREATE(CMarkersViewFloatingFrame)
public:
    CMarkersViewFloatingFrame();
};
