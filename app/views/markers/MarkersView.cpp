/*
 * Shows the project's markers as an owner-drawn list, one line a marker, and turns clicks and
 * commands there into selection changes and undoable edits. FillList is the centre: it rebuilds
 * the lines from the marker map, and each line carries only its marker's index, from which
 * drawing, text requests and commands look the marker up again. Because of that the lines must be
 * refilled whenever markers are added, removed or reordered, which OnUpdate does on the document's
 * hints. A click runs the other way, through OnListSelectionChange to the document's now time and
 * time selection. Printing shares the column drawing with the screen and relies on the fonts and
 * sizes that OnBeginPrinting stores before the first OnPrint.
 */
#include "app/views/markers/MarkersView.h"

#include <algorithm>
#include <cstring>

#include "app/CanDoCmdUI.h"
#include "app/ScreenColorTable.h"
#include "app/views/PrintFontChoice.h"
#include "app/views/ViewPlacementRecord.h"
#include "app/views/track/ruler/MarkerDlg.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoGroups.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"
#include "platform/gdi/Printer.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

constexpr UINT kHeadSmpte = 16984, kHeadLock = 16985, kHeadMbt = 16986, kHeadPitch = 16987, kHeadName = 16989,
               kLockName = 16883, kDeleteName = 16988, kMarkersPrintHeading = 26309, kMarkersPrintFace = 26310;
// OnUpdate tells these apart: the sort hint reorders the map before the refill, the now hint only
// moves the caret, and the rest of them refill the list.
constexpr LONG kHintMarkers = 1, kHintSortMarkers = 2, kMarkersHintSelection = 13, kMarkersHintNow = 14, kHintAllMarkers = 16;
constexpr UINT kMarkersBar = 398, kMarkersBarImages[5] = {817, 1296, 1297, 1294, 1295};
// The limit applies to what is shown, drawn or given out as text; the marker keeps its full name.
constexpr int kNameChars = 255;
// Columns in layout characters from the line's left edge.
constexpr int kSmpteAt = 1, kLockAt = 14, kMbtRight = 29, kPitchAt = 30, kNameAt = 36;
// {9170FE9B-230C-40DF-9D57-72E7F7497CEA}
constexpr GUID kMarkersType = {0x9170FE9B, 0x230C, 0x40DF, {0x9D, 0x57, 0x72, 0xE7, 0xF7, 0x49, 0x7C, 0xEA}};
// {8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}: the MDI host.
constexpr GUID kMarkersDockPosition = {0x8BB28003, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};

CString MarkersText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}


// How y and x are read depends on the text alignment set in the DC, so callers that want a
// right-aligned column set TA_RIGHT first and put the old alignment back.
void MarkersTextAt(HDC dc, int x, int y, const CString& text) { ExtTextOutW(dc, x, y, 0, nullptr, text.GetString(), text.GetLength(), nullptr); }

// A name of 300 characters comes back as its first 255, one of 255 or fewer unchanged.
CString MarkerNameShown(const CString& name) { return name.GetLength() > kNameChars ? name.Left(kNameChars) : name; }

// A small padlock: a body and a shackle over it, centred on the line.
void DrawMarkerLock(HDC dc, int x, const RECT& line, COLORREF colour) {
    const int h = line.bottom - line.top, body = std::max(4, h / 2), top = line.top + (h - body) / 2 + body / 4;
    HBRUSH brush = CreateSolidBrush(colour);
    RECT box{x, top + body / 3, x + body, top + body / 3 + body * 2 / 3};
    FillRect(dc, &box, brush);
    RECT shackleLeft{x + 1, top, x + 2, box.top}, shackleRight{x + body - 2, top, x + body - 1, box.top},
        shackleTop{x + 1, top, x + body - 1, top + 1};
    FillRect(dc, &shackleLeft, brush);
    FillRect(dc, &shackleRight, brush);
    FillRect(dc, &shackleTop, brush);
    DeleteObject(brush);
}

}  // namespace

// Returns FALSE without a project or a readable now time. The time is handed on in fixed ticks,
// 65536 to a tick, so a position between two ticks is not rounded here.
BOOL InsertMarkerAtNow(CFenwirthDoc* doc, CWnd* parent) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CXTime now;
    if (!seq || !seq->GetNowTime(&now)) return FALSE;
    return InsertMarkerAt(doc, now.GetFixedTicks(), nullptr, doc->GetEditState().playing, parent);
}

