/*
 * Shows the merged event rows as a grid of text in nine columns and lets the user move through
 * them, select, edit, play and print them. ListTracks fills the track map that the filter reads,
 * so a change to the map has to be followed by a rebuild before rows are read again. Painting,
 * printing and editing reach an event by row number through the filter and work on a copy with
 * absolute time; edits go back as undo steps, after which the rows are read anew. The cursor row
 * and top row belong to the view and are separate from the filter's current row, which moves with
 * reading. The focus box is drawn by XOR, so it has to come off before the position changes and go
 * back after.
 */
#include "app/views/eventlist/EventView.h"

#include <algorithm>
#include <functional>
#include <set>
#include <memory>
#include <iterator>
#include <new>

#include "app/AppText.h"
#include "app/IdleUpdate.h"
#include "app/BankPatchPrompt.h"
#include "app/PickTracksDlg.h"
#include "app/ScreenColorTable.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/eventlist/EventViewFrame.h"
#include "app/views/eventlist/EventViewState.h"
#include "app/views/PrintFontChoice.h"
#include "app/FloatingFrame.h"
#include "app/views/pianoroll/PianoRollView.h"
#include "app/views/pianoroll/NoteTools.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/EventActions.h"
#include "commands/undo/UndoComposite.h"
#include "commands/undo/UndoGroups.h"
#include "foundation/CellPropEditCtrl.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropPitch.h"
#include "foundation/props/PropHexText.h"
#include "foundation/props/PropText.h"
#include "app/views/eventlist/EventKindDialogs.h"
#include "seqengine/MidiDevices.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/user/Menu.h"
#include "foundation/ColorUtil.h"
#include "foundation/WindowUtil.h"
#include "foundation/props/PropTime.h"
#include "midiplugins/instruments/NameList.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Printer.h"
#include "platform/user/CommDlg.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/WindowClass.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"
#include "ui/framework/KeptKeys.h"

namespace {

constexpr UINT kNoChannelText = 16769, kPatternClipName = 16768, kFirstKindName = 16750;
constexpr UINT kBankMethodNames = 16740, kHairpinNames = 16744, kInsertEventName = 17227, kModifyEventName = 17235;
constexpr UINT kOneListedTrackText = 16776, kNoAudioKindText = 16777;

EventListColumn g_columns[] = {
    {0, 2, 16731, 0},  {1, 5, 16732, 0},  {2, 12, 16733, 0}, {3, 13, 16734, 0},      {4, 4, 16735, 0},
    {5, 12, 16736, 0}, {6, 20, 16739, 0}, {7, 8, 16737, 0},  {8, 10, 16738, 0}, {0x7FFFFFFF, 0, 0, 0},
};
// Each layout starts again from these widths, so the wider columns of a Japanese layout leave no
// trace in a later one.
constexpr int kStoredWidths[9] = {2, 5, 12, 13, 4, 12, 20, 8, 10};

struct KindRow {
    BYTE kind;
    int colour;  // screen colour index of the row's text
};
// A kind's place in this table also picks its name text, kFirstKindName plus the place, so the
// order has to match the order of the texts.
constexpr KindRow kKindTable[18] = {
    {EventKind::NOTE, 7},       {EventKind::KEYAFT, 8},   {EventKind::CONTROL, 9},  {EventKind::PATCH, 10},
    {EventKind::CHANAFT, 11},   {EventKind::WHEEL, 12},   {EventKind::SYSX, 13},    {EventKind::TEXT, 14},
    {EventKind::LYRIC, 14},     {EventKind::MCI, 14},     {EventKind::WAVE, 14},    {EventKind::EXPRESSION, 14},
    {EventKind::HAIRPIN, 14},   {EventKind::CHORD, 14},   {EventKind::SYSXDATA, 13}, {EventKind::RPN, 9},
    {EventKind::NRPN, 9},       {EventKind::SHAPE, 9},
};

// The kind commands in id order; the shapes' command came later, apart from the others.
constexpr BYTE kKindCommands[17] = {
    EventKind::NOTE, EventKind::KEYAFT, EventKind::CONTROL, EventKind::PATCH,      EventKind::CHANAFT, EventKind::WHEEL,
    EventKind::RPN,  EventKind::NRPN,   EventKind::SYSX,    EventKind::SYSXDATA,   EventKind::TEXT,    EventKind::LYRIC,
    EventKind::MCI,  EventKind::WAVE,   EventKind::EXPRESSION, EventKind::HAIRPIN, EventKind::CHORD,
};
constexpr UINT kFirstKindCommand = 33183, kShapeKindCommand = 33427;
constexpr UINT kContextMenu = 570;
constexpr UINT kPrinterFontCommand = 33117, kPrintHeaderFormat = 26341, kPrinterFace = 26342;
constexpr UINT kInsertCommand = 33201, kDeleteCommand = 33202, kPickTracksCommand = 33217,
               kOutsideWindowCommand = 33545, kKindsDialogCommand = 33200, kPreviousTracksCommand = 33314, kNextTracksCommand = 33315;

COLORREF ScreenColour(int index) { return ProgramScreenColors().GetScreenColor(index); }

BOOL ReadAccessibilityFlag() {
    CBaseApp* app = GetBaseApp();
    if (!app) return FALSE;
    // The compatibility setting only supplies the default for ScreenReader, so a stored
    // ScreenReader value wins over it. A screen reader reported by Windows turns the flag on
    // whatever the settings say.
    const int compat = app->GetIniInt(u"ScreenReaderCompat", 0);
    BOOL flag = app->GetIniInt(u"ScreenReader", compat != 0 ? 1 : 0) != 0;
    BOOL reader = FALSE;
    if (SystemParametersInfoW(SPI_GETSCREENREADER, 0, &reader, 0) && reader) flag = TRUE;
    return flag;
}

}  // namespace

const EventListColumn* GetEventListColumns() { return g_columns; }

void LayOutEventListColumns(BOOL japanese) {
    for (int i = 0; i < 9; ++i) g_columns[i].width = kStoredWidths[i];
    if (japanese) {
        g_columns[2].width = g_columns[3].width = g_columns[5].width = 14;
        g_columns[6].width = 20;
    }
    // One blank character lies between columns: from x 0, widths 2 and 5 put column 1 at 3 and
    // column 2 at 9. Widths must be final before this runs, as each x builds on the one before.
    for (int i = 1; i < 9; ++i) g_columns[i].x = g_columns[i - 1].x + g_columns[i - 1].width + 1;
}

int EventListKindRow(BYTE kind) {
    for (int i = 0; i < 18; ++i)
        if (kKindTable[i].kind == kind) return i;
    // An unknown kind takes row 1, so the result can index kKindTable without a test.
    return 1;
}

namespace {

// Where an event list last stood in each frame kind, shared by every list of the process.
FramePlacements g_eventListPlacements;

}  // namespace

// Shared by every list of the process. The two sizes are stand-by values until EnsureListFont has
// measured the font; they are divisors in the hit tests and must stay at least 1.
HFONT CEventView::s_font = nullptr;
int CEventView::s_charWidth = 8;
int CEventView::s_lineHeight = 16;

IMPLEMENT_DYNCREATE(CEventView, CView)

BEGIN_MESSAGE_MAP(CEventView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_VSCROLL()
    ON_WM_HSCROLL()
    ON_WM_KEYDOWN()
    ON_WM_KEYUP()
    ON_MESSAGE(WM_GETDLGCODE, &CEventView::OnGetDlgCodeFor)
    ON_WM_CHAR()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_CANCELMODE()
    ON_COMMAND(kKindsDialogCommand, &CEventView::OnKindsDialog)
    ON_WM_RBUTTONDOWN()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_COMMAND_RANGE(kFirstKindCommand, kFirstKindCommand + 16, &CEventView::OnToggleKind)
    ON_COMMAND_RANGE(kShapeKindCommand, kShapeKindCommand, &CEventView::OnToggleKind)
    ON_UPDATE_COMMAND_UI_RANGE(kFirstKindCommand, kFirstKindCommand + 16, &CEventView::OnUpdateToggleKind)
    ON_UPDATE_COMMAND_UI_RANGE(kShapeKindCommand, kShapeKindCommand, &CEventView::OnUpdateToggleKind)
    ON_COMMAND(kOutsideWindowCommand, &CEventView::ToggleOutsideWindow)
    ON_UPDATE_COMMAND_UI(kOutsideWindowCommand, &CEventView::OnUpdateOutsideWindow)
    ON_COMMAND(kPickTracksCommand, &CEventView::PickTracks)
    ON_COMMAND(kPreviousTracksCommand, &CEventView::OnPreviousTracks)
    ON_COMMAND(kNextTracksCommand, &CEventView::OnNextTracks)
    ON_COMMAND(kInsertCommand, &CEventView::OnInsertCommand)
    ON_COMMAND(kDeleteCommand, &CEventView::OnDeleteCommand)
    ON_COMMAND(ID_FILE_PRINT_PREVIEW, &CEventView::OnFilePrintPreview)
    ON_UPDATE_COMMAND_UI(ID_FILE_PRINT_PREVIEW, &CEventView::OnUpdatePrintPreview)
    ON_UPDATE_COMMAND_UI(ID_FILE_PRINT, &CEventView::OnUpdatePrint)
    ON_COMMAND(kPrinterFontCommand, &CEventView::ChoosePrinterFont)
END_MESSAGE_MAP()

// The context menu: its items checked as this view has them, the choice sent to the frame,
// which hands it back to its active view.
void CEventView::OnRButtonDown(UINT flags, CPoint point) {
    // While the left button is down the right one belongs to the value drag, where it makes the
    // steps larger.
    if (flags & MK_LBUTTON) return;
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kContextMenu));
    HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
    if (!popup) {
        if (menu) ::DestroyMenu(menu);
        return;
    }
    AfxUpdateMenuCmdUI(CMenu::FromHandle(popup), this, FALSE);
    ClientToScreen(&point);
    // TPM_RETURNCMD hands the chosen id back instead of posting it, so the menu can be destroyed
    // before the command runs. 0 means the menu was left without a choice.
    const UINT chosen = UINT(::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, point.x, point.y, 0, GetSafeHwnd(), nullptr));
    ::DestroyMenu(menu);
    if (!chosen) return;
    if (CWnd* frame = GetParentFrame())
        frame->SendMessage(WM_COMMAND, chosen, 0);
    else
        SendMessage(WM_COMMAND, chosen, 0);
}

// The shapes' id lies outside the run of 17 and is tested first. An id that is no kind command
// gives -1, which callers must test before narrowing the result to a BYTE.
int EventListKindOfCommand(UINT id) {
    if (id == kShapeKindCommand) return EventKind::SHAPE;
    if (id < kFirstKindCommand || id >= kFirstKindCommand + std::size(kKindCommands)) return -1;
    return kKindCommands[id - kFirstKindCommand];
}

void CEventView::ToggleKindShown(BYTE kind, BOOL rebuild) {
    m_filter.ToggleKind(kind);
    // With rebuild FALSE only the filter's rule has changed; its row count and cursors are the old
    // ones until a rebuild follows.
    if (rebuild) RebuildAtNowTime(TRUE);
}

void CEventView::SetKindShown(BYTE kind, BOOL show, BOOL rebuild) {
    m_filter.ShowKind(kind, show);
    if (rebuild) RebuildAtNowTime(FALSE);
}

