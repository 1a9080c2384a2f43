/*
 * Toolbars whose fields show and edit a project's times, tempo and count-in. An idle pass ends in
 * Refresh, which formats what FieldValue returns and writes the texts that differ; a click leads
 * through OnCommand to EditField, which runs a cell editor over the field and hands an accepted
 * value to the derived bar's Commit. The bars work on the project given by TransportProject, and
 * go through its document only when DocumentOf finds it active. Times are held in fixed point with
 * 16 fractional bits but shown and typed in whole ticks. While m_editing is set the idle refresh
 * and further clicks are held off, and the tempo bar also applies spin steps at once, taking them
 * back before the final commit or on cancel.
 */
#include "app/TimeFieldsToolBars.h"

#include <algorithm>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/MainFrameBars.h"
#include "app/ProjectOptions.h"
#include "app/EditGuards.h"
#include "app/ScreenColorTable.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TempoMarkerActions.h"
#include "foundation/CellPropEditCtrl.h"
#include "foundation/props/PropFixed.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropTime.h"
#include "model/MeterMap.h"
#include "model/Metronome.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/MessageMap.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Time.h"
#include "ui/controls/NWControl.h"

namespace {

constexpr int kTimeFieldChars = 11;
constexpr int kEditTextColor = 95;
constexpr UINT kEditorId = 0xFFFF;

// Adds half a tick before the shift, so the nearest tick results: 0x18000 (1.5 ticks) gives 2 and
// 0x17FFF gives 1.
LONG RoundedTicks(LONGLONG fixed) { return LONG((fixed + 0x8000) >> 16); }
// Widened before the shift, because a 32-bit product would overflow from 32768 ticks on.
LONGLONG Fixed(LONG ticks) { return LONGLONG(ticks) << 16; }

// The numbers of a time's text ("3:02:120" gives 3, 2, 120).
std::vector<long> TimeParts(const CString& text) {
    // A value of -1 in n means that no digit is pending, so runs of separators add no empty parts.
    // The loop goes one step past the end and sees a colon there, which pushes a number that ends
    // the text.
    std::vector<long> parts;
    long n = -1;
    for (int i = 0; i <= text.GetLength(); ++i) {
        const WCHAR c = i < text.GetLength() ? text[i] : u':';
        if (c >= u'0' && c <= u'9') n = (n < 0 ? 0 : n) * 10 + (c - u'0');
        else if (n >= 0) parts.push_back(n), n = -1;
        // With n held to 100000000 the next digit makes at most 1000000009, which still fits a
        // 32-bit long. A longer number makes the whole result empty.
        if (n > 100000000) return {};
    }
    return parts;
}

// Whether the typed text is the time it was read as: a beat or tick beyond its measure (or a
// frame beyond its second) is read as a later time, which the user did not type.
BOOL NamesItsTime(const CString& typed, const CPropTime& read) {
    // The time is formatted back and compared number by number, so leading zeros do not matter. In
    // 4/4 a typed "3:09:000" reads as "5:01:000"; {3, 9, 0} differs from {5, 1, 0} and the text is
    // refused. When the counts of numbers differ, as for a lone "5", there is nothing to compare
    // one to one and the text passes.
    CString shown;
    read.Format(shown);
    const std::vector<long> a = TimeParts(typed), b = TimeParts(shown);
    return a.size() != b.size() || a == b;
}


}  // namespace

BEGIN_MESSAGE_MAP(CFieldsToolBar, CStripToolBar)
    ON_WM_CREATE()
    ON_WM_CTLCOLOR()
    ON_UPDATE_COMMAND_UI_RANGE(1200, 1201, &CFieldsToolBar::OnUpdateField)
    ON_UPDATE_COMMAND_UI_RANGE(CToolBarTempo::kTempoField, CToolBarTempo::kTempoField, &CFieldsToolBar::OnUpdateField)
    ON_UPDATE_COMMAND_UI_RANGE(CToolBarNow::kNowMbt, CToolBarNow::kNowMbt + 1, &CFieldsToolBar::OnUpdateNowField)
END_MESSAGE_MAP()

CFieldsToolBar::CFieldsToolBar(const Layout& layout) : CStripToolBar(layout.resource), m_layout(layout) {}
CFieldsToolBar::~CFieldsToolBar() = default;

// Null when the running application is not a CFenwirthApp, so callers test the result before use.
CTransportCommands* CFieldsToolBar::Transport() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    return app ? app->TransportCommands() : nullptr;
}

// A playing project comes before the active document's, so the fields keep following the playback
// when another document is brought to the front. Null when neither exists.
CSeq* CFieldsToolBar::TransportProject() {
    if (CTransportCommands* transport = Transport(); transport && transport->IsPlaying())
        if (CSeq* playing = transport->PlayingProject()) return playing;
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    CFenwirthDoc* doc = frame ? frame->GetActiveProjectDoc() : nullptr;
    return doc ? doc->GetSeq() : nullptr;
}