// ---- The list --------------------------------------------------------------------------------

BOOL CListBoxMv::PreCreateWindow(CREATESTRUCT& cs) {
    cs.dwExStyle |= WS_EX_CLIENTEDGE;
    // Owner-drawn without LBS_HASSTRINGS, the list stores no text, just the item data; that is why
    // WindowProc has to answer text requests itself. LBS_EXTENDEDSEL gives the multiple selection
    // that SetSel, GetSel and the caret messages depend on.
    cs.style |= LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT | LBS_EXTENDEDSEL |
                LBS_DISABLENOSCROLL;
    return CListBox::PreCreateWindow(cs);
}

// With a fixed-height owner-drawn list Windows asks for this once, not per line, so all lines
// share the height of the small list font.
void CListBoxMv::MeasureItem(LPMEASUREITEMSTRUCT measure) { measure->itemHeight = UINT(SmallListCharY()); }

namespace {
// One marker's columns across the line `r`, `x` pixels a layout character, its text at `y`; the
// pitch only where asked (the screen's list, not the printout).
void DrawMarkerColumns(HDC dc, CMarkerMap* markers, const MarkerEntry& m, const RECT& r, int x, int y, COLORREF fore,
                       BOOL withPitch) {
    CSeq* seq = markers->GetSeq();
    // Marker times are fixed point with 16 fraction bits. Adding half a tick before the shift
    // rounds to the nearest: 0x18000, one and a half ticks, becomes 2. The clamp keeps the result
    // inside a non-negative LONG. FormatMarkerLine rounds the same way, so the drawn and the
    // published times agree.
    const LONG ticks = LONG(std::clamp<LONGLONG>((markers->GetMarkerTicks(m) + 0x8000) >> 16, 0, 0x7FFFFFFF));
    CString smpte, mbt;
    // A missing tempo or meter map leaves its text empty and the other columns are still drawn.
    if (CTempoMap* tempo = seq ? seq->GetTempoMap() : nullptr) tempo->FormatSmpte(ticks, &smpte);
    if (CMeterMap* meter = seq ? seq->GetMeterMap() : nullptr) meter->FormatMbt(ticks, &mbt, FALSE);
    const int mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldText = SetTextColor(dc, fore);
    MarkersTextAt(dc, r.left + kSmpteAt * x, y, smpte);
    // Any time kind other than musical counts as locked, here as in GetLockState and
    // FormatMarkerLine.
    if (m.timeKind != MARKER_MUSICAL) DrawMarkerLock(dc, r.left + kLockAt * x, r, fore);
    // The measure time ends at its column instead of starting there, so numbers of different
    // lengths line up on the right, one character before the pitch column.
    const UINT align = SetTextAlign(dc, TA_RIGHT | TA_TOP);
    MarkersTextAt(dc, r.left + kMbtRight * x, y, mbt);
    SetTextAlign(dc, align);
    if (withPitch) MarkersTextAt(dc, r.left + kPitchAt * x, y, CString(GetMarkerPitchName(m.pitch)));
    MarkersTextAt(dc, r.left + kNameAt * x, y, MarkerNameShown(m.name));
    SetTextColor(dc, oldText);
    SetBkMode(dc, mode);
}
}  // namespace

void CListBoxMv::DrawItem(LPDRAWITEMSTRUCT draw) {
    if (draw->CtlType != ODT_LISTBOX || draw->CtlID != kControlId || !m_view) return;
    HDC dc = draw->hDC;
    const RECT& r = draw->rcItem;
    CMarkerMap* markers = m_view->GetMarkers();
    CSeq* seq = markers ? markers->GetSeq() : nullptr;
    // The index was stored by FillList and may be out of date if the map has shrunk since, hence
    // the range check before GetMarker.
    const LONG index = LONG(draw->itemData);
    if (draw->itemID != UINT(-1) && markers && seq && index >= 0 && index < markers->GetCount()) {
        const BOOL selected = (draw->itemState & ODS_SELECTED) != 0;
        const COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW),
                       fore = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
        HBRUSH brush = CreateSolidBrush(back);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        // The font belongs to the shared small list, so it is selected for the drawing and then
        // swapped out, not deleted.
        HGDIOBJ oldFont = SelectObject(dc, SmallListFont());
        DrawMarkerColumns(dc, markers, markers->GetMarker(index), r, SmallListCharX(),
                          r.top + (r.bottom - r.top - SmallListCharY()) / 2, fore, TRUE);
        SelectObject(dc, oldFont);
    }
    // This stands outside the block above because an empty list that has the focus is sent with
    // itemID -1: no marker is drawn then, but the focus still shows.
    if (draw->itemState & ODS_FOCUS) DrawFocusRect(dc, &r);
}

