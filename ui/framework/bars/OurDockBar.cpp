/*
 * Lays out and paints a dock bar whose docked bars stand in rows along one axis. CalcFixedLayout
 * and LayoutBars both go through Layout, which walks m_arrBars, moves the visible bars into place
 * and returns the space the rows take. A null entry in that array ends a row: BreakRow appends
 * one, and Layout inserts one where a bar would start at or past the parent's edge while the
 * process-wide wrapping flag is on. EnableOurDocking makes such bars for the sides of a frame.
 */
#include "ui/framework/bars/OurDockBar.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "platform/mfc/Dc.h"
#include "platform/mfc/MessageMap.h"
#include "ui/framework/bars/ScreenColors.h"

namespace {

// Setting this moves nothing by itself: a dock bar sees the new value at its next Layout.
std::atomic<BOOL> g_wrapToolbars{FALSE};

// One axis of a point, a size or a rectangle: the major one runs along the dock bar.
struct Axis {
    // The accessors return references, so the same layout code both reads and writes x or y
    // through them.
    bool horz;
    LONG& Major(POINT& p) const { return horz ? p.x : p.y; }
    LONG& Minor(POINT& p) const { return horz ? p.y : p.x; }
    LONG& Major(SIZE& s) const { return horz ? s.cx : s.cy; }
    LONG& Minor(SIZE& s) const { return horz ? s.cy : s.cx; }
    LONG& Start(RECT& r) const { return horz ? r.left : r.top; }
};

void MoveRect(RECT& r, LONG dx, LONG dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}

}  // namespace

void SetToolbarWrapping(BOOL wrap) { g_wrapToolbars = wrap ? TRUE : FALSE; }
BOOL IsToolbarWrapping() { return g_wrapToolbars; }

BEGIN_MESSAGE_MAP(COurDockBar, CDockBar)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

COurDockBar::COurDockBar(BOOL floating, IScreenColors& colors) : m_floating(floating), m_colors(colors) {}

// Adds nothing when there are no slots or the last one is already null, so repeated calls do not
// pile up separators.
void COurDockBar::BreakRow() {
    if (!m_arrBars.empty() && m_arrBars.back()) m_arrBars.push_back(nullptr);
}

CSize COurDockBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) { return Layout(bStretch, bHorz, FALSE); }

void COurDockBar::LayoutBars() {
    if (m_hWnd) Layout(FALSE, (m_dwStyle & CBRS_ORIENT_HORZ) != 0, FALSE);
}

