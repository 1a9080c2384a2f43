/*
 * Holds the paper setup, the print dialog and the print preview, whose dialogs are built from
 * in-memory templates. The paper chosen in the setup goes to the profile, and AfxPrintPaper reads
 * it back for the setup and the preview. The preview runs the view's printing calls against a PDF
 * printer DC whose output is discarded: Begin prepares it, Page draws pages on demand into cached
 * bitmaps, and End undoes both. Turn, UpdateBar and OnPaint get their bitmaps from Page, which is
 * also how they learn whether a page exists.
 */
#include "platform/mfc/PrintPreview.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "platform/gdi/Printer.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommonDialogInternal.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/NativePath.h"

namespace {

using talvo::user::commdlg::TemplateBuilder;

constexpr WORD kButton = 0x80, kEdit = 0x81, kStatic = 0x82;
// The ids need be unique only within one dialog, so kAll and kLetter can share 1056.
// CheckRadioButton clears every radio button from its first id to its last, so no unrelated one
// may be numbered between kAll and kPages.
constexpr int kAll = 1056, kPages = 1058, kFrom = 1152, kTo = 1153, kFile = 1154;
constexpr int kLetter = 1056, kA4 = 1057;
// Pixels per inch of the preview's pages: a whole Letter sheet, 8.5 by 11 inches, is 1275 by 1650
// pixels.
constexpr int kPreviewDpi = 150;
constexpr int kPreviewBar = 31, kPageGap = 8;

// The preview's document goes nowhere: each page is drawn, copied and dropped.
BOOL DiscardWrite(void*, const void*, UINT) { return TRUE; }
BOOL DiscardClose(void*, BOOL) { return TRUE; }

// Reads the field as unsigned; *ok turns FALSE when it is empty or holds no number, which tells
// that apart from a typed 0.
UINT FieldValue(HWND dlg, int id, BOOL* ok) { return ::GetDlgItemInt(dlg, id, ok, FALSE); }

}  // namespace

// ---- The print setup ------------------------------------------------------------------------

GdiPaper AfxPrintPaper() {
    // Only a stored 1 means A4; no application, no entry or another value gives Letter.
    // OnFilePrintSetup writes the same 0 and 1, so the two must change together.
    CWinApp* app = AfxGetApp();
    return app && app->GetProfileInt(u"Print", u"Paper", 0) == 1 ? GdiPaper::A4 : GdiPaper::Letter;
}

CPrintSetupDialog::CPrintSetupDialog(CWnd* parent) {
    m_pParentWnd = parent;
    m_paper = AfxPrintPaper();
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK;
    TemplateBuilder t(style, 180, 86, u"Print Setup");
    const DWORD child = WS_CHILD | WS_VISIBLE;
    t.Item(kStatic, 0xFFFF, child, 7, 9, 40, 8, u"Printer:");
    t.Item(kStatic, 0xFFFF, child, 52, 9, 120, 8, u"PDF file");
    t.Item(kButton, 0xFFFF, child | BS_GROUPBOX, 7, 22, 166, 38, u"Paper");
    // WS_GROUP here opens the radio group and the one on OK ends it; the arrow keys and the
    // automatic unchecking stay between these two buttons.
    t.Item(kButton, kLetter, child | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 14, 33, 150, 10, u"&Letter (8.5 x 11 in)");
    t.Item(kButton, kA4, child | BS_AUTORADIOBUTTON, 14, 46, 150, 10, u"A&4 (210 x 297 mm)");
    t.Item(kButton, IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON | WS_GROUP, 69, 66, 50, 14, u"OK");
    t.Item(kButton, IDCANCEL, child | WS_TABSTOP | BS_PUSHBUTTON, 123, 66, 50, 14, u"Cancel");
    InitModalIndirect(t.Data(), t.Size(), parent);
}

BOOL CPrintSetupDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    const int chosen = m_paper == GdiPaper::A4 ? kA4 : kLetter;
    ::CheckRadioButton(m_hWnd, kLetter, kA4, chosen);
    ::SetFocus(::GetDlgItem(m_hWnd, chosen));
    // FALSE tells the dialog manager that the focus is already set; TRUE would move it to the
    // first tab stop.
    return FALSE;
}

