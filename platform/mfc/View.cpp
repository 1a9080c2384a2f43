#include "platform/mfc/View.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/mfc/SplitterWnd.h"

#include "platform/mfc/Dc.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/MirrorFile.h"
#include "platform/mfc/PrintPreview.h"
#include "platform/mfc/WinApp.h"
#include "platform/gdi/Printer.h"
#include "platform/user/Input.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_PAINT()
    ON_WM_MOUSEACTIVATE()
    ON_WM_MENUSELECT()
    ON_MESSAGE(WM_INITIALUPDATE, &CView::OnInitialUpdateMessage)
END_MESSAGE_MAP()

void CView::OnPrepareDC(CDC* pDC, CPrintInfo* pInfo) {
    OnPrepareDC(pDC);
    // Without a known last page, the default prints one.
    if (pInfo && pInfo->m_nMaxPage == 0xFFFF && pInfo->m_nCurPage > 1) pInfo->m_bContinuePrinting = FALSE;
}

namespace {

// The printer's document goes into a mirror file: the path keeps what it had until the whole
// document is written, and a failed write leaves no part of it anywhere.
BOOL WriteToMirror(void* context, const void* data, UINT count) {
    return static_cast<CMirrorFile*>(context)->Write(data, count);
}

BOOL CloseMirror(void* context, BOOL keep) {
    auto* file = static_cast<CMirrorFile*>(context);
    if (keep) return file->Close();
    file->Abort();
    return FALSE;
}

}  // namespace

BOOL CView::PrintToFile(const char* path, BOOL preview, UINT fromPage, UINT toPage, CFileException* error) {
    if (error) *error = CFileException();
    CPrintInfo info;
    info.m_bPreview = preview;
    if (!OnPreparePrinting(&info)) return FALSE;
    CMirrorFile file;
    const HDC hdc = GdiCreatePdfPrinterDCForSink(GdiPrintSink{&file, WriteToMirror, CloseMirror}, 150, AfxPrintPaper());
    if (!hdc) return FALSE;
    CDC dc;
    dc.Attach(hdc);
    info.m_rectDraw = RECT{0, 0, GetDeviceCaps(hdc, HORZRES), GetDeviceCaps(hdc, VERTRES)};
    OnBeginPrinting(&dc, &info);
    const std::u16string title = m_pDocument ? std::u16string(m_pDocument->GetTitle().GetString()) : u"";
    DOCINFOW doc{sizeof doc, title.c_str(), nullptr, nullptr, 0};
    const std::u16string wide = TalvoWidePath(path);
    BOOL ok = info.m_bContinuePrinting && file.Open(wide.c_str(), CFile::modeCreate | CFile::modeWrite) &&
              StartDocW(hdc, &doc) > 0;
    const UINT first = std::max(info.m_nMinPage, fromPage);
    for (info.m_nCurPage = first; ok && info.m_nCurPage <= std::min(info.m_nMaxPage, toPage); ++info.m_nCurPage) {
        OnPrepareDC(&dc, &info);
        if (!info.m_bContinuePrinting) break;
        const int saved = SaveDC(hdc);
        ok = StartPage(hdc) > 0;
        if (ok) OnPrint(&dc, &info);
        RestoreDC(hdc, saved);
        ok = ok && EndPage(hdc) > 0;
    }
    ok = ok && info.m_nCurPage > first && EndDoc(hdc) > 0;
    if (!ok) AbortDoc(hdc);
    OnEndPrinting(&dc, &info);
    dc.Detach();
    ::DeleteDC(hdc);
    if (!ok && error) *error = file.GetLastException();
    if (file.IsOpen()) file.Abort();
    return ok;
}

namespace {

// Why the pages cannot be made where the path points, or empty. The file is written beside
// its path first, so a folder that takes no new file refuses them; one without its owner's
// write permission counts as read-only for the superuser too, as a read-only file does.
std::u16string PrintTargetRefusal(const std::string& path) {
    if (std::u16string refusal = SaveTargetRefusal(path); !refusal.empty()) return refusal;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return u"the folder does not exist";
    if (!(st.st_mode & S_IWUSR) || ::access(folder.c_str(), W_OK) != 0) return u"the folder is read-only";
    return {};
}

}  // namespace

