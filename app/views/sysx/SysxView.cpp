/*
 * Shows a project's system exclusive banks as a fixed list of numbered slots and carries out the
 * commands on the selected one: send, receive, load, edit, rename, port, auto-send and delete. The
 * list box stores no text; its rows are drawn and read from the banks, which FindBank looks up by
 * slot number at the time of use. A command takes the slot from Selected, works on the bank, then
 * calls RefreshRows to repaint and Modified to mark the document. Sending, receiving, loading,
 * editing and deleting are held back while the project plays. Empty banks made on the way are
 * removed by DropIfEmpty, which also frees them.
 */
#include "app/views/sysx/SysxView.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/CanDoCmdUI.h"
#include "app/FenwirthApp.h"
#include "app/FileSysxLoadDlg.h"
#include "app/MessageBoxes.h"
#include "app/SinglePropDlg.h"
#include "app/TimeFieldsToolBars.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/sysx/SysxDialogs.h"
#include "app/views/sysx/SysxText.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropText.h"
#include "model/Seq.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Accel.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Resource.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/SysxBank.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

constexpr UINT kPlayingText = 16405, kSendFailedText = 16407, kShortFileText = 16858, kNotMessageFileText = 16859,
               kFileOpenText = 16860, kLibrarianNoMemory = 17146, kTooLargeToEditText = 16396, kFileTooLargeText = 16863,
               kNoMidiInputText = 16864, kReceivedNotMessageText = 16400, kPortTitle = 16605, kRenameTitle = 16606,
               kDeleteQuestion = 16607, kSendStatusText = 16630, kEmptySlotText = 16640, kHeadBank = 16634,
               kHeadName = 16635, kHeadSize = 16636, kHeadAutoSend = 16637, kHeadPort = 16638, kAppendQuestion = 16401;
constexpr UINT kSysxBar = 399, kSysxBarImages[5] = {836, 1266, 1269, 1268, 1267};
constexpr int kMaxNameChars = 260;
// Columns in characters of the list's font from the line's left edge.
constexpr int kNameAt = 6, kNameEnd = 42, kSizeRight = 49, kAutoAt = 50, kPortAt = 55;
// {3F82B004-3AA5-482A-A1AF-21B586FFB2B0}
constexpr GUID kSysxType = {0x3F82B004, 0x3AA5, 0x482A, {0xA1, 0xAF, 0x21, 0xB5, 0x86, 0xFF, 0xB2, 0xB0}};
// {8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}: the MDI host.
constexpr GUID kSysxDockPosition = {0x8BB28003, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};

CString SysxText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

// Without an application object the warning is silently skipped.
void LibrarianWarning(UINT id) {
    if (CFenwirthApp* app = GetFenwirthApp()) app->WarningBoxById(id, 0);
}

// Names the bank that did not go out.
void SendFailed(int n) {
    CString text;
    text.Format(SysxText(kSendFailedText).GetString(), n);
    PlainMessageBox(text.GetString(), MB_ICONEXCLAMATION, 0);
}

void TextAt(HDC dc, int x, int y, const CString& text) { ExtTextOutW(dc, x, y, 0, nullptr, text.GetString(), text.GetLength(), nullptr); }

// The status line while banks go out: "bank, bytes so far, of all".
class CSendStatus : public ISysxSendProgress {
public:
    // The total is raised to at least 1, so the status line does not show a total of zero.
    CSendStatus(DWORD total) : m_total(std::max<DWORD>(total, 1)) {}
    // Clears the status line when the object goes out of scope, so the senders keep it in an inner
    // block that ends before a failure box opens.
    ~CSendStatus() override {
        if (CFrameWnd* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd())) main->SetMessageText(u"");
    }
    // The base is the byte count of the banks before this one. With banks of 100 and 50 bytes, 20
    // bytes into the second the line shows 120 of 150.
    void SetBank(int n, DWORD base) {
        m_bank = n;
        m_base = base;
    }
    BOOL OnSendProgress(DWORD sent) override {
        // Added in 64 bits, so that a base near the DWORD limit does not wrap.
        const LONGLONG value = LONGLONG(sent) + m_base;
        // A repeated report of the same position costs no new formatting or repainting.
        if (value == m_last) return TRUE;
        m_last = value;
        if (CFrameWnd* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd())) {
            CString text;
            text.Format(SysxText(kSendStatusText).GetString(), m_bank, unsigned(value), unsigned(m_total));
            main->SetMessageText(text.GetString());
        }
        return TRUE;
    }

private:
    DWORD m_total;
    DWORD m_base = 0;
    int m_bank = 0;
    // No real position is negative, so the first report is shown even when it is 0 bytes.
    LONGLONG m_last = -1;
};