// The rows read again from the now time, the current row kept within them.
void CEventView::RebuildAtNowTime(BOOL toTop) {
    CFenwirthDoc* doc = GetProjectDocument();
    LONG now = 0;
    if (doc && doc->GetSeq()) doc->GetSeq()->GetNowTicks(&now);
    m_filter.RebuildAndSeek(now);
    // The row count itself is a valid cursor row: the empty line after the last event, where no
    // event is current.
    m_currentRow = std::min(m_currentRow, m_filter.m_rowCount);
    if (toTop) m_topRow = 0;
    if (m_hWnd) Invalidate(TRUE);
    UpdateScrollBars();
}

void CEventView::OnToggleKind(UINT id) {
    const int kind = EventListKindOfCommand(id);
    if (kind >= 0) ToggleKindShown(static_cast<BYTE>(kind), TRUE);
}

// A menu item is checked while its kind is shown; a toolbar button is down while it is hidden.
void CEventView::OnUpdateToggleKind(CCmdUI* cmdUI) {
    const int kind = EventListKindOfCommand(cmdUI->m_nID);
    if (kind < 0) return;
    cmdUI->Enable(TRUE);
    const BOOL shown = m_filter.IsKindShown(static_cast<BYTE>(kind));
    cmdUI->SetCheck((cmdUI->m_pMenu ? shown : !shown) ? 1 : 0);
}

void CEventView::ToggleOutsideWindow() {
    // The flag is part of the filter's match stamp, so the marks counted so far stop holding and
    // the rows have to be read again at once.
    m_filter.m_includeOutsideWindow = !m_filter.m_includeOutsideWindow;
    RebuildAtNowTime(TRUE);
}

void CEventView::OnUpdateOutsideWindow(CCmdUI* cmdUI) {
    cmdUI->Enable(TRUE);
    cmdUI->SetCheck(m_filter.m_includeOutsideWindow ? 1 : 0);
}

void CEventView::PickTracks() {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc) return;
    std::set<LONG> rows = TrackRowsOf(doc, [this](LONG id) { return IsTrackListed(id) != FALSE; });
    CPickTracksDlg dialog(doc, doc->GetTrackCount(FALSE), &rows, this);
    if (dialog.DoModal() != IDOK) return;
    const std::vector<LONG> picked = TracksOfPickedRows(doc, rows);
    // Picking no track at all leaves the list as it was.
    if (!picked.empty()) ListTracks(picked);
    SetFocus();
}

void CEventView::ShiftListedTracks(int delta) {
    CFenwirthDoc* doc = GetProjectDocument();
    std::vector<LONG> next = TracksShiftedBy(doc, [this](LONG id) { return IsTrackListed(id) != FALSE; }, delta);
    // When the shift gives no tracks, the list goes on to what the other end offers; when that is
    // empty too, nothing changes.
    if (next.empty()) next = TrackAtTheOtherEnd(doc, delta);
    if (!next.empty()) ListTracks(next);
}

// The filter keeps the address of m_tracks, so the map is cleared and refilled in place and must
// live as long as the filter.
CEventView::CEventView() : CAppView(32801), m_filter(&m_tracks) {
    m_accessible = ReadAccessibilityFlag();
    EnsureListFont();
}

CEventView::~CEventView() {
    // Only the printer font belongs to this view; the list font is shared and stays for the other
    // lists.
    if (m_printerFont) DeleteObject(m_printerFont);
}

// One fixed-pitch font for every list, so that every position is a count of characters.
void CEventView::EnsureListFont() {
    if (s_font) return;
    LOGFONTW lf{};
    lf.lfHeight = -13;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    const char16_t face[] = u"Courier New";
    for (size_t i = 0; i < sizeof face / sizeof face[0]; ++i) lf.lfFaceName[i] = face[i];
    s_font = CreateFontIndirectW(&lf);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return;
    // If the font could not be made, the stock fixed font is measured instead. OnDraw falls back
    // to the same one, so the sizes fit what is drawn.
    HGDIOBJ old = SelectObject(dc, s_font ? reinterpret_cast<HGDIOBJ>(s_font) : GetStockObject(ANSI_FIXED_FONT));
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc, &tm)) {
        s_charWidth = std::max<int>(1, tm.tmAveCharWidth);
        s_lineHeight = std::max<int>(1, tm.tmHeight + tm.tmExternalLeading);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
}

CBaseAppViewFactory* CEventView::GetFactory() { return &EventViewFactory(); }

CFenwirthDoc* CEventView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

ITimePropertyHost* CEventView::GetTimePropertyHost() {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetTimePropertyHost() : nullptr;
}

void CEventView::GetViewTitle(CString& title) {
    CString names;
    // The map is ordered by track id, so the numbers in the title follow the ids; each is the
    // track's index counted from 1.
    for (const auto& entry : m_tracks) {
        if (!names.IsEmpty()) names += u", ";
        CString n;
        n.Format(u"%d", int(entry.second->GetIndex() + 1));
        names += n;
    }
    CString t;
    t.Format(u"%s - %s - %s", DocumentFrameTitle(m_pDocument).GetString(), LoadAppText(18009).GetString(),
             names.GetString());
    title = t;
}

BOOL CEventView::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style |= WS_VSCROLL | WS_HSCROLL;
    cs.lpszClass = RegisterWindowClass(u"CEventView", CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                                       reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), nullptr);
    return CView::PreCreateWindow(cs);
}

int CEventView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    // Undone by UnregisterViewInstance in OnDestroy.
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    return 0;
}

void CEventView::OnDestroy() {
    // The pointer clip, the mouse capture and a sounding note would all outlast the view, so they
    // are given up while the window and document can still be reached. EndAudition does nothing if
    // the drag's end has already silenced the note.
    EndValueDrag();
    EndAudition();
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    CView::OnDestroy();
}

void CEventView::OnInitialUpdate() {
    // ListTracks and LoadState set the same flag, so a list that was given its tracks beforehand
    // is not filled again with the selected ones.
    if (m_initialUpdateDone) return;
    m_initialUpdateDone = TRUE;
    ShowSelectedTracks();
}

void CEventView::ShowSelectedTracks() {
    CFenwirthDoc* doc = GetProjectDocument();
    ListTracks(doc ? doc->GetSelectedOrCurrentTracks() : std::vector<LONG>{});
}

void CEventView::ListTracks(const std::vector<LONG>& ids) {
    m_initialUpdateDone = TRUE;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    // From here until RebuildAndSeek the filter still holds cursors made for the former tracks, so
    // no row may be read in between.
    m_tracks.clear();
    for (LONG id : ids) {
        CTrack* t = nullptr;
        // An id the project cannot resolve is left out without a message; if none resolves, the
        // list is empty.
        if (seq && SUCCEEDED(seq->GetTrackById(id, &t)) && t) m_tracks[id] = t;
    }
    m_topRow = m_currentRow = 0;
    LONG now = 0;
    if (seq) seq->GetNowTicks(&now);
    // The cursor starts on the first event at or after the now time, or on the line after the last
    // event when there is none.
    m_currentRow = m_filter.RebuildAndSeek(now);
    EnsureCurrentRowVisible(FALSE);
    UpdateScrollBars();
    if (m_hWnd) Invalidate(TRUE);
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame())) frame->OnUpdateFrameTitle(TRUE);
}

// The rows read again after an edit; the current row stays where it was as far as there are rows.
void CEventView::Refill(BOOL keepRow) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    // A track the project no longer holds leaves the list.
    for (auto it = m_tracks.begin(); it != m_tracks.end();) {
        CTrack* t = nullptr;
        // The pointer is compared as well as the id, so a track that was replaced by another
        // object under the same id also leaves the list.
        if (!seq || FAILED(seq->GetTrackById(it->first, &t)) || t != it->second)
            it = m_tracks.erase(it);
        else
            ++it;
    }
    if (m_tracks.empty()) {
        // Posted, not sent, so that the frame closes after the present notification has finished.
        // The filter is not rebuilt on this way out.
        if (CWnd* frame = GetParentFrame()) frame->PostMessage(WM_CLOSE);
        return;
    }
    const LONG row = m_currentRow;
    // This seek only gives the filter a defined place at its first row; the user's row is carried
    // over separately in m_currentRow.
    m_filter.RebuildAndSeek(INT32_MIN);
    m_currentRow = keepRow ? std::min(row, m_filter.m_rowCount) : 0;
    m_topRow = std::min(m_topRow, std::max<LONG>(0, m_filter.m_rowCount - 1));
    UpdateScrollBars();
    Invalidate(TRUE);
}

void CEventView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    if (!m_initialUpdateDone) return;
    const LONG value = NowTicksOfHint(object);
    // For most hints the value is a track id, and -1 stands for no particular track. For
    // kHintNowTime it is a time in ticks, and listed is not used.
    const BOOL listed = value == -1 || IsTrackListed(value);
    switch (hint) {
    case 2:
    case 3:
    case 4:
    case 13: Invalidate(FALSE); return;
    case 5:
        if (listed)
            if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame())) frame->OnUpdateFrameTitle(TRUE);
        return;
    case 6:
    case 18:
    case 29:
    case 30:
    case 35:
    case 37:
    case 38:
    case 39:
    case 41: return;
    case 9:
    case 10:
    case 11:
    case 12:
    case 25:
        if (listed) Invalidate(FALSE);
        return;
    case kHintNowTime: FollowNowTime(value); return;
    // The hint that MarkLastStep attaches to undo steps: a listed track has changed, and the rows
    // are read again.
    case 15:
        if (!listed) return;
        break;
    case 19:
        // A listed track is going away.
        if (listed && value != -1)
            if (CWnd* frame = GetParentFrame()) frame->PostMessage(WM_CLOSE);
        return;
    // A hint not named above costs a full refill, so a new hint that does not touch the rows needs
    // a case of its own.
    default: break;
    }
    Refill(TRUE);
}

void CEventView::FollowNowTime(LONG ticks) {
    const LONG rows = m_filter.m_rowCount;
    if (rows <= 0) return;
    LONG at = 0;
    // On the line after the last event the last event's time is used.
    if (!m_filter.GetEventAtTicks(std::min(m_currentRow, rows - 1), &at)) return;
    const LONG old = m_currentRow, n = m_filter.SeekTime(ticks);
    // While the current event already stands at the time, the cursor stays put among events of
    // equal time: with rows 4 and 5 both at tick 960 and the cursor on 5, SeekTime gives 4 but
    // nothing moves. The second case lets the cursor leave the line after the last event when that
    // event is at tick 0.
    if (!((at != ticks && n != old) || (at == 0 && old == rows))) return;
    const LONG v = std::max(1, VisibleRows() - 1);
    auto visible = [&](LONG r) { return m_topRow <= r && r < m_topRow + v; };
    // While this view has the mouse captured or Scroll Lock is on, the page stays still and only
    // the cursor moves.
    const BOOL free = ::GetCapture() != m_hWnd && !(GetKeyState(VK_SCROLL) & 1);
    const BOOL minimised = GetParentFrame() && GetParentFrame()->IsIconic();
    if (!visible(n) && free) {
        m_currentRow = n;
        EnsureCurrentRowVisible(TRUE);
        UpdateScrollBars();
        if (!minimised) Invalidate(TRUE);
        return;
    }
    // Nothing is drawn in a minimised window; the row is noted for when it is opened again.
    if (minimised) {
        m_currentRow = n;
        return;
    }
    // The box is worked out from the current and top rows, so it has to be taken off before either
    // one changes.
    if (visible(old)) HideFocus();
    if (free && visible(old) && visible(n) && n > old && n - m_topRow > v / 2 && m_topRow < rows - v + 1) {
        // Past the middle of the page: the page moves on under the cursor.
        const LONG lines = n - old;
        // The page moves by as many lines as the cursor did, which keeps the cursor at the same
        // height: with a page of 20 and the top at 10, going from row 20 to 22 makes the top 12,
        // and the cursor stays 10 lines down.
        m_topRow += lines;
        ::ScrollWindow(m_hWnd, 0, -int(lines) * s_lineHeight, nullptr, nullptr);
        UpdateScrollBars();
    }
    m_currentRow = n;
    if (visible(n)) ShowFocus();
}