LRESULT CListBoxMv::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The stock handler would give back the item data, as no strings are stored. Both messages
    // build the same line, so the length from LB_GETTEXTLEN is the one LB_GETTEXT copies; the
    // caller's buffer needs room for one more character, the terminator.
    if ((message == LB_GETTEXT || message == LB_GETTEXTLEN) && m_view) {
        const CString text = m_view->FormatMarkerLine(LONG(GetItemData(int(wParam))));
        if (message == LB_GETTEXT && lParam)
            std::memcpy(reinterpret_cast<WCHAR*>(lParam), text.GetString(), sizeof(WCHAR) * size_t(text.GetLength() + 1));
        return text.GetLength();
    }
    const LRESULT result = CListBox::WindowProc(message, wParam, lParam);
    // Lines are published after the list has painted, once for each refill: FillList sets the
    // flag, and it is cleared first so that later paints do not publish again.
    if (message == WM_PAINT && m_publish && m_view) {
        m_publish = FALSE;
        m_view->PublishLines();
    }
    return result;
}

// ---- The view --------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CMarkersView, CSmallListView)

BEGIN_MESSAGE_MAP(CMarkersView, CSmallListView)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_COMMAND(CMarkersView::kCmdInsert, &CMarkersView::OnInsert)
    ON_COMMAND(CMarkersView::kCmdDelete, &CMarkersView::OnDelete)
    ON_COMMAND(CMarkersView::kCmdProperties, &CMarkersView::OnProperties)
    ON_COMMAND(CMarkersView::kCmdLock, &CMarkersView::OnLock)
    ON_UPDATE_COMMAND_UI(CMarkersView::kCmdInsert, &CMarkersView::OnUpdateAlways)
    ON_UPDATE_COMMAND_UI(CMarkersView::kCmdDelete, &CMarkersView::OnUpdateDelete)
    ON_UPDATE_COMMAND_UI(CMarkersView::kCmdEditDelete, &CMarkersView::OnUpdateDelete)
    ON_UPDATE_COMMAND_UI(CMarkersView::kCmdProperties, &CMarkersView::OnUpdateProperties)
    ON_UPDATE_COMMAND_UI(CMarkersView::kCmdLock, &CMarkersView::OnUpdateLock)
    ON_COMMAND(ID_FILE_PRINT_PREVIEW, &CMarkersView::OnFilePrintPreview)
    ON_COMMAND(CMarkersView::kCmdPrintFont, &CMarkersView::ChoosePrintFont)
    ON_UPDATE_COMMAND_UI(ID_FILE_PRINT_PREVIEW, &CMarkersView::OnUpdatePrintPreview)
    ON_UPDATE_COMMAND_UI(ID_FILE_PRINT, &CMarkersView::OnUpdatePrint)
END_MESSAGE_MAP()

CMarkersView::CMarkersView() : CSmallListView(32826, kCmdProperties, kCmdInsert, kCmdDelete) { m_list.m_view = this; }

// Frees print fonts still held if the view goes away before printing has ended; the handler uses
// neither argument, so null is fine.
CMarkersView::~CMarkersView() { OnEndPrinting(nullptr, nullptr); }

void CMarkersView::OnUpdatePrintPreview(CCmdUI* ui) {
    CMarkerMap* markers = GetMarkers();
    ui->Enable(!Playing() && markers && markers->GetCount() > 0);
}