constexpr UINT kMacroValueTitle = 16402, kMacroValueFrom1 = 16403, kMacroValueFrom0 = 16404, kBadMacroText = 16399,
               kReceiveWaitText = 16632, kReceivedLineText = 16631, kMacroTooLongText = 16876;

// A receive goes on until the user ends it in the prompt: Done keeps what came, Discard drops it.
class CReceivePrompt : public ISysxReceiveProgress {
public:
    explicit CReceivePrompt(CWnd* owner) : m_owner(owner) {}
    // Called repeatedly during a receive. It passes the prompt a new line of text when the byte
    // count has changed and null otherwise, then turns the user's button into a status. Returning
    // FALSE ends the receive with the status set here.
    BOOL OnReceiveProgress(LONG* status, DWORD received, ULONGLONG available) override {
        CString line;
        const bool changed = received != m_shown;
        if (changed) {
            m_shown = received;
            // The available bytes are shown in units of 1024 and capped, since the text takes a
            // 32-bit number.
            line.Format(SysxText(kReceivedLineText).GetString(), unsigned(received),
                        unsigned(std::min<ULONGLONG>(available >> 10, 0xFFFFFFFFu)));
        }
        switch (m_prompt.Show(AfxGetMainWnd() ? AfxGetMainWnd() : m_owner, SysxText(kReceiveWaitText),
                              changed ? &line : nullptr)) {
        case 1: *status = SYSX_RECEIVE_OK; return FALSE;
        case 2: *status = kDiscarded; return FALSE;
        default: return TRUE;
        }
    }
    // The user's Discard: no message, the bank as it was.
    static constexpr LONG kDiscarded = 1;

private:
    CWnd* m_owner;
    CSysxReceivePrompt m_prompt;
    // Differs from a first count of 0, so the opening call already puts a line in the prompt.
    DWORD m_shown = DWORD(-1);
};

// The system's check mark, drawn to the line's height.
void DrawCheckMark(HDC dc, int x, const RECT& line, COLORREF colour) {
    const int h = line.bottom - line.top, s = std::max(6, h - 4), top = line.top + (h - s) / 2;
    HPEN pen = CreatePen(PS_SOLID, 2, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x, top + s / 2, nullptr);
    LineTo(dc, x + s / 3, top + s - 1);
    LineTo(dc, x + s, top);
    // The pen has to leave the device context before it is deleted; a selected pen cannot be
    // freed.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// The name cut to fit, an ellipsis at its end.
CString FittedName(HDC dc, const CString& name, int width) {
    // Tries ever shorter beginnings, longest first, and measures each with the ellipsis, because
    // character widths may differ. When not even one character fits, the ellipsis alone comes
    // back, whatever its width. The measure uses the font selected in dc, so the caller selects it
    // first.
    SIZE size{};
    GetTextExtentPoint32W(dc, name.GetString(), name.GetLength(), &size);
    if (size.cx <= width) return name;
    for (int n = name.GetLength() - 1; n > 0; --n) {
        CString cut = name.Left(n) + u"...";
        GetTextExtentPoint32W(dc, cut.GetString(), cut.GetLength(), &size);
        if (size.cx <= width) return cut;
    }
    return CString(u"...");
}

}  // namespace

// ---- The list --------------------------------------------------------------------------------

BOOL CListBoxSx::PreCreateWindow(CREATESTRUCT& cs) {
    cs.dwExStyle |= WS_EX_CLIENTEDGE;
    // Owner-drawn without LBS_HASSTRINGS, so the box keeps no row text and WindowProc has to
    // answer requests for it. LBS_NOINTEGRALHEIGHT keeps the box at the size OnSize gives it
    // instead of shrinking it to whole rows.
    cs.style |= LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_USETABSTOPS | LBS_WANTKEYBOARDINPUT | LBS_NOINTEGRALHEIGHT;
    return CListBox::PreCreateWindow(cs);
}

// The rows are of the fixed kind, so one height serves the whole list. The width of 65 characters
// is what OnInitialUpdate leaves for the list.
void CListBoxSx::MeasureItem(LPMEASUREITEMSTRUCT measure) {
    measure->itemWidth = UINT(65 * SmallListCharX());
    measure->itemHeight = UINT(SmallListCharY());
}