CSize COurDockBar::Layout(BOOL bStretch, BOOL bHorz, BOOL query) {
    CSize result = CControlBar::CalcFixedLayout(bStretch, bHorz);
    const Axis axis{bHorz != FALSE};
    SIZE border{2 * GetSystemMetrics(SM_CXBORDER), 2 * GetSystemMetrics(SM_CYBORDER)};
    SIZE available{0, 0};
    if (CWnd* parent = GetParent()) {
        RECT client;
        parent->GetClientRect(&client);
        available = {client.right - client.left, client.bottom - client.top};
    }
    const LONG majorBorder = axis.Major(border), minorBorder = axis.Minor(border);
    // Neighbours overlap by the border, as does the first bar with the dock bar's edge. With a
    // border of 2 the first bar starts at -2; if it is 100 long, the next one starts at -2 + 100 -
    // 2 = 96.
    POINT pos{-border.cx, -border.cy};
    LONG thickness = 0;
    bool wrapPending = false;
    SIZE extent = result;
    // The extent has to be taken before the major position goes back to the row's start, or the
    // row's length would be lost. A thickness of 0 marks a row with no bar laid out yet.
    auto endRow = [&] {
        axis.Minor(pos) += thickness - minorBorder;
        extent.cx = std::max(extent.cx, pos.x);
        extent.cy = std::max(extent.cy, pos.y);
        axis.Major(pos) = -majorBorder;
        thickness = 0;
    };
    for (size_t i = 0; i < m_arrBars.size(); ++i) {
        CControlBar* bar = m_arrBars[i];
        bool separatorInserted = false;
        if (bar && bar->m_hWnd && bar->IsWindowVisible()) {
            const DWORD style = bar->GetBarStyle();
            DWORD mode = LM_VERTDOCK;
            if ((style & (CBRS_SIZE_DYNAMIC | CBRS_FLOATING)) == (CBRS_SIZE_DYNAMIC | CBRS_FLOATING)) mode = LM_HORZ | LM_MRUWIDTH;
            else if (style & CBRS_ORIENT_HORZ) mode = LM_HORZ | LM_HORZDOCK;
            SIZE size = bar->CalcDynamicLayout(-1, mode);
            RECT proposed{pos.x, pos.y, pos.x + size.cx, pos.y + size.cy};
            RECT current;
            bar->GetWindowRect(&current);
            ScreenToClient(&current);
            // A docked bar that lies further along keeps its gap: packed at 96 but now at 150, it
            // is proposed at 150. One that lies nearer is pushed along to 96. Floating dock bars
            // pack without gaps.
            if (!m_floating && axis.Start(current) > axis.Start(proposed)) {
                const LONG by = axis.Start(current) - axis.Start(proposed);
                MoveRect(proposed, axis.horz ? by : 0, axis.horz ? 0 : by);
            }
            // The bar that just wrapped still lies far along, so the gap rule above would hold it
            // there; this brings it to the start of the new row.
            if (wrapPending) {
                wrapPending = false;
                const LONG by = -majorBorder - axis.Start(proposed);
                MoveRect(proposed, axis.horz ? by : 0, axis.horz ? 0 : by);
            } else if (IsToolbarWrapping() && axis.Start(proposed) >= axis.Major(available) - majorBorder && i > 0 &&
                       m_arrBars[i - 1]) {
                // The bar starts a row of its own in the next pass.
                m_arrBars.insert(m_arrBars.begin() + std::ptrdiff_t(i), nullptr);
                // Slot i is now the null and the bar has moved to i + 1. It is not placed in this
                // pass, which closes the row it left.
                separatorInserted = true;
                wrapPending = true;
            }
            if (!separatorInserted) {
                if (!EqualRect(&proposed, &current) && !query)
                    bar->MoveWindow(proposed.left, proposed.top, size.cx, size.cy);
                axis.Major(pos) = axis.Start(proposed) + axis.Major(size) - majorBorder;
                thickness = std::max(thickness, axis.Minor(size));
            }
        }
        const bool rowEnds = !m_arrBars[i] || separatorInserted;
        // A separator with no visible bar before it closes nothing, so doubled separators and rows
        // of hidden bars take no space.
        if (rowEnds && thickness != 0) endRow();
    }
    // The last row ends with the slots.
    if (thickness != 0) endRow();
    CRect inset(0, 0, 0, 0);
    CalcInsideRect(inset, bHorz);
    // The inset starts from an empty rectangle, so left comes out positive and right negative, and
    // left - right is the sum of both: 2 and -2 give 4. The stretched direction is left as it is.
    if (!(bStretch && bHorz) && extent.cx != 0) extent.cx += inset.left - inset.right;
    if (!(bStretch && !bHorz) && extent.cy != 0) extent.cy += inset.top - inset.bottom;
    return CSize(extent.cx, extent.cy);
}

void COurDockBar::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, m_colors.GetScreenColor(kBackgroundColor));
}

// OnPaint fills the whole client area, so erasing first would only flicker.
BOOL COurDockBar::OnEraseBkgnd(CDC*) { return TRUE; }

// A failure returns at once and leaves the dock bars already made in place.
BOOL EnableOurDocking(CFrameWnd* frame, DWORD dockStyle, IScreenColors& colors) {
    if (!frame || !frame->m_hWnd) return FALSE;
    static const struct {
        DWORD align;
        UINT id;
    } kSides[] = {{CBRS_ALIGN_TOP, AFX_IDW_DOCKBAR_TOP},
                  {CBRS_ALIGN_BOTTOM, AFX_IDW_DOCKBAR_BOTTOM},
                  {CBRS_ALIGN_LEFT, AFX_IDW_DOCKBAR_LEFT},
                  {CBRS_ALIGN_RIGHT, AFX_IDW_DOCKBAR_RIGHT}};
    for (const auto& side : kSides) {
        if (!(dockStyle & side.align) || frame->GetDockBar(side.id)) continue;
        auto* dock = new (std::nothrow) COurDockBar(FALSE, colors);
        if (!dock) return FALSE;
        dock->m_bAutoDelete = TRUE;
        if (!dock->Create(frame, side.align | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, side.id))
            return FALSE;  // a bar that fails to be made deletes itself
        ::SetWindowPos(dock->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // The frame takes the docking style; it finds a dock bar on every side named and makes none.
    frame->EnableDocking(dockStyle);
    return TRUE;
}