// Prepares what OnPrint needs for every page: the two fonts, the character size and the number of
// markers to a page.
void CMarkersView::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
    HDC printer = dc->GetSafeHdc();
    const int dpi = GetDeviceCaps(printer, LOGPIXELSY);
    LOGFONTW lf{};
    // Points become printer pixels: 10 points at 600 dpi give 83. The negative sign asks for that
    // character height without the internal leading.
    lf.lfHeight = -MulDiv(m_printPoints, dpi, 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = FF_MODERN | FIXED_PITCH;
    if (m_printFace.IsEmpty()) m_printFace = MarkersText(kMarkersPrintFace);
    // The face name field holds 32 characters, so at most 31 are copied and the zeroed structure
    // supplies the terminator.
    for (int i = 0; i < std::min(m_printFace.GetLength(), 31); ++i) lf.lfFaceName[i] = m_printFace[i];
    m_printFont = CreateFontIndirectW(&lf);
    lf.lfUnderline = 1;
    m_printHeadFont = CreateFontIndirectW(&lf);
    // Without both fonts nothing can be laid out, so the job is stopped; whichever font was made
    // is released by OnEndPrinting.
    if (!m_printFont || !m_printHeadFont) {
        info->m_bContinuePrinting = FALSE;
        return;
    }
    // The metrics must be read with the new font selected in the printer's DC, since sizes from
    // the screen would not match. The minimum of 1 below keeps the line height usable as a
    // divisor.
    HGDIOBJ old = SelectObject(printer, m_printFont);
    TEXTMETRICW tm{};
    GetTextMetricsW(printer, &tm);
    SelectObject(printer, old);
    m_printLineHeight = std::max<int>(1, tm.tmHeight);
    m_printCharX = std::max<int>(1, tm.tmAveCharWidth);
    // The title, a line's space, the column headings: then the markers.
    const int room = info->m_rectDraw.bottom - info->m_rectDraw.top - dpi - 3 * m_printLineHeight;
    // The dpi taken off the height is half an inch of margin at the top and at the bottom. A room
    // of 5700 pixels with lines of 100 gives 57 markers a page; at least one is kept so that the
    // page count can be divided and each page moves on.
    m_printPerPage = std::max(1, room / m_printLineHeight);
    CMarkerMap* markers = GetMarkers();
    const int count = markers ? int(markers->GetCount()) : 0;
    // Rounds up: 120 markers at 57 a page give (120 + 56) / 57 = 3 pages. With no markers there is
    // still one page, holding the headings.
    info->SetMaxPage(UINT(std::max(1, (count + m_printPerPage - 1) / m_printPerPage)));  // the last page, now known
}

void CMarkersView::OnPrint(CDC* dc, CPrintInfo* info) {
    CMarkerMap* markers = GetMarkers();
    if (!markers) return;
    HDC printer = dc->GetSafeHdc();
    const int margin = GetDeviceCaps(printer, LOGPIXELSY) / 2;
    const RECT& page = info->m_rectDraw;
    // Shifted back by the first column's offset, so that the SMPTE column, not the empty character
    // before it, starts exactly at the margin.
    const int left = page.left + margin - kSmpteAt * m_printCharX, lh = m_printLineHeight;
    int y = page.top + margin;
    HGDIOBJ old = SelectObject(printer, m_printFont);
    SetBkMode(printer, TRANSPARENT);
    SetTextColor(printer, RGB(0, 0, 0));
    CString heading;
    heading.Format(MarkersText(kMarkersPrintHeading).GetString(), m_pDocument ? m_pDocument->GetTitle().GetString() : u"");
    MarkersTextAt(printer, page.left + margin, y, heading);
    // One line for the title and one left blank; with the heading line below these are the 3 lines
    // that OnBeginPrinting took off the page.
    y += 2 * lh;
    SelectObject(printer, m_printHeadFont);
    MarkersTextAt(printer, left + kSmpteAt * m_printCharX, y, MarkersText(kHeadSmpte));
    MarkersTextAt(printer, left + kLockAt * m_printCharX, y, MarkersText(kHeadLock));
    const UINT align = SetTextAlign(printer, TA_RIGHT | TA_TOP);
    MarkersTextAt(printer, left + kMbtRight * m_printCharX, y, MarkersText(kHeadMbt));
    SetTextAlign(printer, align);
    // The pitch has no heading here because the rows below are drawn without it; the name keeps
    // its screen column.
    MarkersTextAt(printer, left + kNameAt * m_printCharX, y, MarkersText(kHeadName));
    y += lh;
    SelectObject(printer, m_printFont);
    // Pages count from 1: page 3 at 57 markers a page starts at index 114 and ends at 170, or
    // earlier at the last marker.
    const LONG first = LONG(info->m_nCurPage - 1) * m_printPerPage;
    for (LONG i = first; i < first + m_printPerPage && i < markers->GetCount(); ++i, y += lh)
        DrawMarkerColumns(printer, markers, markers->GetMarker(i), RECT{left, y, page.right - margin, y + lh},
                          m_printCharX, y, RGB(0, 0, 0), FALSE);
    SelectObject(printer, old);
}