// Paints one row from the bank itself, in the columns that OnDraw uses for the headings. The font,
// text colour, background mode and alignment it changes are put back before it returns.
void CListBoxSx::DrawItem(LPDRAWITEMSTRUCT draw) {
    if (draw->CtlType != ODT_LISTBOX || draw->CtlID != kControlId || !m_view) return;
    const int n = int(draw->itemID);
    // For an empty list Windows sends an item number of -1, which ends here along with numbers
    // past the last slot.
    if (n < 0 || n >= CSysxView::kBanks) return;
    HDC dc = draw->hDC;
    const RECT& r = draw->rcItem;
    const BOOL selected = (draw->itemState & ODS_SELECTED) != 0;
    const COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW),
                   fore = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    HBRUSH brush = CreateSolidBrush(back);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    HGDIOBJ oldFont = SelectObject(dc, SmallListFont());
    const int mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldText = SetTextColor(dc, fore);
    const int x = SmallListCharX(), y = r.top + (r.bottom - r.top - SmallListCharY()) / 2;
    const CSysxBank* bank = m_view->FindBank(n);
    CString text;
    text.Format(u"%3d", n);
    TextAt(dc, r.left, y, text);
    const CString name = bank ? CString(bank->GetName()) : SysxText(kEmptySlotText);
    // The name has 42 - 6 = 36 character widths less one pixel, which keeps it clear of the size
    // column.
    TextAt(dc, r.left + kNameAt * x, y, FittedName(dc, name, (kNameEnd - kNameAt) * x - 1));
    text.Format(u"%7u", unsigned(bank ? bank->GetLength() : 0));
    // With right alignment the x given is the right edge of the text, so the sizes line up on
    // their last digit.
    const UINT align = SetTextAlign(dc, TA_RIGHT | TA_TOP);
    TextAt(dc, r.left + kSizeRight * x, y, text);
    SetTextAlign(dc, align);
    if (bank && bank->GetAutoSend())
        DrawCheckMark(dc, r.left + kAutoAt * x, r, fore);
    else
        TextAt(dc, r.left + kAutoAt * x, y, CString(u"--"));
    if (bank) {
        // Ports are stored from 0 and shown from 1.
        text.Format(u"%d", int(bank->GetPort()) + 1);
        TextAt(dc, r.left + kPortAt * x, y, text);
    }
    SetTextColor(dc, oldText);
    SetBkMode(dc, mode);
    SelectObject(dc, oldFont);
    // The focus rectangle is XOR-ed onto the pixels, so it comes last, over the finished row.
    if (draw->itemState & ODS_FOCUS) DrawFocusRect(dc, &r);
}

LRESULT CListBoxSx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The box has no strings to return, so the text comes from the view. The result is the length
    // without the terminator, but the copy includes it: the caller's buffer needs one character
    // more than LB_GETTEXTLEN reports.
    if ((message == LB_GETTEXT || message == LB_GETTEXTLEN) && m_view) {
        const CString text = m_view->FormatRow(int(wParam));
        if (message == LB_GETTEXT && lParam)
            std::memcpy(reinterpret_cast<WCHAR*>(lParam), text.GetString(), sizeof(WCHAR) * size_t(text.GetLength() + 1));
        return text.GetLength();
    }
    const LRESULT result = CListBox::WindowProc(message, wParam, lParam);
    // RefreshRows sets the flag, and the rows are published once the paint that follows is done.
    // Clearing it first makes one refresh publish once, however many paints come after.
    if (message == WM_PAINT && m_publish && m_view) {
        m_publish = FALSE;
        m_view->PublishLines();
    }
    return result;
}

// ---- The view --------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CSysxView, CSmallListView)

BEGIN_MESSAGE_MAP(CSysxView, CSmallListView)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_COMMAND(CSysxView::kCmdSend, &CSysxView::OnSend)
    ON_COMMAND(CSysxView::kCmdSendAll, &CSysxView::OnSendAll)
    ON_COMMAND(CSysxView::kCmdAutoSend, &CSysxView::OnAutoSend)
    ON_COMMAND(CSysxView::kCmdPort, &CSysxView::OnPort)
    ON_COMMAND(CSysxView::kCmdDelete, &CSysxView::DeleteSelected)
    ON_COMMAND(CSysxView::kCmdReceive, &CSysxView::OnReceive)
    ON_COMMAND(CSysxView::kCmdRename, &CSysxView::OnRename)
    ON_COMMAND(CSysxView::kCmdEdit, &CSysxView::OnEdit)
    ON_COMMAND(CSysxView::kCmdLoad, &CSysxView::OnLoad)
    ON_UPDATE_COMMAND_UI(CSysxView::kCmdSend, &CSysxView::OnUpdateSend)
    ON_UPDATE_COMMAND_UI(CSysxView::kCmdSendAll, &CSysxView::OnUpdateSendAll)
    ON_UPDATE_COMMAND_UI(CSysxView::kCmdAutoSend, &CSysxView::OnUpdateAutoSend)
    ON_UPDATE_COMMAND_UI(CSysxView::kCmdPort, &CSysxView::OnUpdateHasBank)
    ON_UPDATE_COMMAND_UI(CSysxView::kCmdRename, &CSysxView::OnUpdateHasBank)
    ON_UPDATE_COMMAND_UI(CSysxView::kCmdDelete, &CSysxView::OnUpdateDelete)
    ON_UPDATE_COMMAND_UI(CSmallListView::kCmdEditDelete, &CSysxView::OnUpdateDelete)
    ON_UPDATE_COMMAND_UI(CSysxView::kCmdReceive, &CSysxView::OnUpdateNotPlaying)
    ON_UPDATE_COMMAND_UI(CSysxView::kCmdEdit, &CSysxView::OnUpdateNotPlaying)
    ON_UPDATE_COMMAND_UI(CSysxView::kCmdLoad, &CSysxView::OnUpdateNotPlaying)
