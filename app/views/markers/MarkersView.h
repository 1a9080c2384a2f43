// The markers view: every marker of the project a line, with its time code, its lock, its
// measure:beat:tick, its pitch and its name. Insert adds a marker at the now time (named A1, A2 ...
// without a dialog while the transport plays), Enter edits the one selected, Delete removes the
// selected ones; the lock command locks or unlocks them all. Selecting lines selects the time from
// the first to the marker after the last. One per project, in an MDI child or a floating frame.
#pragma once

#include <vector>

#include "app/FloatingFrame.h"
#include "model/MarkerMap.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/View.h"
#include "ui/framework/bars/FlatBar.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CFenwirthDoc;
class CMarkersView;
class CSeq;

// The list: owner-drawn lines that hold no text of their own; line i shows marker i.
class CListBoxMv : public CListBox {
public:
    static constexpr UINT kControlId = 0xE901;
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

class CMarkersView : public CView, public CAppView {
    DECLARE_DYNCREATE(CMarkersView)
public:
    static constexpr UINT kCmdLock = 33161, kCmdInsert = 33162, kCmdDelete = 33163, kCmdProperties = 33164, kCmdEditDelete = 32800;

    CMarkersView();
    ~CMarkersView() override;

    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 32826; }
    void GetViewTitle(CString& title) override;
    BOOL SaveState(CFile* file, int mode) override;
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;
    void RefreshContents() override { FillList(); }

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;

    CFenwirthDoc* GetProjectDocument() const;
    CMarkerMap* GetMarkers() const;
    // "L" or "U", the time code, measure:beat:tick and the name; empty for an index beyond the map.
    CString FormatMarkerLine(LONG index) const;
    void FillList();
    // 0 none locked, 1 all locked, 2 mixed or nothing selected.
    int GetLockState() const;
    void ToggleLock();
    void DeleteSelected();
    void EditSelected();
    std::vector<LONG> SelectedLines() const;
    CListBoxMv& GetList() { return m_list; }
    // The layout character's width and height.
    static int CharX();
    static int CharY();

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnSetFocus(CWnd* old);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnInsert();
    void OnDelete() { DeleteSelected(); }
    void OnProperties() { EditSelected(); }
    void OnLock() { ToggleLock(); }
    void OnUpdateInsert(CCmdUI* ui);
    void OnUpdateDelete(CCmdUI* ui);
    void OnEditDelete();
    void OnUpdateProperties(CCmdUI* ui);
    void OnUpdateLock(CCmdUI* ui);

protected:
    DECLARE_MESSAGE_MAP()

private:
    // The list's selection becomes the document's time selection (and, stopped, the now time).
    void OnSelectionChange();
public:
    // The published lines, for what reads the window from outside.
    void PublishLines();

private:

    CFlatBar m_toolbar;
    CListBoxMv m_list;
    BOOL m_filling = FALSE;
};

// Enter, Insert and Delete in the view's list, before the program's own keys take them: each asks
// the view for its command, posted when the view would take it now, else the beep. FALSE for any
// other message.
BOOL TranslateListKey(CWnd* view, HWND list, const MSG* msg, UINT enter, UINT insert, UINT del);
// The view's bar in its frame: flat, at the top, the bar and frame on the bars' screen colour, the
// images normal, disabled, hot, checked and pressed. FALSE when it cannot be made.
BOOL CreateSmallListBar(CWnd* view, CFlatBar* bar, UINT toolbar, const UINT (&images)[5], LPCWSTR name);
// The font of the small list views and its character's width and height.
HFONT SmallListFont();

// The markers view inserts at the now time: named by the map while playing, else by the dialog.
BOOL InsertMarkerAtNow(CFenwirthDoc* doc, CWnd* parent);

class CMarkersViewFactory : public CAppViewFactory {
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
    BOOL SupportsStateBlock(const GUID* type, DWORD size) override;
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