void CMarkersView::ChoosePrintFont() {
    // The default face is loaded only when none has been chosen yet, as in OnBeginPrinting, so the
    // dialog opens on the font that would be printed.
    if (m_printFace.IsEmpty()) m_printFace = MarkersText(kMarkersPrintFace);
    LOGFONTW lf{};
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = FF_MODERN | FIXED_PITCH;
    for (int i = 0; i < std::min(m_printFace.GetLength(), 31); ++i) lf.lfFaceName[i] = m_printFace[i];
    if (!ChoosePrinterFixedFont(m_hWnd, lf, m_printPoints)) return;  // the earlier font stays
    m_printFace = lf.lfFaceName;
    if (CWnd* main = AfxGetMainWnd()) main->Invalidate(TRUE);
}

// Also called by the destructor. Clearing both handles makes a second call harmless and keeps a
// deleted font from being used.
void CMarkersView::OnEndPrinting(CDC*, CPrintInfo*) {
    if (m_printFont) DeleteObject(m_printFont);
    if (m_printHeadFont) DeleteObject(m_printHeadFont);
    m_printFont = m_printHeadFont = nullptr;
}

CBaseAppViewFactory* CMarkersView::GetFactory() { return &MarkersViewFactory(); }

// One cache for all markers views, made at the first call and kept until the program ends.
CPlacementCache& CMarkersView::Placements() {
    static CPlacementCache cache;
    return cache;
}

// Null when the document, its sequence or the marker map is absent; callers test for it before
// each use.
CMarkerMap* CMarkersView::GetMarkers() const {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetMarkerMap() : nullptr;
}

int CMarkersView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CSmallListView::OnCreate(lpcs) == -1) return -1;
    // Returning -1 makes the window's creation fail. The list must exist before FillList, which
    // otherwise returns without doing anything.
    if (!CreateParts(&m_list, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER, kMarkersBar, kMarkersBarImages,
                     u"Markers Tools", u"Markers List"))
        return -1;
    FillList();
    return 0;
}

void CMarkersView::OnInitialUpdate() {
    CSmallListView::OnInitialUpdate();
    FillList();
    // 79.5 characters by 12 lines.
    const int x = SmallListCharX();
    SizeFrameToClient(79 * x + x / 2, 12 * SmallListCharY());
}

void CMarkersView::OnSize(UINT type, int cx, int cy) {
    CSmallListView::OnSize(type, cx, cy);
    // A size message can come before the list has been created, and a minimized window has no
    // useful size to lay out.
    if (type == SIZE_MINIMIZED || !m_list.GetSafeHwnd()) return;
    const int x = SmallListCharX(), y = SmallListCharY();
    // The line left free at the top is where OnDraw writes the headings. With characters of 7 by
    // 14 and a client area of 556 by 168, the list stands at 3, 14 and measures 546 by 147.
    m_list.MoveWindow(x / 2, y, std::max(0, cx - x / 2 - x), std::max(0, cy - y / 2 - y));
}

void CMarkersView::OnDraw(CDC* pDC) {
    HDC dc = pDC->GetSafeHdc();
    HGDIOBJ oldFont = SelectObject(dc, SmallListFont());
    const int mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    // Starts from the list's left edge as OnSize places it, plus 2 pixels, so that the headings
    // stand over the columns; the two must change together.
    const int x = SmallListCharX(), left = x / 2 + 2;
    MarkersTextAt(dc, left + kSmpteAt * x, 0, MarkersText(kHeadSmpte));
    MarkersTextAt(dc, left + kLockAt * x, 0, MarkersText(kHeadLock));
    const UINT align = SetTextAlign(dc, TA_RIGHT | TA_TOP);
    MarkersTextAt(dc, left + kMbtRight * x, 0, MarkersText(kHeadMbt));
    SetTextAlign(dc, align);
    MarkersTextAt(dc, left + kPitchAt * x, 0, MarkersText(kHeadPitch));
    MarkersTextAt(dc, left + kNameAt * x, 0, MarkersText(kHeadName));
    SetTextColor(dc, oldText);
    SetBkMode(dc, mode);
    SelectObject(dc, oldFont);
}