END_MESSAGE_MAP()

CSysxView::CSysxView() : CSmallListView(32885, kCmdEdit, 0, kCmdDelete) { m_list.m_view = this; }

CSysxView::~CSysxView() {
    if (m_accel) DestroyAcceleratorTable(m_accel);
}

CBaseAppViewFactory* CSysxView::GetFactory() { return &SysxViewFactory(); }

BOOL CSysxView::PreTranslateMessage(MSG* msg) {
    // Enter and Delete in the list stay the base's (with its beep when they cannot act).
    if (CSmallListView::PreTranslateMessage(msg)) return TRUE;
    // Only key messages reach the accelerator table. A match is sent to this window as WM_COMMAND,
    // which OnCommand then checks.
    return m_accel && m_hWnd && msg && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST &&
           TranslateAcceleratorW(m_hWnd, m_accel, msg);
}

BOOL CSysxView::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A key whose command cannot act now beeps rather than acting (the view has no menu whose
    // greyed items would hold it back).
    if (HIWORD(wParam) == 1 && !lParam) {
        // A high word of 1 with no control handle marks a command from an accelerator; toolbar and
        // control messages go straight to the base.
        CCanDoCmdUI probe;
        if (!probe.CanDo(LOWORD(wParam), this)) {
            MessageBeep(MB_OK);
            return TRUE;
        }
    }
    return CSmallListView::OnCommand(wParam, lParam);
}

// One cache shared by all views of this class, created on first use.
CPlacementCache& CSysxView::Placements() {
    static CPlacementCache cache;
    return cache;
}

CSeq* CSysxView::GetProject() const {
    CFenwirthDoc* doc = GetProjectDocument();
    return doc ? doc->GetSeq() : nullptr;
}

// Gives null for an empty slot, a number out of range or no open project, so callers may pass the
// -1 of Selected directly. The range is checked before the number is narrowed to SHORT.
CSysxBank* CSysxView::FindBank(int n) const {
    CSeq* project = GetProject();
    return project && n >= 0 && n < kBanks ? project->FindSysxBank(SHORT(n)) : nullptr;
}

// The selected slot, or -1 when the list window does not exist or nothing is selected.
int CSysxView::Selected() const {
    if (!m_list.GetSafeHwnd()) return -1;
    const int n = m_list.GetCurSel();
    return n >= 0 && n < kBanks ? n : -1;
}

// The row as tab-separated text: number, name, size, auto-send and port. An empty slot gets the
// placeholder name, size 0, "--" and no port; a number outside the slots gives an empty string.
CString CSysxView::FormatRow(int n) const {
    CString line;
    if (n < 0 || n >= kBanks) return line;
    const CSysxBank* bank = FindBank(n);
    CString port;
    if (bank) port.Format(u"%d", int(bank->GetPort()) + 1);
    // The temporary placeholder text lives until the end of this statement, so its pointer stays
    // valid for the formatting.
    line.Format(u"%3d\t%s\t%7u\t%s\t%s", n, bank ? bank->GetName() : SysxText(kEmptySlotText).GetString(),
                unsigned(bank ? bank->GetLength() : 0), bank && bank->GetAutoSend() ? u"yes" : u"--", port.GetString());
    return line;
}

void CSysxView::PublishLines() {
    if (!m_list.GetSafeHwnd()) return;
    std::u16string lines;
    const int n = m_list.GetCount();
    for (int i = 0; i < n; ++i) lines += std::u16string(FormatRow(i).GetString()) + u"\n";
    ::Display().WindowItems(m_list.m_hWnd, lines);
}

// Creates the list and its bar before the rows are filled, since RefreshRows does nothing without
// a list window. Returning -1 makes the window's creation fail.
int CSysxView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CSmallListView::OnCreate(lpcs) == -1) return -1;
    if (!CreateParts(&m_list, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER, kSysxBar, kSysxBarImages,
                     u"System Exclusive Tools", u"System Exclusive List"))
        return -1;
    m_accel = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(SysxViewFactory().GetAltResourceId()));
    RefreshRows(-1);
    m_list.SetTopIndex(0);
    return 0;
}

void CSysxView::OnInitialUpdate() {
    CSmallListView::OnInitialUpdate();
    const int x = SmallListCharX();
    // OnSize takes one character off the width and one line off the height: 66 characters leave
    // the 65 of a row, and 16 lines leave 15 for the list below the headings.
    SizeFrameToClient(66 * x, 16 * SmallListCharY());
}