// Null unless the project belongs to the active document. A project playing behind another
// document therefore has none here, and callers then write to the project directly or leave out
// the document's part.
CFenwirthDoc* CFieldsToolBar::DocumentOf(CSeq* project) {
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    CFenwirthDoc* doc = frame ? frame->GetActiveProjectDoc() : nullptr;
    return doc && doc->GetSeq() == project ? doc : nullptr;
}

// The ids run on from firstId in field order, as OnCreate gives them out; an id outside that run
// gives -1.
int CFieldsToolBar::FieldIndex(UINT id) const {
    return id >= m_layout.firstId && id < m_layout.firstId + UINT(m_layout.count) ? int(id - m_layout.firstId) : -1;
}

// The time properties get the bar itself as their host provider, so this answers for the project
// the bar shows at the moment of asking.
ITimePropertyHost* CFieldsToolBar::GetTimePropertyHost() {
    CSeq* seq = TransportProject();
    return seq ? seq->GetTimePropertyHost() : nullptr;
}

// The strip must exist before a separator can be inserted in it. The separator only reserves room:
// the fields are separate child windows laid side by side over it. Returning -1 makes the creation
// of the bar fail.
int CFieldsToolBar::OnCreate(LPCREATESTRUCT lpcs) {
    if (CStripToolBar::OnCreate(lpcs) == -1) return -1;
    const int width = std::max(1, CNWControl::CharsToPixels(m_layout.chars));
    InsertSeparator(m_layout.index, m_layout.count * width);
    RECT slot;
    GetItemRect(m_layout.index, &slot);
    CFont* font = CNWControl::NormalFont();
    for (int i = 0; i < m_layout.count; ++i) {
        // With fields 70 pixels wide, field 0 covers slot.left to slot.left + 70 and field 1 the
        // next 70; a pixel is left free above and below.
        const RECT r{slot.left + i * width, slot.top + 1, slot.left + (i + 1) * width, slot.bottom - 1};
        if (!m_fields[i].CreateEx(WS_EX_CLIENTEDGE, u"", WS_CHILD | WS_VISIBLE | ES_RIGHT, r, this, m_layout.firstId + UINT(i)))
            return -1;
        if (font) m_fields[i].SetFont(font, FALSE);
        if (m_layout.tips[i]) ToolTip().AddToolFromString(&m_fields[i], m_layout.tips[i]);
    }
    return 0;
}

// The base runs first and its answer stands for anything but edit controls. The brush returned for
// those is a stock object, so nobody has to delete it.
HBRUSH CFieldsToolBar::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH own = CStripToolBar::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor != CTLCOLOR_EDIT) return own;
    pDC->SetTextColor(ProgramScreenColors().GetScreenColor(kEditTextColor));
    pDC->SetBkColor(RGB(0, 0, 0));
    return reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
}

// Grows or shrinks the cell evenly at top and bottom until it is about four pixels higher than a
// line of the font. With a 14 pixel line, a 16 pixel cell has grow = 2 - 1 = 1 and becomes 18
// high; a 30 pixel cell has grow = 2 - 8 = -6 and becomes 18 as well.
void CFieldsToolBar::FitEditCell(CWnd* owner, CFont* font, RECT* cell) {
    int line = 8;
    {
        CClientDC dc(owner);
        CFont* old = font ? dc.SelectObject(font) : nullptr;
        line = std::max<int>(line, dc.GetTextExtent(u"0").cy);
        // The font is not the DC's own, so the old one is selected back before the DC is released
        // at the end of this block.
        if (old) dc.SelectObject(old);
    }
    const int grow = 2 - (int(cell->bottom - cell->top) - line) / 2;
    cell->top -= grow;
    cell->bottom += grow;
}