void CMarkersView::OnUpdate(CView* sender, LPARAM hint, CObject*) {
    // The view's own selection change comes back through the document. Refilling then would
    // rebuild the lines while the user is still selecting in them.
    if (hint == kMarkersHintSelection && sender == this) return;
    if (hint == kHintSortMarkers) {
        // Sorting comes before the refill because the lines store positions in the map, which the
        // sort changes.
        if (CMarkerMap* markers = GetMarkers()) markers->Sort();
    }
    if (hint == kHintMarkers || hint == kHintSortMarkers || hint == kMarkersHintSelection || hint == kHintAllMarkers) {
        FillList();
        return;
    }
    if (hint == kMarkersHintNow && m_list.GetSafeHwnd()) {
        CMarkerMap* markers = GetMarkers();
        CSeq* seq = markers ? markers->GetSeq() : nullptr;
        if (!seq || markers->GetCount() == 0) return;
        LONG now = 0;
        seq->GetNowTicks(&now);
        // The marker index serves directly as a line number, since FillList adds the lines in map
        // order.
        const LONG at = markers->FindMarkerAtTime(now);
        // The caret is set only when it really moves, so frequent now hints neither scroll nor
        // redraw the list needlessly.
        if (m_list.SendMessage(LB_GETCARETINDEX) != at) m_list.SendMessage(LB_SETCARETINDEX, WPARAM(at), FALSE);
    }
}

// Gives the line as text: L for locked or U for unlocked, then SMPTE time, measure time and name.
// An index out of range gives an empty string, which WindowProc then reports as length 0.
CString CMarkersView::FormatMarkerLine(LONG index) const {
    CString line;
    CMarkerMap* markers = GetMarkers();
    CSeq* seq = markers ? markers->GetSeq() : nullptr;
    if (!seq || index < 0 || index >= markers->GetCount()) return line;
    const MarkerEntry& m = markers->GetMarker(index);
    const LONG ticks = LONG(std::clamp<LONGLONG>((markers->GetMarkerTicks(m) + 0x8000) >> 16, 0, 0x7FFFFFFF));
    CString smpte, mbt;
    if (CTempoMap* tempo = seq->GetTempoMap()) tempo->FormatSmpte(ticks, &smpte);
    if (CMeterMap* meter = seq->GetMeterMap()) meter->FormatMbt(ticks, &mbt, FALSE);
    line.Format(u"%s %s %s %s", m.timeKind != MARKER_MUSICAL ? u"L" : u"U", smpte.GetString(), mbt.GetString(),
                MarkerNameShown(m.name).GetString());
    return line;
}

// Hands the display all lines at once, in list order, each ended by a line break.
void CMarkersView::PublishLines() {
    if (!m_list.GetSafeHwnd()) return;
    std::u16string lines;
    const int n = m_list.GetCount();
    for (int i = 0; i < n; ++i) lines += std::u16string(FormatMarkerLine(LONG(m_list.GetItemData(i))).GetString()) + u"\n";
    ::Display().WindowItems(m_list.m_hWnd, lines);
}

void CMarkersView::FillList() {
    if (!m_list.GetSafeHwnd()) return;
    CFenwirthDoc* doc = GetProjectDocument();
    CMarkerMap* markers = GetMarkers();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    m_filling = TRUE;
    // Redraw held while the lines go in: the list sets its scroll bar once, not once a line.
    const bool hold = (m_list.GetStyle() & WS_VISIBLE) != 0;
    // Only for a visible list: turning redraw on again with WM_SETREDRAW makes a hidden window
    // visible, so a hidden list is left alone.
    if (hold) m_list.SendMessage(WM_SETREDRAW, FALSE);
    // Read before the reset, which would lose the scroll position.
    const int top = m_list.GetTopIndex();
    m_list.ResetContent();
    const LONG n = markers ? markers->GetCount() : 0;
    for (LONG i = 0; i < n; ++i) {
        // -1 appends the line. The null text is merely the item data of a list without strings,
        // and the next line replaces it with the marker's index.
        const int line = m_list.InsertString(-1, nullptr);
        m_list.SetItemData(line, DWORD_PTR(i));
        // The selection is taken from the document, not from the old lines, so it survives the
        // refill and follows changes made elsewhere.
        if (sel && sel->IsMarkerSelected(i)) m_list.SetSel(line, TRUE);
    }
    if (n > 0 && markers->GetSeq()) {
        LONG now = 0;
        markers->GetSeq()->GetNowTicks(&now);
        const LONG at = markers->FindMarkerAtTime(now);
        // Setting the caret can scroll the list to it. The old top line is therefore restored
        // afterwards, so that a refill does not move what the user was looking at.
        m_list.SendMessage(LB_SETCARETINDEX, WPARAM(at), FALSE);
    }
    // If the list is now too short for the old position, it stays where the caret put it.
    if (top >= 0 && top < n) m_list.SetTopIndex(top);
    if (hold) m_list.SendMessage(WM_SETREDRAW, TRUE);
    m_filling = FALSE;
    // The flag goes up before the repaint is asked for, as the paint that follows does the
    // publishing.
    m_list.m_publish = TRUE;
    m_list.Invalidate(FALSE);
}

