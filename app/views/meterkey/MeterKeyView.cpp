/*
 * Shows the meter map as a list, one line per entry, and edits it through a modal dialog. Line i
 * stands for entry i, so line numbers serve directly as map indices and FillList rebuilds the
 * whole list after a change. Insert and edit let the dialog work on a copy of an entry and then
 * hand that copy to an undoable call; delete passes the selected line numbers. Selecting lines
 * sets the document's time range and, while the transport is stopped, the now time. Changes
 * reported by the document come back through the hints in OnUpdate.
 */
#include "app/views/meterkey/MeterKeyView.h"

#include <algorithm>

#include "app/CanDoCmdUI.h"
#include "app/ScreenColorTable.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewPlacementRecord.h"
#include "app/views/markers/MarkersView.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TempoMarkerActions.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

constexpr UINT kEditName = 16881, kFailedText = 16882, kValueRangeText = 16204;
constexpr LONG kHintMeters = 3, kHintMetersAll = 4, kMeterHintSelection = 13, kMeterHintNow = 14;
constexpr UINT kMeterBar = 558, kMeterBarImages[5] = {1305, 1306, 1254, 1303, 1304};
constexpr int kKeyChars = 32, kLineTabPixels = 32;
constexpr LONG kMaxBeatsInDialog = 99, kBeatValues = 6;
// {BED9E810-4D44-4150-A220-D5A1E31EAC28}
constexpr GUID kMeterKeyType = {0xBED9E810, 0x4D44, 0x4150, {0xA2, 0x20, 0xD5, 0xA1, 0xE3, 0x1E, 0xAC, 0x28}};
// {8BB28001-0C82-11D4-9CCD-0050DAC9CAC1}: beside the event list, piano roll and tempo views.
constexpr GUID kMeterKeyDockPosition = {0x8BB28001, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};

CString MeterText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}


LONG MeterNowTicks(CSeq* seq) {
    LONG now = 0;
    if (seq) seq->GetNowTicks(&now);
    return now;
}

// The entry in effect at the now time, at the measure that holds it.
MeterEntry EntryAtNow(CMeterMap* meters, LONG now) {
    // Works on a copy, so the map stays as it is. With a 3/4 entry at measure 1 and the now time
    // in measure 5, the result is 3/4 at measure 5, which the insert dialog then offers.
    MeterEntry entry = *meters->GetEntry(meters->FindEntryAtTicks(now));
    entry.measure = meters->TicksToMeasure(now);
    return entry;
}

// The dialog on a copy of the entry; on OK the edit is one undo step. The flags of a dialog
// closed by OK in *changed (meter or key); FALSE with *refused when the map would not take it.
BOOL RunMeterDialog(CFenwirthDoc* doc, CWnd* parent, MeterEntry* entry, BOOL measureEditable, LONG replaceIndex,
                    BOOL* changed, BOOL* refused) {
    *changed = *refused = FALSE;
    BOOL meterChanged = FALSE, keyChanged = FALSE;
    CMeterKeyDlg dlg(entry, measureEditable, &meterChanged, &keyChanged, parent);
    // Cancel returns FALSE with *refused still FALSE, which lets callers stay silent here and warn
    // only when the map refuses the edit.
    if (dlg.DoModal() != IDOK) return FALSE;
    *changed = meterChanged || keyChanged;
    // A negative index sets the entry at its own measure; 0 and above replace that entry, so 0 is
    // a real index. The call is made on every OK; *changed only tells the caller whether the list
    // needs refilling.
    const BOOL done = replaceIndex < 0 ? SetMeterEntryUndoable(doc->GetSelection(), kEditName, *entry)
                                       : ReplaceMeterEntryUndoable(doc->GetSelection(), kEditName, replaceIndex, *entry);
    *refused = !done;
    return done;
}

// A whole decimal number and nothing else.
BOOL ParseMeterField(const WCHAR* text, long long* out) {
    long long v = 0;
    int digits = 0;
    for (; *text; ++text, ++digits) {
        // Signs, spaces and a thirteenth digit are refused. Twelve digits stay below 10^12, so v
        // cannot overflow and the caller can check its range afterwards.
        if (*text < u'0' || *text > u'9' || digits >= 12) return FALSE;
        v = v * 10 + (*text - u'0');
    }
    *out = v;
    // An empty field has no digits and fails, rather than reading as 0.
    return digits > 0 ? TRUE : FALSE;
}

}  // namespace

// ---- The dialog ------------------------------------------------------------------------------

