/*
 * Places two time fields among the toolbar's buttons and lets a click edit the loop's start or
 * end. The project is looked up anew at each use, as it changes with playback and with the active
 * window. The idle update rewrites the fields' texts from the project, except while m_editing says
 * an in-place editor is open. An accepted edit changes a copy of the shuttle settings, puts its
 * two ends in order and hands the whole copy to the transport, after which the fields are read
 * back.
 */
#include "app/LoopToolBar.h"

#include <algorithm>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/ScreenColorTable.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "foundation/CellPropEditCtrl.h"
#include "foundation/props/PropTime.h"
#include "model/Seq.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/MessageMap.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "ui/controls/NWControl.h"

namespace {

constexpr int kTimeFieldChars = 11;
constexpr int kEditTextColor = 95;
constexpr UINT kEditorId = 0xFFFF;
constexpr UINT kFieldTips[2] = {16471, 16472};

// Fixed ticks carry 16 fraction bits; adding half a tick rounds to the nearest whole one. 0x18000
// (1.5) gives 2 and 0x17FFF gives 1.
LONG RoundedTicks(LONGLONG fixed) { return LONG((fixed + 0x8000) >> 16); }
LONGLONG Fixed(LONG ticks) { return LONGLONG(ticks) << 16; }

// The numbers of a time's text ("3:02:120" gives 3, 2, 120).
std::vector<long> TimeParts(const CString& text) {
    std::vector<long> parts;
    long n = -1;
    // The loop runs one step past the text and reads a colon there, so the last number is stored
    // like the others. -1 means no digit seen since the last separator.
    for (int i = 0; i <= text.GetLength(); ++i) {
        const WCHAR c = i < text.GetLength() ? text[i] : u':';
        if (c >= u'0' && c <= u'9') n = (n < 0 ? 0 : n) * 10 + (c - u'0');
        else if (n >= 0) parts.push_back(n), n = -1;
        // Stops well before the next multiplication by ten could overflow a 32-bit long.
        if (n > 100000000) return {};
    }
    return parts;
}

// Whether the typed text is the time it was read as: a beat or tick beyond its measure (or a
// frame beyond its second) is read as a later time, which the user did not type.
BOOL NamesItsTime(const CString& typed, const CPropTime& read) {
    CString shown;
    read.Format(shown);
    const std::vector<long> a = TimeParts(typed), b = TimeParts(shown);
    // Numbers are compared, not characters, so "3:2:0" matches "3:02:000". In 4/4, "1:9:000" is
    // read as measure 3, beat 1, and 1, 9, 0 against 3, 1, 0 is refused. A shorter entry such as
    // "5" has a different count of numbers and is accepted as it was read.
    return a.size() != b.size() || a == b;
}

CString FormatTime(ITimePropertyHostProvider* host, LONG ticks) {
    CString text;
    CPropTime(host, ticks, 0, 0x7FFFFFFF, FALSE).Format(text);
    return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CToolBarLoop, CStripToolBar)
    ON_WM_CREATE()
    ON_WM_CTLCOLOR()
    ON_UPDATE_COMMAND_UI_RANGE(kStartField, kEndField, &CToolBarLoop::OnUpdateField)
END_MESSAGE_MAP()

CToolBarLoop::~CToolBarLoop() = default;

CTransportCommands* CToolBarLoop::Transport() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    return app ? app->TransportCommands() : nullptr;
}

CSeq* CToolBarLoop::TransportProject() {
    // A playing transport without a project falls through to the active document.
    if (CTransportCommands* transport = Transport(); transport && transport->IsPlaying())
        if (CSeq* playing = transport->PlayingProject()) return playing;
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    CFenwirthDoc* doc = frame ? frame->GetActiveProjectDoc() : nullptr;
    return doc ? doc->GetSeq() : nullptr;
}

ITimePropertyHost* CToolBarLoop::GetTimePropertyHost() {
    CSeq* seq = TransportProject();
    return seq ? seq->GetTimePropertyHost() : nullptr;
}

int CToolBarLoop::OnCreate(LPCREATESTRUCT lpcs) {
    if (CStripToolBar::OnCreate(lpcs) == -1) return -1;
    const int width = std::max(1, CNWControl::CharsToPixels(kTimeFieldChars));
    // One separator, two fields wide, reserves the room; the fields then share it side by side.
    // With a width of 70 they take 0 to 70 and 70 to 140 from its left edge.
    InsertSeparator(1, 2 * width);
    RECT slot;
    GetItemRect(1, &slot);
    CFont* font = CNWControl::NormalFont();
    for (int i = 0; i < 2; ++i) {
        const RECT r{slot.left + i * width, slot.top + 1, slot.left + (i + 1) * width, slot.bottom - 1};
        // The ids follow the index, which is why other methods reach a field as m_fields[id -
        // kStartField].
        if (!m_fields[i].CreateEx(WS_EX_CLIENTEDGE, u"1:1:000", WS_CHILD | WS_VISIBLE | ES_RIGHT, r, this, kStartField + UINT(i)))
            return -1;
        if (font) m_fields[i].SetFont(font, FALSE);
        ToolTip().AddToolFromString(&m_fields[i], kFieldTips[i]);
    }
    return 0;
}

HBRUSH CToolBarLoop::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH own = CStripToolBar::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor != CTLCOLOR_EDIT) return own;
    pDC->SetTextColor(ProgramScreenColors().GetScreenColor(kEditTextColor));
    pDC->SetBkColor(RGB(0, 0, 0));
    // A stock brush belongs to the system, so handing it out at each call leaves nothing to
    // delete.
    return reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
}