// Returns marker indexes in rising order, so front() is the earliest line selected and back() the
// last. Lines whose index is past the map's end are left out, which lets callers pass the results
// to GetMarker.
std::vector<LONG> CMarkersView::SelectedLines() const {
    std::vector<LONG> out;
    if (!m_list.GetSafeHwnd()) return out;
    CMarkerMap* markers = GetMarkers();
    const LONG n = markers ? markers->GetCount() : 0;
    for (int i = 0; i < m_list.GetCount(); ++i) {
        const LONG index = LONG(m_list.GetItemData(i));
        // GetSel gives a negative value on error, so only a value above zero counts as selected.
        if (m_list.GetSel(i) > 0 && index < n) out.push_back(index);
    }
    return out;
}

// 0 is none locked, 1 is all locked, 2 is mixed or nothing selected. The values are those of a
// check box, 2 being the undecided state, so OnUpdateLock passes them straight to SetCheck.
int CMarkersView::GetLockState() const {
    CMarkerMap* markers = GetMarkers();
    const std::vector<LONG> lines = SelectedLines();
    if (!markers || lines.empty()) return 2;
    int locked = 0;
    for (LONG i : lines)
        if (markers->GetMarker(i).timeKind != MARKER_MUSICAL) ++locked;
    return locked == 0 ? 0 : locked == int(lines.size()) ? 1 : 2;
}

void CMarkersView::ToggleLock() {
    CFenwirthDoc* doc = GetProjectDocument();
    CMarkerMap* markers = GetMarkers();
    if (!doc || !markers) return;
    // Locks only when none of the selected markers is locked. With one of three locked the state
    // is 2, so the command unlocks them all.
    const BOOL lock = GetLockState() == 0;
    // The markers as the lines show them: each is found again by value as the edits go on.
    std::vector<MarkerEntry> shown;
    for (LONG i : SelectedLines()) shown.push_back(markers->GetMarker(i));
    BeginWaitCursor();
    SetMarkersLockedUndoable(doc->GetSelection(), kLockName, shown, lock);
    EndWaitCursor();
    FillList();
}

void CMarkersView::DeleteSelected() {
    CFenwirthDoc* doc = GetProjectDocument();
    const std::vector<LONG> lines = SelectedLines();
    if (!doc || lines.empty()) return;
    BeginWaitCursor();
    RemoveMarkersUndoable(doc->GetSelection(), kDeleteName, lines);
    EndWaitCursor();
    // Deleting shifts the indexes of the markers behind, so the lines have to be rebuilt before
    // they are used again.
    FillList();
}

void CMarkersView::EditSelected() {
    CFenwirthDoc* doc = GetProjectDocument();
    CMarkerMap* markers = GetMarkers();
    const std::vector<LONG> lines = SelectedLines();
    if (!doc || !markers || lines.size() != 1) return;
    // The dialog works on a copy, so cancelling it leaves the map as it was; the change goes in
    // through the undoable call.
    MarkerEntry entry = markers->GetMarker(lines[0]);
    if (!EditMarker(markers, &entry, doc->GetSeq(), this)) return;
    if (ModifyMarkerUndoable(doc->GetSelection(), lines[0], entry)) FillList();
}

void CMarkersView::OnInsert() { InsertMarkerAtNow(GetProjectDocument(), this); }

void CMarkersView::OnUpdateDelete(CCmdUI* ui) { ui->Enable(!SelectedLines().empty()); }

void CMarkersView::OnUpdateProperties(CCmdUI* ui) { ui->Enable(SelectedLines().size() == 1); }

