/*
 * Provides the window in which macros are written, run on a project and recorded. Each change in
 * the edit control is copied into CEvlDoc, and saving and running both read the text from there.
 * Running and recording first bring a project window to the front, then hand the text to
 * RunEvlTextOn or make the view the recording one. That single shared pointer links the rest of
 * the program to the editor: executed commands become macro lines, inserted at the selection of
 * the recording view until it stops or is destroyed. Files hold plain text in code page 1252.
 */
#include "app/macro/EvlEditor.h"

#include <string>

#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/ScreenColorTable.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/macro/EvlAppHost.h"
#include "commands/macro/Evl.h"
#include "macro/EvlInterp.h"
#include "model/SeqEngineObjects.h"
#include "model/engine/ProjectServices.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"
#include "platform/win/Thread.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/bars/FlatBar.h"

namespace {

// Resource strings: the title's suffix, the two record marks, no project window, the document
// strings' name and the macro files' filter.
constexpr UINT kTitleSuffix = 16703, kRecordStartMark = 16704, kRecordStopMark = 16705, kNoProjectWindow = 18058;
constexpr UINT kMacroEntry = 16464, kMacroFilter = 16701, kNotText = 17004;
constexpr UINT kToolbar = 349, kImageNormal = 840, kImageDisabled = 841;
// The ON_EN_CHANGE entry of the view is bound to this id.
constexpr UINT kEditId = 1;
constexpr int kScreenText = 0, kScreenBack = 1;
// The archive's failure causes.
constexpr int kArchiveGeneric = 1, kArchiveEndOfFile = 3;

// The view that receives recorded lines, null when nothing records. There is one for the whole
// program, so starting a recording in a second editor takes it away from the first.
CEvlView* g_recordingView = nullptr;

CFenwirthApp* App() { return GetFenwirthApp(); }

CString WithLineEnd(UINT id) { return LoadAppText(id) + u"\r\n"; }

// Running means a busy sequencer or a recording; the second is asked even when there are no engine
// objects.
BOOL TransportRunning() {
    CFenwirthApp* app = App();
    IProjectEngineObjects* engine = app ? app->GetProjectServices().engineObjects : nullptr;
    return (engine && engine->IsSequencerBusy()) || IsProgramRecording();
}

// Activates the MDI children in turn until a project's window is active; null when the turn comes
// back to the editor's own frame first.
CFenwirthMFCDoc* FindProjectWindow(CWnd* own) {
    CFenwirthApp* app = App();
    auto* main = app ? dynamic_cast<CMDIFrameWnd*>(app->m_pMainWnd) : nullptr;
    if (!main || !main->m_hWndMDIClient) return nullptr;
    // The count is a last stop in case the activation never comes round to the editor's frame.
    for (int turns = 0; turns < 4096; ++turns) {
        CMDIChildWnd* active = main->MDIGetActive();
        if (!active) return nullptr;
        // Tested before any switching, so a project window that is already in front stays there.
        // The window found is left active, which is what the caller's run or recording then works
        // on.
        if (auto* doc = dynamic_cast<CFenwirthMFCDoc*>(active->GetActiveDocument())) return doc;
        ::SendMessageW(main->m_hWndMDIClient, WM_MDINEXT, 0, 0);
        // The second test catches a step that moved nowhere, as with a single child window.
        if (main->MDIGetActive() == own || main->MDIGetActive() == active) return nullptr;
    }
    return nullptr;
}

}  // namespace

namespace evleditor {

// OnInitialUpdate recognises a new macro by comparing with this exact text and then selects a
// fixed range in it, so kPlaceholderStart and kPlaceholderEnd must follow any change made here.
const WCHAR* NewMacroText() { return u";\r\n\r\n(do\r\n\tNIL\r\n)\r\n\r\n"; }

// Expects the caret just behind a closing parenthesis. That one is the starting depth of 1, so the
// scan begins two characters back. In "(a (b))" with caret 7, index 5 raises the depth to 2, index
// 3 lowers it to 1 and index 0 to 0, the result. Without a partner it is -1.
int MatchingOpen(const CString& text, int caret) {
    int depth = 1;
    for (int i = caret - 2; i >= 0 && i < text.GetLength(); --i) {
        if (text[i] == u'(' && --depth == 0) return i;
        if (text[i] == u')') ++depth;
    }
    return -1;
}

// Goes by the length and not by a terminating zero, which a line fetched from an edit control need
// not have.
CString Indentation(const WCHAR* line, int length) {
    int n = 0;
    while (n < length && (line[n] == u'\t' || line[n] == u' ')) ++n;
    return CString(line, n);
}

BOOL EncodeMacroText(const CString& text, std::string* bytes) {
    bytes->clear();
    // An empty text is a valid macro file, but the conversion call fails on length 0, so it is
    // answered here.
    if (text.IsEmpty()) return TRUE;
    BOOL lost = FALSE;
    // The first call measures and reports characters that had to be replaced, the second converts.
    // A loss in either refuses the text, so a file is not written with substitutes in it.
    const int n = WideCharToMultiByte(1252, 0, text.GetString(), text.GetLength(), nullptr, 0, nullptr, &lost);
    if (n <= 0 || lost) return FALSE;
    bytes->resize(static_cast<size_t>(n));
    lost = FALSE;
    return WideCharToMultiByte(1252, 0, text.GetString(), text.GetLength(), bytes->data(), n, nullptr, &lost) == n && !lost;
}

}  // namespace evleditor