// Moves the now time by a trackbar scroll code. FALSE means that nothing was moved: there is no
// project or meter map, or the code is not one handled here.
BOOL CFieldsToolBar::ScrollNowTime(CSeq* project, int code, int thumb) {
    CMeterMap* meters = project ? project->GetMeterMap() : nullptr;
    if (!meters) return FALSE;
    LONG now = 0, target = 0;
    project->GetNowTicks(&now);
    switch (code) {
    case TB_LINEUP: meters->GetPreviousBeatTicks(&target, now); break;
    case TB_LINEDOWN: meters->GetNextBeatTicks(&target, now); break;
    case TB_PAGEUP: meters->GetPreviousBarTicks(&target, now); break;
    case TB_PAGEDOWN: meters->GetNextMeasureTicks(&target, now); break;
    // The thumb position is a measure number counted from 1, and the target is that measure's
    // first beat; 0 or less is taken as measure 1.
    case TB_THUMBTRACK: meters->MbtToTicks(&target, std::max(thumb, 1), 1, 0); break;
    // Rewind sets the time by itself, so this case returns without reaching SetNowTime below.
    case TB_TOP: {
        CDocEditPause pause(project, CDocEditPause::kNotify);
        project->Rewind();
        return TRUE;
    }
    case TB_BOTTOM: project->GetEndTicks(&target, FALSE); break;
    default: return FALSE;
    }
    // A target before the start is held at tick 0 before it is turned into fixed point.
    const CXTime t(project->GetTimeServer(), Fixed(std::max<LONG>(target, 0)));
    if (CFenwirthDoc* doc = DocumentOf(project)) doc->SetNowTime(t);
    else project->SetNowTime(t);
    return TRUE;
}

void CFieldsToolBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
    CStripToolBar::OnUpdateCmdUI(pTarget, bDisableIfNoHndler);
    // Skipped while an editor is open, since the field below it is hidden and its value is still
    // being typed.
    if (!m_editing) Refresh();
}

CString CFieldsToolBar::GetFieldText(UINT id) {
    CString text;
    const int i = FieldIndex(id);
    if (i >= 0 && m_fields[i].m_hWnd) m_fields[i].GetWindowText(text);
    return text;
}

// The bar's own answer for its fields, before any the frame's commands could give for their ids.
void CFieldsToolBar::OnUpdateField(CCmdUI* ui) {
    CTransportCommands* transport = Transport();
    ui->Enable(TransportProject() && !(transport && transport->IsRecording()));
}

// The now time can be typed while recording too.
void CFieldsToolBar::OnUpdateNowField(CCmdUI* ui) { ui->Enable(TransportProject() != nullptr); }

void CFieldsToolBar::Refresh() {
    CSeq* seq = TransportProject();
    // Without a project the fields keep the texts they had last.
    if (!m_fields[0].m_hWnd || !seq) return;
    // The text, not the value, is compared: a change of the time display rewrites the fields too.
    for (int i = 0; i < m_layout.count; ++i) {
        CString text;
        // A null value leaves the text empty, which clears the field; the tempo bar returns one
        // when the project has no tempo entry.
        if (std::unique_ptr<CProperty> value = FieldValue(seq, i)) value->Format(text);
        if (GetFieldText(m_layout.firstId + UINT(i)) != text) m_fields[i].SetWindowText(text);
    }
}

BOOL CFieldsToolBar::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    // A high word of 0 is the click notification. One that arrives while an editor is already open
    // is swallowed, so editors never nest.
    if (HIWORD(wParam) == 0 && FieldIndex(id) >= 0) {
        if (!m_editing) EditField(FieldIndex(id));
        return TRUE;
    }
    return CStripToolBar::OnCommand(wParam, lParam);
}

// Opens an editor over the field and returns only when the edit is finished. TRUE means the value
// was committed; FALSE that the edit could not start, was given up, or lost its project.
BOOL CFieldsToolBar::EditField(int index) {
    CSeq* seq = TransportProject();
    CTransportCommands* transport = Transport();
    if (!seq || !transport || (transport->IsRecording() && !EditsWhileRecording())) return FALSE;
    CFakeEdit& field = m_fields[index];
    std::unique_ptr<CProperty> value = FieldValue(seq, index);
    if (!value) return FALSE;
    RECT cell;
    field.GetWindowRect(&cell);
    // The editor becomes a child of the bar, so the field's screen rectangle is brought into the
    // bar's client coordinates.
    ScreenToClient(&cell);
    CFont* font = CNWControl::NormalFont();
    FitEditCell(this, font, &cell);
    // The editor works on value itself, so this copy is what a refused text is rolled back to
    // before the next round.
    const std::unique_ptr<CProperty> before(value->Clone());
    CString text;
    value->Format(text);
    m_editing = TRUE;
    BOOL accepted = FALSE;
    UINT exitKey = 0;
    // A text that names no such time comes back in the editor until the user corrects it or
    // gives up.
    for (;;) {
        CCellPropEditCtrl editor(this, value.get(), -1);
        editor.m_notifyParentOnStep = StepsLive();
        field.ShowWindow(SW_HIDE);
        // Points at a local object, so it is set only for the duration of BeginEdit; the tempo bar
        // finds the editor through it while spin steps arrive.
        m_editor = &editor;
        editor.BeginEdit(this, cell, WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0, StepsLive() ? 2 : 0, font, kEditorId, text);
        m_editor = nullptr;
        // The bar and its fields may have been destroyed while the editor ran, so the handle is
        // tested before the field is shown again.
        if (::IsWindow(field.m_hWnd)) field.ShowWindow(SW_SHOWNA);
        if (!editor.IsAccepted()) break;
        if (Accepts(editor.GetCommittedText(), *value)) {
            accepted = TRUE;
            exitKey = editor.GetExitKey();
            break;
        }
        MessageBeep(0);
        // The refused text is put back as typed, while the value returns to the one before the
        // edit.
        text = editor.GetCommittedText();
        value->CopyFrom(*before);
    }
    m_editing = FALSE;
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) main->SetFocus();
    // The project may have gone while the editor ran.
    if (!accepted || seq != TransportProject() || (transport->IsRecording() && !EditsWhileRecording())) {
        Cancelled(seq, index);
        Refresh();
        return FALSE;
    }
    Commit(seq, index, *value);
    Refresh();
    // Tab in the first field goes on to the second. This comes after Commit because committing the
    // first may have moved the second's time, and it ends there since index 1 does not go further.
    if (index == 0 && m_layout.count > 1 && exitKey == VK_TAB) EditField(1);
    return TRUE;
}