void CToolBarLoop::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
    CStripToolBar::OnUpdateCmdUI(pTarget, bDisableIfNoHndler);
    if (!m_editing) Refresh();
}

CString CToolBarLoop::GetFieldText(UINT id) {
    CString text;
    if (id >= kStartField && id <= kEndField && m_fields[id - kStartField].m_hWnd) m_fields[id - kStartField].GetWindowText(text);
    return text;
}

// The bar's own answer for its fields, before any the frame's commands could give for their ids.
void CToolBarLoop::OnUpdateField(CCmdUI* ui) {
    CTransportCommands* transport = Transport();
    ui->Enable(TransportProject() && !(transport && transport->IsRecording()));
}

void CToolBarLoop::Refresh() {
    CSeq* seq = TransportProject();
    // Without a project the fields keep their last text.
    if (!m_fields[0].m_hWnd || !seq) return;
    const CSeqShuttleProps& loop = seq->GetShuttleProps();
    const LONG ticks[2] = {RoundedTicks(loop.m_loopStart), RoundedTicks(loop.m_loopEnd)};
    // The text, not the ticks, is compared: a change of the time display rewrites the fields too.
    for (int i = 0; i < 2; ++i) {
        const CString text = FormatTime(this, ticks[i]);
        // Unchanged text is not set again, which spares a repaint at each idle update.
        if (GetFieldText(kStartField + UINT(i)) != text) m_fields[i].SetWindowText(text);
    }
}

BOOL CToolBarLoop::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (HIWORD(wParam) == 0 && (id == kStartField || id == kEndField)) {
        // A click that arrives while an editor is open is swallowed, so a second editor cannot
        // start inside the first.
        if (!m_editing) EditField(id);
        return TRUE;
    }
    return CStripToolBar::OnCommand(wParam, lParam);
}

BOOL CToolBarLoop::EditField(UINT id) {
    CSeq* seq = TransportProject();
    CTransportCommands* transport = Transport();
    if (!seq || !transport || transport->IsRecording()) return FALSE;
    CFakeEdit& field = m_fields[id - kStartField];
    CSeqShuttleProps copy(seq->GetShuttleProps());
    const BOOL start = id == kStartField;
    CPropTime time(this, RoundedTicks(start ? copy.m_loopStart : copy.m_loopEnd), 0, 0x7FFFFFFF, FALSE);
    RECT cell;
    field.GetWindowRect(&cell);
    ScreenToClient(&cell);
    // About one text line plus 4 pixels high, centred on the field.
    CFont* font = CNWControl::NormalFont();
    int line = 8;
    {
        CClientDC dc(this);
        CFont* old = font ? dc.SelectObject(font) : nullptr;
        line = std::max<int>(line, dc.GetTextExtent(u"0").cy);
        if (old) dc.SelectObject(old);
    }
    // A field 20 high with a 13 high line gives 2 - 3 = -1: the cell shrinks by one pixel at top
    // and bottom to 18. A positive result would enlarge it.
    const int grow = 2 - (int(cell.bottom - cell.top) - line) / 2;
    cell.top -= grow;
    cell.bottom += grow;
    const LONG before = time.GetValue();
    CString text;
    time.Format(text);
    m_editing = TRUE;
    BOOL accepted = FALSE;
    UINT exitKey = 0;
    // A text that names no such time comes back in the editor until the user corrects it or
    // gives up.
    for (;;) {
        CCellPropEditCtrl editor(this, &time, -1);
        field.ShowWindow(SW_HIDE);
        editor.BeginEdit(this, cell, WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0, 0, font, kEditorId, text);
        // The bar may have been destroyed while the editor was open, so the window is checked
        // before it is shown again.
        if (::IsWindow(field.m_hWnd)) field.ShowWindow(SW_SHOWNA);
        if (!editor.IsAccepted()) break;
        if (NamesItsTime(editor.GetCommittedText(), time)) {
            accepted = TRUE;
            exitKey = editor.GetExitKey();
            break;
        }
        MessageBeep(0);
        // The next round shows what the user typed, while the value goes back to the one before
        // the edit.
        text = editor.GetCommittedText();
        time.SetValue(before);
    }
    m_editing = FALSE;
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) main->SetFocus();
    // The project may have gone while the editor ran.
    if (!accepted || seq != TransportProject() || transport->IsRecording()) {
        Refresh();
        return FALSE;
    }
    const LONG typed = time.GetValue();
    // The end being edited wins and the other gives way. A start of 5000 with the end at 4000
    // moves the end to 5001; an end of 3000 with the start at 4000 moves the start to 3000. An end
    // that need not move keeps its fraction of a tick.
    if (start) {
        copy.m_loopStart = Fixed(typed);
        if (typed >= RoundedTicks(copy.m_loopEnd)) copy.m_loopEnd = Fixed(typed + 1);
    } else {
        copy.m_loopEnd = Fixed(typed);
        if (typed < RoundedTicks(copy.m_loopStart)) copy.m_loopStart = Fixed(typed);
    }
    transport->ApplyShuttleProps(seq, copy);
    Refresh();
    // The nested call edits the end, where start is FALSE, so Tab does not chain any further.
    if (start && exitKey == VK_TAB) EditField(kEndField);
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    // While another project plays, the edited one need not be the active document's; its views are
    // told only when it is.
    if (CFenwirthDoc* doc = frame ? frame->GetActiveProjectDoc() : nullptr; doc && doc->GetSeq() == seq)
        doc->NotifyViews(nullptr, 1, -1);
    return TRUE;
}