void CSysxView::OnSize(UINT type, int cx, int cy) {
    CSmallListView::OnSize(type, cx, cy);
    // A size message can arrive while the view is being created, before the list exists.
    if (type == SIZE_MINIMIZED || !m_list.GetSafeHwnd()) return;
    const int x = SmallListCharX(), y = SmallListCharY();
    // The list is inset by half a character on both sides, and the top line stays free for the
    // headings from OnDraw. With x = 6 and a width of 396 it starts at 3 and is 390 wide.
    m_list.MoveWindow(x / 2, y, std::max(0, cx - x), std::max(0, cy - y));
}

void CSysxView::OnDraw(CDC* pDC) {
    HDC dc = pDC->GetSafeHdc();
    HGDIOBJ oldFont = SelectObject(dc, SmallListFont());
    const int mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    // The same left inset as the list's in OnSize, so headings and columns start from one edge.
    const int x = SmallListCharX(), left = x / 2;
    TextAt(dc, left, 0, SysxText(kHeadBank));
    TextAt(dc, left + kNameAt * x, 0, SysxText(kHeadName));
    const UINT align = SetTextAlign(dc, TA_RIGHT | TA_TOP);
    TextAt(dc, left + kSizeRight * x, 0, SysxText(kHeadSize));
    SetTextAlign(dc, align);
    TextAt(dc, left + kAutoAt * x, 0, SysxText(kHeadAutoSend));
    TextAt(dc, left + kPortAt * x, 0, SysxText(kHeadPort));
    SetTextColor(dc, oldText);
    SetBkMode(dc, mode);
    SelectObject(dc, oldFont);
}

// A negative n rebuilds all rows and keeps the selection and scroll position; a slot number just
// selects that row. Both repaint the whole list, as the rows read their banks while being drawn,
// and both ask for the rows to be published after the next paint.
void CSysxView::RefreshRows(int n) {
    if (!m_list.GetSafeHwnd()) return;
    m_filling = TRUE;
    // Redrawing is off while the rows change, to avoid flicker. It has to be turned on again
    // before the Invalidate below, which brings the new content to the screen.
    m_list.SendMessage(WM_SETREDRAW, FALSE);
    if (n < 0) {
        // On the first fill nothing is selected and GetCurSel gives -1, which becomes slot 0.
        const int selected = std::max(0, m_list.GetCurSel());
        const int top = m_list.GetTopIndex();
        m_list.ResetContent();
        // The rows carry no text; they are there to give the list its kBanks items.
        for (int i = 0; i < kBanks; ++i) m_list.InsertString(-1, nullptr);
        m_list.SetCurSel(std::min(selected, kBanks - 1));
        if (top >= 0) m_list.SetTopIndex(top);
    } else if (n < kBanks) {
        m_list.SetCurSel(n);
    }
    m_list.SendMessage(WM_SETREDRAW, TRUE);
    m_list.Invalidate(FALSE);
    m_filling = FALSE;
    m_list.m_publish = TRUE;
}

void CSysxView::Modified() {
    if (CFenwirthDoc* doc = GetProjectDocument()) doc->SetModifiedFlag(TRUE);
}

// Removes a bank that holds no data from the project and frees it. The bank is deleted only once
// the project has let go of it, and pointers to it are invalid afterwards, so callers do not use
// theirs again.
void CSysxView::DropIfEmpty(int n) {
    CSeq* project = GetProject();
    CSysxBank* bank = FindBank(n);
    if (!project || !bank || bank->GetLength() > 0) return;
    if (project->RemoveSysxBank(SHORT(n))) delete bank;
}

// Sends one bank and returns TRUE only if it went out completely. Playback gives a warning; an
// empty or absent bank returns FALSE without a message, and so does a send that was stopped.
BOOL CSysxView::SendBank(int n) {
    if (Playing()) {
        LibrarianWarning(kPlayingText);
        return FALSE;
    }
    CSysxBank* bank = FindBank(n);
    if (!bank || bank->GetLength() == 0) return FALSE;
    BeginWaitCursor();
    LONG result;
    {
        CSendStatus status(bank->GetLength());
        status.SetBank(n, 0);
        result = bank->Send(&status);
    }
    EndWaitCursor();
    if (result == SYSX_SEND_OK) return TRUE;
    // A port that is not open is a failed send too: the user is told, not left to guess.
    if (result != SYSX_SEND_STOPPED) SendFailed(n);
    return FALSE;
}