std::unique_ptr<CProperty> CTimeFieldsToolBar::FieldValue(CSeq* project, int field) {
    ITimePropertyHostProvider* host = this;
    return std::make_unique<CPropTime>(host, FieldTicks(project, field), 0, 0x7FFFFFFF, FALSE);
}

// The cast here and in Commit relies on FieldValue creating a CPropTime for both fields.
BOOL CTimeFieldsToolBar::Accepts(const CString& typed, const CProperty& read) {
    return NamesItsTime(typed, static_cast<const CPropTime&>(read));
}

void CTimeFieldsToolBar::Commit(CSeq* project, int field, const CProperty& value) {
    CommitTicks(project, field, static_cast<const CPropTime&>(value).GetValue());
}

LONG CToolBarLoop::FieldTicks(CSeq* project, int field) {
    const CSeqShuttleProps& loop = project->GetShuttleProps();
    return RoundedTicks(field == 0 ? loop.m_loopStart : loop.m_loopEnd);
}

// The edit is made on a copy of the shuttle settings, which the transport then applies as a whole,
// so the other settings in it stay as they were.
void CToolBarLoop::CommitTicks(CSeq* project, int field, LONG ticks) {
    CSeqShuttleProps copy(project->GetShuttleProps());
    if (field == 0) {
        copy.m_loopStart = Fixed(ticks);
        // A start typed at or past the end pushes the end to one tick after it: start 1920 with
        // end 1920 gives an end of 1921.
        if (ticks >= RoundedTicks(copy.m_loopEnd)) copy.m_loopEnd = Fixed(ticks + 1);
    } else {
        copy.m_loopEnd = Fixed(ticks);
        if (ticks < RoundedTicks(copy.m_loopStart)) copy.m_loopStart = Fixed(ticks);
    }
    if (CTransportCommands* transport = Transport()) transport->ApplyShuttleProps(project, copy);
    if (CFenwirthDoc* doc = DocumentOf(project)) doc->NotifyViews(nullptr, 1, -1);
}

BEGIN_MESSAGE_MAP(CToolBarRecord, CTimeFieldsToolBar)
    ON_WM_CREATE()
END_MESSAGE_MAP()

int CToolBarRecord::OnCreate(LPCREATESTRUCT lpcs) {
    if (CTimeFieldsToolBar::OnCreate(lpcs) == -1) return -1;
    constexpr int kAt = 4, kWide = 5, kDropLines = 8;
    constexpr UINT kLines = 17673, kTip = 16873;
    RECT button{};
    // The button now at this position gives the unit of width: the separator put in its place is
    // five buttons wide, and the rectangle is then read again for the combo box.
    GetItemRect(kAt, &button);
    InsertSeparator(kAt, kWide * std::max<int>(1, button.right - button.left));
    RECT r;
    GetItemRect(kAt, &r);
    int line = 14;
    if (CFont* bold = CNWControl::BoldFont()) {
        CClientDC dc(this);
        CFont* old = dc.SelectObject(bold);
        line = std::max<int>(line, dc.GetTextExtent(u"0").cy);
        if (old) dc.SelectObject(old);
    }
    // The height given to a drop-down combo box includes its opened list, so eight lines are added
    // below the slot.
    r.bottom += kDropLines * line;
    if (!m_mode.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, r, this, kRecordModeList)) return -1;
    if (CFont* font = CNWControl::NormalFont()) m_mode.SetFont(font, FALSE);
    CString lines;
    lines.LoadString(kLines);
    // One string resource holds both entries, parted by a line break. Their order matters, because
    // the list index is used as the record mode: the first line is mode 0 and the second mode 1.
    const int cut = lines.Find(u'\n');
    m_mode.AddString(lines.Left(cut < 0 ? lines.GetLength() : cut).GetString());
    m_mode.AddString(cut < 0 ? u"" : lines.Mid(cut + 1).GetString());
    ToolTip().AddToolFromString(&m_mode, kTip);
    return 0;
}