int CEventView::GetCellText(CStream* stream, const CEvent& ev, int column, CString* text, BOOL* rightAligned,
                            BOOL* clipped) {
    *rightAligned = TRUE;
    *clipped = FALSE;
    text->Empty();
    // The event must be a copy made by GetAbsoluteEvent, because the time columns and the length
    // column read its time as time in the project. The screen, the printer and EditCell, which
    // compares the text before and after an edit, all use this text. The length returned is 0 for
    // a cell that stays blank.
    const LONG ticks = ev.GetTime(nullptr).GetRoundedTicks();
    CTrack* track = stream ? stream->GetTrack() : nullptr;
    const BYTE kind = ev.GetKind();
    const LONG lo = INT32_MIN, hi = INT32_MAX;
    switch (column) {
    case 0: *rightAligned = FALSE; break;
    case 1:
        if (track) text->Format(u"%d", int(track->GetIndex() + 1));
        break;
    case 2:
        if (ticks < 0)
            *text = u"---";
        else
            CPropHMSF(this, ticks, 0, hi, FALSE).Format(*text);
        break;
    case 3:
        if (ticks < 0)
            *text = u"---";
        else
            CPropMBT(this, &ticks, &lo, &hi).Format(*text);
        break;
    case 4:
        if (ev.IsChannelEvent())
            text->Format(u"%d", int(ev.GetChannel()) + 1);
        else
            *text = LoadAppText(kNoChannelText);
        break;
    case 5: {
        *rightAligned = FALSE;
        if (kind == EventKind::WAVE && stream && (stream->GetPatternValue() || stream->GetPatternCount()))
            *text = LoadAppText(kPatternClipName);
        else
            *text = LoadAppText(kFirstKindName + UINT(EventListKindRow(kind)));
        break;
    }
    case 6:
        switch (kind) {
        case EventKind::NOTE:
        case EventKind::KEYAFT: {
            *rightAligned = FALSE;
            *clipped = TRUE;
            int key = 0;
            CFenwirthDoc* doc = GetProjectDocument();
            CSeq* seq = doc ? doc->GetSeq() : nullptr;
            // The key signature in force at the event's time goes into the naming of the pitch;
            // without a meter map it is 0.
            if (CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr)
                if (const MeterEntry* e = meters->GetEntry(meters->FindEntryAtTicks(ticks))) key = e->key;
            FormatPitchName(text, ev.GetKey(), ev.GetHighBits(), key);
            break;
        }
        case EventKind::CONTROL: text->Format(u"%d", ev.GetCtrlNum()); break;
        case EventKind::RPN:
        case EventKind::NRPN: text->Format(u"%d", ev.GetCtrlNum()); break;
        case EventKind::PATCH:
            *rightAligned = FALSE;
            // Texts exist for the values 0 to 3; any other value leaves the cell blank.
            if (ev.data2 <= 3) *text = LoadAppText(kBankMethodNames + ev.data2);
            break;
        case EventKind::CHANAFT: text->Format(u"%d", int(ev.data1)); break;
        // Stored as 0 to 16383 with the rest position at 8192, shown as -8192 to 8191.
        case EventKind::WHEEL: text->Format(u"%d", ev.GetValue14() - 8192); break;
        case EventKind::SYSX: text->Format(u"%d", int(ev.value16)); break;
        case EventKind::TEXT:
        case EventKind::LYRIC:
        case EventKind::MCI:
        case EventKind::EXPRESSION:
        case EventKind::CHORD:
            *rightAligned = FALSE;
            *text = ev.GetText();
            break;
        case EventKind::WAVE:
            *rightAligned = FALSE;
            if (stream) *text = stream->GetName();
            break;
        case EventKind::HAIRPIN:
            *rightAligned = FALSE;
            *text = LoadAppText(kHairpinNames + (ev.data1 ? 1 : 0));
            break;
        case EventKind::SYSXDATA: {
            *rightAligned = FALSE;
            const BYTE* bytes = ev.GetSysxData();
            // Two hex digits a byte with a blank between bytes: 0x0A and 0xFF give "0A FF".
            // Without data the cell stays blank.
            for (int i = 0, n = ev.GetSysxLength(); bytes && i < n; ++i) {
                CString b;
                b.Format(i ? u" %02X" : u"%02X", unsigned(bytes[i]));
                *text += b;
            }
            break;
        }
        case EventKind::SMF_META: *rightAligned = FALSE; break;
        default: break;
        }
        break;
    case 7:
        switch (kind) {
        case EventKind::NOTE: text->Format(u"%d", ev.GetVelocity()); break;
        case EventKind::KEYAFT: text->Format(u"%d", ev.GetAftVal()); break;
        case EventKind::CONTROL:
        case EventKind::RPN:
        case EventKind::NRPN: text->Format(u"%d", ev.GetCtrlVal()); break;
        case EventKind::PATCH: {
            // Read as a signed 16-bit value, so a stored 0xFFFF is -1 and shows as dashes.
            const int bank = static_cast<short>(ev.attr);
            if (bank == -1)
                *text = u"---";
            else
                text->Format(u"%d", bank);
            break;
        }
        default: break;
        }
        break;
    case 8:
        if (kind == EventKind::NOTE || kind == EventKind::HAIRPIN) {
            LONG duration = static_cast<LONG>(ev.GetDurationTicks());
            if (!m_filter.m_includeOutsideWindow && stream) {
                // Shown cut at the end of the clip's window.
                const LONG end = stream->GetAbsEnd().GetRoundedTicks();
                // An event at tick 900 with length 480 in a clip ending at 1200 shows 300. One
                // that starts past the end shows 0. The event itself keeps its full length.
                if (ticks + duration > end) duration = std::max<LONG>(0, end - ticks);
            }
            CPropDur(this, duration).Format(*text);
        } else if (kind == EventKind::PATCH) {
            // Without an instrument's patch names, the patch number.
            text->Format(u"%d", int(ev.data1));
        }
        break;
    default: break;
    }
    return text->GetLength();
}

