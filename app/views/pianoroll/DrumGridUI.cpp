/*
 * Turns a drum map and the clips played through it into a two-way table between rows and notes,
 * and computes and paints the shape of one hit. A rebuild drops the old table first, reads the
 * map's entries, then appends the played notes that found no row; the lookups rely on both
 * directions having been filled together. The geometry functions are pure arithmetic on pixels.
 * The painter borrows a device context, selects its own pens and brush into it while drawing, and
 * puts the earlier ones back when it is destroyed.
 */
#include "app/views/pianoroll/DrumGridUI.h"

#include <algorithm>

#include "app/views/ViewColours.h"
#include "foundation/ColorUtil.h"
#include "foundation/DrawUtil.h"
#include "midiplugins/DrumMap.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "platform/gdi/Gdi.h"

CDrumGridUI::~CDrumGridUI() { Release(); }

// The -1 fill matters as much as the clearing: a rebuild takes a value of 0 or more to mean that
// the note already has a row.
void CDrumGridUI::Release() {
    if (m_map) m_map->Release();
    m_map = nullptr;
    m_entries = 0;
    m_extraNotes.clear();
    m_noteOfRow.clear();
    m_rowOfNote.fill(-1);
}

void CDrumGridUI::RefreshRows(IDrumMap* map, const std::vector<CStream*>& clips) {
    // The old reference goes before the new one is taken, so a caller passing the same map again
    // needs a reference of its own across this call.
    Release();
    if (!map) return;
    map->AddRef();
    m_map = map;
    LONG count = 0;
    if (FAILED(map->GetEntryCount(&count)) || count < 0) count = 0;
    // A note's first entry names its row; a map cannot hold a note twice, but its rows are read as
    // they come.
    for (LONG i = 0; i < count && static_cast<int>(m_noteOfRow.size()) < kMaxRows; ++i) {
        DrumMapKey key;
        DrumMapEntry entry;
        if (map->GetEntryAt(i, &key, &entry) != S_OK) break;
        const int note = static_cast<int>(key.note) & 0x7F;
        // A repeated note ends the reading, which keeps the two tables exact inverses of each
        // other.
        if (m_rowOfNote[static_cast<size_t>(note)] >= 0) break;
        m_rowOfNote[static_cast<size_t>(note)] = static_cast<int>(m_noteOfRow.size());
        m_noteOfRow.push_back(note);
    }
    // Rows below this number are entries and rows from it on are extras; HasEntry tells them apart
    // by this boundary alone.
    m_entries = static_cast<int>(m_noteOfRow.size());
    // The notes without an entry, in note order; a table stands for the ordered set.
    std::array<bool, 128> used{};
    for (CStream* clip : clips) {
        if (!clip) continue;
        for (LONG i = 0, n = clip->GetEventCount(); i < n; ++i) {
            const CEvent* e = clip->GetEventAt(i);
            if (e && e->GetKind() == EventKind::NOTE) used[static_cast<size_t>(e->GetKey())] = true;
        }
    }
    // With entries for 36 and 38 and clips playing 42, 38 and 40, note 40 gets row 2 and note 42
    // gets row 3; 38 keeps row 1.
    for (int note = 0; note < 128; ++note)
        if (used[static_cast<size_t>(note)] && m_rowOfNote[static_cast<size_t>(note)] < 0 &&
            static_cast<int>(m_noteOfRow.size()) < kMaxRows) {
            m_rowOfNote[static_cast<size_t>(note)] = static_cast<int>(m_noteOfRow.size());
            m_noteOfRow.push_back(note);
            m_extraNotes.push_back(note);
        }
}

int CDrumGridUI::GetRowCount() const { return m_map ? std::min<int>(kMaxRows, static_cast<int>(m_noteOfRow.size())) : 0; }

