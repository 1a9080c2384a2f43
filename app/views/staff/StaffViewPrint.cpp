// The staff view on paper: pages of systems at the chosen rastral size, and the dialog that
// chooses it.
#include <algorithm>
#include <climits>

#include "app/documents/FenwirthDoc.h"
#include "app/views/staff/StaffDoc.h"
#include "app/views/staff/StaffPrintConfigDlg.h"
#include "app/views/staff/StaffView.h"
#include "model/Seq.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

namespace {

// The first text takes a one-based measure number, the second the number of staves and the last a
// rastral index with its size in points, so each resource string must keep matching placeholders.
constexpr UINT kMeasureTooWide = 26343, kSystemTooTall = 26344, kPrintFace = 26346, kRastralEntry = 26347;
constexpr int kComboBox = 1595;

}  // namespace

CStaffPrintConfigDlg::CStaffPrintConfigDlg(CWnd* parent) : CGenDialog(kTemplate, parent) {}

// The box is filled before the base call: MFC's OnInitDialog runs the data exchange, and
// DDX_CBIndex can only select an entry that is already there.
BOOL CStaffPrintConfigDlg::OnInitDialog() {
    HWND box = ::GetDlgItem(GetSafeHwnd(), kComboBox);
    CString format;
    format.LoadString(kRastralEntry);
    // Entry i stands for rastral size i, so the chosen index goes into the settings unmapped.
    // Another order here would change what a saved value means.
    for (int i = 0; i < 9; ++i) {
        CString text;
        text.Format(format.GetString(), i, StaffSettings::RastralPoints(i));
        ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
    return CGenDialog::OnInitDialog();
}

void CStaffPrintConfigDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    DDX_CBIndex(pDX, kComboBox, m_rastral);
}

// Cancel leaves the settings untouched. With a print job or preview under way, OnPrepareDC notices
// the new size and lays the pages out again.
void CStaffView::ShowPrintConfig() {
    if (!m_staffDoc) return;
    CStaffPrintConfigDlg dialog(this);
    dialog.m_rastral = m_staffDoc->settings.rastralSizePrint;
    if (dialog.DoModal() != IDOK) return;
    m_staffDoc->settings.SetRastralSizePrint(dialog.m_rastral);
    m_staffDoc->SaveSettings();
}

void CStaffView::OnUpdatePrint(CCmdUI* cmdUI) { cmdUI->Enable(FALSE); }

void CStaffView::OnUpdatePrintPreview(CCmdUI* cmdUI) {
    CFenwirthDoc* doc = GetProjectDocument();
    cmdUI->Enable(doc && !doc->GetEditState().playing && !m_staves.empty());
}

// Returns the zero-based measure holding the tick, by stepping over whole measures from the start.
// With measures of 1920 ticks, tick 1919 gives 0 and tick 1920 gives 1. A meter change inside a
// measure takes hold at the next one. No meters, or a length of zero or less, ends the walk.
int CStaffView::MeasureOfTick(LONG ticks) const {
    int measure = 0;
    LONG t = 0;
    size_t meter = 0;
    while (!m_meters.empty() && measure < INT_MAX - 1) {
        while (meter + 1 < m_meters.size() && m_meters[meter + 1].tick <= t) ++meter;
        const LONG len = m_meters[meter].ticks;
        if (len <= 0 || t + len > ticks) break;
        t += len;
        ++measure;
    }
    return measure;
}

int CStaffView::LastMeasureToPrint() const {
    // The measure where the last sound ends: a note tied over a barline takes the measure its
    // end lies in.
    LONG end = 0;
    for (const StaffRecord& staff : m_staves) {
        // A zero duration counts as one tick, so the event still occupies the measure it starts
        // in. The sum is made in 64 bits and capped, since tick plus duration can exceed a LONG.
        for (const StaffNote& note : staff.notes)
            end = std::max<LONG>(end, static_cast<LONG>(std::min<LONGLONG>(LONG_MAX, LONGLONG(note.tick) + std::max<DWORD>(1, note.duration))));
        for (const StaffMark& mark : staff.marks)
            end = std::max<LONG>(end, static_cast<LONG>(std::min<LONGLONG>(LONG_MAX, LONGLONG(mark.tick) + std::max<DWORD>(1, mark.duration))));
    }
    // The end is exclusive, hence the 1 taken off: a note ending at tick 1920 belongs to the
    // measure before that barline. With no notes or marks the result is that of tick 0, so one
    // measure still prints.
    return MeasureOfTick(std::max<LONG>(0, end - 1));
}