void CEventView::OnDraw(CDC* pDC) {
    HDC dc = pDC->m_hDC;
    RECT clip{};
    GetClipBox(dc, &clip);
    const int lh = s_lineHeight, cw = s_charWidth;
    const LONG first = std::max<LONG>(0, clip.top / lh - 1 + m_topRow);
    const LONG end = std::min<LONG>(m_filter.m_rowCount, clip.bottom / lh + 1 + m_topRow);
    const COLORREF back = ScreenColour(0);
    // The grid lines take the background at 80 percent, so a component of 200 becomes 160 and the
    // lines follow any background colour.
    auto scaled = [](int v) { return std::clamp(v * 80 / 100, 0, 255); };
    HPEN grid = CreatePen(PS_SOLID, 0, RGB(scaled(GetRValue(back)), scaled(GetGValue(back)), scaled(GetBValue(back))));
    HGDIOBJ oldPen = SelectObject(dc, grid);
    HGDIOBJ oldFont = SelectObject(dc, s_font ? reinterpret_cast<HGDIOBJ>(s_font) : GetStockObject(ANSI_FIXED_FONT));
    SetBkColor(dc, back);
    SetTextColor(dc, ScreenColour(1));
    const COLORREF muted = DarkenColor(ScreenColour(196), 0.4);
    CTrkEvtSelection* sel = GetProjectDocument() ? GetProjectDocument()->GetSelection() : nullptr;
    const EventListColumn* cols = g_columns;
    for (LONG r = first; r < end; ++r) {
        CStream* s = nullptr;
        LONG index = 0;
        // A row that cannot be reached means the filter and the streams are out of step; painting
        // stops there.
        if (!m_filter.GetAt(r, &s, &index)) break;
        const int y = int(r - m_topRow) * lh;
        // The selection mark fills column 0, so it is drawn only while that column is scrolled
        // into view.
        if (m_firstColumn == 0 && sel && sel->IsEventInSelection(s, index)) {
            RECT mark{0, y, (cols[0].width + 1) * cw, y + lh};
            FillRect(dc, &mark, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        CEvent ev;
        s->GetAbsoluteEvent(&ev, index);
        SetTextColor(dc, s->TestClipFlags(1) ? muted : ScreenColour(kKindTable[EventListKindRow(ev.GetKind())].colour));
        SetBkColor(dc, back);
        for (int c = m_firstColumn; c < kColumns; ++c) {
            CString text;
            BOOL right = TRUE, clipped = FALSE;
            const int n = GetCellText(s, ev, c, &text, &right, &clipped);
            if (n <= 0) continue;
            // Positions are taken relative to the first column shown, so sideways scrolling goes
            // by whole columns; the half character keeps the text off the edge.
            const int x = (cols[c].x - cols[m_firstColumn].x) * cw + cw / 2;
            RECT box{x, y, x + cols[c].width * cw, y + lh};
            if (right) {
                SIZE size{};
                GetTextExtentPoint32W(dc, text.GetString(), n, &size);
                ExtTextOutW(dc, box.right - size.cx, y, 0, nullptr, text.GetString(), UINT(n), nullptr);
            } else {
                ExtTextOutW(dc, x, y, clipped ? ETO_CLIPPED : 0, clipped ? &box : nullptr, text.GetString(), UINT(n),
                            nullptr);
            }
        }
        MoveToEx(dc, clip.left, y + lh - 1, nullptr);
        LineTo(dc, clip.right, y + lh - 1);
    }
    // The font and pen that were there before go back first, since a pen still selected into the
    // dc must not be deleted.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(grid);
    // The repaint has wiped the focus box where it painted, so the box is drawn once more after
    // the rows.
    if (m_focusShown) DrawFocus(dc);
}

BOOL CEventView::OnEraseBkgnd(CDC* pDC) {
    RECT r;
    GetClientRect(&r);
    HBRUSH brush = CreateSolidBrush(ScreenColour(0));
    FillRect(pDC->m_hDC, &r, brush);
    DeleteObject(brush);
    return TRUE;
}

RECT CEventView::GetFocusBox() const {
    const EventListColumn* cols = g_columns;
    RECT r;
    r.left = (cols[m_currentColumn].x - cols[m_firstColumn].x) * s_charWidth - 1;
    r.right = r.left + (cols[m_currentColumn].width + 1) * s_charWidth + 1;
    r.top = int(m_currentRow - m_topRow) * s_lineHeight - 1;
    r.bottom = r.top + s_lineHeight + 1;
    return r;
}

// Drawn by XOR: drawing it again takes it away.
void CEventView::DrawFocus(HDC dc) {
    // A current column scrolled off to the left has no box.
    if (m_currentColumn < m_firstColumn) return;
    RECT r = GetFocusBox();
    // The same colours are set for both calls of a pair, so that the second drawing cancels the
    // first.
    const COLORREF oldText = SetTextColor(dc, 0xFFFF00), oldBack = SetBkColor(dc, 0xFFFFFF);
    if (m_accessible) {
        RECT inner{r.left + 1, r.top + 2, r.right - 1, r.bottom - 1};
        DrawFocusRect(dc, &inner);
    } else {
        // Two frames one pixel apart make a thicker box than the single one of the accessible
        // mode.
        InflateRect(&r, 1, 1);
        DrawFocusRect(dc, &r);
        InflateRect(&r, -1, -1);
        DrawFocusRect(dc, &r);
    }
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
}

void CEventView::HideFocus() {
    if (!m_focusShown || !m_hWnd) return;
    // Waiting paints run first. They would otherwise have wiped part of the box already, and the
    // XOR would draw that part instead of removing it.
    UpdateWindow();
    HDC dc = ::GetDC(m_hWnd);
    DrawFocus(dc);
    ::ReleaseDC(m_hWnd, dc);
    m_focusShown = FALSE;
}

void CEventView::ShowFocus() {
    // The flag makes showing and hiding take turns: a second drawing without a hide between would
    // take the box away.
    if (m_focusShown || !m_hWnd) return;
    m_focusShown = TRUE;
    HDC dc = ::GetDC(m_hWnd);
    DrawFocus(dc);
    ::ReleaseDC(m_hWnd, dc);
}

int CEventView::VisibleRows() const {
    RECT r{};
    if (m_hWnd) ::GetClientRect(m_hWnd, &r);
    // A line that is cut off at the bottom does not count. Without a window the result is 0.
    return r.bottom / s_lineHeight;
}

void CEventView::UpdateScrollBars() {
    if (!m_hWnd) return;
    SCROLLINFO v{};
    v.cbSize = sizeof v;
    v.fMask = SIF_ALL;
    v.nMin = 0;
    // The range goes past the last event, which leaves room for the empty line after it.
    v.nMax = int(m_filter.m_rowCount + 1);
    v.nPage = UINT(std::max(0, VisibleRows()));
    v.nPos = std::clamp<int>(int(m_topRow), 0, v.nMax);
    ::SetScrollInfo(m_hWnd, SB_VERT, &v, TRUE);
    SCROLLINFO h{};
    h.cbSize = sizeof h;
    h.fMask = SIF_ALL;
    h.nMin = 0;
    h.nMax = 9;
    h.nPage = 0;
    h.nPos = m_firstColumn;
    ::SetScrollInfo(m_hWnd, SB_HORZ, &h, TRUE);
}

void CEventView::EnsureCurrentRowVisible(BOOL centre) {
    // Only m_topRow is changed here; redrawing and the scroll bars are left to the caller.
    const int v = VisibleRows();
    if (v <= 0) return;
    if (centre) {
        // With 21 rows visible and the cursor on row 100, the top becomes 90, leaving ten rows
        // above it.
        m_topRow = std::max<LONG>(0, m_currentRow - (v - 1) / 2);
        return;
    }
    if (m_currentRow < m_topRow)
        m_topRow = m_currentRow;
    else if (m_currentRow - m_topRow > v - 1)
        m_topRow = m_currentRow - (v - 1);
}

void CEventView::OnSize(UINT nType, int cx, int cy) {
    CView::OnSize(nType, cx, cy);
    UpdateScrollBars();
}

BOOL CEventView::OnScroll(UINT scrollCode, UINT pos, BOOL doScroll) {
    // One word carries both scroll codes, the vertical one in the high byte and the horizontal one
    // in the low. A direction that is not meant gets 0xFF, which matches no case.
    const UINT vcode = (scrollCode >> 8) & 0xFF, hcode = scrollCode & 0xFF;
    // A page is one line less than what is visible, so a line of the old page stays in sight. At
    // the bottom an empty line remains: with 20 visible rows and 100 events the last top is 81,
    // and rows 81 to 99 fill 19 lines.
    const LONG v = std::max(1, VisibleRows() - 1), lastTop = std::max<LONG>(0, m_filter.m_rowCount - v);
    LONG top = m_topRow;
    int column = m_firstColumn;
    switch (vcode) {
    case SB_LINEUP: top = std::max<LONG>(0, top - 1); break;
    case SB_LINEDOWN: top = std::min(lastTop, top + 1); break;
    case SB_PAGEUP: top = std::max<LONG>(0, top - v); break;
    case SB_PAGEDOWN: top = std::min(lastTop, top + v); break;
    case SB_THUMBTRACK: top = std::clamp<LONG>(LONG(pos), 0, lastTop); break;
    case SB_TOP: top = 0; break;
    case SB_BOTTOM: top = lastTop; break;
    default: break;
    }
    switch (hcode) {
    case SB_LINELEFT:
    case SB_PAGELEFT: column = std::max(0, column - 1); break;
    case SB_LINERIGHT:
    case SB_PAGERIGHT: column = std::min(8, column + 1); break;
    case SB_THUMBTRACK: column = std::clamp(int(pos), 0, 8); break;
    case SB_LEFT: column = 0; break;
    case SB_RIGHT: column = 8; break;
    default: break;
    }
    const BOOL changes = top != m_topRow || column != m_firstColumn;
    // With doScroll FALSE the call only answers whether the scroll would move anything.
    if (!doScroll || !changes) return changes;
    m_topRow = top;
    if (column != m_firstColumn) {
        m_firstColumn = column;
        // The column titles are drawn by the frame, so it has to be told when the first column
        // changes.
        if (auto* frame = dynamic_cast<CEventViewFrameHost*>(GetParentFrame())) frame->InvalidateHeader();
    }
    Invalidate(TRUE);
    UpdateWindow();
    UpdateScrollBars();
    return TRUE;
}

void CEventView::OnVScroll(UINT code, UINT pos, CScrollBar*) { OnScroll((code << 8) | 0xFF, pos, TRUE); }

void CEventView::OnHScroll(UINT code, UINT pos, CScrollBar*) { OnScroll(0xFF00 | code, pos, TRUE); }

void CEventView::MoveCursorTo(LONG row, int column) {
    // The upper limit is the row count, not the last row, so the cursor may stand on the line
    // after the last event.
    row = std::clamp<LONG>(row, 0, m_filter.m_rowCount);
    column = std::clamp(column, 0, 8);
    if (row == m_currentRow && column == m_currentColumn) return;
    // Taken off while the old row and column still describe where the box is.
    HideFocus();
    m_currentRow = row;
    m_currentColumn = column;
    const LONG top = m_topRow;
    if (m_currentColumn < m_firstColumn) m_firstColumn = m_currentColumn;
    EnsureCurrentRowVisible(FALSE);
    if (top != m_topRow) {
        Invalidate(TRUE);
        UpdateWindow();
        UpdateScrollBars();
    }
    ShowFocus();
    // The now time follows the cursor while the transport stands.
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (seq && m_filter.m_rowCount > 0 && !CPianoRollView::IsTransportPlaying()) {
        LONG ticks = 0;
        // From the line after the last event the last event's time is used. Should the document
        // answer with a now-time hint, FollowNowTime finds the current event already at that time
        // and leaves the cursor alone.
        if (m_filter.GetEventAtTicks(std::min(m_currentRow, m_filter.m_rowCount - 1), &ticks))
            doc->SetNowTime(CXTime(seq->GetTimeServer(), LONGLONG(ticks) * xtime::kFixedPerTick));
    }
}

void CEventView::MoveCursorToPoint(CPoint point) {
    if (point.x < 0 || point.y < 0) return;
    const EventListColumn* cols = g_columns;
    const int chars = point.x / s_charWidth;
    int column = -1;
    // The blank after a column counts as part of it: with 8-pixel characters a click at x 70 is in
    // character 8, and column 1, from 3 to 7, takes it because 3 + 1 + 5 is greater than 8. A
    // click past the last column finds none and is ignored.
    for (int c = m_firstColumn; c < kColumns; ++c)
        if (cols[c].x - cols[m_firstColumn].x + 1 + cols[c].width > chars) {
            column = c;
            break;
        }
    if (column < 0) return;
    const LONG row = point.y / s_lineHeight + m_topRow;
    // The line just after the last event can be clicked; the space further down cannot.
    if (row > m_filter.m_rowCount) return;
    MoveCursorTo(row, column);
}

// Home and End go to the first and last rows. Delete deletes the row's event, or, while events
// are selected (Ctrl+A, say), is the Edit menu's Delete of the selection.
LRESULT CEventView::OnGetDlgCodeFor(WPARAM, LPARAM message) {
    CTrkEvtSelection* sel = GetProjectDocument() ? GetProjectDocument()->GetSelection() : nullptr;
    if (sel && !sel->IsEmpty()) return AnswerKeptKeys(message, {VK_HOME, VK_END});
    return AnswerKeptKeys(message, {VK_HOME, VK_END, VK_DELETE});
}

void CEventView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    // While the mouse is captured a drag is running that relies on the current cell, so keys must
    // not move the cursor or edit.
    if (::GetCapture()) return;
    const LONG page = std::max(1, VisibleRows() - 1);
    switch (key) {
    case VK_LEFT: MoveCursorTo(m_currentRow, m_currentColumn - 1); return;
    case VK_RIGHT: MoveCursorTo(m_currentRow, m_currentColumn + 1); return;
    default: break;
    }
    // Moving sideways is allowed during playback; the keys below change the row or the events and
    // are not.
    if (CPianoRollView::IsTransportPlaying()) return;
    const LONG before = m_currentRow;
    switch (key) {
    case VK_UP: MoveCursorTo(m_currentRow - 1, m_currentColumn); break;
    case VK_DOWN: MoveCursorTo(m_currentRow + 1, m_currentColumn); break;
    case VK_PRIOR: MoveCursorTo(m_currentRow - page, m_currentColumn); break;
    case VK_NEXT: MoveCursorTo(m_currentRow + page, m_currentColumn); break;
    case VK_HOME: MoveCursorTo(0, m_currentColumn); break;
    // This is the line after the last event, not the last event itself.
    case VK_END: MoveCursorTo(m_filter.m_rowCount, m_currentColumn); break;
    case VK_DELETE: DeleteCurrentEvent(); break;
    case VK_INSERT: InsertNote(); break;
    case VK_SPACE:
        // Shift+Ctrl+Space plays the current event; a held key's repeats do not.
        if ((GetKeyState(VK_SHIFT) & 0x8000) && (GetKeyState(VK_CONTROL) & 0x8000) && !(flags & 0x4000))
            m_auditionKey = AuditionCurrentEvent(FALSE) || m_auditionKey;
        break;
    default: CView::OnKeyDown(key, repeat, flags); break;
    }
    // Shift and a move: the events passed over join the selection.
    if ((GetKeyState(VK_SHIFT) & 0x8000) && m_currentRow != before && m_filter.m_rowCount > 0)
        SelectRows(std::min(before, m_filter.m_rowCount - 1), std::min(m_currentRow, m_filter.m_rowCount - 1), kAdd);
}

// The events of the rows from one to the other (either way round) selected (kAdd), made the only
// ones selected (kOnly) or, for one row, turned over (kToggle); their marks redrawn and the
// document told.
void CEventView::SelectRows(LONG from, LONG to, int how) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel) return;
    // The rows may come in either order, as a drag or a Shift click can run upwards.
    if (from > to) std::swap(from, to);
    if (how == kOnly) sel->Clear();
    // kOnly counts as a change even when the same events end up selected, because the selection
    // was cleared first.
    BOOL changed = how == kOnly;
    for (LONG r = std::max<LONG>(0, from); r <= to && r < m_filter.m_rowCount; ++r) {
        CStream* s = nullptr;
        LONG index = 0;
        if (!m_filter.GetAt(r, &s, &index)) break;
        // Asked for each event so that adding one already selected does nothing and reports no
        // change.
        const BOOL in = sel->IsEventInSelection(s, index);
        if (how == kToggle && in)
            changed |= sel->DeselectEvent(s, index);
        else if (!in)
            changed |= sel->SelectEvent(s, index);
    }
    if (!changed) return;
    Invalidate(FALSE);
    doc->NotifySelectionChanged(this);
}