void CSysxView::SendAllBanks() {
    if (Playing()) {
        LibrarianWarning(kPlayingText);
        return;
    }
    // The sizes are summed first because the status line shows the total from the first bank on.
    // The sum is 64-bit and is capped when handed to the status.
    ULONGLONG total = 0;
    for (int n = 0; n < kBanks; ++n)
        if (const CSysxBank* bank = FindBank(n)) total += bank->GetLength();
    if (total == 0) return;
    BeginWaitCursor();
    int failed = -1;
    {
        CSendStatus status(DWORD(std::min<ULONGLONG>(total, 0xFFFFFFFFu)));
        DWORD base = 0;
        for (int n = 0; n < kBanks; ++n) {
            CSysxBank* bank = FindBank(n);
            if (!bank || bank->GetLength() == 0) continue;
            status.SetBank(n, base);
            // The first failed bank is remembered for the message. A stopped send ends the run
            // without one, while a refused send ends the run and is still reported.
            const LONG result = bank->Send(&status);
            // A bank that did not go out is named once the run is over; the others still go.
            if (result != SYSX_SEND_OK && failed < 0 && result != SYSX_SEND_STOPPED) failed = n;
            if (result == SYSX_SEND_STOPPED || result == SYSX_SEND_REFUSED) break;
            // A bank that failed counts as well, so the position stays in step with the total.
            base += bank->GetLength();
        }
    }
    EndWaitCursor();
    if (failed >= 0) SendFailed(failed);
}

// Opens the text editor on a slot and returns whether the user stored the text. A bank whose text
// would not fit the edit field is refused before the dialog opens.
BOOL CSysxView::EditBank(int n) {
    CSeq* project = GetProject();
    if (!project || n < 0) return FALSE;
    if (const CSysxBank* bank = FindBank(n); bank && !SysxBankEditable(bank->GetLength())) {
        LibrarianWarning(kTooLargeToEditText);
        return FALSE;
    }
    // Noted before the dialog exists, because afterwards a bank made by the dialog could not be
    // told from an older one. An older bank left empty survives a cancel but not an OK.
    const bool existed = FindBank(n) != nullptr;
    CSysxEditDlg dialog(project, n, this);
    const BOOL stored = dialog.DoModal() == IDOK;
    // A bank stored empty, or made by the dialog and left so, goes; one that was there stays.
    if (stored || !existed) DropIfEmpty(n);
    RefreshRows(n);
    if (stored) Modified();
    return stored;
}

// Fills a slot from a file. If the slot already has data, Yes appends to it, No clears it first
// and Cancel leaves it alone.
void CSysxView::LoadBank(int n) {
    CSeq* project = GetProject();
    if (!project || n < 0 || Playing()) return;
    CSysxBank* bank = FindBank(n);
    if (bank && bank->GetLength() > 0) {
        const int answer = YesNoCancelBoxById(kAppendQuestion, MB_ICONQUESTION | MB_DEFBUTTON2);
        if (answer == IDCANCEL) return;
        if (answer == IDNO) {
            bank->ClearData();
            RefreshRows(n);
            Modified();
        }
    }
    CFileSysxLoadDlg dialog(this);
    if (dialog.DoModal() != IDOK) {
        RefreshRows(n);
        return;
    }
    const CString path = dialog.GetPathName();
    if (CFenwirthApp* app = GetFenwirthApp()) app->SetUserPathCurrent(kSysxFileFolder, dialog.GetFolderPath());
    CFile file;
    // Others cannot write to the file while it is open here, so the length AppendSysxFile measures
    // still holds while the bank reads.
    if (!file.Open(path.GetString(), CFile::modeRead | CFile::shareDenyWrite)) {
        LibrarianWarning(kFileOpenText);
        RefreshRows(n);
        return;
    }
    // Tells a bank made for this load from one that was already there; only the former is removed
    // if the load fails.
    bool created = false;
    if (!bank) {
        bank = CSysxBank::Create(project, n);
        created = bank != nullptr;
        if (!bank) {
            LibrarianWarning(kLibrarianNoMemory);
            return;
        }
    }
    const LONG result = AppendSysxFile(bank, &file);
    file.Close();
    if (result == SYSX_APPEND_OK) {
        // A bank that already has a name keeps it; an unnamed one takes the file's title.
        if (CString(bank->GetName()).IsEmpty()) bank->SetName(dialog.GetFileTitle().GetString());
        RefreshRows(n);
        Modified();
        return;
    }
    // Any result without a text of its own is reported as a file that is not a message.
    LibrarianWarning(result == SYSX_APPEND_NO_MEMORY    ? kLibrarianNoMemory
                : result == SYSX_APPEND_SHORT      ? kShortFileText
                : result == kSysxFileTooLarge      ? kFileTooLargeText
                                                   : kNotMessageFileText);
    // A failed append leaves the bank as it was, so one just created is still empty and goes
    // again.
    if (created) DropIfEmpty(n);
    RefreshRows(n);
}