void CToolBarRecord::Refresh() {
    CTimeFieldsToolBar::Refresh();
    // An opened list is left alone, or the idle pass would undo the line the user is just pointing
    // at.
    if (!m_mode.m_hWnd || m_mode.GetDroppedState()) return;
    CSeq* project = TransportProject();
    CTransportCommands* transport = Transport();
    const BOOL on = project && !(transport && transport->IsPlaying());
    if ((m_mode.IsWindowEnabled() != FALSE) != on) m_mode.EnableWindow(on);
    // With no project, -1 clears the selection; a record mode other than 0 shows as the second
    // line.
    const int line = project ? (project->GetRecordMode() ? 1 : 0) : -1;
    if (m_mode.GetCurSel() != line) {
        m_mode.SetCurSel(line);
        m_mode.Invalidate();
    }
}

BOOL CToolBarRecord::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) != kRecordModeList) return CTimeFieldsToolBar::OnCommand(wParam, lParam);
    // Focus goes back to the main window when the list closes, whether or not a new line was
    // chosen, so that keys reach it again.
    if (HIWORD(wParam) == CBN_CLOSEUP)
        if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) main->SetFocus();
    if (HIWORD(wParam) != CBN_SELCHANGE) return TRUE;
    CSeq* project = TransportProject();
    CTransportCommands* transport = Transport();
    const int line = m_mode.GetCurSel();
    // Choosing the mode already set ends here, so the document is not marked as modified for
    // nothing.
    if (!project || line < 0 || (transport && transport->IsPlaying()) || LONG(line) == project->GetRecordMode()) return TRUE;
    project->SetRecordMode(line);
    if (CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project)) doc->SetModifiedFlag(TRUE);
    return TRUE;
}

LONG CToolBarRecord::FieldTicks(CSeq* project, int field) {
    return RoundedTicks(field == 0 ? project->GetFromTime() : project->GetThruTime());
}

// The range is never left reversed: the time just typed wins and the other one is moved onto it. A
// from of 960 typed with a thru of 480 sets both to 960.
void CToolBarRecord::CommitTicks(CSeq* project, int field, LONG ticks) {
    if (field == 0) {
        project->SetFromTime(Fixed(ticks));
        if (RoundedTicks(project->GetThruTime()) < ticks) project->SetThruTime(Fixed(ticks));
    } else {
        project->SetThruTime(Fixed(ticks));
        if (ticks < RoundedTicks(project->GetFromTime())) project->SetFromTime(Fixed(ticks));
    }
    NotifyAllProjectDocs(1, -1);
}

BEGIN_MESSAGE_MAP(CToolBarNow, CFieldsToolBar)
    ON_WM_CREATE()
END_MESSAGE_MAP()

CToolBarNow::~CToolBarNow() {
    // The brush made in WindowProc belongs to the bar and is freed with it.
    if (m_ground) DeleteObject(m_ground);
}

int CToolBarNow::OnCreate(LPCREATESTRUCT lpcs) {
    if (CFieldsToolBar::OnCreate(lpcs) == -1) return -1;
    // Between the previous and the next measure buttons.
    constexpr int kSliderAt = 3, kSliderChars = 16;
    InsertSeparator(kSliderAt, CNWControl::CharsToPixels(kSliderChars));
    RECT slot;
    GetItemRect(kSliderAt, &slot);
    if (!m_slider.Create(WS_CHILD | WS_VISIBLE | TBS_HORZ | TBS_NOTICKS, slot, this, kSlider)) return -1;
    m_slider.SetLineSize(1);
    m_slider.SetPageSize(1);
    m_slider.SetRange(0, 0, FALSE);
    ToolTip().AddToolFromString(&m_slider, 33048);
    return 0;
}

// A field is written only when its text differs, and m_writes counts the writes really made to the
// fields and the slider.
void CToolBarNow::SetText(int field, const CString& text) {
    if (GetFieldText(kNowMbt + UINT(field)) == text) return;
    Field(field).SetWindowText(text);
    ++m_writes;
}