void CPrintSetupDialog::OnOK() {
    m_paper = ::IsDlgButtonChecked(m_hWnd, kA4) == BST_CHECKED ? GdiPaper::A4 : GdiPaper::Letter;
    CDialog::OnOK();
}

void CWinApp::OnFilePrintSetup() {
    CPrintSetupDialog dialog(m_pMainWnd);
    // Cancel leaves the stored paper alone.
    if (dialog.DoModal() != IDOK) return;
    WriteProfileInt(u"Print", u"Paper", dialog.m_paper == GdiPaper::A4 ? 1 : 0);
}

// ---- The print dialog -----------------------------------------------------------------------

CPrintDialog::CPrintDialog(CWnd* parent, UINT minPage, UINT maxPage) : m_min(minPage), m_max(maxPage) {
    m_pParentWnd = parent;
    m_from = minPage;
    // A maximum of 0xFFFF means the last page is not known, so the range offered is the first page
    // alone: 1 to 0xFFFF gives 1-1, while 1 to 12 gives 1-12.
    m_to = maxPage == 0xFFFF ? minPage : maxPage;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK;
    TemplateBuilder t(style, 236, 112, u"Print");
    const DWORD child = WS_CHILD | WS_VISIBLE;
    t.Item(kStatic, 0xFFFF, child, 7, 9, 40, 8, u"Printer:");
    t.Item(kStatic, 0xFFFF, child, 52, 9, 170, 8, u"PDF file");
    t.Item(kStatic, 0xFFFF, child, 7, 27, 44, 8, u"File &name:");
    t.Item(kEdit, kFile, child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 52, 25, 177, 12, u"");
    t.Item(0x80, 0xFFFF, child | BS_GROUPBOX, 7, 44, 222, 42, u"Print range");
    t.Item(kButton, kAll, child | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 14, 56, 60, 10, u"&All");
    t.Item(kButton, kPages, child | BS_AUTORADIOBUTTON, 14, 70, 36, 10, u"Pa&ges");
    t.Item(kStatic, 0xFFFF, child, 54, 71, 20, 8, u"&from:");
    t.Item(kEdit, kFrom, child | WS_TABSTOP | WS_BORDER | ES_NUMBER | WS_GROUP, 76, 69, 30, 12, u"");
    t.Item(kStatic, 0xFFFF, child, 112, 71, 12, 8, u"&to:");
    t.Item(kEdit, kTo, child | WS_TABSTOP | WS_BORDER | ES_NUMBER, 126, 69, 30, 12, u"");
    t.Item(kButton, IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON | WS_GROUP, 125, 92, 50, 14, u"OK");
    t.Item(kButton, IDCANCEL, child | WS_TABSTOP | BS_PUSHBUTTON, 179, 92, 50, 14, u"Cancel");
    InitModalIndirect(t.Data(), t.Size(), parent);
}

BOOL CPrintDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    ::SetDlgItemTextW(m_hWnd, kFile, m_path.GetString());
    ::SetDlgItemInt(m_hWnd, kFrom, m_from, FALSE);
    ::SetDlgItemInt(m_hWnd, kTo, m_to, FALSE);
    ::CheckRadioButton(m_hWnd, kAll, kPages, m_all ? kAll : kPages);
    // Must follow the radio button's setting, which it reads to grey or free the two page fields.
    EnableRange();
    ::SetFocus(::GetDlgItem(m_hWnd, kFile));
    return FALSE;
}

void CPrintDialog::EnableRange() {
    const BOOL pages = ::IsDlgButtonChecked(m_hWnd, kPages) == BST_CHECKED;
    ::EnableWindow(::GetDlgItem(m_hWnd, kFrom), pages);
    ::EnableWindow(::GetDlgItem(m_hWnd, kTo), pages);
}

BOOL CPrintDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    // Only the range fields are updated here; the click still goes on to the base class.
    if ((id == kAll || id == kPages) && HIWORD(wParam) == BN_CLICKED) EnableRange();
    return CDialog::OnCommand(wParam, lParam);
}