// Records incoming data into a slot, optionally after sending a dump request. The steps are: check
// for an input, find or create the bank, ask about existing data, let the user pick a request,
// parse it, then receive. The DropIfEmpty at the end removes a bank that got no data.
void CSysxView::ReceiveBank(int n) {
    CSeq* project = GetProject();
    if (!project || n < 0 || Playing()) return;
    // An input opened for the project or one among the open devices is enough; the warning needs
    // both lists to be empty.
    if (OpenedMidiInputsOf(project).empty() && GetOpenMidiInDeviceIds().empty()) {
        LibrarianWarning(kNoMidiInputText);
        return;
    }
    CSysxBank* bank = FindBank(n);
    if (!bank) {
        bank = CSysxBank::Create(project, n);
        if (!bank) {
            LibrarianWarning(kLibrarianNoMemory);
            return;
        }
    } else if (bank->GetLength() > 0) {
        const int answer = YesNoCancelBoxById(kAppendQuestion, MB_ICONQUESTION | MB_DEFBUTTON2);
        if (answer == IDCANCEL) {
            DropIfEmpty(n);
            RefreshRows(n);
            return;
        }
        if (answer == IDNO) {
            bank->ClearData();
            RefreshRows(n);
            Modified();
        }
    }
    std::vector<BYTE> request;
    bool receive = false;
    CSysxDrmDlg pick(this);
    if (pick.DoModal() == IDOK) {
        CString macro;
        // Choosing no request leaves the macro empty, and the receive below then starts without
        // sending anything.
        if (pick.GetChosen() != CSysxDrmDlg::NoRequestText())
            if (CFenwirthApp* app = GetFenwirthApp())
                app->GetIniString(macro, pick.GetChosen().GetString(), u"", kDumpRequestSection);
        const auto ask = [this](BYTE kind, LONG* number) {
            // FD: a number from 1 to 128, sent less one; FE: one from 0 to 127.
            CPropInt value(kind == 0xFD ? 1 : 0, kind == 0xFD ? 1 : 0, kind == 0xFD ? 128 : 127);
            CSinglePropDlg dialog(&value, kMacroValueTitle, kind == 0xFD ? kMacroValueFrom1 : kMacroValueFrom0,
                                  kind == 0xFD ? 0x202 : 0x203, this);
            if (dialog.DoModal() != IDOK) return false;
            *number = value.GetValue();
            return true;
        };
        if (macro.GetLength() > kMaxDumpRequestMacroChars) {
            LibrarianWarning(kMacroTooLongText);
        } else if (macro.IsEmpty()) {
            receive = true;
        } else {
            const SysxMacroStatus parsed = ParseDumpRequestMacro(macro, &request, ask);
            if (parsed == SysxMacroStatus::BadChar) LibrarianWarning(kBadMacroText);
            // A cancelled question gives no warning but stops the receive too, so a partly built
            // request is not sent.
            receive = parsed == SysxMacroStatus::Ok;
            if (receive && CString(bank->GetName()).IsEmpty()) bank->SetName(pick.GetChosen().GetString());
        }
    }
    // The dialogs above run their own message loops, in which the bank can disappear. The pointer
    // is compared with a fresh lookup before it is used.
    if (receive && FindBank(n) == bank) {
        if (CTransportCommands* transport = CFieldsToolBar::Transport()) transport->HearInputWhileStopped(project);
        CReceivePrompt prompt(this);
        const LONG result =
            bank->Receive(&prompt, request.empty() ? nullptr : request.data(), DWORD(request.size()));
        if (result == SYSX_RECEIVE_OK) Modified();
        else if (result == SYSX_RECEIVE_NOT_MESSAGE) LibrarianWarning(kReceivedNotMessageText);
        else if (result == SYSX_RECEIVE_NO_MEMORY) LibrarianWarning(kLibrarianNoMemory);
    }
    DropIfEmpty(n);
    RefreshRows(n);
}

// Asks first, then looks the bank up again, since it may have gone while the box was open. The
// memory is freed only if the project really gave the bank up.
void CSysxView::DeleteSelected() {
    const int n = Selected();
    CSeq* project = GetProject();
    CSysxBank* bank = FindBank(n);
    if (!project || !bank || Playing()) return;
    if (OkCancelBoxById(kDeleteQuestion, MB_ICONQUESTION) != IDOK) return;
    if (project->FindSysxBank(SHORT(n)) == bank && project->RemoveSysxBank(SHORT(n))) delete bank;
    RefreshRows(n);
    Modified();
}

void CSysxView::EditSelected() {
    // With nothing selected this passes -1, which EditBank turns away.
    if (!Playing()) EditBank(Selected());
}

void CSysxView::OnSend() { SendBank(Selected()); }

void CSysxView::OnAutoSend() {
    const int n = Selected();
    if (CSysxBank* bank = FindBank(n)) {
        bank->SetAutoSend(!bank->GetAutoSend());
        RefreshRows(n);
        Modified();
    }
}