// With five rows, row 9 gives the note of row 4, while a negative row gives note 0 and not the
// first row's note.
int CDrumGridUI::RowToPitch(int row) const {
    const int n = GetRowCount();
    if (n == 0 || row < 0) return 0;
    return m_noteOfRow[static_cast<size_t>(std::min(row, n - 1))];
}

// A result of 0 can mean the first row or no row, so a caller that must tell them apart asks
// HasEntry first.
int CDrumGridUI::PitchToRow(int note) const {
    if (!m_map || note < 0 || note > 127) return 0;
    return std::max(0, m_rowOfNote[static_cast<size_t>(note)]);
}

CString CDrumGridUI::GetPitchLabel(int note, const CString& noteName) const {
    CString label;
    if (!HasEntry(note)) return label;
    DrumMapKey key;
    key.note = note;
    DrumMapEntry entry;
    LONG index = 0;
    if (m_map->FindEntry(key, &index, &entry) != S_OK) return label;
    // One character more than is copied, so that a name filling its 32 characters still ends in a
    // zero.
    WCHAR name[33] = {};
    std::copy(entry.name, entry.name + 32, name);
    label = noteName;
    label += u" (";
    label += name;
    label += u")";
    return label;
}

int DrumBandHeight(int rowHeight, BOOL hitColumn) {
    if (!hitColumn) return std::max(1, rowHeight);
    // A 40-pixel row gives 12; a 22-pixel row gives 6; a 4-pixel row gives 4, since the row's
    // height wins over the minimum of 6.
    return std::min(rowHeight, std::max(6, rowHeight * 30 / 100));
}

DrumHitShape ComputeDrumHit(LONG x, LONG rowTop, int rowHeight, int bandHeight, int velocity, LONG shortWidth,
                            LONG noteWidth, BOOL showDurations, BOOL hitColumn, BOOL stripesAllowed) {
    DrumHitShape s;
    const LONG bottom = rowTop + rowHeight - 1;
    LONG right = std::max(x + 1, x + shortWidth);
    if (stripesAllowed && hitColumn && rowHeight > 10) {
        // 1/127 as a single-precision value (a hair below it), the product kept in double and
        // truncated: full velocity in a 22-pixel row gives 19. A single-precision product would
        // round up to 20.
        const double m = static_cast<double>(velocity * (rowHeight - 2)) * static_cast<double>(0.007874016f);
        s.stripeTop = bottom - static_cast<LONG>(m);
        s.stripeBottom = bottom;
        // Taken before the right edge is widened for durations, so the stripes keep the short
        // width even when the bar is long.
        s.stripeRight = right;
    }
    // The bar is at least one pixel high. Row top 0, height 22 and band 6 give a bottom of 21 and
    // a top of 15.
    const LONG top = std::min(bottom - bandHeight, bottom - 1);
    if (showDurations) right = std::max(x + 1, x + noteWidth);
    s.bar = RECT{x, top, right, bottom};
    return s;
}

// ---- painter ----

CNotePainter::CNotePainter(HDC dc, int shape) : m_dc(dc), m_shape(shape) {
    m_oldPen = GetCurrentObject(dc, OBJ_PEN);
    m_oldBrush = GetCurrentObject(dc, OBJ_BRUSH);
}

CNotePainter::~CNotePainter() {
    // The earlier tools go back before ours are deleted, because GDI objects must not be deleted
    // while selected into a device context.
    SelectObject(m_dc, m_oldPen);
    SelectObject(m_dc, m_oldBrush);
    DeleteTools();
}

void CNotePainter::DeleteTools() {
    if (m_lightPen) DeleteObject(m_lightPen);
    if (m_darkPen) DeleteObject(m_darkPen);
    if (m_fillBrush) DeleteObject(m_fillBrush);
    m_lightPen = m_darkPen = nullptr;
    m_fillBrush = nullptr;
}