CEvlView* EvlGetRecordingView() { return g_recordingView; }

// Empty when nothing records, and also while a macro runs, so the commands of a running macro do
// not become lines of the one being recorded. With EvlRecordLine apart, a caller can form the line
// at one moment and insert it at another.
CString EvlLineToRecord(CFenwCommand* command) {
    if (!g_recordingView || !command || IsEvlRunning()) return CString();
    return EvlMacroLine(*command);
}

void EvlRecordLine(const CString& line) {
    if (g_recordingView && !line.IsEmpty()) g_recordingView->InsertRecordedLine(line);
}

void EvlRecordCommand(CFenwCommand* command) { EvlRecordLine(EvlLineToRecord(command)); }

// Records a menu command as a bare word, such as (Play) for 0x801D. Ids missing from the table
// write nothing.
void EvlRecordMenuCommand(UINT commandId) {
    if (!g_recordingView || IsEvlRunning()) return;
    // Only commands without a dialog: a bare word of one that asks would ask again, whatever the
    // user answered. The edit commands write their lines with their values as their steps stand.
    static constexpr struct {
        UINT id;
        const WCHAR* word;
    } kBareWords[] = {{0x801C, u"Record"},    {0x801D, u"Play"},      {0x801E, u"Rewind"},
                      {0x809F, u"TrackSolo"}, {0x80E2, u"TrackRecordEnable"},
                      {0x8095, u"TrackArchive"}};
    for (const auto& w : kBareWords)
        if (w.id == commandId) EvlRecordLine(u"(" + CString(w.word) + u")");
}

// ---- document ----

IMPLEMENT_DYNCREATE(CEvlDoc, CDocument)

CEvlDoc::CEvlDoc() : m_text(evleditor::NewMacroText()) {}

void CEvlDoc::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // The text as it stands, without a terminating zero: a macro file is plain text.
        std::string bytes;
        // Encoded completely before the first write, so a failure puts no partial text into the
        // archive.
        if (!evleditor::EncodeMacroText(m_text, &bytes)) {
            ar.SetFailed(kArchiveGeneric);
            return;
        }
        if (!bytes.empty()) ar.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        return;
    }
    CFile* file = ar.GetFile();
    const ULONGLONG length = file ? file->GetLength() : 0;
    // Files above 16,777,216 bytes are refused before memory is taken for them.
    if (length > (1u << 24)) {
        ar.SetFailed(kArchiveGeneric);
        return;
    }
    std::string bytes(static_cast<size_t>(length), '\0');
    // Fewer bytes than the file's length count as a failure; a cut-off macro is not shown as if it
    // were whole.
    if (!bytes.empty() && ar.Read(bytes.data(), static_cast<UINT>(bytes.size())) != bytes.size()) {
        ar.SetFailed(kArchiveEndOfFile);
        return;
    }
    CString text;
    if (!EvlDecodeMacroFile(bytes.data(), bytes.size(), &text)) {
        ar.SetFailed(kArchiveGeneric);
        return;
    }
    // Reached only after reading and decoding succeeded, so a failed load keeps the former text.
    m_text = text;
}

BOOL CEvlDoc::OnSaveDocument(LPCWSTR path) {
    std::string bytes;
    // Tried before the base class gets to the file: text that code page 1252 cannot hold brings a
    // warning and leaves the file on disk alone. Serialize encodes again for the actual write.
    if (!evleditor::EncodeMacroText(m_text, &bytes)) {
        if (CFenwirthApp* app = App()) app->WarningBoxById(kNotText, 0);
        return FALSE;
    }
    if (!CDocument::OnSaveDocument(path)) return FALSE;
    // The titles are rebuilt after the save so that they show the document's new name and state.
    POSITION pos = GetFirstViewPosition();
    while (CView* v = GetNextView(pos))
        if (auto* view = dynamic_cast<CEvlView*>(v)) view->SetTitle();
    return TRUE;
}