void CEventView::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    // The flag stays set from Shift+Ctrl+Space until Shift or Ctrl is let go, so that Space can be
    // tapped again to play note after note.
    if (!m_auditionKey) {
        CView::OnKeyUp(key, repeat, flags);
        return;
    }
    if (key == VK_SPACE && m_auditioned) {
        // The next event comes under the cursor for the next tap.
        EndAudition();
        MoveCursorTo(m_currentRow + 1, m_currentColumn);
    } else if (key == VK_SHIFT || key == VK_CONTROL) {
        // Let go first, the modifier still ends the note; the cursor goes back to the last event
        // played when Space had already moved it on.
        const BOOL moved = m_auditioned == nullptr;
        EndAudition();
        m_auditionKey = FALSE;
        if (moved) MoveCursorTo(m_currentRow - 1, m_currentColumn);
    }
}

void CEventView::OnLButtonDown(UINT flags, CPoint point) {
    SetFocus();
    if (CPianoRollView::IsTransportPlaying()) {
        MessageBeep(0);
        return;
    }
    const LONG clicked = m_topRow + point.y / s_lineHeight;
    if (flags & MK_SHIFT) {
        // Exactly the events from the cursor's row to the clicked one; the cursor stays.
        if (clicked >= m_filter.m_rowCount || m_currentRow >= m_filter.m_rowCount) {
            MessageBeep(0);
            return;
        }
        SelectRows(m_currentRow, clicked, kOnly);
        BeginSelectionDrag(clicked, FALSE);
        return;
    }
    // The strip before column 1 exists only while column 0 is in view; with 8-pixel characters and
    // column 1 at x 3 it is 24 pixels wide.
    if (point.x < (g_columns[1].x - g_columns[m_firstColumn].x) * s_charWidth && m_firstColumn == 0) {
        // The marks' column: the cursor comes to the row, and the click selects its event alone,
        // with Ctrl turns it over.
        MoveCursorToPoint(point);
        if (clicked >= m_filter.m_rowCount) {
            MessageBeep(0);
            return;
        }
        SelectRows(clicked, clicked, (flags & MK_CONTROL) ? kToggle : kOnly);
        BeginSelectionDrag(clicked, (flags & MK_CONTROL) != 0);
        return;
    }
    MoveCursorToPoint(point);
    // The marks' column and the line after the last event hold no value to drag or play.
    if (m_currentColumn == 0 || m_currentRow >= m_filter.m_rowCount) return;
    if (flags & MK_CONTROL) {
        // Heard for as long as the button is held.
        if (AuditionCurrentEvent(FALSE)) {
            // The mouse modes are 0 for none, 1 for a value drag, 2 for a selection drag and 3 for
            // a note held by the button. EndValueDrag undoes what each of them set up.
            m_mouseMode = 3;
            SetCapture();
        }
        return;
    }
    // A value drag: the pointer kept inside the cell while the button is down.
    RECT box = GetFocusBox();
    ClientToScreen(&box);
    // Kept in screen coordinates, which ClipCursor and SetCursorPos work in.
    m_dragCell = box;
    m_mouseMode = 1;
    // No height is known yet; the first mouse move only records one and makes no step.
    m_lastDragY = -1;
    SetCapture();
    ClipCursor(&m_dragCell);
}

void CEventView::BeginSelectionDrag(LONG row, BOOL toggle) {
    m_toggleDrag = toggle;
    // The clicked row was already dealt with by the click, so the drag goes on from the row next
    // to it.
    m_lastDragRow = row;
    m_mouseMode = 2;
    SetCapture();
}

// The rows passed since the last move join the selection (a Ctrl drag turns each over); past the
// top or bottom the list scrolls a line, and keeps scrolling while the pointer stays out there.
void CEventView::DragSelectionTo(CPoint point) {
    if (m_filter.m_rowCount < 1) return;
    RECT client{};
    GetClientRect(&client);
    const LONG top = m_topRow;
    if (point.y < 0) {
        // The low byte 0xFF leaves the horizontal direction out, and the high byte holds the
        // vertical code.
        OnScroll(MAKEWORD(0xFF, SB_LINEUP), 0, TRUE);
        point.y = 0;
    } else if (point.y >= client.bottom) {
        OnScroll(MAKEWORD(0xFF, SB_LINEDOWN), 0, TRUE);
        // Pulled back to the edge after scrolling, so that the row worked out below is one that is
        // on the page.
        point.y = std::max<LONG>(0, client.bottom - 1);
    }
    const LONG row = std::clamp<LONG>(m_topRow + point.y / s_lineHeight, 0, m_filter.m_rowCount - 1);
    if (row != m_lastDragRow) {
        // The row last handled is left out, which matters when a drag turns rows over: going from
        // 5 to 8 takes 6, 7 and 8, and going back to 5 takes 7, 6 and 5. Rows the pointer jumped
        // across are included.
        const LONG from = row > m_lastDragRow ? m_lastDragRow + 1 : m_lastDragRow - 1;
        SelectRows(from, row, m_toggleDrag ? kToggle : kAdd);
        m_lastDragRow = row;
    }
    if (top != m_topRow) WaitForDragDelay(m_hWnd, m_hWnd, 100);
}

void CEventView::OnMouseMove(UINT flags, CPoint point) {
    if (::GetCapture() != m_hWnd) return;
    if (m_mouseMode == 2) {
        DragSelectionTo(point);
        return;
    }
    if (m_mouseMode != 1) return;
    POINT at = point;
    ClientToScreen(&at);
    if (m_lastDragY < 0) {
        m_lastDragY = at.y;
        return;
    }
    // Putting the pointer back raises a mouse move of its own at the height just noted, and it
    // ends here instead of making another step.
    if (at.y == m_lastDragY) return;
    const BOOL up = at.y < m_lastDragY, large = (flags & MK_RBUTTON) != 0;
    // Each move is one step however far it went: from height 40 up to 35 raises the value once,
    // and the pointer is put at 36. The right button held as well picks the other pair of step
    // commands.
    EditCell(up ? (large ? u']' : u'+') : (large ? u'[' : u'-'), 0);
    // Put back beside the cell's right edge, a pixel short of where it went, so that each
    // further movement is one more step.
    m_lastDragY = std::clamp<int>(up ? at.y + 1 : at.y - 1, m_dragCell.top, m_dragCell.bottom - 1);
    SetCursorPos(m_dragCell.right - 1, m_lastDragY);
}

void CEventView::EndValueDrag() {
    const int mode = m_mouseMode;
    // Cleared at the start, so that a further call, from OnCancelMode or OnDestroy, finds nothing
    // left to undo.
    m_mouseMode = 0;
    m_lastDragY = -1;
    // The pointer's confinement is system-wide, so it is lifted when the mode that set it ends.
    if (mode == 1) ClipCursor(nullptr);
    if (mode == 3) EndAudition();
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
}

void CEventView::OnLButtonUp(UINT, CPoint) { EndValueDrag(); }

void CEventView::OnCancelMode() {
    EndValueDrag();
    CView::OnCancelMode();
}

void CEventView::OnLButtonDblClk(UINT flags, CPoint point) {
    if (CPianoRollView::IsTransportPlaying()) {
        MessageBeep(0);
        return;
    }
    // The first click of the pair has already put the cursor on the cell, so the edit needs no
    // position. With Ctrl a click plays the event and must not open an edit.
    if (!(flags & MK_CONTROL) && point.x >= g_columns[1].x * s_charWidth) EditCell(13, 0);
}

void CEventView::OnKindsDialog() {
    CEventListManagerDlg dialog(this, this);
    dialog.DoModal();
    Invalidate(TRUE);
    SetFocus();
}

void CEventView::OnSetFocus(CWnd* old) {
    CView::OnSetFocus(old);
    ShowFocus();
}

void CEventView::OnKillFocus(CWnd* next) {
    // A note left sounding would hang on once the keys go elsewhere.
    EndAudition();
    // The key-up messages will go to another window, so the audition state is cleared here.
    m_auditionKey = FALSE;
    CView::OnKillFocus(next);
}

// ---- saved state ----

BOOL CEventView::SaveState(CFile* file, int) {
    EventViewState state;
    state.floating = g_eventListPlacements.Remember(this);
    state.mdi = g_eventListPlacements.mdi;
    state.floatingPlacement = g_eventListPlacements.floating;
    // Tracks are stored by index, and LoadState turns each index back into an id.
    for (const auto& entry : m_tracks) state.tracks.push_back(entry.second->GetIndex());
    return WriteEventViewState(file, state);
}

BOOL CEventView::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    EventViewState state;
    // A block that cannot be read leaves the view as it was.
    if (!file || !ReadEventViewState(file, blockType && *blockType == kEventListType, size, &state)) return FALSE;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    // Keeps a later OnInitialUpdate from replacing the loaded tracks with the selected ones.
    m_initialUpdateDone = TRUE;
    // A project's list (mode 0) and a list moved to another frame (mode 2) list their stored
    // tracks; a new list takes the selected ones.
    if ((mode == 0 || mode == 2) && !state.tracks.empty()) {
        std::vector<LONG> ids;
        for (LONG index : state.tracks) {
            CTrack* t = nullptr;
            // The index comes from the file, so it is checked against the tracks there are now
            // before it is turned into an id; one out of range is dropped.
            const LONG id = seq && index >= 0 && index < seq->GetTrackCount(FALSE) ? seq->TrackIndexToId(index) : -1;
            if (id >= 0 && SUCCEEDED(seq->GetTrackById(id, &t)) && t) ids.push_back(id);
        }
        if (ids.empty()) {
            // Every stored track is gone: the list has nothing to show.
            if (CWnd* frame = GetParentFrame()) frame->PostMessage(WM_CLOSE);
            // The state was read, so this still counts as a success although the frame is about to
            // close.
            return TRUE;
        }
        ListTracks(ids);
    } else if (m_tracks.empty()) {
        ShowSelectedTracks();
    }
    // A list loaded with its project takes the MDI placement even if it was saved floating; in the
    // other modes the stored floating state decides.
    const WINDOWPLACEMENT& wanted = state.floating && mode != 0 ? state.floatingPlacement : state.mdi;
    if (GetParentFrame()) RestoreWindowPlacement(this, FramePlacements::IsSet(wanted), &wanted);
    g_eventListPlacements.mdi = state.mdi;
    g_eventListPlacements.floating = state.floatingPlacement;
    m_currentColumn = 1;
    m_firstColumn = 0;
    if (m_hWnd) Invalidate(TRUE);
    UpdateScrollBars();
    return TRUE;
}

// ---- editing ----