CMeterKeyDlg::CMeterKeyDlg(MeterEntry* entry, BOOL measureEditable, BOOL* meterChanged, BOOL* keyChanged, CWnd* parent)
    : CDialog(kMeterKeyDialog, parent),
      m_entry(entry),
      m_measureEditable(measureEditable),
      m_meterChanged(meterChanged),
      m_keyChanged(keyChanged) {}

BOOL CMeterKeyDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CString text;
    text.Format(u"%d", int(m_entry->measure));
    SetDlgItemText(kMeterMeasure, text.GetString());
    text.Format(u"%d", int(m_entry->beats));
    SetDlgItemText(kMeterBeats, text.GetString());
    if (CWnd* box = GetDlgItem(kMeterBeatValue)) {
        // The line's index is the exponent of the beat value: index 0 shows 1, index 2 shows 4,
        // index 5 shows 32. The box must keep this order, since OnOK stores the index itself as
        // beatUnit.
        for (LONG i = 0; i < kBeatValues; ++i) {
            text.Format(u"%d", 1 << i);
            box->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        }
        box->SendMessage(CB_SETCURSEL, WPARAM(std::clamp<LONG>(m_entry->beatUnit, 0, kBeatValues - 1)));
    }
    if (CWnd* box = GetDlgItem(kMeterKey)) {
        // Keys run from -7 to 7 and sit at index key + 7: -7 at 0, 0 at 7, 7 at 14. OnOK subtracts
        // the 7 again.
        for (LONG key = -7; key <= 7; ++key) {
            WCHAR name[kKeyChars + 1] = {};
            GetKeySignatureName(key, name, kKeyChars + 1);
            box->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        }
        box->SendMessage(CB_SETCURSEL, WPARAM(std::clamp<LONG>(m_entry->key, -7, 7) + 7));
    }
    if (!m_measureEditable) {
        if (CWnd* w = GetDlgItem(kMeterMeasure)) w->EnableWindow(FALSE);
        if (CWnd* w = GetDlgItem(kMeterMeasureLabel)) w->EnableWindow(FALSE);
        if (HWND beats = ::GetDlgItem(m_hWnd, kMeterBeats)) ::SetFocus(beats);
        // FALSE tells the dialog manager that the focus is already set; TRUE would let it choose
        // the control itself.
        return FALSE;
    }
    return TRUE;
}

BOOL CMeterKeyDlg::ReadField(int id, LONG low, LONG high, LONG* out) {
    // Longer text is cut at 31 characters, which is still more digits than ParseMeterField
    // accepts, so a cut number is refused and never read as a smaller one.
    WCHAR text[32] = {};
    ::GetDlgItemTextW(m_hWnd, id, text, 32);
    long long v = 0;
    if (ParseMeterField(text, &v) && v >= low && v <= high) {
        *out = LONG(v);
        return TRUE;
    }
    CString format = MeterText(kValueRangeText), lowText, highText, message;
    // Both limits are passed as strings, so the text resource needs two string placeholders, the
    // low limit first.
    lowText.Format(u"%d", int(low));
    highText.Format(u"%d", int(high));
    message.Format(format.GetString(), lowText.GetString(), highText.GetString());
    MessageBox(message.GetString(), nullptr, MB_OK | MB_ICONWARNING);
    if (HWND field = ::GetDlgItem(m_hWnd, id)) ::SetFocus(field);
    return FALSE;
}

void CMeterKeyDlg::OnOK() {
    // New values stay in locals until every field has passed. A bad field returns early with the
    // dialog open, its focus set by ReadField, and the caller's entry untouched.
    LONG measure = m_entry->measure, beats = m_entry->beats;
    if (m_measureEditable && !ReadField(kMeterMeasure, 1, 0x7FFFFFFF, &measure)) return;
    if (!ReadField(kMeterBeats, 1, kMaxBeatsInDialog, &beats)) return;
    const LRESULT unit = GetDlgItem(kMeterBeatValue) ? GetDlgItem(kMeterBeatValue)->SendMessage(CB_GETCURSEL) : -1;
    const LRESULT key = GetDlgItem(kMeterKey) ? GetDlgItem(kMeterKey)->SendMessage(CB_GETCURSEL) : -1;
    // A missing box and a box with no selection both give -1, and the entry then keeps its old
    // value.
    const LONG beatUnit = unit >= 0 && unit < kBeatValues ? LONG(unit) : m_entry->beatUnit;
    const LONG keyValue = key >= 0 && key <= 14 ? LONG(key) - 7 : m_entry->key;
    // Moving an entry counts as a change of both meter and key, since both now start elsewhere: a
    // 4/4 entry taken from measure 3 to 5 sets both flags with its other fields unchanged.
    const BOOL measureMoved = measure != m_entry->measure;
    // These comparisons need the old values, so they come before the entry is overwritten below.
    if (m_meterChanged) *m_meterChanged = measureMoved || beats != m_entry->beats || beatUnit != m_entry->beatUnit;
    if (m_keyChanged) *m_keyChanged = measureMoved || keyValue != m_entry->key;
    m_entry->measure = measure;
    m_entry->beats = beats;
    m_entry->beatUnit = beatUnit;
    m_entry->key = keyValue;
    // Closes the dialog with IDOK, so the entry and the flags are complete when DoModal returns.
    CDialog::OnOK();
}