void CSysxView::OnPort() {
    const int n = Selected();
    CSysxBank* bank = FindBank(n);
    if (!bank) return;
    // The dialog works with ports from 1, so a stored 0 appears as 1 and is reduced again on OK.
    // The upper limit is at least 1, which keeps the range valid when there are no output devices.
    CPropInt port(bank->GetPort() + 1, 1, std::max(1, GetMidiOutDevCount()));
    CSinglePropDlg dialog(&port, kPortTitle, kPortTitle, 0x201, this);
    // The bank may have gone while the dialog was up (a project closed): found again.
    if (dialog.DoModal() == IDOK && FindBank(n) == bank) bank->SetPort(port.GetValue() - 1);
    RefreshRows(n);
    Modified();
}

void CSysxView::OnReceive() { ReceiveBank(Selected()); }

void CSysxView::OnRename() {
    const int n = Selected();
    CSysxBank* bank = FindBank(n);
    if (!bank) return;
    CPropText name(CString(bank->GetName()), kMaxNameChars);
    CSinglePropDlg dialog(&name, kRenameTitle, kRenameTitle, 0x200, this);
    // As in OnPort, the bank is found again after the dialog before its name is set.
    if (dialog.DoModal() == IDOK && FindBank(n) == bank) bank->SetName(name.GetText().GetString());
    RefreshRows(n);
    Modified();
}

void CSysxView::OnLoad() { LoadBank(Selected()); }

void CSysxView::OnUpdateSend(CCmdUI* ui) {
    const CSysxBank* bank = FindBank(Selected());
    // The same conditions SendBank checks, so the command is greyed where the send would be turned
    // down.
    ui->Enable(!Playing() && bank && bank->GetLength() > 0);
}

void CSysxView::OnUpdateSendAll(CCmdUI* ui) {
    CSeq* project = GetProject();
    // Counts banks, not bytes; SendAllBanks itself returns quietly when they are all empty.
    ui->Enable(!Playing() && project && project->GetSysxBankCount() > 0);
}

void CSysxView::OnUpdateAutoSend(CCmdUI* ui) {
    const CSysxBank* bank = FindBank(Selected());
    ui->Enable(bank != nullptr);
    ui->SetCheck(bank && bank->GetAutoSend() ? 1 : 0);
}

// Serves the port and rename commands, which, unlike deleting, stay available during playback.
void CSysxView::OnUpdateHasBank(CCmdUI* ui) { ui->Enable(FindBank(Selected()) != nullptr); }

void CSysxView::OnUpdateDelete(CCmdUI* ui) { ui->Enable(!Playing() && FindBank(Selected()) != nullptr); }

// Asks for a selected slot but not for a bank in it, because receiving, editing and loading can
// fill an empty slot.
void CSysxView::OnUpdateNotPlaying(CCmdUI* ui) { ui->Enable(!Playing() && Selected() >= 0); }

// ---- Factory and frames ----------------------------------------------------------------------

void CSysxViewFactory::GetViewType(GUID* out) { *out = kSysxType; }

// Null stands for the preferred host. Only the floating host gets the floating frame; any other
// one gets the MDI frame.
CRuntimeClass* CSysxViewFactory::GetFrameClass(const GUID* host) {
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CSysxViewFloatingFrame) : RUNTIME_CLASS(CSysxViewMDIFrame);
}

CRuntimeClass* CSysxViewFactory::GetViewClass() { return RUNTIME_CLASS(CSysxView); }

void CSysxViewFactory::GetDefaultHost(GUID* out) { *out = kSysxDockPosition; }

// The one factory object, built on first use; the view and both frames take their resource ids
// from it.
CSysxViewFactory& SysxViewFactory() {
    static CSysxViewFactory factory;
    return factory;
}

IMPLEMENT_DYNCREATE(CSysxViewMDIFrame, CChildFrame)

CSysxViewMDIFrame::CSysxViewMDIFrame() : CChildFrame(TRUE, TRUE) {
    SetDockPosition(&kSysxDockPosition);
    CBaseAppFrame::SetTitle(SysxText(SysxViewFactory().GetNameStringId()));
}

// Moves the view out of this MDI frame to the floating host. Without an application object the
// registry key is passed as null.
void CSysxViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    MoveViewToHost(&SysxViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

IMPLEMENT_DYNCREATE(CSysxViewFloatingFrame, CFloatingFrame)

CSysxViewFloatingFrame::CSysxViewFloatingFrame() : CFloatingFrame(TRUE) {
    // The floating frame names the same dock position as the MDI frame, so both refer to one place
    // for docking.
    SetDockPosition(&kSysxDockPosition);
    CBaseAppFrame::SetTitle(SysxText(SysxViewFactory().GetNameStringId()));
}