namespace {

// A key cell takes a note number as well as a pitch name.
class CKeyCellProp : public CPropPitch {
public:
    using CPropPitch::CPropPitch;
    BOOL Parse(LPCWSTR text) override {
        LPCWSTR p = text;
        while (p && *p == u' ') ++p;
        // A text that begins with a digit is read as a number; all others go to the pitch name
        // parser.
        if (p && *p >= u'0' && *p <= u'9') {
            // The limit is tested after each digit, so a long run of digits is refused long before
            // n could overflow: 60 passes, 128 fails at its third digit.
            int n = 0;
            for (; *p >= u'0' && *p <= u'9'; ++p)
                if ((n = n * 10 + (*p - u'0')) > 127) return FALSE;
            while (*p == u' ') ++p;
            // After the number only blanks may follow, so "60x" is refused.
            if (*p) return FALSE;
            SetValue(n);
            return TRUE;
        }
        return CPropPitch::Parse(text);
    }
};

// A length cell takes a count of ticks or beats and ticks with one separator between, nothing
// else: a text the length kind would read in part ("1:2:3") is refused whole.
class CLengthCellProp : public CPropDur {
public:
    using CPropDur::CPropDur;
    BOOL Parse(LPCWSTR text) override {
        if (!text) return FALSE;
        int digits = 0, separators = 0;
        for (LPCWSTR p = text; *p; ++p) {
            if (*p >= u'0' && *p <= u'9')
                ++digits;
            else if (*p == u':' || *p == u'|' || *p == u'.')
                ++separators;
            else if (*p != u' ')
                return FALSE;
        }
        // "480" and "1:240" go on to the length parser; a blank text has no digit and is refused.
        // A minus sign has already been refused in the loop, so no negative length is typed in.
        return digits > 0 && separators <= 1 ? CPropDur::Parse(text) : FALSE;
    }
};

}  // namespace

void CEventView::OnChar(UINT ch, UINT repeat, UINT flags) {
    if (::GetCapture()) return;
    if (ch == 10) {
        // Ctrl+Enter: the current event in or out of the selection.
        if (m_currentRow < m_filter.m_rowCount) SelectRows(m_currentRow, m_currentRow, kToggle);
        return;
    }
    // These characters step the value straight away, so a minus typed on a cell does not begin a
    // negative number; for that the edit is opened with Enter first.
    if (ch == u'+' || ch == u'-' || ch == u'[' || ch == u']') {
        EditCell(WCHAR(ch), 0);
        return;
    }
    // Swallowed, so that they neither open an edit nor reach the base class.
    if (ch == u' ' || ch == u'=' || ch == u'_') return;
    if (ch == VK_RETURN) {
        EditCell(13, 0);
        return;
    }
    if (ch > 0x20 && ch != 0x7F) {
        // Kinds change only through their dialog.
        if (m_currentColumn == 5 || (GetKeyState(VK_CONTROL) & 0x8000)) {
            MessageBeep(0);
            return;
        }
        // The character that opened the edit is handed on as its first input.
        EditCell(13, WCHAR(ch));
        return;
    }
    CView::OnChar(ch, repeat, flags);
}

BOOL CEventView::CurrentEvent(CStream** stream, LONG* index, CEvent* copy) {
    // The copy carries absolute time, while stream and index still name the event itself. On the
    // line after the last event the answer is FALSE and the copy is untouched.
    if (m_currentRow >= m_filter.m_rowCount || !m_filter.GetAt(m_currentRow, stream, index)) return FALSE;
    (*stream)->GetAbsoluteEvent(copy, *index);
    return TRUE;
}

// The step just filed tells the views of the track that it changed whenever it is undone or
// redone: the list holds the track's clips, which an undo puts back as other objects.
void CEventView::MarkLastStep(LONG trackId) {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc) return;
    // Takes whatever step is newest in the undo history, so this must run right after the edit has
    // been filed and before anything else is.
    if (CUndoAction* step = doc->GetUndoHistory().GetUndoAction()) step->AddHint(15, trackId, 0, nullptr);
    doc->NotifyViews(nullptr, 15, trackId);
}

void CEventView::AfterEdit(LONG trackId) {
    MarkLastStep(trackId);
    Refill(TRUE);
}

BOOL CEventView::ReplaceCurrent(CStream* stream, LONG index, const CEvent& edited) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrack* track = stream->GetTrack();
    // Read before the edit, since the stream is not looked at again after it. The edited event is
    // built from the copy CurrentEvent gives, so its time is absolute.
    const LONG trackId = track ? track->GetId() : -1;
    if (!doc || !ModifyEventUndoable(doc->GetSelection(), stream, index, edited)) {
        MessageBeep(0);
        return FALSE;
    }
    AfterEdit(trackId);
    return TRUE;
}

namespace {

// What a value cell edits: a property made for the cell, and how its value goes back into the
// event (FALSE: the value cannot go in, and nothing is changed).
struct CellValue {
    std::unique_ptr<CProperty> property;
    // The function refers to the property by a raw pointer, so it may be called only while this
    // cell still owns that property.
    std::function<BOOL(CEvent&)> apply;
    // The edit box then runs to the right edge of the window instead of ending with the cell.
    BOOL fullWidth = FALSE;
};

template <class P>
P* Made(CellValue* cell, std::unique_ptr<P> p) {
    // Taken before the move leaves p empty; the typed pointer is what the write-back functions
    // capture, while the cell owns the object.
    P* raw = p.get();
    cell->property = std::move(p);
    return raw;
}

// The property and its write-back for a value cell of the event; FALSE when the cell has none.
BOOL MakeCellValue(ITimePropertyHostProvider* times, const CEvent& ev, int column, CellValue* cell) {
    const BYTE kind = ev.GetKind();
    auto integer = [&](int value, int low, int high, std::function<void(CEvent&, int)> set, BOOL full = FALSE) {
        CPropInt* p = Made(cell, std::make_unique<CPropInt>(value, low, high));
        cell->fullWidth = full;
        // Captures by value, because it runs after this function has returned. The range is tested
        // again on the way back, so the setter is never given a value outside it.
        cell->apply = [p, set, low, high](CEvent& e) {
            const int v = p->GetValue();
            if (v < low || v > high) return FALSE;
            set(e, v);
            return TRUE;
        };
        return TRUE;
    };
    switch (column) {
    case 4:
        if (!ev.IsChannelEvent()) return FALSE;
        // Channels are shown as 1 to 16 and stored as 0 to 15.
        return integer(ev.GetChannel() + 1, 1, 16, [](CEvent& e, int v) { e.SetChannel(BYTE(v - 1)); });
    case 6:
        switch (kind) {
        case EventKind::NOTE:
        case EventKind::KEYAFT: {
            CKeyCellProp* p = Made(cell, std::make_unique<CKeyCellProp>(ev.GetKey()));
            cell->apply = [p](CEvent& e) {
                e.data2 &= 0x7F;
                // The note value has the key in its low seven bits and the high bits from bit 8
                // up, and the two go into different parts of the event.
                e.SetKey(p->GetNote() & 0x7F);
                e.SetHighBits(p->GetNote() >> 8);
                return TRUE;
            };
            return TRUE;
        }
        case EventKind::CONTROL: return integer(ev.GetCtrlNum(), 0, 127, [](CEvent& e, int v) { e.SetCtrlNum(v); });
        case EventKind::RPN:
        case EventKind::NRPN: return integer(ev.GetCtrlNum(), 0, 16383, [](CEvent& e, int v) { e.SetCtrlNum(v); });
        case EventKind::PATCH:
            // A stored value above 3 has no name to show, so editing starts from 0.
            return integer(ev.data2 <= 3 ? ev.data2 : 0, 0, 3, [](CEvent& e, int v) { e.data2 = BYTE(v); }, TRUE);
        case EventKind::CHANAFT: return integer(ev.GetAftVal(), 0, 127, [](CEvent& e, int v) { e.SetAftVal(v); });
        case EventKind::WHEEL:
            return integer(ev.GetValue14() - 8192, -8192, 8191, [](CEvent& e, int v) { e.SetValue14(v + 8192); });
        case EventKind::SYSX: return integer(ev.value16, 0, 8192, [](CEvent& e, int v) { e.value16 = WORD(v); });
        case EventKind::TEXT:
        case EventKind::MCI:
        case EventKind::EXPRESSION: {
            CPropText* p = Made(cell, std::make_unique<CPropText>(ev.GetText(), 0x7FFFFFFF));
            cell->fullWidth = TRUE;
            cell->apply = [p](CEvent& e) { return e.SetText(p->GetText().GetString()); };
            return TRUE;
        }
        case EventKind::LYRIC: {
            CPropLyric* p = Made(cell, std::make_unique<CPropLyric>(ev.GetText(), 0x7FFFFFFF));
            cell->fullWidth = TRUE;
            cell->apply = [p](CEvent& e) { return e.SetText(p->GetText().GetString()); };
            return TRUE;
        }
        case EventKind::SYSXDATA: {
            CPropSysx* p = Made(cell, std::make_unique<CPropSysx>(DWORD(std::max(0, ev.GetSysxLength())), ev.GetSysxData()));
            cell->fullWidth = TRUE;
            // An empty result is refused, and the event keeps its bytes.
            cell->apply = [p](CEvent& e) { return p->GetCount() > 0 && e.SetSysxData(p->GetBytes(), int(p->GetCount())); };
            return TRUE;
        }
        default: return FALSE;
        }
    case 7:
        switch (kind) {
        // The range begins at 1 because in MIDI a note-on with velocity 0 means note off.
        case EventKind::NOTE: return integer(ev.GetVelocity(), 1, 127, [](CEvent& e, int v) { e.SetData2(v); });
        case EventKind::KEYAFT: return integer(ev.GetAftVal(), 0, 127, [](CEvent& e, int v) { e.SetAftVal(v); });
        case EventKind::CONTROL: return integer(ev.GetCtrlVal(), 0, 127, [](CEvent& e, int v) { e.SetCtrlVal(v); });
        case EventKind::RPN:
        case EventKind::NRPN: return integer(ev.GetCtrlVal(), 0, 16383, [](CEvent& e, int v) { e.SetCtrlVal(v); });
        case EventKind::PATCH:
            // -1 is stored as 0xFFFF, the value the list shows as dashes.
            return integer(static_cast<short>(ev.attr), -1, 16383, [](CEvent& e, int v) { e.attr = WORD(short(v)); }, TRUE);
        default: return FALSE;
        }
    case 8:
        if (kind == EventKind::NOTE || kind == EventKind::HAIRPIN) {
            CPropDur* p = Made(cell, std::make_unique<CLengthCellProp>(times, int32_t(ev.GetDurationTicks())));
            cell->apply = [p](CEvent& e) {
                if (p->GetTicks() < 0) return FALSE;
                e.SetDuration(DWORD(p->GetTicks()));
                return TRUE;
            };
            return TRUE;
        }
        if (kind == EventKind::PATCH) return integer(ev.data1, 0, 127, [](CEvent& e, int v) { e.data1 = BYTE(v); }, TRUE);
        return FALSE;
    default: return FALSE;
    }
}

// The same four commands come from the keyboard and from the value drag.
BOOL IsStepCommand(WCHAR command) { return command == u'+' || command == u'-' || command == u'[' || command == u']'; }

}  // namespace