void CPrintDialog::OnOK() {
    WCHAR buffer[1024] = {};
    ::GetDlgItemTextW(m_hWnd, kFile, buffer, 1023);
    CString path(buffer);
    path.Trim();
    // Shows the reason and puts the focus on the field to correct. Returning through it skips
    // CDialog::OnOK, so the dialog stays open.
    auto refuse = [&](const char16_t* text, int focus) {
        ::MessageBoxW(m_hWnd, text, u"Print", MB_OK | MB_ICONEXCLAMATION);
        ::SetFocus(::GetDlgItem(m_hWnd, focus));
    };
    if (path.IsEmpty()) return refuse(u"Type the name of the PDF file the pages go into.", kFile);
    const BOOL all = ::IsDlgButtonChecked(m_hWnd, kPages) != BST_CHECKED;
    // For all pages these limits are the result, so m_to can come out as 0xFFFF when the last page
    // is unknown.
    UINT from = m_min, to = m_max;
    if (!all) {
        // With pages 1 to 12, a typed 3-7 passes, while 0-2, 7-3, 5-13 and an empty field are
        // refused.
        BOOL okFrom = FALSE, okTo = FALSE;
        from = FieldValue(m_hWnd, kFrom, &okFrom);
        to = FieldValue(m_hWnd, kTo, &okTo);
        // The range lies within the pages there are, from no later than to.
        if (!okFrom || !okTo || from < m_min || to < from || (m_max != 0xFFFF && to > m_max)) {
            CString text;
            if (m_max != 0xFFFF)
                text.Format(u"Type page numbers from %u to %u, the first no larger than the last.", m_min, m_max);
            else
                text.Format(u"Type page numbers from %u on, the first no larger than the last.", m_min);
            return refuse(text.GetString(), kFrom);
        }
    }
    // Replacing a file is asked first, as the file dialogs ask.
    struct stat st{};
    const std::string native = TalvoNativePath(path.GetString());
    if (::stat(native.c_str(), &st) == 0) {
        const CString question = path + u" already exists.\nDo you want to replace it?";
        if (::MessageBoxW(m_hWnd, question.GetString(), u"Print", MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
            ::SetFocus(::GetDlgItem(m_hWnd, kFile));
            return;
        }
    }
    // The members change only once every check has passed and any replacement is agreed to; a
    // refused OK leaves the earlier values for a caller that reads them after Cancel.
    m_path = path;
    m_all = all;
    m_from = from;
    m_to = to;
    CDialog::OnOK();
}

// ---- The preview ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPrintPreviewDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CPrintPreviewDlg::CPrintPreviewDlg(CView* view) : m_view(view) {
    // Set before Begin hands m_info to the view, so the view can tell a preview from a print run.
    m_info.m_bPreview = TRUE;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX | DS_SETFONT | DS_3DLOOK;
    TemplateBuilder t(style, 420, 300, u"Print Preview");
    const DWORD child = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
    // The positions and sizes in this template are placeholders; Layout places the bar's controls
    // in pixels.
    t.Item(kButton, AFX_ID_PREVIEW_PRINT, child, 0, 0, 10, 10, u"&Print...");
    t.Item(kButton, AFX_ID_PREVIEW_NEXT, child, 0, 0, 10, 10, u"&Next Page");
    t.Item(kButton, AFX_ID_PREVIEW_PREV, child, 0, 0, 10, 10, u"Pre&v Page");
    t.Item(kButton, AFX_ID_PREVIEW_NUMPAGE, child, 0, 0, 10, 10, u"&Two Page");
    t.Item(kButton, AFX_ID_PREVIEW_CLOSE, child, 0, 0, 10, 10, u"&Close");
    t.Item(kStatic, 0xE307, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, u"");
    InitModalIndirect(t.Data(), t.Size(), view ? view->GetParentFrame() : nullptr);
}

CPrintPreviewDlg::~CPrintPreviewDlg() { End(); }

// The order matters: the view first settles the page range, then the printer DC gives the drawing
// area, and only then does OnBeginPrinting receive both. m_begun is set right after that call, so
// even when the view stops there and this returns false, End still makes the matching
// OnEndPrinting call.
bool CPrintPreviewDlg::Begin() {
    if (!m_view || !m_view->OnPreparePrinting(&m_info)) return false;
    m_printer = GdiCreatePdfPrinterDCForSink(GdiPrintSink{nullptr, DiscardWrite, DiscardClose}, kPreviewDpi, AfxPrintPaper());
    if (!m_printer) return false;
    m_dc.Attach(m_printer);
    m_info.m_rectDraw = RECT{0, 0, ::GetDeviceCaps(m_printer, HORZRES), ::GetDeviceCaps(m_printer, VERTRES)};
    m_pageWidth = m_info.m_rectDraw.right;
    m_pageHeight = m_info.m_rectDraw.bottom;
    m_view->OnBeginPrinting(&m_dc, &m_info);
    m_begun = true;
    m_current = std::max<UINT>(1, m_info.m_nMinPage);
    return m_info.m_bContinuePrinting != FALSE;
}