CString FormatMeterLine(const MeterEntry& entry) {
    WCHAR key[kKeyChars + 1] = {};
    GetKeySignatureName(entry.key, key, kKeyChars + 1);
    CString line;
    // beatUnit is an exponent: measure 5 with beats 6 and beatUnit 3 gives "    5", a tab, " 6/
    // 8", a tab and the key's name. The clamp to 30 keeps the shift within an int.
    line.Format(u"%5u\t%2d/%2d\t%s", unsigned(entry.measure), int(entry.beats),
                int(1 << std::clamp<LONG>(entry.beatUnit, 0, 30)), key);
    return line;
}

// The insert for callers without this view. FALSE can mean no meter map, Cancel or a refused edit;
// unlike InsertEntry it shows no warning and leaves the now time alone.
BOOL InsertMeterKeyAtNow(CFenwirthDoc* doc, CWnd* parent) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    if (!meters) return FALSE;
    MeterEntry entry = EntryAtNow(meters, MeterNowTicks(seq));
    BOOL changed = FALSE, refused = FALSE;
    return RunMeterDialog(doc, parent, &entry, TRUE, -1, &changed, &refused);
}

// ---- The list --------------------------------------------------------------------------------

BOOL CMeterKeyListBox::PreCreateWindow(CREATESTRUCT& cs) {
    cs.dwExStyle |= WS_EX_CLIENTEDGE;
    // LBS_NOTIFY makes the list send the selection and double click notifications that OnCommand
    // handles. LBS_HASSTRINGS keeps each line's text for DrawItem to fetch, and
    // LBS_NOINTEGRALHEIGHT keeps the list at exactly the height OnSize gives it.
    cs.style |= LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT |
                LBS_EXTENDEDSEL | LBS_DISABLENOSCROLL;
    return CListBox::PreCreateWindow(cs);
}

// A list with fixed line height asks for this once, while it is being created and before
// CreateParts sends it the font, so the height comes from the shared metrics.
void CMeterKeyListBox::MeasureItem(LPMEASUREITEMSTRUCT measure) { measure->itemHeight = UINT(SmallListCharY()); }