// Widens only the time part of each measure; the stretch from barX to originX keeps its width. Two
// measures 100 wide with fixed parts of 20 and 10, starting at 0 with right at 330, have 300 to
// share: each grows to 150 and the second ends at 330.
void CStaffView::JustifyMeasures(std::vector<MeasureSpan>& row, int right, int ppq) {
    if (row.empty() || ppq <= 0) return;
    LONGLONG total = 0, fixed = 0;
    for (const MeasureSpan& m : row) {
        total += LONGLONG(m.ticks) * m.pixelsPerWhole / (4 * ppq);
        fixed += m.originX - m.barX;
    }
    const LONGLONG available = right - row.front().barX - fixed;
    // A row that already fills the width is left alone, never squeezed. The test on total also
    // guards the division below.
    if (total <= 0 || available <= total) return;
    int x = row.front().barX;
    for (MeasureSpan& m : row) {
        m.pixelsPerWhole = static_cast<int>(LONGLONG(m.pixelsPerWhole) * available / total);
        const int shift = x - m.barX;
        // All three positions move by the same shift, taken from the old barX, so the distances
        // inside the measure's fixed part survive.
        m.barX += shift, m.startX += shift, m.originX += shift;
        x = m.originX + static_cast<int>(LONGLONG(m.ticks) * m.pixelsPerWhole / (4 * ppq));
    }
}