// Can be called after a Begin that failed at any step, and more than once. OnEndPrinting comes
// while m_dc still has the printer DC, so the view can use it; Detach then comes before DeleteDC
// so that m_dc never holds a deleted handle.
void CPrintPreviewDlg::End() {
    for (auto& page : m_pages) ::DeleteObject(page.second);
    m_pages.clear();
    if (m_begun) m_view->OnEndPrinting(&m_dc, &m_info);
    m_begun = false;
    if (m_printer) {
        m_dc.Detach();
        ::DeleteDC(m_printer);
        m_printer = nullptr;
    }
}

// Gives the page's bitmap, drawing it through the view if it is not cached, or null when there is
// no such page. The bitmap belongs to m_pages: callers must not delete it, and a later call may
// drop it once it falls outside the range kept.
HBITMAP CPrintPreviewDlg::Page(UINT page) {
    if (page < m_info.m_nMinPage || page > m_last || page > m_info.m_nMaxPage) return nullptr;
    if (auto known = m_pages.find(page); known != m_pages.end()) return known->second;
    m_info.m_nCurPage = page;
    // An earlier page may have left this FALSE; it is set again so that OnPrepareDC answers for
    // this page alone.
    m_info.m_bContinuePrinting = TRUE;
    m_view->OnPrepareDC(&m_dc, &m_info);
    HBITMAP picture = nullptr;
    // Kept in a local so that the pointer in doc stays valid through StartDocW.
    const std::u16string title = m_view->GetDocument() ? std::u16string(m_view->GetDocument()->GetTitle().GetString()) : u"";
    DOCINFOW doc{sizeof doc, title.c_str(), nullptr, nullptr, 0};
    if (m_info.m_bContinuePrinting && StartDocW(m_printer, &doc) > 0) {
        const int saved = ::SaveDC(m_printer);
        if (StartPage(m_printer) > 0) {
            m_view->OnPrint(&m_dc, &m_info);
            ::RestoreDC(m_printer, saved);
            HDC screen = ::GetDC(nullptr);
            // Made from the screen's DC because a bitmap compatible with a new memory DC would be
            // monochrome.
            picture = ::CreateCompatibleBitmap(screen, m_pageWidth, m_pageHeight);
            HDC memory = ::CreateCompatibleDC(screen);
            HGDIOBJ old = ::SelectObject(memory, picture);
            ::BitBlt(memory, 0, 0, m_pageWidth, m_pageHeight, m_printer, 0, 0, SRCCOPY);
            ::SelectObject(memory, old);
            ::DeleteDC(memory);
            ::ReleaseDC(nullptr, screen);
        } else {
            ::RestoreDC(m_printer, saved);
        }
        // Each previewed page is a document of its own, dropped here after its pixels have been
        // copied, so pages can be drawn in any order.
        AbortDoc(m_printer);
    }
    // A view that ends its pages says so through the last page or by stopping.
    if (m_info.m_nMaxPage != 0xFFFF) m_last = std::min(m_last, m_info.m_nMaxPage);
    // A page that gives no picture ends the document: if page 5 fails, m_last becomes 4, and later
    // requests for 5 and up return null at once without asking the view.
    if (!picture) {
        m_last = std::min(m_last, page - 1);
        return nullptr;
    }
    // Only the pages shown and the ones a turn forward shows are kept.
    for (auto it = m_pages.begin(); it != m_pages.end();)
        it = (it->first < m_current || it->first > m_current + 3) ? (::DeleteObject(it->second), m_pages.erase(it)) : std::next(it);
    // Added after the clearing pass, so the new bitmap cannot be deleted by it. With page 5
    // current the pass keeps 5 to 8, enough for two pages shown and the next two; a page turned
    // back to is drawn again.
    m_pages[page] = picture;
    return picture;
}