BOOL CEventView::BeginCellEdit(WCHAR command, WCHAR firstChar, CProperty* property, BOOL fullWidth, const CString& shown) {
    // A step changes the property at once and shows no box; command 13 opens the edit box below.
    if (command != 13) {
        if (!property->CanSpin()) {
            MessageBeep(0);
            return FALSE;
        }
        property->Step(command);
        return TRUE;
    }
    // The edit box is placed from the focus box, so the row has to be on the page first.
    EnsureCurrentRowVisible(FALSE);
    RECT cell = GetFocusBox();
    if (fullWidth) {
        RECT client;
        GetClientRect(&client);
        cell.right = client.right;
    }
    // The XOR box must not lie under the editor, which would paint over it and leave nothing for
    // the second drawing to cancel.
    HideFocus();
    CCellPropEditCtrl editor(this, property, -1);
    editor.BeginEdit(this, cell, WS_BORDER | ES_AUTOHSCROLL, firstChar, 0, CFont::FromHandle(s_font), 1, shown.GetString());
    ShowFocus();
    // BeginEdit has ended the editing when it returns. Callers read the property only after TRUE.
    return editor.IsAccepted();
}

BOOL CEventView::EditCell(WCHAR command, WCHAR firstChar) {
    CStream* stream = nullptr;
    LONG index = 0;
    CEvent ev;
    // Shapes and the marks' column have nothing that can be edited here.
    if (!CurrentEvent(&stream, &index, &ev) || ev.GetKind() == EventKind::SHAPE || m_currentColumn == 0) {
        MessageBeep(0);
        return FALSE;
    }
    CTrack* track = stream->GetTrack();
    switch (m_currentColumn) {
    case 1: {
        CFenwirthDoc* doc = GetProjectDocument();
        // Stepping moves the event among the listed tracks only, while a typed number may name any
        // track of the project.
        if (IsStepCommand(command))
            return MoveCurrentEventToTrack(NextListedTrack(command == u'+' || command == u']' ? 1 : -1, track));
        // A track number typed: the event goes to that track.
        CPropInt number(track ? int(track->GetIndex() + 1) : 1, 1, doc ? int(doc->GetTrackCount(FALSE)) : 1);
        CString shown;
        number.Format(shown);
        if (!BeginCellEdit(command, firstChar, &number, FALSE, shown)) return FALSE;
        if (!doc || number.GetValue() < 1 || number.GetValue() > doc->GetTrackCount(FALSE)) {
            MessageBeep(0);
            return FALSE;
        }
        // Tracks are shown from 1 and indexed from 0.
        return MoveCurrentEventToTrack(number.GetValue() - 1);
    }
    case 2:
    case 3: return RetimeCurrentEvent(command, firstChar);
    case 5:
        // Only Enter or a double click opens the kind dialog; steps and typed characters are
        // refused.
        if (command != 13 || firstChar) {
            MessageBeep(0);
            return FALSE;
        }
        return ChangeCurrentEventKind();
    default: break;
    }
    if (ev.GetKind() == EventKind::PATCH && command == 13 && !firstChar && m_currentColumn >= 6) {
        // Enter alone: the bank and patch chosen by name for the track's output.
        CFenwirthDoc* doc = GetProjectDocument();
        CEvent chosen(ev);
        if (!doc || !track || !EditBankPatch(doc->GetSeq(), track->GetId(), &chosen, this)) return FALSE;
        // Accepting the same bank and patch again files no undo step.
        if (chosen.data1 == ev.data1 && chosen.data2 == ev.data2 && chosen.attr == ev.attr) return FALSE;
        return ReplaceCurrent(stream, index, chosen);
    }
    // A hairpin has two directions, so a step, Enter or a typed character all just turn it round.
    if (m_currentColumn == 6 && ev.GetKind() == EventKind::HAIRPIN) {
        CEvent flipped(ev);
        flipped.SetHairpinDirection(!ev.GetHairpinDirection());
        return ReplaceCurrent(stream, index, flipped);
    }
    CellValue cell;
    if (!MakeCellValue(this, ev, m_currentColumn, &cell)) {
        MessageBeep(0);
        return FALSE;
    }
    CString shown;
    BOOL right = TRUE, clipped = FALSE;
    GetCellText(stream, ev, m_currentColumn, &shown, &right, &clipped);
    if (!BeginCellEdit(command, firstChar, cell.property.get(), cell.fullWidth, shown)) return FALSE;
    CEvent edited(ev);
    if (!cell.apply(edited)) {
        MessageBeep(0);
        return FALSE;
    }
    CString after;
    GetCellText(stream, edited, m_currentColumn, &after, &right, &clipped);
    // An edit that leaves the cell's text as it was files no undo step.
    if (after == shown) return FALSE;
    return ReplaceCurrent(stream, index, edited);
}

BOOL CEventView::RetimeCurrentEvent(WCHAR command, WCHAR firstChar) {
    CStream* stream = nullptr;
    LONG index = 0;
    CEvent ev;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq || !CurrentEvent(&stream, &index, &ev)) return FALSE;
    const LONG ticks = ev.GetTime(nullptr).GetRoundedTicks();
    // Pattern clips repeat their events in place, and a time before the start has no place.
    if (stream->GetPatternValue() || stream->GetPatternCount() || ticks < 0 || ev.GetKind() == EventKind::WAVE) {
        MessageBeep(0);
        return FALSE;
    }
    const LONG lo = 0, hi = INT32_MAX;
    CPropMBT mbt(this, &ticks, &lo, &hi);
    CPropHMSF hmsf(this, ticks, 0, INT32_MAX, FALSE);
    // Both properties start from the same time and the column picks the one to edit: measures in
    // column 3, clock time in column 2.
    CProperty* property = m_currentColumn == 3 ? static_cast<CProperty*>(&mbt) : static_cast<CProperty*>(&hmsf);
    CString shown;
    property->Format(shown);
    if (!BeginCellEdit(command, firstChar, property, FALSE, shown)) return FALSE;
    const LONG to = m_currentColumn == 3 ? mbt.GetTicks() : hmsf.GetValue();
    if (to < 0) {
        MessageBeep(0);
        return FALSE;
    }
    if (to == ticks) return FALSE;
    CEvent moved(ev);
    moved.SetTicks(to);
    CTrack* track = stream->GetTrack();
    // A stream keeps its events in time order, so the event may land at another index. FollowEvent
    // needs the new one to find the row.
    LONG newIndex = -1;
    if (!ModifyEventUndoable(doc->GetSelection(), stream, index, moved, &newIndex)) {
        MessageBeep(0);
        return FALSE;
    }
    doc->SetNowTime(CXTime(seq->GetTimeServer(), LONGLONG(to) * xtime::kFixedPerTick));
    MarkLastStep(track ? track->GetId() : -1);
    FollowEvent(stream, newIndex);
    return TRUE;
}

// The rows read again and the cursor put on the event's row, brought into view.
void CEventView::FollowEvent(CStream* stream, LONG index) {
    RebuildAtNowTime(FALSE);
    // An event the filter does not list, for instance one now outside its clip's window, gives the
    // row count, and the cursor keeps its row number.
    const LONG row = stream && index >= 0 ? m_filter.FindRow(stream, index) : m_filter.m_rowCount;
    if (row < m_filter.m_rowCount) m_currentRow = row;
    EnsureCurrentRowVisible(FALSE);
    UpdateScrollBars();
    Invalidate(TRUE);
}

LONG CEventView::NextListedTrack(int step, CTrack* from) const {
    if (!from) return -1;
    LONG highest = -1;
    for (const auto& entry : m_tracks) highest = std::max<LONG>(highest, entry.second->GetIndex());
    LONG want = from->GetIndex() + step;
    // Steps wrap round the listed tracks: with 0, 1 and 2 listed, a step up from 2 gives 0 and a
    // step down from 0 gives 2. An index in between that is not listed gives -1, for which the
    // caller finds no target.
    if (want < 0) want = highest;
    if (want > highest) want = 0;
    for (const auto& entry : m_tracks)
        if (entry.second->GetIndex() == want) return want;
    return -1;
}

BOOL CEventView::MoveCurrentEventToTrack(LONG displayIndex) {
    CStream* stream = nullptr;
    LONG index = 0;
    CEvent ev;
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel || !CurrentEvent(&stream, &index, &ev)) return FALSE;
    // With a single listed track a step has nowhere to go, so a message explains it. The capture
    // is let go first, because a value drag may have led here and the message box needs the mouse.
    if (m_tracks.size() < 2 && (displayIndex < 0 || displayIndex == stream->GetTrack()->GetIndex())) {
        ::ReleaseCapture();
        AfxMessageBox(LoadAppText(kOneListedTrackText), MB_OK | MB_ICONINFORMATION);
        return FALSE;
    }
    CTrack* target = displayIndex >= 0 ? doc->GetTrackAt(displayIndex) : nullptr;
    // Events in pattern clips and audio events stay on their track, as does an event already on
    // the target.
    if (!target || target == stream->GetTrack() || stream->GetPatternValue() || stream->GetPatternCount() ||
        ev.GetKind() == EventKind::WAVE) {
        MessageBeep(0);
        return FALSE;
    }
    const LONG ticks = std::max<LONG>(0, ev.GetTime(nullptr).GetRoundedTicks());
    // Noted before the move, as the views of the track the event leaves must be told as well.
    const LONG source = stream->GetTrack()->GetId();
    // The event leaves its clip and enters the target's clip at its time (or one made for it)
    // in one step.
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kModifyEventName));
    // An event without length still asks for room of one tick, so the range given for the clip is
    // never empty.
    CStream* clip = group ? ClipForNewNotesIn(target, sel, ticks, ticks + std::max<LONG>(1, LONG(ev.GetDurationTicks())),
                                              group.get())
                          : nullptr;
    LONG newIndex = -1;
    std::unique_ptr<CUndoAction> move(clip ? CModifyEvent::Create(sel, stream, index, clip, ev, TRUE, &newIndex) : nullptr);
    if (!move || !group->Add(std::move(move)) || !FileUndoGroup(sel, std::move(group))) {
        // Takes back what the group has already done, such as a clip made on the target. The group
        // can be null here, when it could not be allocated or has been handed on.
        if (group) group->Revert();
        MessageBeep(0);
        Refill(TRUE);
        return FALSE;
    }
    // There is one undo step, but it gets a hint for each track, so that the lists of both refresh
    // when it is undone or redone.
    MarkLastStep(source);
    MarkLastStep(target->GetId());
    FollowEvent(clip, newIndex);
    return TRUE;
}

BOOL CEventView::ChangeCurrentEventKind() {
    CStream* stream = nullptr;
    LONG index = 0;
    CEvent ev;
    if (!CurrentEvent(&stream, &index, &ev)) return FALSE;
    ::ReleaseCapture();
    CEventKindDlg dialog(FALSE, this);
    dialog.SetKind(ev.GetKind());
    if (dialog.DoModal() != IDOK) return FALSE;
    return ChangeCurrentEventKindTo(dialog.GetKind());
}