void CView::OnFilePrintPreview() {
    UINT last = 0xFFFF;
    {
        CPrintPreviewDlg preview(this);
        const INT_PTR shown = preview.DoModal();
        if (shown == -1) {
            AfxMessageBox(61705, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        if (shown != IDOK) return;
        last = preview.LastPage();
    }
    // The preview's Print: the pages go into the file named in the print dialog.
    CPrintDialog dialog(GetParentFrame(), 1, last);
    if (dialog.DoModal() != IDOK) return;
    const CString name = dialog.m_path;
    const std::string path = TalvoNativePath(name.GetString());
    // The pages replace only what a save may replace: never a device, pipe or read-only file,
    // nor anything in a read-only folder.
    if (const std::u16string refusal = PrintTargetRefusal(path); !refusal.empty()) {
        const CString text = CString(u"Could not print to ") + name + u": " + refusal.c_str() + u".";
        AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CFileException error;
    const UINT from = dialog.m_all ? 1 : dialog.m_from, to = dialog.m_all ? 0xFFFF : dialog.m_to;
    if (PrintToFile(path.c_str(), FALSE, from, to, &error)) return;
    // A view that gave up, or a printer that failed with no file to blame, says nothing more.
    if (error.m_cause == CFileException::none) {
        AfxMessageBox(61705, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const CString text = CString(u"Could not print to ") + name + FileFailureReason(name.GetString(), error.m_cause, TRUE);
    AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
}

CView::~CView() {
    if (m_pDocument) m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass) {
        RegisterFrameworkClass();
        cs.lpszClass = AFX_WND_CLASS;
    }
    return TRUE;
}

int CView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CWnd::OnCreate(lpcs) == -1) return -1;
    auto* ctx = static_cast<CCreateContext*>(lpcs ? lpcs->lpCreateParams : nullptr);
    if (ctx && ctx->m_pCurrentDoc) ctx->m_pCurrentDoc->AddView(this);
    return 0;
}

void CView::OnDestroy() {
    CWnd* f = GetParentFrame();
    if (f) {
        auto* frame = static_cast<CFrameWnd*>(f);
        if (frame->GetActiveView() == this) frame->SetActiveView(nullptr, FALSE);
    }
    CWnd::OnDestroy();
}

void CView::PostNcDestroy() {
    // Leave the document before the object goes: the last view may close it.
    if (m_pDocument) m_pDocument->RemoveView(this);
    delete this;
}

void CView::OnPaint() {
    CPaintDC dc(this);
    OnPrepareDC(&dc);
    OnDraw(&dc);
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

void CView::OnActivateView(BOOL bActivate, CView* pActivateView, CView*) {
    if (bActivate && pActivateView == this) {
        CWnd* focus = GetFocus();
        if (!focus || !IsChild(focus)) SetFocus();
    }
}

void CView::OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hMenu) {
    CWnd* top = GetTopLevelParent();
    if (top && top->IsFrameWnd()) static_cast<CFrameWnd*>(top)->ShowMenuPrompt(this, nItemID, nFlags, hMenu);
}

int CView::OnMouseActivate(CWnd* pDesktopWnd, UINT nHitTest, UINT message) {
    int result = CWnd::OnMouseActivate(pDesktopWnd, nHitTest, message);
    if (result == MA_NOACTIVATE || result == MA_NOACTIVATEANDEAT) return result;
    auto* f = static_cast<CFrameWnd*>(GetParentFrame());
    if (!f) return result;
    // The active view that has lost the keyboard to another window takes it back.
    const HWND focus = ::GetFocus();
    if (f->GetActiveView() == this && focus != m_hWnd && !::IsChild(m_hWnd, focus))
        OnActivateView(TRUE, this, this);
    else
        f->SetActiveView(this);
    return result;
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return m_pDocument && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CView::OnScroll(UINT, UINT, BOOL) { return FALSE; }

BOOL CView::OnScrollBy(CSize, BOOL) { return FALSE; }

CScrollBar* CView::GetScrollBarCtrl(int nBar) const {
    CWnd* parent = GetParent();
    auto* splitter = parent && parent->IsKindOf(RUNTIME_CLASS(CSplitterWnd)) ? static_cast<CSplitterWnd*>(parent) : nullptr;
    return splitter ? splitter->GetPaneScrollBar(const_cast<CView*>(this), nBar) : nullptr;
}
