// CFrameWnd: a top-level frame around a view. LoadFrame takes its title, menu and accelerators
// from the resources with one id; commands go to the active view (and through it to the
// document), then to the frame, then to the application.
#pragma once

#include <vector>

#include "platform/mfc/ControlBar.h"
#include "platform/mfc/Wnd.h"

class CView;
class CControlBar;
class CDockBar;
class CDocument;
struct CCreateContext;

#define FWS_ADDTOTITLE 0x00008000L
#define FWS_PREFIXTITLE 0x00004000L
#define FWS_SNAPTOBARS 0x00002000L
// The text the status bar shows while nothing else is to be shown.
#define AFX_IDS_IDLEMESSAGE 0xE001

class CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)
public:
    CFrameWnd() = default;
    ~CFrameWnd() override;

    // Makes the frame: the first line of string nIDResource is its title, menu and accelerator
    // table nIDResource are loaded when present. The view of pContext is made inside it.
    virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr);
    BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
                const RECT& rect = RECT{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0}, CWnd* pParentWnd = nullptr,
                LPCWSTR lpszMenuName = nullptr, DWORD dwExStyle = 0, CCreateContext* pContext = nullptr);
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    BOOL IsFrameWnd() const override { return TRUE; }
    CView* GetActiveView() const { return m_pViewActive; }
    // Tells the old and the new view (OnActivateView) when bNotify.
    void SetActiveView(CView* pViewNew, BOOL bNotify = TRUE);
    virtual CDocument* GetActiveDocument();
    // This frame for a top-level frame; an MDI child's active frame is the child.
    virtual CFrameWnd* GetActiveFrame() { return this; }

    // The view in AFX_IDW_PANE_FIRST fills the client area.
    virtual void RecalcLayout(BOOL bNotify = TRUE);
    // "<document> - <title>" with FWS_ADDTOTITLE (the other way round without FWS_PREFIXTITLE).
    virtual void OnUpdateFrameTitle(BOOL bAddToTitle);
    void UpdateFrameTitleForDocument(LPCWSTR lpszDocName);
    const CString& GetTitle() const { return m_strTitle; }
    void SetTitle(LPCWSTR lpszTitle) { m_strTitle = lpszTitle ? lpszTitle : u""; }

    virtual BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext);
    CWnd* CreateView(CCreateContext* pContext, UINT nID = AFX_IDW_PANE_FIRST_ID);
    // Sets the first view active, gives every descendant WM_INITIALUPDATE, shows the frame.
    virtual void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);
    virtual void ActivateFrame(int nCmdShow = -1);

    // Docking: dock bars along the edges dwDockStyle names (CBRS_ALIGN_*).
    void EnableDocking(DWORD dwDockStyle);
    // Into the named dock bar (AFX_IDW_DOCKBAR_*), or the first one both the bar and the frame allow.
    void DockControlBar(CControlBar* pBar, UINT nDockBarID = 0);
    // Into a tool window of its own at the point (screen coordinates).
    void FloatControlBar(CControlBar* pBar, CPoint point, DWORD dwStyle = CBRS_ALIGN_TOP);
    CDockBar* GetDockBar(UINT nDockBarID) const;

    // The status bar of the top-level frame (child AFX_IDW_STATUS_BAR); null without one.
    virtual CWnd* GetMessageBar();
    // The text of the status bar's first pane; by id: the command's prompt (GetMessageString),
    // the idle message for m_nIDIdleMessage.
    void SetMessageText(LPCWSTR lpszText);
    void SetMessageText(UINT nID);
    // A command's prompt: its string up to the first line break (the tool tip follows it);
    // empty when there is no such string.
    virtual void GetMessageString(UINT nID, CString& rMessage) const;
    // A menu's highlight moved (WM_MENUSELECT, sent to owner): an item's prompt, asked of the
    // owner first (GetMenuItemPrompt), then of the string table; the idle message on a
    // separator, a submenu, no item, or when the menu closed.
    void ShowMenuPrompt(CWnd* owner, UINT nItemID, UINT nFlags, HMENU hMenu);

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Frames are made on the heap and go with their window.
    void PostNcDestroy() override;

    // While modal, the frame and the windows it owns take no input: the first begin disables
    // those that were enabled, the last end enables them again.
    void BeginModalState();
    void EndModalState();
    // Ends it as often as it was begun.
    void EndAllModalStates();
    BOOL InModalState() const { return m_cModalStack > 0; }

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnSize(UINT nType, int cx, int cy);
    void OnClose();
    void OnDestroy();
    void OnSetFocus(CWnd* pOldWnd);
    void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
    void OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hMenu);
    LRESULT OnIdleUpdateCmdUI(WPARAM, LPARAM);

    static constexpr UINT AFX_IDW_PANE_FIRST_ID = 0xE900;

    UINT m_nIDHelp = 0;
    HMENU m_hMenuDefault = nullptr;
    HACCEL m_hAccelTable = nullptr;
    BOOL m_bAutoMenuEnable = TRUE;
    // The string of the idle message.
    UINT m_nIDIdleMessage = AFX_IDS_IDLEMESSAGE;
    CString m_strTitle;

protected:
    CView* m_pViewActive = nullptr;
    CCreateContext* m_pCreateContext = nullptr;
    DWORD m_dwDockStyle = 0;
    int m_cModalStack = 0;
    std::vector<HWND> m_modalDisabled;

    DECLARE_MESSAGE_MAP()
};
