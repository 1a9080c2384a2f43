// The print preview and the print dialog of this system. The preview draws a view's pages as the
// printer would, one or two at a time, and turns them with its buttons; its Print button closes
// it and asks, in the print dialog, for the PDF file the pages go into and which of them.
#pragma once

#include <map>

#include "platform/gdi/Printer.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/View.h"

// Button ids of the preview's bar.
#define AFX_ID_PREVIEW_CLOSE 0xE300
#define AFX_ID_PREVIEW_NUMPAGE 0xE301
#define AFX_ID_PREVIEW_NEXT 0xE302
#define AFX_ID_PREVIEW_PREV 0xE303
#define AFX_ID_PREVIEW_PRINT 0xE304

#define ID_FILE_PRINT_SETUP 57606

// The paper chosen in the print setup (Letter until one is chosen).
GdiPaper AfxPrintPaper();

class CPrintSetupDialog : public CDialog {
public:
    explicit CPrintSetupDialog(CWnd* parent);
    BOOL OnInitDialog() override;
    void OnOK() override;
    GdiPaper m_paper = GdiPaper::Letter;
};

class CPrintDialog : public CDialog {
public:
    // Pages from minPage to maxPage (0xFFFF: the last is not known).
    CPrintDialog(CWnd* parent, UINT minPage, UINT maxPage);
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CString m_path;  // UTF-16, as typed
    BOOL m_all = TRUE;
    UINT m_from = 1, m_to = 1;

private:
    void EnableRange();
    UINT m_min, m_max;
};

class CPrintPreviewDlg : public CDialog {
public:
    explicit CPrintPreviewDlg(CView* view);
    ~CPrintPreviewDlg() override;
    // IDOK when its Print button was pressed, IDCANCEL when closed, -1 when the view would not
    // print (nothing shown).
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // The last page the view gave, once known; 0xFFFF before.
    UINT LastPage() const { return m_last; }

protected:
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    bool Begin();
    void End();
    // The page's picture at the printer's size, drawn on first use; null past the last page.
    HBITMAP Page(UINT page);
    void Turn(int by);
    void UpdateBar();
    void Layout();

    CView* m_view;
    CPrintInfo m_info;
    HDC m_printer = nullptr;
    CDC m_dc;
    bool m_begun = false;
    std::map<UINT, HBITMAP> m_pages;
    UINT m_current = 1;
    UINT m_last = 0xFFFF;
    int m_shown = 1;  // one or two pages side by side
    int m_pageWidth = 0, m_pageHeight = 0;
};