void CMeterKeyListBox::DrawItem(LPDRAWITEMSTRUCT draw) {
    if (draw->CtlType != ODT_LISTBOX || draw->CtlID != kControlId) return;
    HDC dc = draw->hDC;
    const RECT& r = draw->rcItem;
    // An empty list that has the focus asks for item -1; then there is no text to paint and only
    // the focus rectangle below applies.
    if (draw->itemID != UINT(-1) && int(draw->itemID) < GetCount()) {
        const BOOL selected = (draw->itemState & ODS_SELECTED) != 0;
        HBRUSH brush = CreateSolidBrush(GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        CString text;
        GetText(int(draw->itemID), text);
        HGDIOBJ oldFont = SelectObject(dc, SmallListFont());
        const int mode = SetBkMode(dc, TRANSPARENT);
        const COLORREF oldText = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        INT tabs = kLineTabPixels;
        // A single tab value repeats, so stops lie 32, 64, 96 pixels from the line's left edge;
        // text wider than its column pushes the next part to a later stop.
        TabbedTextOutW(dc, r.left, r.top, text.GetString(), text.GetLength(), 1, &tabs, r.left);
        // The DC belongs to the list, so colour, mode and font go back as they were.
        SetTextColor(dc, oldText);
        SetBkMode(dc, mode);
        SelectObject(dc, oldFont);
    }
    // DrawFocusRect inverts pixels, so it must come after the fill and the text.
    if (draw->itemState & ODS_FOCUS) DrawFocusRect(dc, &r);
}

// ---- The view --------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CMeterKeyView, CSmallListView)

BEGIN_MESSAGE_MAP(CMeterKeyView, CSmallListView)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_COMMAND(CMeterKeyView::kCmdInsert, &CMeterKeyView::OnInsert)
    ON_COMMAND(CMeterKeyView::kCmdDelete, &CMeterKeyView::OnDelete)
    ON_COMMAND(CMeterKeyView::kCmdProperties, &CMeterKeyView::OnProperties)
    ON_UPDATE_COMMAND_UI(CMeterKeyView::kCmdInsert, &CMeterKeyView::OnUpdateAlways)
    ON_UPDATE_COMMAND_UI(CMeterKeyView::kCmdDelete, &CMeterKeyView::OnUpdateDelete)
    ON_UPDATE_COMMAND_UI(CMeterKeyView::kCmdEditDelete, &CMeterKeyView::OnUpdateDelete)
    ON_UPDATE_COMMAND_UI(CMeterKeyView::kCmdProperties, &CMeterKeyView::OnUpdateProperties)
END_MESSAGE_MAP()

CMeterKeyView::CMeterKeyView() : CSmallListView(32883, kCmdProperties, kCmdInsert, kCmdDelete) {}

CMeterKeyView::~CMeterKeyView() = default;

CBaseAppViewFactory* CMeterKeyView::GetFactory() { return &MeterKeyViewFactory(); }

CPlacementCache& CMeterKeyView::Placements() {
    // One cache for all meter/key views in the process, whichever project they show.
    static CPlacementCache cache;
    return cache;
}

CMeterMap* CMeterKeyView::GetMeters() const {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetMeterMap() : nullptr;
}

int CMeterKeyView::OnCreate(LPCREATESTRUCT lpcs) {
    // Returning -1 makes Windows give up creating the window, so a view without its bar or list
    // never appears.
    if (CSmallListView::OnCreate(lpcs) == -1) return -1;
    if (!CreateParts(&m_list, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER, kMeterBar, kMeterBarImages,
                     u"Meter/Key Tools", u"Meter/Key List"))
        return -1;
    // Tab stops of 32 and 64 characters, in dialog units.
    const int base = std::max(1, int(LOWORD(GetDialogBaseUnits())));
    // The list wants a quarter of the dialog base width as its unit, hence pixels * 4 / base. With
    // characters 7 pixels wide and a base of 8 the stops are 112 and 224.
    INT stops[2] = {32 * SmallListCharX() * 4 / base, 64 * SmallListCharX() * 4 / base};
    m_list.SendMessage(LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
    FillList();
    return 0;
}

// With characters 7 pixels wide the second width wins: 64 + 238 + 20 = 322 against 280. The first
// takes over only above 14 pixels.
void CMeterKeyView::OnInitialUpdate() {
    CSmallListView::OnInitialUpdate();
    FillList();
    // Wide enough for a whole line: the two tab columns and the key's 32 characters.
    SizeFrameToClient(std::max(40 * SmallListCharX(), 2 * kLineTabPixels + 34 * SmallListCharX() + 20),
                      27 * SmallListCharY());
}

void CMeterKeyView::OnSize(UINT type, int cx, int cy) {
    CSmallListView::OnSize(type, cx, cy);
    // WM_SIZE can arrive before CreateParts has made the list, and a minimised window has no
    // useful size.
    if (type == SIZE_MINIMIZED || !m_list.GetSafeHwnd()) return;
    const int x = SmallListCharX(), y = SmallListCharY();
    // Leaves half a character free on each side; in a client smaller than that margin the size
    // stops at 0 instead of going negative.
    m_list.MoveWindow(x / 2, y / 2, std::max(0, cx - x), std::max(0, cy - y));
}

void CMeterKeyView::OnUpdate(CView* sender, LPARAM hint, CObject*) {
    // OnListSelectionChange names this view as the sender. Refilling on its own notice would reset
    // the list while the user is still selecting in it.
    if (hint == kMeterHintSelection && sender == this) return;
    if (hint == kHintMeters || hint == kHintMetersAll || hint == kMeterHintSelection) {
        FillList();
        return;
    }
    CMeterMap* meters = GetMeters();
    if (hint == kMeterHintNow && meters && m_list.GetSafeHwnd() && meters->GetCount() > 0) {
        CFenwirthDoc* doc = GetProjectDocument();
        const LONG at = meters->FindEntryAtTicks(MeterNowTicks(doc ? doc->GetSeq() : nullptr));
        // Moves only the caret and leaves the selected lines alone. Comparing first saves a redraw
        // while the now time stays within one entry; FALSE scrolls until the line is fully
        // visible.
        if (m_list.SendMessage(LB_GETCARETINDEX) != at) m_list.SendMessage(LB_SETCARETINDEX, WPARAM(at), FALSE);
    }
}

void CMeterKeyView::FillList() {
    if (!m_list.GetSafeHwnd()) return;
    CFenwirthDoc* doc = GetProjectDocument();
    CMeterMap* meters = GetMeters();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    // Set until the list is complete, so OnCommand drops selection notices from the rebuild and
    // the document's time range survives it.
    m_filling = TRUE;
    m_list.ResetContent();
    const LONG n = meters ? meters->GetCount() : 0;
    for (LONG i = 0; i < n; ++i) {
        const int line = m_list.AddString(FormatMeterLine(*meters->GetEntry(i)).GetString());
        // The selection is taken from the document, not from the old lines, so it stays right when
        // entries were added or removed.
        if (sel && sel->IsMeterSelected(i)) m_list.SetSel(line, TRUE);
    }
    // A count above 0 means GetMeters got its map through the document, so doc is not null here.
    if (n > 0) m_list.SendMessage(LB_SETCARETINDEX, WPARAM(meters->FindEntryAtTicks(MeterNowTicks(doc->GetSeq()))), FALSE);
    m_filling = FALSE;
    m_list.Invalidate(FALSE);
}

std::vector<LONG> CMeterKeyView::SelectedLines() const {
    std::vector<LONG> out;
    if (!m_list.GetSafeHwnd()) return out;
    // Runs upward, so the result is sorted: callers take front() as the lowest and back() as the
    // highest line. Only a positive GetSel counts, because an error is negative.
    for (int i = 0; i < m_list.GetCount(); ++i)
        if (m_list.GetSel(i) > 0) out.push_back(i);
    return out;
}

void CMeterKeyView::WarnFailed() {
    const CString text = MeterText(kFailedText);
    ::MessageBoxW(m_hWnd, text.GetString(), nullptr, MB_OK | MB_ICONWARNING);
}

void CMeterKeyView::InsertEntry() {
    CFenwirthDoc* doc = GetProjectDocument();
    CMeterMap* meters = GetMeters();
    if (!doc || !meters) return;
    MeterEntry entry = EntryAtNow(meters, MeterNowTicks(doc->GetSeq()));
    BOOL changed = FALSE, refused = FALSE;
    // Both a cancelled and a refused dialog end here, before the now time is moved; only the
    // refusal gets a message.
    if (!RunMeterDialog(doc, this, &entry, TRUE, -1, &changed, &refused)) {
        if (refused) WarnFailed();
        return;
    }
    // The now time goes to where the new entry starts.
    CMeterMap* now = GetMeters();
    // entry.tick still belongs to the entry that was copied, and the user may have typed another
    // measure, so the start is looked up in the map after the edit.
    const LONG start = now->GetEntry(now->FindEntryAtMeasure(entry.measure))->tick;
    // Times carry 16 fraction bits: tick 960 becomes 62914560. The widening comes before the
    // shift, as 32 bits would overflow from tick 32768 on.
    doc->SetNowTime(CXTime(doc->GetSeq()->GetTimeServer(), LONGLONG(start) << 16));
    if (changed) FillList();
}

void CMeterKeyView::DeleteSelected() {
    CFenwirthDoc* doc = GetProjectDocument();
    const std::vector<LONG> lines = SelectedLines();
    if (!doc || lines.empty() || lines.front() == 0) return;
    if (DeleteMeterEntriesUndoable(doc->GetSelection(), kEditName, lines))
        FillList();
    else
        WarnFailed();
}

void CMeterKeyView::EditSelected() {
    CFenwirthDoc* doc = GetProjectDocument();
    CMeterMap* meters = GetMeters();
    const std::vector<LONG> lines = SelectedLines();
    // Editing needs exactly one line, the same rule OnUpdateProperties uses to enable the command.
    if (!doc || !meters || lines.size() != 1) return;
    MeterEntry entry = *meters->GetEntry(lines[0]);
    BOOL changed = FALSE, refused = FALSE;
    // The measure is locked, so the entry is replaced in place at its own index; moving it means
    // deleting and inserting.
    if (RunMeterDialog(doc, this, &entry, FALSE, lines[0], &changed, &refused)) {
        if (changed) FillList();
    } else if (refused) {
        WarnFailed();
    }
}

void CMeterKeyView::OnUpdateDelete(CCmdUI* ui) {
    const std::vector<LONG> lines = SelectedLines();
    // The same test as in DeleteSelected. It serves the Delete key, the bar and Edit > Delete,
    // which all ask through this handler.
    ui->Enable(!lines.empty() && lines.front() != 0);
}

void CMeterKeyView::OnUpdateProperties(CCmdUI* ui) { ui->Enable(SelectedLines().size() == 1); }

void CMeterKeyView::OnListSelectionChange() {
    CFenwirthDoc* doc = GetProjectDocument();
    CMeterMap* meters = GetMeters();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    const LONG n = meters ? meters->GetCount() : 0;
    // The caret is the line the user touched last, and it need not be selected: deselecting a line
    // leaves the caret on it.
    const int caret = int(m_list.SendMessage(LB_GETCARETINDEX));
    if (!sel || !seq || caret < 0 || caret >= n) return;
    const LONG at = meters->GetEntry(caret)->tick;
    if (!Playing()) doc->SetNowTime(CXTime(seq->GetTimeServer(), LONGLONG(at) << 16));
    const std::vector<LONG> lines = SelectedLines();
    // With no line selected the range shrinks to the caret entry's start.
    LONG from = at, thru = at;
    if (!lines.empty()) {
        // The range runs from the first selected line to the last and takes in unselected lines
        // between them.
        from = meters->GetEntry(lines.front())->tick;
        const LONG last = lines.back();
        LONG end = 0;
        if (last + 1 < n) {
            // Ends one tick before the next entry: with entries at 0, 3840 and 7680, selecting the
            // first two gives 0 to 7679.
            end = meters->GetEntry(last + 1)->tick - 1;
        } else {
            seq->GetEndTicks(&end, TRUE);
            // After the last entry the range reaches one tick past the end of the sequence, or
            // past the entry itself if that lies later. The sum is made in 64 bits and capped, so
            // it cannot wrap to a negative time.
            end = LONG(std::min<LONGLONG>(std::max(end, meters->GetEntry(last)->tick) + LONGLONG(1), 0x7FFFFFFF));
        }
        // When the next entry is only one tick away the end falls on the start; the range is never
        // turned round.
        thru = end > from ? end : from;
    }
    sel->SetTimes(LONGLONG(from) << 16, LONGLONG(thru) << 16, FALSE);
    // Comes after SetTimes, so views told of the change read the new range.
    doc->NotifySelectionChanged(this);
}

// ---- Factory and frames ----------------------------------------------------------------------

void CMeterKeyViewFactory::GetViewType(GUID* out) { *out = kMeterKeyType; }

CRuntimeClass* CMeterKeyViewFactory::GetFrameClass(const GUID* host) {
    // Without a given host the preferred one decides. Only the floating host gets a floating
    // frame; any other GUID opens an MDI child.
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CMeterKeyViewFloatingFrame) : RUNTIME_CLASS(CMeterKeyViewMDIFrame);
}

CRuntimeClass* CMeterKeyViewFactory::GetViewClass() { return RUNTIME_CLASS(CMeterKeyView); }

void CMeterKeyViewFactory::GetDefaultHost(GUID* out) { *out = kMeterKeyDockPosition; }

CMeterKeyViewFactory& MeterKeyViewFactory() {
    // Built on first use and shared from then on, so the address that GetFactory hands out stays
    // valid.
    static CMeterKeyViewFactory factory;
    return factory;
}

IMPLEMENT_DYNCREATE(CMeterKeyViewMDIFrame, CChildFrame)

CMeterKeyViewMDIFrame::CMeterKeyViewMDIFrame() : CChildFrame(TRUE, TRUE) {
    // Both frame classes carry the same dock position, so the view keeps its place whether it
    // floats or sits in an MDI child.
    SetDockPosition(&kMeterKeyDockPosition);
    CBaseAppFrame::SetTitle(MeterText(MeterKeyViewFactory().GetNameStringId()));
}

void CMeterKeyViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    // From an MDI child the move goes to the floating host; without an application object the
    // registry key is null.
    MoveViewToHost(&MeterKeyViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

IMPLEMENT_DYNCREATE(CMeterKeyViewFloatingFrame, CFloatingFrame)

CMeterKeyViewFloatingFrame::CMeterKeyViewFloatingFrame() : CFloatingFrame(TRUE) {
    SetDockPosition(&kMeterKeyDockPosition);
    CBaseAppFrame::SetTitle(MeterText(MeterKeyViewFactory().GetNameStringId()));
}