// ---- edit control ----

IMPLEMENT_DYNAMIC(CEvlEdit, CEdit)

LRESULT CEvlEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The view sees each character first; when it has dealt with one, the control must not insert
    // it a second time.
    if (message == WM_CHAR)
        if (auto* view = dynamic_cast<CEvlView*>(GetParent()); view && view->OnEditChar(static_cast<WCHAR>(wParam)))
            return 0;
    // Claims Tab and the other keys for the control, since dialog-style keyboard handling would
    // otherwise take Tab to move the focus and OnEditChar would not see it.
    if (message == WM_GETDLGCODE) return CEdit::WindowProc(message, wParam, lParam) | DLGC_WANTTAB | DLGC_WANTALLKEYS;
    return CEdit::WindowProc(message, wParam, lParam);
}

// ---- view ----

IMPLEMENT_DYNCREATE(CEvlView, CView)

BEGIN_MESSAGE_MAP(CEvlView, CView)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_SETFOCUS()
    ON_WM_CTLCOLOR()
    ON_EN_CHANGE(kEditId, &CEvlView::OnEditChange)
    ON_COMMAND(kCmdEvlRun, &CEvlView::OnRun)
    ON_UPDATE_COMMAND_UI(kCmdEvlRun, &CEvlView::OnUpdateRun)
    ON_COMMAND(kCmdEvlRecord, &CEvlView::OnRecord)
    ON_UPDATE_COMMAND_UI(kCmdEvlRecord, &CEvlView::OnUpdateRecord)
    ON_COMMAND(kCmdEvlStop, &CEvlView::OnStop)
    ON_UPDATE_COMMAND_UI(kCmdEvlStop, &CEvlView::OnUpdateStop)
END_MESSAGE_MAP()

CEvlView::CEvlView() {
    if (CBaseApp* app = GetBaseApp()) {
        m_tabSize = app->GetIniInt(u"TabSize", 2, u"EVL View");
        m_kissTime = app->GetIniInt(u"KissTime", 350, u"EVL View");
    }
    // Values outside the range go back to the default instead of the nearest bound. A KissTime of
    // 0 is allowed and turns the parenthesis flash off.
    if (m_tabSize < 1 || m_tabSize > 32) m_tabSize = 2;
    if (m_kissTime < 0 || m_kissTime > 5000) m_kissTime = 350;
}

CEvlView::~CEvlView() {
    // Closing an editor in the middle of a recording ends it; otherwise the next recorded command
    // would reach a destroyed view.
    if (g_recordingView == this) g_recordingView = nullptr;
}

int CEvlView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    // ES_NOHIDESEL keeps the selection visible while a project window has the focus, and that
    // selection is where recorded lines go in.
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
                        ES_WANTRETURN | ES_NOHIDESEL;
    if (!m_edit.Create(style, RECT{0, 0, 10, 10}, this, kEditId)) return -1;
    // Zero asks for the largest limit the control supports, in place of its default, which a long
    // macro could reach.
    m_edit.SetLimitText(0);
    return 0;
}

void CEvlView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    int height = 12;
    if (HDC dc = ::GetDC(nullptr)) {
        // Nine points in pixels: at 96 dots per inch 9 * 96 / 72 = 12, the same as the fallback.
        // The minus sign in CreateFont makes it the height of the characters and not of the line
        // cell.
        height = MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72);
        ::ReleaseDC(nullptr, dc);
    }
    // A fixed-pitch face: the program's stand-in for the terminal face.
    if (m_font.CreateFont(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, u"Terminal"))
        m_edit.SetFont(&m_font, TRUE);
    // Tab stops are measured in quarters of the average character width, so a tab size of 2
    // becomes 8 units. A single entry sets the distance for all stops.
    const int tabStops = m_tabSize * 4;
    m_edit.SendMessage(EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tabStops));
    CEvlDoc* doc = GetEvlDocument();
    const CString text = doc ? doc->GetText() : CString();
    m_edit.SetWindowText(text.GetString());
    if (text == evleditor::NewMacroText()) m_edit.SetSel(evleditor::kPlaceholderStart, evleditor::kPlaceholderEnd);
    SetTitle();
}

void CEvlView::OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView) {
    CView::OnActivateView(bActivate, pActivateView, pDeactiveView);
    if (bActivate && m_edit.m_hWnd) m_edit.SetFocus();
}