INT_PTR CPrintPreviewDlg::DoModal() {
    if (!Begin()) {
        End();
        return -1;
    }
    // Drawing the first page before the window opens means a document with nothing to show returns
    // -1 rather than an empty preview.
    if (!Page(m_current)) {
        End();
        return -1;
    }
    const INT_PTR result = CDialog::DoModal();
    // Ends the view's printing before the caller sees the result, so a real print run can start
    // from there; the destructor's End then finds nothing to do.
    End();
    return result;
}

BOOL CPrintPreviewDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // As large as the program's window it previews for.
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) {
        RECT r{};
        ::GetWindowRect(main->m_hWnd, &r);
        ::MoveWindow(m_hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
    }
    // Called directly because without a main window no resize happens above, and the controls
    // would keep their placeholder places.
    Layout();
    UpdateBar();
    ::SetFocus(::GetDlgItem(m_hWnd, AFX_ID_PREVIEW_NEXT));
    return FALSE;
}

void CPrintPreviewDlg::Layout() {
    const int ids[] = {AFX_ID_PREVIEW_PRINT, AFX_ID_PREVIEW_NEXT, AFX_ID_PREVIEW_PREV, AFX_ID_PREVIEW_NUMPAGE,
                       AFX_ID_PREVIEW_CLOSE};
    int x = 4;
    for (int id : ids) {
        if (HWND button = ::GetDlgItem(m_hWnd, id)) ::MoveWindow(button, x, 4, 84, kPreviewBar - 8, TRUE);
        // The slot is used up even if the button is missing. Five steps of 88 from 4 leave x at
        // 444, so the label starts at 452 and, in a client area 1000 wide, gets 544 pixels and
        // ends at 996.
        x += 88;
    }
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    if (HWND label = ::GetDlgItem(m_hWnd, 0xE307)) ::MoveWindow(label, x + 8, 9, std::max<int>(10, client.right - x - 12), 16, TRUE);
}

void CPrintPreviewDlg::UpdateBar() {
    // Two pages count as shown only when the second exists, so a last page standing alone is
    // labelled as one. These Page calls also draw the neighbours ahead, so a turn forward usually
    // finds its pages in the cache.
    const bool two = m_shown == 2 && Page(m_current + 1);
    ::EnableWindow(::GetDlgItem(m_hWnd, AFX_ID_PREVIEW_PREV), m_current > m_info.m_nMinPage);
    ::EnableWindow(::GetDlgItem(m_hWnd, AFX_ID_PREVIEW_NEXT), Page(m_current + UINT(two ? 2 : 1)) != nullptr);
    ::SetDlgItemTextW(m_hWnd, AFX_ID_PREVIEW_NUMPAGE, m_shown == 2 ? u"&One Page" : u"&Two Page");
    CString text;
    if (two) text.Format(u"Pages %u-%u", m_current, m_current + 1);
    else text.Format(u"Page %u", m_current);
    ::SetDlgItemTextW(m_hWnd, 0xE307, text.GetString());
    // A button greyed while it had the focus leaves it to the bar's next one.
    HWND focus = ::GetFocus();
    if (focus && !::IsWindowEnabled(focus)) ::SetFocus(::GetDlgItem(m_hWnd, AFX_ID_PREVIEW_CLOSE));
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CPrintPreviewDlg::Turn(int by) {
    // The step is the number of pages really on view. Showing two from page 3, forward goes to 5
    // if that page exists, and back from 5 goes to 3.
    const UINT step = UINT(m_shown == 2 && Page(m_current + 1) ? 2 : 1);
    if (by > 0 && Page(m_current + step)) m_current += step;
    // The comparison keeps the unsigned subtraction from wrapping: at page 2 with a step of 2 the
    // result is 1, then raised to the first page if that is higher.
    if (by < 0 && m_current > m_info.m_nMinPage) m_current = std::max<UINT>(m_info.m_nMinPage, m_current > step ? m_current - step : 1);
    UpdateBar();
}

BOOL CPrintPreviewDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case AFX_ID_PREVIEW_NEXT: Turn(1); return TRUE;
    case AFX_ID_PREVIEW_PREV: Turn(-1); return TRUE;
    case AFX_ID_PREVIEW_NUMPAGE:
        m_shown = m_shown == 2 ? 1 : 2;
        UpdateBar();
        return TRUE;
    // IDOK becomes DoModal's result, which tells the caller that Print was chosen; nothing is
    // printed here.
    case AFX_ID_PREVIEW_PRINT: EndDialog(IDOK); return TRUE;
    case AFX_ID_PREVIEW_CLOSE: EndDialog(IDCANCEL); return TRUE;
    default: return CDialog::OnCommand(wParam, lParam);
    }
}

