/*
 * Turns presses, double clicks and action codes on one entry into calls on m_bin, and paints the
 * entry from the rectangles that OnLayout computes. InBox splits the surface in two: a press in
 * the state box goes straight on to the toggle base class, while a press elsewhere has to get past
 * the bin's drag first. The pens and the brush are shared by all entries and exist as long as at
 * least one entry does.
 */
#include "ui/controls/NWFxControl.h"

#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "ui/controls/NWControlSite.h"
#include "ui/controls/NWScreenColors.h"

namespace {
// Number of live entries. The constructor that raises it from 0 creates the shared drawing
// objects, and the destructor that brings it back to 0 deletes them.
int g_entries = 0;
CPen* g_framePen = nullptr;
CPen* g_markPen = nullptr;
CBrush* g_markBrush = nullptr;
// Until the screen colours are handed in, an on state box is drawn in a light amber.
constexpr COLORREF kBoxOnFallback = 0x40c0f0;
constexpr COLORREF kBoxOff = 0x404040;
}  // namespace

CNWFxControl::CNWFxControl(CNWControlSite* site, IFxBinControlSite* bin, BOOL hasBox, INWScreenColors* colours)
    : CNWToggleControl(site, 1), m_bin(bin), m_hasBox(hasBox), m_colours(colours) {
    if (g_entries++ == 0) {
        g_framePen = new CPen(PS_DOT, 1, 0xFFFFFF);
        g_markPen = new CPen(PS_SOLID, 1, 0xF0C8C8);
        g_markBrush = new CBrush(0xFFF0F0);
    }
}

CNWFxControl::~CNWFxControl() {
    if (--g_entries == 0) {
        delete g_framePen;
        delete g_markPen;
        delete g_markBrush;
        g_framePen = g_markPen = nullptr;
        g_markBrush = nullptr;
    }
}

void CNWFxControl::OnLayout() {
    if (m_hasBox) {
        // Centres a box of 6 by 6 pixels vertically: with top 10 and bottom 30, it runs from 10 +
        // (20 - 6) / 2 = 17 to 23. The margin then comes to 10, the offset at which Draw starts
        // the name.
        const int top = m_rect.top + (m_rect.bottom - m_rect.top - 6) / 2;
        m_box = RECT{m_rect.left + 3, top, m_rect.left + 9, top + 6};
        m_colors.margin = static_cast<DWORD>(m_box.right - m_rect.left + 1);
    } else {
        m_colors.margin = 2;
    }
}

// A null point counts as outside. PtInRect leaves out the right and bottom edges.
BOOL CNWFxControl::InBox(const POINT* pt) const { return m_hasBox && pt && PtInRect(&m_box, *pt); }

void CNWFxControl::OnLButtonDown(UINT flags, const POINT* pt) {
    if (m_bin) m_bin->SelectControl(this);
    const BOOL inBox = InBox(pt);
    int drag = 0;
    if (!inBox && m_bin) drag = m_bin->DragControl(this, flags);
    // Outside the box, any answer but 1 ends the press here, so the toggle base class never sees
    // it. Without a bin, drag stays 0 and the press ends here too.
    if (!inBox && drag != 1) return;
    CNWToggleControl::OnLButtonDown(flags, pt);
}

void CNWFxControl::OnLButtonUp(UINT flags, const POINT* pt) {
    if (InBox(pt) && m_bin) m_bin->OnBoxClicked(this);
    CNWToggleControl::OnLButtonUp(flags, pt);
}

void CNWFxControl::OnLButtonDblClk(UINT flags, const POINT* pt) {
    if (!InBox(pt) && m_bin) m_bin->OpenControl(this);
    // Calls CNWControl directly and so passes over CNWToggleControl.
    CNWControl::OnLButtonDblClk(flags, pt);
}

BOOL CNWFxControl::OnAction(int code) {
    if (code == NWA_COMMAND) {
        if (m_bin) m_bin->OpenControl(this);
        return TRUE;
    }
    if (code == NWA_DELETE) {
        if (m_bin) m_bin->DeleteControl(this);
        return TRUE;
    }
    return CNWControl::OnAction(code);
}

int CNWFxControl::MarkX(UINT i) const {
    // Each mark sits in the middle of an equal share of the width: 100 pixels and 4 marks give w =
    // 25 and offsets 12, 37, 62 and 87. A count of zero must not reach the division.
    const UINT w = m_markCount ? static_cast<UINT>(m_rect.right - m_rect.left) / m_markCount : 0;
    return m_rect.left + static_cast<int>(w / 2 + i * w);
}

void CNWFxControl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    RECT text = m_rect;
    text.left = m_hasBox ? m_box.right + 1 : m_rect.left + 2;
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldText = dc->SetTextColor(IsEnabled() ? m_colors.text : m_colors.disabledText);
    CFont* font = StyleField(NWS_BOLD) ? BoldFont() : NormalFont();
    CFont* oldFont = font ? dc->SelectObject(font) : nullptr;
    dc->DrawText(m_name, &text, DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS);
    if (oldFont) dc->SelectObject(oldFont);
    dc->SetTextColor(oldText);
    dc->SetBkMode(oldMode);
    if (m_hasBox) dc->FillSolidRect(&m_box, IsChecked() ? NWScreenColor(m_colours, 225, kBoxOnFallback) : kBoxOff);
    CPen* oldPen = nullptr;
    if (m_frameShown) {
        oldPen = dc->SelectObject(g_framePen);
        // The right and bottom edges of a RECT lie outside it, hence the - 1. LineTo omits its end
        // pixel, but the path closes where it began, so no corner is left open.
        const int l = m_rect.left, t = m_rect.top, r = m_rect.right - 1, b = m_rect.bottom - 1;
        dc->MoveTo(l, b);
        dc->LineTo(l, t);
        dc->LineTo(r, t);
        dc->LineTo(r, b);
        dc->LineTo(l, b);
        dc->SelectObject(oldPen);
    }
    if (m_markCount) {
        oldPen = dc->SelectObject(g_markPen);
        CBrush* oldBrush = dc->SelectObject(g_markBrush);
        const int rows = (m_markMode == kFxMarkPairs) ? 2 : 1;
        for (int row = 0; row < rows; ++row)
            for (UINT i = 0; i < m_markCount; ++i) {
                // The second row repeats the marks 5 pixels further right. The tip of each
                // triangle reaches 2 pixels below m_rect.bottom.
                const int x = MarkX(i) + row * 5;
                m_mark[0] = POINT{x - 2, m_rect.bottom - 3};
                m_mark[1] = POINT{x + 3, m_rect.bottom - 3};
                m_mark[2] = POINT{x, m_rect.bottom + 2};
                dc->Polygon(m_mark, 3);
            }
        dc->SelectObject(oldBrush);
        dc->SelectObject(oldPen);
    }
}