// The asterisk marks unsaved changes, so this has to be called again whenever the modified flag or
// the document's name changes.
void CEvlView::SetTitle() {
    CDocument* doc = GetDocument();
    CWnd* frame = GetParentFrame();
    if (!doc || !frame) return;
    CString title = doc->GetTitle();
    if (doc->IsModified()) title += u"*";
    title += u" - ";
    title += LoadAppText(kTitleSuffix);
    frame->SetWindowText(title.GetString());
}

void CEvlView::OnSize(UINT nType, int cx, int cy) {
    CView::OnSize(nType, cx, cy);
    // A size message can arrive before OnCreate has made the control, hence the handle test.
    if (m_edit.m_hWnd && nType != SIZE_MINIMIZED) m_edit.MoveWindow(0, 0, cx, cy);
}

void CEvlView::OnSetFocus(CWnd*) {
    if (m_edit.m_hWnd) m_edit.SetFocus();
}

void CEvlView::OnEditChange() {
    CEvlDoc* doc = GetEvlDocument();
    if (!doc) return;
    CString text;
    m_edit.GetWindowText(text);
    // Copied on every change, because saving and running take the document's text and do not ask
    // the control.
    doc->SetText(text);
    // Only the first change after a save alters the title, so later keystrokes skip rebuilding it.
    if (!doc->IsModified()) {
        doc->SetModifiedFlag(TRUE);
        SetTitle();
    }
}

HBRUSH CEvlView::OnCtlColor(CDC* pDC, CWnd*, UINT) {
    CScreenColorTable& colors = ProgramScreenColors();
    pDC->SetTextColor(colors.GetScreenColor(kScreenText));
    pDC->SetBkColor(colors.GetScreenColor(kScreenBack));
    // One brush shared by all editors and rebuilt only when the background colour changes. The
    // control paints with it after this call returns, so it must outlive the call.
    static HBRUSH brush = nullptr;
    static COLORREF brushColor = 0;
    const COLORREF back = colors.GetScreenColor(kScreenBack);
    if (!brush || brushColor != back) {
        if (brush) DeleteObject(brush);
        brush = CreateSolidBrush(back);
        brushColor = back;
    }
    return brush;
}

// TRUE tells CEvlEdit::WindowProc that the character is done with. Tab, Enter and the closing
// parenthesis are handled here; the others go on to the control.
BOOL CEvlView::OnEditChar(WCHAR ch) {
    if (ch == u'\t') {
        m_edit.ReplaceSel(u"\t", TRUE);
        return TRUE;
    }
    // Enter starts the new line with the tabs and blanks of the line holding the selection's
    // start: after a line indented by two tabs, the next begins with two tabs.
    if (ch == u'\r') {
        int start = 0, end = 0;
        m_edit.GetSel(start, end);
        const int line = static_cast<int>(m_edit.SendMessage(EM_LINEFROMCHAR, static_cast<WPARAM>(start)));
        WCHAR buffer[256] = {};
        buffer[0] = 255;  // the buffer's size, as the control reads it
        const int got = static_cast<int>(m_edit.SendMessage(EM_GETLINE, static_cast<WPARAM>(line),
                                                            reinterpret_cast<LPARAM>(buffer)));
        // The control returns a count without adding a terminating zero, so the count limits the
        // scan; it is held to the 255 characters asked for.
        const CString indent = evleditor::Indentation(buffer, got < 0 ? 0 : got > 255 ? 255 : got);
        m_edit.ReplaceSel((CString(u"\r\n") + indent).GetString(), TRUE);
        return TRUE;
    }
    if (ch != u')') return FALSE;
    // Goes straight to the control's default handling, since another trip through WindowProc would
    // end up here again. The parenthesis must be in the text first, as MatchingOpen expects the
    // caret behind it.
    m_edit.DefWindowProc(WM_CHAR, ch, 0);
    if (m_kissTime != 0) FlashMatchingOpen();
    return TRUE;
}

void CEvlView::FlashMatchingOpen() {
    CString text;
    m_edit.GetWindowText(text);
    int start = 0, end = 0;
    m_edit.GetSel(start, end);
    const int open = evleditor::MatchingOpen(text, start);
    // No partner: a beep, and the caret stays where it is.
    if (open < 0) {
        MessageBeep(0);
        return;
    }
    m_edit.SetSel(open, open + 1, TRUE);
    // Sleep holds up the message loop, so the selection has to be painted now or the flash would
    // not be seen.
    m_edit.UpdateWindow();
    Sleep(static_cast<DWORD>(m_kissTime));
    // Puts the caret back behind the closing parenthesis, or the next key typed would replace the
    // opening one.
    m_edit.SetSel(start, end, TRUE);
}