// Slider positions are measure numbers. With range set, the last measure is worked out again from
// the project's end; otherwise the value kept from the last such call is used. An end in measure
// 40 gives a range of 1 to 41, and a now time in measure 50 shows at 41. The range never gets
// smaller than 1 to 3.
void CToolBarNow::UpdateSlider(CSeq* project, LONG ticks, BOOL range) {
    if (!m_slider.m_hWnd) return;
    CMeterMap* meters = project->GetMeterMap();
    if (range) {
        LONG end = 0;
        project->GetEndTicks(&end, TRUE);
        m_lastMeasure = std::max<LONG>(2, meters ? meters->TicksToMeasure(end) : 2);
        if (m_slider.GetRangeMin() != 1 || m_slider.GetRangeMax() != m_lastMeasure + 1) {
            m_slider.SetRange(1, m_lastMeasure + 1, FALSE);
            ++m_writes;
        }
    }
    const LONG position = std::min(meters ? meters->TicksToMeasure(std::max<LONG>(ticks, 0)) : 1, m_lastMeasure + 1);
    if (m_slider.GetPos() != position) {
        m_slider.SetPos(position);
        ++m_writes;
    }
}

// Shows a now time given by the caller, and returns at once for the tick shown last. Refresh sets
// m_cachedNow back to -1 on a stopped pass with a project, so the first playing pass writes even
// when the tick is the same.
void CToolBarNow::UpdateNowDisplay(LONG ticks, CSeq* project) {
    if (ticks == m_cachedNow || !project || !Field(0).m_hWnd) return;
    ITimePropertyHostProvider* host = this;
    CString text;
    CPropMBT(host, &ticks, nullptr, nullptr).Format(text);
    SetText(0, text);
    CPropHMSF(host, ticks, 0, 0x7FFFFFFF, FALSE).Format(text);
    SetText(1, text);
    UpdateSlider(project, ticks, FALSE);
    m_cachedNow = ticks;
}

void CToolBarNow::Refresh() {
    if (!Field(0).m_hWnd) return;
    CSeq* project = TransportProject();
    CTransportCommands* transport = Transport();
    const BOOL playing = transport && transport->IsPlaying();
    // The slider can be used only with a project and while stopped; the state is compared first so
    // that idle passes do not set it again and again.
    if (m_slider.m_hWnd && (m_slider.IsWindowEnabled() != FALSE) != (project && !playing)) {
        m_slider.EnableWindow(project && !playing);
        ++m_writes;
    }
    if (!project) {
        // Once position and range are all 0 this no longer holds, so the slider is reset once and
        // not on each idle pass.
        if (m_slider.m_hWnd && (m_slider.GetPos() || m_slider.GetRangeMin() || m_slider.GetRangeMax())) {
            m_slider.SetPos(0);
            m_slider.SetRange(0, 0, TRUE);
            m_lastMeasure = 0;
            ++m_writes;
        }
        return;
    }
    if (playing) {
        LONG ticks = 0;
        // When the transport has no playing tick to give, the project's own now time is shown.
        if (!transport->GetPlayingTick(&ticks)) project->GetNowTicks(&ticks);
        UpdateNowDisplay(ticks, project);
        return;
    }
    // Stopped, each part looks at the now time only so often; the first pass writes them all.
    m_cachedNow = -1;
    const DWORD now = GetTickCount();
    const auto due = [&](DWORD& at, DWORD every) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // makes 32 ms.
        if (m_looked && now - at < every) return false;
        at = now;
        return true;
    };
    // All three are worked out before m_looked is set, which is what makes each of them due on the
    // first pass.
    const bool mbt = due(m_mbtAt, kMbtEveryMs), smpte = due(m_smpteAt, kSmpteEveryMs), slider = due(m_sliderAt, kSliderEveryMs);
    m_looked = TRUE;
    for (int i = 0; i < 2; ++i) {
        if (!(i == 0 ? mbt : smpte)) continue;
        CString text;
        if (std::unique_ptr<CProperty> value = FieldValue(project, i)) value->Format(text);
        SetText(i, text);
    }
    if (slider) {
        LONG ticks = 0;
        project->GetNowTicks(&ticks);
        UpdateSlider(project, ticks, TRUE);
    }
}

LRESULT CToolBarNow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A trackbar asks its parent for its background with this message. The brush is kept between
    // calls and made anew only when the bar's background colour has changed; the old one is
    // deleted first so that it does not leak.
    if (message == WM_CTLCOLORSTATIC && m_slider.m_hWnd && reinterpret_cast<HWND>(lParam) == m_slider.m_hWnd) {
        if (!m_ground || m_groundColor != GetBackgroundColor()) {
            if (m_ground) DeleteObject(m_ground);
            m_groundColor = GetBackgroundColor();
            m_ground = CreateSolidBrush(m_groundColor);
        }
        ::SetBkColor(reinterpret_cast<HDC>(wParam), m_groundColor);
        return reinterpret_cast<LRESULT>(m_ground);
    }
    if (message == WM_HSCROLL && m_slider.m_hWnd && reinterpret_cast<HWND>(lParam) == m_slider.m_hWnd) {
        const int code = LOWORD(wParam);
        // The thumb let go and the end of a scroll move nothing, and nothing else happens.
        if (code == TB_THUMBPOSITION || code == TB_ENDTRACK) return 0;
        CSeq* project = TransportProject();
        CTransportCommands* transport = Transport();
        if (!project || (transport && transport->IsPlaying())) return 0;
        // The position is carried in the upper 16 bits and read as signed; ScrollNowTime raises a
        // value below 1 to measure 1.
        if (!ScrollNowTime(project, code, short(HIWORD(wParam)))) return 0;
        if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) main->SetFocus();
    }
    return CFieldsToolBar::WindowProc(message, wParam, lParam);
}