BOOL CEventView::ChangeCurrentEventKindTo(BYTE kind) {
    CStream* stream = nullptr;
    LONG index = 0;
    CEvent ev;
    if (!CurrentEvent(&stream, &index, &ev) || ev.GetKind() == EventKind::WAVE || ev.GetKind() == EventKind::SHAPE) {
        MessageBeep(0);
        return FALSE;
    }
    // Choosing the kind the event already has files no undo step.
    if (kind == ev.GetKind()) return FALSE;
    if (kind == EventKind::SHAPE) {
        MessageBeep(0);
        return FALSE;
    }
    if (kind == EventKind::WAVE) {
        // An audio event needs a file brought in, which the list cannot do yet.
        AfxMessageBox(LoadAppText(kNoAudioKindText), MB_OK | MB_ICONINFORMATION);
        return FALSE;
    }
    CEvent changed(ev);
    changed.SetKind(kind, nullptr);
    // Whatever these fields held for the old kind would be read as bank data, so a new patch event
    // starts with method 0 and bank -1, shown as dashes.
    if (kind == EventKind::PATCH) {
        changed.data2 = 0;
        changed.attr = WORD(short(-1));
    }
    return ReplaceCurrent(stream, index, changed);
}

BOOL CEventView::AuditionCurrentEvent(BOOL stop) {
    CStream* stream = nullptr;
    LONG index = 0;
    CEvent ev;
    if (!CurrentEvent(&stream, &index, &ev)) {
        // Asking to stop with no current event is no error and stays silent.
        if (!stop) MessageBeep(0);
        return FALSE;
    }
    CTrack* track = stream->GetTrack();
    if (!track) return FALSE;
    if (stop) {
        EndAudition();
        return TRUE;
    }
    // The note before is silenced first, so at most one auditioned note sounds at a time.
    EndAudition();
    AuditionEventOnTrack(track, ev);
    // Notes are the kind that has to be ended later. The track's id and a copy of the event are
    // kept rather than pointers, so edits in the meantime do no harm.
    if (ev.GetKind() == EventKind::NOTE) m_auditioned = std::make_unique<Auditioned>(Auditioned{track->GetId(), ev});
    return TRUE;
}

// The note an audition left sounding, silenced: also on focus loss and closing, so no key stays
// down whatever order the keys were let go in.
void CEventView::EndAudition() {
    if (!m_auditioned) return;
    // Moved out at the start, so a call that comes in while the note is being ended finds nothing
    // to do.
    const std::unique_ptr<Auditioned> played = std::move(m_auditioned);
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTrack* track = nullptr;
    // The track is looked up afresh by id; if it has gone, nothing is sent.
    if (!seq || FAILED(seq->GetTrackById(played->track, &track)) || !track) return;
    CEvent off(played->note);
    // The same note with velocity 0 is a note off.
    off.SetData2(0);
    AuditionEventOnTrack(track, off);
}

BOOL CEventView::DeleteCurrentEvent() {
    CStream* stream = nullptr;
    LONG index = 0;
    CEvent ev;
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc || !CurrentEvent(&stream, &index, &ev)) {
        MessageBeep(0);
        return FALSE;
    }
    CTrack* track = stream->GetTrack();
    const LONG trackId = track ? track->GetId() : -1;
    if (!RemoveEventUndoable(doc->GetSelection(), stream, index)) {
        MessageBeep(0);
        return FALSE;
    }
    // The row number is kept, so the cursor comes to the event that followed. After the last event
    // is deleted it stands on the line after the end.
    AfterEdit(trackId);
    return TRUE;
}

BOOL CEventView::InsertNote() {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!seq || !sel || m_tracks.empty()) {
        MessageBeep(0);
        return FALSE;
    }
    LONG now = 0;
    seq->GetNowTicks(&now);
    // A now time before the start places the note at tick 0.
    now = std::max<LONG>(now, 0);
    CStream* stream = nullptr;
    LONG index = 0;
    CEvent current;
    // The note goes to the current event's track, or on the line after the last event to the
    // listed track with the lowest id.
    CTrack* track = CurrentEvent(&stream, &index, &current) ? stream->GetTrack() : m_tracks.begin()->second;
    // The clip at the now time, or one of its own made in the same step.
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kInsertEventName));
    // The clip has to have room for the whole note, 960 ticks from the now time.
    CStream* clip = group ? ClipForNewNotesIn(track, sel, now, now + 960, group.get()) : nullptr;
    CEvent note(EventKind::NOTE, 60, 100);
    note.SetTicks(now);
    note.SetDuration(960);
    // The insert index keeps the clip in time order, which the filter's searches depend on.
    std::unique_ptr<CUndoAction> insert(clip ? CInsertEvent::Create(sel, clip, EventInsertIndex(clip, now), note) : nullptr);
    if (!insert || !group->Add(std::move(insert)) || !FileUndoGroup(sel, std::move(group))) {
        if (group) group->Revert();
        MessageBeep(0);
        Refill(TRUE);
        return FALSE;
    }
    AfterEdit(track->GetId());
    return TRUE;
}

// ---- Printing --------------------------------------------------------------------------------

namespace {
// Normal weight, fixed pitch, the face the resources name; the height is set per printer.
LOGFONTW DefaultPrinterFont() {
    LOGFONTW lf{};
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    const CString face = LoadAppText(kPrinterFace);
    // Cut to leave room for the closing zero, which the cleared structure already holds.
    const int n = std::min(face.GetLength(), LF_FACESIZE - 1);
    for (int i = 0; i < n; ++i) lf.lfFaceName[i] = face[i];
    return lf;
}
}  // namespace

BOOL CEventView::OnPreparePrinting(CPrintInfo* info) {
    // How many pages the rows need is known only once they are laid out on the printer, so the run
    // starts with an open maximum and no last page.
    m_lastPage = -1;
    info->SetMaxPage(0xFFFF);
    return TRUE;
}

void CEventView::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
    if (!m_printerFontReady) {
        m_printerFontDesc = DefaultPrinterFont();
        m_printerFontReady = TRUE;
    }
    // Without a font nothing can be laid out, and the run ends before its first page.
    m_continuePrinting = CreatePrinterFont(dc->GetSafeHdc());
    info->m_bContinuePrinting = m_continuePrinting;
}

BOOL CEventView::CreatePrinterFont(HDC printer) {
    // Points turned into the printer's pixels: 10 points at 600 dots an inch give 83. The negative
    // sign asks for character height rather than cell height.
    m_printerFontDesc.lfHeight = -MulDiv(m_printerPoints, GetDeviceCaps(printer, LOGPIXELSY), 72);
    if (m_printerFont) DeleteObject(m_printerFont);
    m_printerFont = CreateFontIndirectW(&m_printerFontDesc);
    return m_printerFont != nullptr;
}

void CEventView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
    CView::OnPrepareDC(dc);
    if (!info) return;
    // Once the rows' last page is known the run stops after it, whatever range was asked.
    info->m_bContinuePrinting = m_lastPage >= 1 ? LONG(info->m_nCurPage) <= m_lastPage : m_continuePrinting;
}

void CEventView::OnPrint(CDC* dc, CPrintInfo* info) {
    HDC printer = dc->GetSafeHdc();
    m_continuePrinting = TRUE;
    if (!m_printerFont) return;
    HGDIOBJ old = SelectObject(printer, m_printerFont);
    SetBkMode(printer, TRANSPARENT);
    SetTextColor(printer, RGB(0, 0, 0));
    TEXTMETRICW tm{};
    GetTextMetricsW(printer, &tm);
    const int h = std::max<int>(1, tm.tmHeight), w = std::max<int>(1, tm.tmAveCharWidth);
    // The margin is half an inch on every side.
    const int m = GetDeviceCaps(printer, LOGPIXELSY) / 2;
    const int width = GetDeviceCaps(printer, HORZRES), height = GetDeviceCaps(printer, VERTRES);
    const EventListColumn* cols = g_columns;
    // Column 1 starts at the left margin, as the marks' column is not printed.
    const auto columnX = [&](int c) { return (cols[c].x - cols[1].x) * w + m; };
    CString header;
    header.Format(LoadAppText(kPrintHeaderFormat).GetString(), DocumentFrameTitle(m_pDocument).GetString());
    const UINT page = info->m_nCurPage;
    const LONG rows = m_filter.m_rowCount;
    LONG row = 0;
    // No page starts are remembered: the rows are counted from the first one each time, and
    // drawing happens only on the page asked for. Pages can thus be asked for in any order, and
    // the steps that count must be the same whether or not a page is drawn.
    for (UINT p = 1; p <= page && row < rows; ++p) {
        const bool draw = p == page;
        const int y1 = m + h + h / 2;
        if (draw) {
            SIZE size{};
            GetTextExtentPoint32W(printer, header.GetString(), header.GetLength(), &size);
            TextOutW(printer, (width - size.cx) / 2, m, header.GetString(), header.GetLength());
            // Titles stop at column 6 and the upright rules at column 5, although the rows below
            // go on to column 8.
            for (int c = 1; c <= 6; ++c) {
                const CString title = LoadAppText(cols[c].title);
                const int x = columnX(c);
                TextOutW(printer, x, y1, title.GetString(), title.GetLength());
                if (c <= 5) PatBlt(printer, x + cols[c].width * w + w / 2, y1, 1, height - m - y1, BLACKNESS);
            }
            PatBlt(printer, m, y1 + h + 1, width - 2 * m, 1, BLACKNESS);
        }
        int y = y1 + h + h / 4;
        // A page takes at least one row, so the count moves on even on very short paper. With
        // height 6600, margin 300 and line height 100, rows start at 575 and must end by 6300,
        // which gives 57 to a page.
        do {
            if (draw) {
                CStream* s = nullptr;
                LONG index = 0;
                if (m_filter.GetAt(row, &s, &index)) {
                    CEvent ev;
                    s->GetAbsoluteEvent(&ev, index);
                    for (int c = 1; c <= 8; ++c) {
                        CString text;
                        BOOL right = TRUE, clipped = FALSE;
                        const int n = GetCellText(s, ev, c, &text, &right, &clipped);
                        if (n <= 0) continue;
                        int x = columnX(c);
                        if (right) {
                            SIZE size{};
                            GetTextExtentPoint32W(printer, text.GetString(), n, &size);
                            // Right-aligned text is moved so that its measured width ends at the
                            // column's right edge.
                            x += cols[c].width * w - size.cx;
                        }
                        TextOutW(printer, x, y, text.GetString(), n);
                    }
                }
            }
            y += h;
            ++row;
        } while (row < rows && y + h <= height - m);
        if (row >= rows) {
            // The rows have run out on this page, so the open maximum is replaced by the real one,
            // and m_lastPage lets OnPrepareDC end the run.
            m_continuePrinting = FALSE;
            m_lastPage = LONG(p);
            info->SetMaxPage(p);
        }
    }
    SelectObject(printer, old);
}

void CEventView::OnEndPrinting(CDC*, CPrintInfo*) {
    // The font fits one printer's resolution and is made anew for each run; its description stays,
    // so a chosen face is kept.
    if (m_printerFont) DeleteObject(m_printerFont);
    m_printerFont = nullptr;
}

void CEventView::OnUpdatePrintPreview(CCmdUI* ui) {
    CFenwirthDoc* doc = GetProjectDocument();
    ui->Enable(doc && !doc->GetEditState().playing && m_filter.m_rowCount > 0);
}

void CEventView::ChoosePrinterFont() {
    // The same default that printing would use is filled in first, so the dialog starts from the
    // font in force and OnBeginPrinting later keeps the choice.
    if (!m_printerFontReady) {
        m_printerFontDesc = DefaultPrinterFont();
        m_printerFontReady = TRUE;
    }
    if (!ChoosePrinterFixedFont(m_hWnd, m_printerFontDesc, m_printerPoints)) return;
    if (CWnd* main = AfxGetMainWnd()) main->Invalidate(TRUE);
}