void CEvlView::OnRun() {
    // Checked again here as well as in OnUpdateRun, because the transport may have started since
    // the command was last enabled.
    if (TransportRunning()) return;
    CFenwirthMFCDoc* project = FindProjectWindow(GetParentFrame());
    if (!project) {
        if (CFenwirthApp* app = App()) app->WarningBoxById(kNoProjectWindow, 0);
        return;
    }
    CEvlDoc* doc = GetEvlDocument();
    if (!doc) return;
    // The text is copied: the run may close this editor.
    const CString text = doc->GetText();
    RunEvlTextOn(project, text.GetString());
}

// Unavailable in the recording editor itself, during another macro run and while the transport is
// busy.
void CEvlView::OnUpdateRun(CCmdUI* ui) { ui->Enable(!TransportRunning() && g_recordingView != this && !IsEvlRunning()); }

void CEvlView::OnRecord() {
    if (!FindProjectWindow(GetParentFrame())) {
        if (CFenwirthApp* app = App()) app->WarningBoxById(kNoProjectWindow, 0);
        return;
    }
    // Set after the search has brought a project window forward, so the user's next commands go to
    // the project and are recorded here.
    g_recordingView = this;
    m_edit.ReplaceSel(WithLineEnd(kRecordStartMark).GetString(), TRUE);
}

// Indented, as the body of a new macro is: lines are read joined, and the tab keeps a line's
// first word apart from the line before it.
void CEvlView::InsertRecordedLine(const CString& line) {
    m_edit.ReplaceSel((u"\t" + line + u"\r\n").GetString(), TRUE);
}

void CEvlView::OnUpdateRecord(CCmdUI* ui) { ui->Enable(g_recordingView != this); }

void CEvlView::OnStop() {
    m_edit.ReplaceSel(WithLineEnd(kRecordStopMark).GetString(), TRUE);
    // Another editor's recording is left alone; only this view's own one ends.
    if (g_recordingView == this) g_recordingView = nullptr;
}

void CEvlView::OnUpdateStop(CCmdUI* ui) { ui->Enable(g_recordingView == this); }

// ---- frame ----

IMPLEMENT_DYNCREATE(CEvlViewFrame, CChildFrame)

BEGIN_MESSAGE_MAP(CEvlViewFrame, CChildFrame)
    ON_WM_CREATE()
END_MESSAGE_MAP()

CEvlViewFrame::CEvlViewFrame() : CChildFrame(FALSE, FALSE) {}

int CEvlViewFrame::OnCreate(LPCREATESTRUCT lpcs) {
    if (CChildFrame::OnCreate(lpcs) == -1) return -1;
    if (!m_toolbar.CreateViewBar(this, kToolbar, LoadAppText(kTitleSuffix).GetString(), {})) return -1;
    if (!m_toolbar.SetImageBitmaps(kImageNormal, kImageDisabled)) return -1;
    // Lays the frame out again so that the view makes room for the new toolbar.
    RecalcLayout();
    return 0;
}

BOOL CEvlViewFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The three editor commands are offered to the view in the frame's first pane directly,
    // whichever view is active at the time. Other commands, and those the view does not take,
    // follow the usual route.
    if (nID == kCmdEvlRun || nID == kCmdEvlRecord || nID == kCmdEvlStop)
        if (auto* view = dynamic_cast<CEvlView*>(GetDlgItem(AFX_IDW_PANE_FIRST)))
            if (view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return CChildFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// ---- template ----

CEvlDocTemplate::CEvlDocTemplate()
    : CMultiDocTemplate(kToolbar, RUNTIME_CLASS(CEvlDoc), RUNTIME_CLASS(CEvlViewFrame), RUNTIME_CLASS(CEvlView)) {
    // "\n<name>\n<name>\n<filter>\n.evl": new macros are "<name>1", "<name>2", ...
    const CString name = LoadAppText(kMacroEntry);
    CString filter = LoadAppText(kMacroFilter);
    // Only the part before the first "^" is kept, which is the readable name of the filter: "X^Y"
    // gives "X".
    if (const int cut = filter.Find(u'^'); cut >= 0) filter = filter.Left(cut);
    m_strDocStrings = CString(u"\n") + name + u"\n" + name + u"\n" + filter + u"\n.evl\n\n";
}

CDocTemplate::Confidence CEvlDocTemplate::MatchDocType(LPCWSTR path, CDocument*& match) {
    const Confidence c = CMultiDocTemplate::MatchDocType(path, match);
    // The base class would also offer to open files with a foreign extension. Turning that into
    // noAttempt makes this template claim only .evl files and documents it already has open.
    return c == yesAttemptNative || c == yesAlreadyOpen ? c : noAttempt;
}
