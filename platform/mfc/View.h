// CView: a child window showing a document. The frame routes commands to its active view
// first; the view hands what it does not handle to its document.
#pragma once

#include "platform/mfc/Wnd.h"

class CDocument;
class CFrameWnd;
class CDocTemplate;
class CFileException;
class CView;

// What a frame is made with: the view class to create and the document it shows.
struct CCreateContext {
    CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
    CView* m_pLastView = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
};

// A print run's state: the page being printed, the page range, and what the view says of it.
struct CPrintInfo {
    UINT m_nCurPage = 1;
    UINT m_nMinPage = 1, m_nMaxPage = 0xFFFF;
    BOOL m_bContinuePrinting = TRUE;
    BOOL m_bPreview = FALSE;
    RECT m_rectDraw{};  // the page, in printer pixels
    void SetMinPage(UINT n) { m_nMinPage = n; }
    void SetMaxPage(UINT n) { m_nMaxPage = n; }
    UINT GetMinPage() const { return m_nMinPage; }
    UINT GetMaxPage() const { return m_nMaxPage; }
};

#define ID_FILE_PRINT 57607
#define ID_FILE_PRINT_PREVIEW 57609
#define AFX_IDW_PANE_FIRST 0xE900
#define AFX_WS_DEFAULT_VIEW (WS_CHILD | WS_VISIBLE | WS_BORDER)

class CView : public CWnd {
    DECLARE_DYNAMIC(CView)
public:
    CView() = default;
    ~CView() override;

    CDocument* GetDocument() const { return m_pDocument; }
    virtual void OnDraw(CDC* pDC) = 0;
    virtual void OnPrepareDC(CDC*) {}
    // Printing, in this order: preparing (FALSE cancels), beginning (where a view that lays out
    // its pages sets the last one), then for each page up to the last the DC prepared (clearing
    // m_bContinuePrinting ends the run) and the page printed, and the end. Without a last page
    // the default prints one page of OnDraw.
    virtual BOOL OnPreparePrinting(CPrintInfo*) { return TRUE; }
    virtual void OnBeginPrinting(CDC*, CPrintInfo*) {}
    virtual void OnPrepareDC(CDC* pDC, CPrintInfo* pInfo);
    virtual void OnPrint(CDC* pDC, CPrintInfo*) { OnDraw(pDC); }
    virtual void OnEndPrinting(CDC*, CPrintInfo*) {}
    // Prints the view into a PDF file at `path` (UTF-8), put in place whole; FALSE when the view
    // cancelled or the file could not be written (what was at the path stays). Pages from
    // `fromPage` to `toPage` only, as a print dialog's range asks. The file's failure, when the
    // file failed, goes to *error (its cause none when the view cancelled).
    BOOL PrintToFile(const char* path, BOOL preview, UINT fromPage = 1, UINT toPage = 0xFFFF,
                     CFileException* error = nullptr);
    // The print preview: the pages shown in a window; its Print puts them into the PDF file named
    // in the print dialog.
    void OnFilePrintPreview();
    // Once, after the frame was made (WM_INITIALUPDATE); calls OnUpdate.
    virtual void OnInitialUpdate();
    // The document changed; the default repaints the whole view.
    virtual void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint);
    // The frame made this view (bActivate) or another one active; the active view takes the focus.
    virtual void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView);
    virtual void OnActivateFrame(UINT, CFrameWnd*) {}
    // Scrolling asked by a scroll code (low byte horizontal, high byte vertical, 0xFF for none)
    // or by a distance; TRUE when the view moved (or, without bDoScroll, would). A view that does
    // not scroll answers FALSE.
    virtual BOOL OnScroll(UINT nScrollCode, UINT nPos, BOOL bDoScroll = TRUE);
    virtual BOOL OnScrollBy(CSize sizeScroll, BOOL bDoScroll = TRUE);
    // The scroll bar the view scrolls with: its splitter's shared one when it is a splitter pane.
    CScrollBar* GetScrollBarCtrl(int nBar) const;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    // Views are made on the heap by their frame and go with their window.
    void PostNcDestroy() override;

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnPaint();
    int OnMouseActivate(CWnd* pDesktopWnd, UINT nHitTest, UINT message);
    // The menus a view tracks prompt in the top-level frame's status bar as the frame's own do.
    void OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hMenu);
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);

    CDocument* m_pDocument = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
};