// Sets up the job and turns the view's layout over to the printer's DC. The screen values saved
// here are overwritten while pages are laid out, and OnEndPrinting puts them back.
void CStaffView::OnBeginPrinting(CDC* pDC, CPrintInfo* info) {
    HDC dc = pDC ? pDC->GetSafeHdc() : nullptr;
    if (!dc || !info) return;
    auto job = std::make_unique<PrintJob>();
    job->rastral = m_staffDoc ? m_staffDoc->settings.rastralSizePrint : 2;
    job->savedFirstMeasure = m_firstMeasure;
    job->savedScrollY = m_scrollY;
    job->savedPointSize = m_pointSize;
    // The title and the text lines in a serif face at the printer's resolution.
    const int r = GetDeviceCaps(dc, LOGPIXELSY);
    CString face;
    face.LoadString(kPrintFace);
    auto make = [&](int points, int weight) {
        LOGFONTW lf{};
        // A negative height asks GDI for the character height without internal leading: 24 points
        // at 600 dots per inch give -200.
        lf.lfHeight = -MulDiv(points, r, 72);
        lf.lfWeight = weight;
        lf.lfOutPrecision = 7;  // TrueType faces only
        lf.lfPitchAndFamily = VARIABLE_PITCH | FF_ROMAN;
        for (int i = 0; i < face.GetLength() && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
        return CreateFontIndirectW(&lf);
    };
    job->titleFont = make(24, 600);
    job->textFont = make(10, FW_NORMAL);
    job->resolution = r;
    // The job must be in place before the notation fonts are tried: on failure OnEndPrinting does
    // the cleaning up, and it returns at once without a job.
    m_print = std::move(job);
    m_scrollY = 0;
    m_layoutDc = dc;
    if (!CreateNotationFonts(dc)) {
        // Back to the screen: nothing prints.
        OnEndPrinting(pDC, info);
        info->m_bContinuePrinting = FALSE;
    }
}

void CStaffView::OnPrepareDC(CDC* pDC, CPrintInfo* info) {
    // The base gets no info on purpose of the page count: MFC's default stops after one page when
    // the length is unknown, and here the length is known only once the last page is laid out.
    CView::OnPrepareDC(pDC);
    if (!info) return;
    if (!m_print) {
        info->m_bContinuePrinting = FALSE;
        return;
    }
    // A preview turns back to pages before the last one once it knows them all.
    info->m_bContinuePrinting = !m_print->failed && (info->m_bPreview || !m_print->done);
    // A staff size chosen since the fonts were made: the pages follow it.
    if (m_staffDoc && m_staffDoc->settings.rastralSizePrint != m_print->rastral) {
        m_print->rastral = m_staffDoc->settings.rastralSizePrint;
        // The page starts belong to the old staff size. With the list empty, OnPrint measures
        // again from page 1 up to the page asked for.
        m_print->pageFirst.clear();
        m_print->gathered = false;  // placed by the new staff size
        if (!CreateNotationFonts(pDC->GetSafeHdc())) m_print->done = m_print->failed = TRUE, info->m_bContinuePrinting = FALSE;
    }
}

// Moves y down by the line's height whether or not it draws, so a page that is only measured
// breaks where the drawn one does. The text length returned tells the caller whether a line was
// there; empty text takes no room.
int CStaffView::PrintTextLine(HDC dc, int pageWidth, HFONT font, bool draw, int x, int* y, int rightMargin,
                              const CString& text, int alignment) const {
    if (text.IsEmpty()) return 0;
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
    if (draw) {
        // On a page 4800 wide with a right margin of 300, text 600 wide starts at 2100 when
        // centred (1) and at 3900 when set right (2); other values start at x.
        const int at = alignment == 1 ? (pageWidth - size.cx) / 2 : alignment == 2 ? pageWidth - size.cx - rightMargin : x;
        const UINT align = SetTextAlign(dc, TA_TOP | TA_LEFT);
        TextOutW(dc, at, *y, text.GetString(), text.GetLength());
        SetTextAlign(dc, align);
    }
    *y += size.cy;
    if (font) SelectObject(dc, old);
    return text.GetLength();
}

// Lays out one system from the given measure and returns how many whole measures fit; 0 means not
// even the first does. It replaces the view's m_row and bars, so just one system is held at a
// time.
int CStaffView::LayoutSystem(int first, int width) {
    m_firstMeasure = first;
    m_layoutWidth = width;
    BuildLayout(true);
    // The layout goes one measure past the width; the system ends before it.
    size_t fit = 0;
    while (fit < m_row.size()) {
        const MeasureSpan& m = m_row[fit];
        if (m.originX + LONGLONG(m.ticks) * m.pixelsPerWhole / (4 * m_ppq) > width || m.ticks <= 0) break;
        ++fit;
    }
    m_row.resize(fit);
    // The bars of each staff are cut to the row's length, so that none is left for a measure the
    // row no longer has.
    for (StaffRecord& staff : m_staves)
        if (staff.bars.size() > fit) staff.bars.erase(staff.bars.begin() + static_cast<std::ptrdiff_t>(fit), staff.bars.end());
    return static_cast<int>(fit);
}

// Measures the page's systems first and, if asked, draws them in a second pass. On success first
// becomes the measure the next page starts with and y the bottom before spreading; on failure both
// stay as they were.
BOOL CStaffView::PrintPageSystems(HDC dc, bool draw, int page, int* first, int leftX, int* y, int width, int bottom) {
    struct System {
        int first, count, y, height;
    };
    std::vector<System> systems;
    const int top = *y;
    int measure = *first, at = *y;
    bool songEnds = false;
    auto warn = [&](UINT id, int value) {
        // One message per page, however often the same page is tried again.
        if (m_print->warnedPage != page) {
            m_print->warnedPage = page;
            CString format, text;
            format.LoadString(id);
            text.Format(format.GetString(), value);
            AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
        }
        return FALSE;
    };
    // Measuring: the systems that fit the page.
    while (m_print->lastMeasure < 0 || measure <= m_print->lastMeasure) {
        int count = LayoutSystem(measure, width);
        // Looked up once for the job, after its first layout, from the staves; until then the
        // negative value keeps the loop going.
        if (m_print->lastMeasure < 0) m_print->lastMeasure = LastMeasureToPrint();
        const int height = m_contentHeight;
        if (count == 0) return warn(kMeasureTooWide, measure + 1);
        // Without this test a system taller than the page's room would just end the loop below,
        // and the next page would start at the same measure again.
        if (height > bottom - top) return warn(kSystemTooTall, static_cast<int>(m_staves.size()));
        if (at + height > bottom) break;
        // The last system is cut at the song's end: starting at measure 8 with room for 4 and the
        // last measure 9, it keeps 2.
        if (measure + count - 1 >= m_print->lastMeasure) count = m_print->lastMeasure - measure + 1, songEnds = true;
        systems.push_back(System{measure, count, at, height});
        at += height;
        measure += count;
    }
    *first = measure;
    *y = at;
    if (!draw) return TRUE;
    // The room left over shared among the gaps, 3 units between systems, 2 each side of the gap
    // between two tracks and 2 between a grand staff's two: the last system then ends at the
    // bottom margin. A last page with a system's room or more to spare keeps its spacing.
    int tracks = 0, pairs = 0;
    for (const StaffRecord& staff : m_staves) (staff.pairBottom ? pairs : tracks) += 1;
    const int count = static_cast<int>(systems.size());
    const int leftover = bottom - at;
    // These units must match the calls to share below. Two systems of three tracks and one pair
    // give 3 + 2 * (8 + 2) = 23.
    int total = 3 * (count - 1) + count * (4 * std::max(0, tracks - 1) + 2 * pairs);
    if (total < 1 || leftover <= 0 || (songEnds && !systems.empty() && leftover > systems.back().height)) total = 0;
    int used = 0, extra = 0;
    // Returns the running sum's share, not the single gap's, so rounding does not pile up and the
    // last gap reaches exactly leftover.
    auto share = [&](int u) {
        used += u;
        return total > 0 ? MulDiv(used, leftover, total) : 0;
    };
    for (size_t k = 0; k < systems.size(); ++k) {
        const System& sys = systems[k];
        // Measuring left only its last layout behind, so each system is laid out anew before it is
        // drawn.
        LayoutSystem(sys.first, width);
        m_row.resize(std::min<size_t>(m_row.size(), static_cast<size_t>(sys.count)));
        for (StaffRecord& staff : m_staves)
            if (staff.bars.size() > m_row.size())
                staff.bars.erase(staff.bars.begin() + static_cast<std::ptrdiff_t>(m_row.size()), staff.bars.end());
        JustifyMeasures(m_row, width, m_ppq);
        if (k > 0) extra = share(3);
        const int systemExtra = extra;
        for (size_t i = 0; i < m_staves.size(); ++i) {
            if (m_staves[i].pairBottom) extra = share(2);
            else if (i > 0) extra = share(4);  // after the track before and before this one
            // The window origin below already carries systemExtra; a staff adds only what was
            // shared out within its own system.
            m_staves[i].y += extra - systemExtra;
        }
        POINT origin{};
        // Moving the window origin by negative amounts shifts the output right and down, so the
        // system draws from its own zero point.
        OffsetWindowOrgEx(dc, -leftX, -(sys.y + systemExtra), &origin);
        DrawPageContents(dc, width);
        SetWindowOrgEx(dc, origin.x, origin.y, nullptr);
    }
    return TRUE;
}

void CStaffView::OnPrint(CDC* pDC, CPrintInfo* info) {
    HDC dc = pDC ? pDC->GetSafeHdc() : nullptr;
    if (!dc || !info || !m_print || m_print->failed || (m_print->done && !info->m_bPreview)) return;
    const int r = GetDeviceCaps(dc, LOGPIXELSY);
    const int pageWidth = info->m_rectDraw.right - info->m_rectDraw.left;
    const int target = static_cast<int>(info->m_nCurPage);
    // Pages are laid out in order; a page once laid out keeps where the next one starts.
    int page = 1, first = 0;
    auto& known = m_print->pageFirst;
    // Entry n holds the first measure of page n + 2: page 3 starts at known[1]. If that entry is
    // missing, the pages from 1 on are measured undrawn until the target.
    if (target > 1 && static_cast<size_t>(target - 1) <= known.size()) page = target, first = known[target - 2];
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    HGDIOBJ oldFont = m_print->textFont ? SelectObject(dc, m_print->textFont) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    for (; page <= target; ++page) {
        const bool draw = page == target;
        int y = r / 4;
        const int leftX = r / 2, rightMargin = r / 2;
        const int width = GetDeviceCaps(dc, HORZRES) - 2 * (r / 2);
        const int bottom = GetDeviceCaps(dc, VERTRES) - r / 2;
        CString number;
        number.Format(u"%d", page);
        // Odd pages carry their number on the right, even ones on the left.
        PrintTextLine(dc, pageWidth, m_print->textFont, draw, leftX, &y, rightMargin, number, page % 2 ? 2 : 0);
        y += r / 16;
        if (page == 1) {
            CString title = seq ? seq->m_info[0] : CString();
            if (title.IsEmpty() && doc) title = doc->GetTitle();
            if (PrintTextLine(dc, pageWidth, m_print->titleFont, draw, leftX, &y, rightMargin, title, 1)) y += r / 8;
            if (seq && PrintTextLine(dc, pageWidth, m_print->textFont, draw, leftX, &y, rightMargin, seq->m_info[1], 1)) y += r / 8;
            int credits = 0;
            if (seq) {
                credits += PrintTextLine(dc, pageWidth, m_print->textFont, draw, leftX, &y, rightMargin, seq->m_info[3], 2);
                credits += PrintTextLine(dc, pageWidth, m_print->textFont, draw, leftX, &y, rightMargin, seq->m_info[4], 2);
            }
            if (m_staffDoc && m_staffDoc->settings.printWindowText) {
                CString caption;
                if (CWnd* frame = GetParentFrame()) frame->GetWindowText(caption);
                credits += PrintTextLine(dc, pageWidth, m_print->textFont, draw, leftX, &y, rightMargin, caption.Left(80), 2);
            }
            if (credits) y += r / 8;
            if (seq && PrintTextLine(dc, pageWidth, m_print->textFont, draw, leftX, &y, rightMargin, seq->m_info[2], 0)) y += r / 8;
        }
        if (!PrintPageSystems(dc, draw, page, &first, leftX, &y, width, bottom)) {
            // Both flags are set so that OnPrepareDC ends the job and a later OnPrint, in a
            // preview too, returns at once.
            m_print->done = m_print->failed = TRUE;
            break;
        }
        if (known.size() < static_cast<size_t>(page)) known.resize(page);
        known[page - 1] = first;
        if (first > m_print->lastMeasure) {
            // The song is complete: this is the last page.
            m_print->done = TRUE;
            info->SetMaxPage(static_cast<UINT>(page));
            break;
        }
    }
    // The font has to leave the DC here, as OnEndPrinting deletes it and GDI fonts must not be
    // deleted while selected.
    if (m_print->textFont) SelectObject(dc, oldFont);
}

void CStaffView::OnEndPrinting(CDC*, CPrintInfo*) {
    // Also reached from a failed OnBeginPrinting; a second call then finds no job and changes
    // nothing.
    if (!m_print) return;
    for (HFONT font : {m_print->textFont, m_print->titleFont})
        if (font) DeleteObject(font);
    m_firstMeasure = m_print->savedFirstMeasure;
    m_scrollY = m_print->savedScrollY;
    m_pointSize = m_print->savedPointSize;
    m_print.reset();
    // The printer's DC is dropped before the fonts and the layout are rebuilt for the window.
    m_layoutDc = nullptr;
    m_layoutWidth = 0;
    // Back to the screen's fonts and layout.
    HDC screen = m_hWnd ? ::GetDC(m_hWnd) : nullptr;
    CreateNotationFonts(screen);
    if (screen) ::ReleaseDC(m_hWnd, screen);
    BuildLayout();
    // What was drawn on paper is no place to hit: the screen's heads and marks come back with its
    // next paint, made at once.
    m_heads.clear();
    m_markBoxes.clear();
    m_markBandY.clear();
    if (m_hWnd) {
        Invalidate(FALSE);
        UpdateWindow();
    }
}