BOOL CPrintPreviewDlg::PreTranslateMessage(MSG* pMsg) {
    // Page keys turn the pages wherever the focus is in the preview.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_NEXT || pMsg->wParam == VK_PRIOR)) {
        // Turn checks the limits itself, so the keys do no harm at the first or last page, where
        // the buttons are greyed.
        Turn(pMsg->wParam == VK_NEXT ? 1 : -1);
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

void CPrintPreviewDlg::OnSize(UINT, int, int) {
    // The pages are scaled to the window, so a new size calls for a full repaint and not just the
    // uncovered strip.
    Layout();
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Claims the background is done; OnPaint fills the whole client area itself, and erasing first
// would flicker.
BOOL CPrintPreviewDlg::OnEraseBkgnd(CDC*) { return TRUE; }

void CPrintPreviewDlg::OnPaint() {
    PAINTSTRUCT ps{};
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    RECT bar{0, 0, client.right, kPreviewBar};
    ::FillRect(dc, &bar, ::GetSysColorBrush(COLOR_BTNFACE));
    RECT ground{0, kPreviewBar, client.right, client.bottom};
    ::FillRect(dc, &ground, ::GetSysColorBrush(COLOR_APPWORKSPACE));
    HBITMAP first = Page(m_current);
    // This call may clear the cache, but the current page is always among those kept, so first
    // stays valid.
    HBITMAP second = m_shown == 2 ? Page(m_current + 1) : nullptr;
    const int count = second ? 2 : 1;
    // For two pages in a 1000 by 731 client area, each gets (1000 - 24) / 2 = 488 wide and 731 -
    // 31 - 16 = 684 high.
    const int roomW = (client.right - (count + 1) * kPageGap) / count;
    const int roomH = client.bottom - kPreviewBar - 2 * kPageGap;
    if (first && roomW > 0 && roomH > 0 && m_pageWidth > 0 && m_pageHeight > 0) {
        // The pages as large as fit, keeping the paper's shape.
        int h = roomH, w = int(LONGLONG(h) * m_pageWidth / m_pageHeight);
        // Full height is tried first. A page of 1275 by 1650 in a room of 488 by 684 would be 528
        // wide, so the width decides: 488 by 631. The 64-bit products keep large sizes from
        // overflowing.
        if (w > roomW) w = roomW, h = int(LONGLONG(w) * m_pageHeight / m_pageWidth);
        const int total = count * w + (count - 1) * kPageGap;
        int x = (client.right - total) / 2;
        const int y = kPreviewBar + kPageGap + (roomH - h) / 2;
        HDC memory = ::CreateCompatibleDC(dc);
        const int mode = ::SetStretchBltMode(dc, HALFTONE);
        for (HBITMAP page : {first, second}) {
            if (!page) continue;
            // Drawn before the page, which then covers all but a strip of 3 pixels at the right
            // and bottom.
            RECT shadow{x + 3, y + 3, x + w + 3, y + h + 3};
            ::FillRect(dc, &shadow, reinterpret_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
            // The cached bitmap is selected only for the copy; while it stayed in this DC, Page
            // could neither delete it nor could another DC select it.
            HGDIOBJ old = ::SelectObject(memory, page);
            ::StretchBlt(dc, x, y, w, h, memory, 0, 0, m_pageWidth, m_pageHeight, SRCCOPY);
            ::SelectObject(memory, old);
            RECT frame{x - 1, y - 1, x + w + 1, y + h + 1};
            ::FrameRect(dc, &frame, reinterpret_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
            x += w + kPageGap;
        }
        ::SetStretchBltMode(dc, mode);
        ::DeleteDC(memory);
    }
    ::EndPaint(m_hWnd, &ps);
}