void CMarkersView::OnUpdateLock(CCmdUI* ui) {
    ui->Enable(!SelectedLines().empty());
    ui->SetCheck(GetLockState());
}

// Moves the now time to the caret's marker and selects the time the chosen lines span. The caret
// line is used because several lines may be selected, or none after a Ctrl+click has cleared the
// last one.
void CMarkersView::OnListSelectionChange() {
    CFenwirthDoc* doc = GetProjectDocument();
    CMarkerMap* markers = GetMarkers();
    CSeq* seq = markers ? markers->GetSeq() : nullptr;
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    const LONG n = markers ? markers->GetCount() : 0;
    const int caret = int(m_list.SendMessage(LB_GETCARETINDEX));
    if (!sel || !seq || caret < 0 || caret >= m_list.GetCount() || LONG(m_list.GetItemData(caret)) >= n) return;
    const LONGLONG at = markers->GetMarkerTicks(markers->GetMarker(LONG(m_list.GetItemData(caret))));
    // While the project plays, the now time is left to playback and only the time selection
    // changes.
    if (!Playing()) doc->SetNowTime(CXTime(seq->GetTimeServer(), at));
    const std::vector<LONG> lines = SelectedLines();
    // With no line selected both ends stay at the caret's marker, an empty range.
    LONGLONG from = at, thru = at;
    if (!lines.empty()) {
        // The range runs from the first selected marker to the one after the last: with markers at
        // ticks 0, 1000 and 2000, selecting the first two gives 0 to 2000. Unselected lines
        // between them are covered too.
        from = markers->GetMarkerTicks(markers->GetMarker(lines.front()));
        const LONG last = lines.back();
        if (last + 1 < n) {
            thru = markers->GetMarkerTicks(markers->GetMarker(last + 1));
        } else {
            LONG end = 0;
            seq->GetEndTicks(&end, TRUE);
            // No marker follows the last one, so the range goes to the end of the project, shifted
            // from whole ticks to fixed point. A marker beyond that end gives its own time
            // instead, so that the range never runs backwards.
            thru = std::max(markers->GetMarkerTicks(markers->GetMarker(last)), LONGLONG(end) << 16);
        }
        if (thru <= from) thru = from;
    }
    sel->SetTimes(from, thru, FALSE);
    // Passing this view as sender is what lets OnUpdate recognise its own change and skip the
    // refill.
    doc->NotifySelectionChanged(this);
}

// ---- Factory and frames ----------------------------------------------------------------------

void CMarkersViewFactory::GetViewType(GUID* out) { *out = kMarkersType; }

// A null host means the preferred one. Only the floating host gets the floating frame; every other
// host gets the MDI frame.
CRuntimeClass* CMarkersViewFactory::GetFrameClass(const GUID* host) {
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CMarkersViewFloatingFrame) : RUNTIME_CLASS(CMarkersViewMDIFrame);
}

CRuntimeClass* CMarkersViewFactory::GetViewClass() { return RUNTIME_CLASS(CMarkersView); }

void CMarkersViewFactory::GetDefaultHost(GUID* out) { *out = kMarkersDockPosition; }

// The single factory, built at the first call and shared by the view and both frames.
CMarkersViewFactory& MarkersViewFactory() {
    static CMarkersViewFactory factory;
    return factory;
}

IMPLEMENT_DYNCREATE(CMarkersViewMDIFrame, CChildFrame)

CMarkersViewMDIFrame::CMarkersViewMDIFrame() : CChildFrame(TRUE, TRUE) {
    // The same position that GetDefaultHost reports, so the frame and the factory agree on where
    // the view docks.
    SetDockPosition(&kMarkersDockPosition);
    CBaseAppFrame::SetTitle(MarkersText(MarkersViewFactory().GetNameStringId()));
}

void CMarkersViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    // From the MDI frame the view goes to the floating host. Without an application object the
    // registry key is passed as null.
    MoveViewToHost(&MarkersViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

IMPLEMENT_DYNCREATE(CMarkersViewFloatingFrame, CFloatingFrame)

CMarkersViewFloatingFrame::CMarkersViewFloatingFrame() : CFloatingFrame(TRUE) {
    // The floating frame also carries the MDI dock position, the same one the docked frame sets.
    SetDockPosition(&kMarkersDockPosition);
    CBaseAppFrame::SetTitle(MarkersText(MarkersViewFactory().GetNameStringId()));
}