// Field 0 is a CPropMBT and field 1 a CPropHMSF of the same now time. Commit casts by the same
// rule, so the two must change together.
std::unique_ptr<CProperty> CToolBarNow::FieldValue(CSeq* project, int field) {
    ITimePropertyHostProvider* host = this;
    LONG now = 0;
    project->GetNowTicks(&now);
    if (field == 0) return std::make_unique<CPropMBT>(host, &now, nullptr, nullptr);
    return std::make_unique<CPropHMSF>(host, now, 0, 0x7FFFFFFF, FALSE);
}

void CToolBarNow::Commit(CSeq* project, int field, const CProperty& value) {
    const LONG ticks = field == 0 ? static_cast<const CPropMBT&>(value).GetTicks() : static_cast<const CPropHMSF&>(value).GetValue();
    const CXTime t(project->GetTimeServer(), Fixed(std::max<LONG>(ticks, 0)));
    if (CFenwirthDoc* doc = DocumentOf(project)) doc->SetNowTime(t);
    else project->SetNowTime(t);
}

// Both fields show 0 when the project is not the active document's or has no selection.
LONG CToolBarSelect::FieldTicks(CSeq* project, int field) {
    CFenwirthDoc* doc = DocumentOf(project);
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    return selection ? RoundedTicks(field == 0 ? selection->GetFrom() : selection->GetThru()) : 0;
}

void CToolBarSelect::CommitTicks(CSeq* project, int field, LONG ticks) {
    CFenwirthDoc* doc = DocumentOf(project);
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!selection) return;
    const LONGLONG from = selection->GetFrom(), thru = selection->GetThru(), typed = Fixed(ticks);
    // The typed edge wins and carries the other along when they would cross: a from of 1920 typed
    // with a thru of 960 makes both 1920.
    if (field == 0) selection->SetTimes(typed, thru < typed ? typed : thru, FALSE);
    else selection->SetTimes(RoundedTicks(from) < ticks ? from : typed, typed, FALSE);
    doc->NotifySelectionChanged(nullptr);
}

// Finds the tempo entry in force at the now time and copies it out. With no tempo map or an empty
// one it returns -1 and leaves *entry untouched.
LONG CToolBarTempo::EntryAtNow(CSeq* project, TempoEntry* entry) {
    CTempoMap* map = project->GetTempoMap();
    if (!map || map->GetCount() <= 0) return -1;
    LONG now = 0;
    project->GetNowTicks(&now);
    // A negative answer of the search becomes 0, so the first entry is used.
    const LONG index = std::max<LONG>(map->FindEntryAtTicks(std::max<LONG>(now, 0)), 0);
    *entry = map->GetEntry(index);
    return index;
}

std::unique_ptr<CProperty> CToolBarTempo::FieldValue(CSeq* project, int) {
    TempoEntry entry{};
    if (EntryAtNow(project, &entry) < 0) return nullptr;
    // Only the value offered for editing is clamped; the entry in the map keeps its tempo.
    return std::make_unique<CPropIntFix100>(std::clamp(entry.tempo, kLowest, kHighest), kLowest, kHighest, 100, 1000);
}

void CToolBarTempo::Commit(CSeq* project, int, const CProperty& value) {
    // A spin's steps give way to one step of the history, from the tempo it started at.
    EndLive(project);
    // Read only after EndLive has put the old tempo back. For a spin from 120 to 125 the entry is
    // 120 again here, so the change differs from it and the history gets the one step from 120 to
    // 125; read earlier, it would already be 125 and the commit would end at the comparison below.
    TempoEntry entry{};
    const LONG index = EntryAtNow(project, &entry);
    CFenwirthDoc* doc = DocumentOf(project);
    if (index < 0 || !doc) return;
    const LONG tempo = static_cast<const CPropIntFix100&>(value).GetValue();
    if (tempo == entry.tempo) return;
    TempoEntry changed;
    // The new entry keeps the old one's tick, so the tempo changes from where that entry begins
    // and not from the now time.
    MakeTempoEntry(&changed, entry.tick, tempo);
    LONG now = 0;
    project->GetNowTicks(&now);
    if (ModifyTempoUndoable(doc->GetSelection(), index, changed)) doc->NotifyViews(nullptr, 2, now);
}