void CNotePainter::SetColor(COLORREF colour, BOOL outlineOnly) {
    // Set before the early return, so that the same colour can change between filled and outlined
    // without new tools.
    m_outlineOnly = outlineOnly;
    if (colour == m_colour) return;
    SelectObject(m_dc, m_oldPen);
    SelectObject(m_dc, m_oldBrush);
    DeleteTools();
    m_colour = colour;
    m_lightPen = CreatePen(PS_SOLID, 1, LightenColor(colour, 0.4));
    m_darkPen = CreatePen(PS_SOLID, 1, DarkenColor(colour, 0.3));
    m_fillBrush = CreateSolidBrush(colour);
}

void CNotePainter::Draw(const RECT& r, BOOL hatched) {
    if (!m_fillBrush || r.right < 0 || r.bottom < 0 || !RectVisible(m_dc, &r)) return;
    const LONG height = r.bottom - r.top, width = r.right - r.left;
    RECT hatch = r;
    auto line = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
        MoveToEx(m_dc, x0, y0, nullptr);
        LineTo(m_dc, x1, y1);
    };
    if (m_shape == kPlainBlock) {
        HBRUSH b = CreateSolidBrush(m_colour);
        FillRect(m_dc, &r, b);
        DeleteObject(b);
    } else if (m_shape == kPointedBar) {
        // The point takes the last 6 pixels, but starts no nearer than 4 pixels to the left edge,
        // so a very short note still has a body.
        const LONG x1 = std::max(r.left + 4, r.right - 6);
        POINT p[5] = {{r.left, r.top}, {x1, r.top}, {r.right, r.top + height / 2}, {x1, r.bottom}, {r.left, r.bottom}};
        if (m_outlineOnly) {
            SelectObject(m_dc, m_lightPen);
            MoveToEx(m_dc, p[0].x, p[0].y, nullptr);
            for (int i = 1; i < 5; ++i) LineTo(m_dc, p[i].x, p[i].y);
            LineTo(m_dc, p[0].x, p[0].y);
        } else {
            SelectObject(m_dc, m_darkPen);
            SelectObject(m_dc, m_fillBrush);
            Polygon(m_dc, p, 5);
            if (r.top + 5 < r.bottom) {
                SelectObject(m_dc, m_lightPen);
                line(r.left + 1, r.top + 1, x1, r.top + 1);
                line(r.left + 1, r.top + 1, r.left + 1, r.bottom - 1);
                hatch = RECT{r.left + 1, r.top + 1, r.right, r.bottom - 1};
            }
        }
    } else if (m_outlineOnly) {
        SelectObject(m_dc, m_lightPen);
        MoveToEx(m_dc, r.left, r.top, nullptr);
        LineTo(m_dc, r.right, r.top);
        LineTo(m_dc, r.right, r.bottom);
        LineTo(m_dc, r.left, r.bottom);
        LineTo(m_dc, r.left, r.top);
    } else if (height > 4) {
        SelectObject(m_dc, m_darkPen);
        SelectObject(m_dc, m_fillBrush);
        // Rectangle leaves out its right and bottom edges; the added pixel puts the outline on
        // r.right and r.bottom, where the line-drawn outline also runs.
        Rectangle(m_dc, r.left, r.top, r.right + 1, r.bottom + 1);
        if (height > 5 && width > 5) {
            // The hatch moves inside the outline, so that the dark edge of a selected note stays
            // visible.
            hatch = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
            SelectObject(m_dc, m_lightPen);
            line(hatch.left, hatch.top, hatch.right + 1, hatch.top);
            line(hatch.left, hatch.top, hatch.left, hatch.bottom);
        }
    } else {
        HBRUSH b = CreateSolidBrush(m_colour);
        FillRect(m_dc, &r, b);
        DeleteObject(b);
    }
    if (hatched) {
        CPatternFill fill(m_dc, 32, 32, 0, 0, 2, 128, viewcolours::kBlack);
        fill.Fill(m_dc, &hatch);
    }
}