// Giving up the edit brings back the tempo from before the first spin step.
void CToolBarTempo::Cancelled(CSeq* project, int) { EndLive(project); }

BEGIN_MESSAGE_MAP(CToolBarMetronome, CFieldsToolBar)
    ON_UPDATE_COMMAND_UI_RANGE(CToolBarMetronome::kCountInField, CToolBarMetronome::kCountInField,
                               &CToolBarMetronome::OnUpdateCountIn)
END_MESSAGE_MAP()

// Not while playing: the count-in is read when the transport starts.
void CToolBarMetronome::OnUpdateCountIn(CCmdUI* ui) {
    CTransportCommands* transport = Transport();
    ui->Enable(TransportProject() && !(transport && transport->IsPlaying()));
}

std::unique_ptr<CProperty> CToolBarMetronome::FieldValue(CSeq* project, int) {
    const CMetronome* m = project ? project->GetMetronome() : nullptr;
    if (!m) return nullptr;
    return std::make_unique<CPropInt>(std::clamp<LONG>(m->m_countInLength, 0, kHighest), 0, kHighest);
}

// The playing state is tested again here, because the transport may have been started while the
// editor was open.
void CToolBarMetronome::Commit(CSeq* project, int, const CProperty& value) {
    CMetronome* m = project ? project->GetMetronome() : nullptr;
    CTransportCommands* transport = Transport();
    if (!m || (transport && transport->IsPlaying())) return;
    const LONG count = static_cast<const CPropInt&>(value).GetValue();
    // An unchanged count neither hands the settings on nor marks the document as modified.
    if (count == m->m_countInLength) return;
    m->m_countInLength = count;
    // A count-in alone can make the audio click sound: the settings are handed on again.
    ApplyMetronomeSettings(project);
    if (CFenwirthDoc* doc = DocumentOf(project)) doc->SetModifiedFlag(TRUE);
}

// Takes back the spin's steps by writing the remembered entry outside the history. TRUE only when
// something was restored.
BOOL CToolBarTempo::EndLive(CSeq* project) {
    CSeq* live = m_liveProject;
    // Cleared before the tests, so a second call does nothing. The remembered project is only
    // compared, never used through its pointer, as it may be gone by now.
    m_liveProject = nullptr;
    if (!live || live != project) return FALSE;
    CFenwirthDoc* doc = DocumentOf(project);
    if (!doc || !ModifyTempoOutsideHistory(doc->GetSelection(), m_liveIndex, m_liveBefore)) return FALSE;
    LONG now = 0;
    project->GetNowTicks(&now);
    doc->NotifyViews(nullptr, 2, now);
    return TRUE;
}

// Applies the text now in the open editor to the project at once, outside the history, so a spin
// can be heard and seen before it is accepted.
void CToolBarTempo::StepLive() {
    CCellPropEditCtrl* editor = OpenEditor();
    CSeq* project = TransportProject();
    CTransportCommands* transport = Transport();
    CFenwirthDoc* doc = project ? DocumentOf(project) : nullptr;
    if (!editor || !doc || (transport && transport->IsRecording())) return;
    CString text;
    editor->GetWindowText(text);
    CPropIntFix100 read(0, kLowest, kHighest, 100, 1000);
    // A text that cannot be read as a tempo leaves the project as the last step set it.
    if (!read.Parse(text.GetString())) return;
    TempoEntry entry{};
    const LONG index = EntryAtNow(project, &entry);
    if (index < 0) return;
    // Only the first step of a spin remembers the entry. Going 120, 121, 122 keeps 120 in
    // m_liveBefore, which is what EndLive restores.
    if (m_liveProject != project) {
        m_liveProject = project;
        m_liveIndex = index;
        m_liveBefore = entry;
    }
    if (read.GetValue() == entry.tempo) return;
    TempoEntry changed;
    MakeTempoEntry(&changed, entry.tick, read.GetValue());
    LONG now = 0;
    project->GetNowTicks(&now);
    if (!ModifyTempoOutsideHistory(doc->GetSelection(), index, changed)) return;
    doc->NotifyViews(nullptr, 2, now);
    // No idle pass runs while the editor is open: the transport panel's tempo is brought along now.
    if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd()))
        if (CControlBar* panel = frame->GetBarByTitle(kTransportBarTitle); panel && panel->IsWindowVisible())
            panel->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
}

LRESULT CToolBarTempo::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Only a scroll message that comes from the open editor is taken as a spin step; others go on
    // to the base.
    if (message == WM_VSCROLL && OpenEditor() && reinterpret_cast<HWND>(lParam) == OpenEditor()->m_hWnd) {
        StepLive();
        return 0;
    }
    return CFieldsToolBar::WindowProc(message, wParam, lParam);
}
