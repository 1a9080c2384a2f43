// The staff view's page: staff lines, clefs, key and time signatures, barlines, and the notes,
// rests, stems, flags, beams, ties and triplet numbers of the laid-out measures; the now line;
// what lies under a point.
#include <algorithm>
#include <climits>

#include "app/ScreenColorTable.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/pianoroll/PianoRollView.h"
#include "app/views/staff/ChordSymbol.h"
#include "app/views/staff/NotationDraw.h"
#include "app/views/staff/StaffDoc.h"
#include "app/views/staff/StaffView.h"
#include "app/views/staff/StaffTools.h"
#include "commands/selection/TrkEvtSelection.h"
#include "foundation/props/PitchStr.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"

// Paints a laid-out page through GDI and answers hits against it. OnDraw shifts the window origin
// by m_scrollY and calls DrawPageContents, which sets up fonts, pen, brush and alignment, then
// draws staff by staff: the lines and signatures, the notes, the marks. That order matters,
// because DrawStaffNotes grows the staff's extentTop and extentBottom while it draws, and
// DrawMarks places lyrics, chords, hairpins and pedal signs from them. Drawing also records head
// and mark boxes in page coordinates, which HitTest and MarkAt search later, so their answers
// reflect the last drawing. The now line is inverted on top afterwards, in window coordinates.
void FillLineRect(HDC dc, int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // The far edges are exclusive, but a zero extent still paints one pixel: y 10 to 10 gives one
    // row, y 10 to 20 gives rows 10 to 19. That is why callers that want their last row included
    // pass bottom + 1. The colour is that of the brush selected in the DC.
    PatBlt(dc, x1, y1, std::max(1, x2 - x1), std::max(1, y2 - y1), PATCOPY);
}

namespace {

// A tie from x1 to x2 at a note's y: the lower (or upper) half of the ellipse in the box three
// quarters of a space above and below it.
void DrawTie(HDC dc, int x1, int y, int x2, int staffSpace, bool below) {
    // A staff space of 8 gives h = 6, so the full ellipse is 12 high and the visible half is 6.
    const int h = 3 * staffSpace / 4;
    // Arc runs counterclockwise by default, so going from the left end to the right end passes
    // through the bottom of the ellipse; the upper half needs the two ends swapped.
    if (below) Arc(dc, x1, y - h, x2, y + h, x1, y + 2, x2, y + 2);
    else Arc(dc, x1, y - h, x2, y + h, x2, y - 2, x1, y - 2);
}

// Maps an accidental code to its character in the notation font. The top bit is masked off before
// the lookup, and 0 means there is nothing to draw, which DrawHead tests before it writes text.
char16_t AccidentalGlyph(int code) {
    switch (code & 0x7F) {
        case ' ': return u'n';
        case '"': return u'a';
        case '#': return u'#';
        case 'b': return u'b';
        case 'x': return u'!';
        default: return 0;
    }
}

// The head and whether it is dotted, for the lengths that have one.
bool HeadFor(int length, char16_t* head, bool* dotted) {
    // Lengths count 32nds of a whole note: 8 is a quarter, 32 a whole, and a dotted value is one
    // and a half times its plain one (8 to 12). Other lengths, such as 5 or 7, return false and
    // leave the outputs untouched.
    switch (length) {
        case 1: case 2: case 4: case 8: *head = u'q', *dotted = false; return true;
        case 3: case 6: case 12: *head = u'q', *dotted = true; return true;
        case 16: *head = u'h', *dotted = false; return true;
        case 24: *head = u'h', *dotted = true; return true;
        case 32: *head = u'w', *dotted = false; return true;
        case 48: *head = u'w', *dotted = true; return true;
        default: return false;
    }
}

// A dot does not change the flags: 4 and 6 both give one, 2 and 3 both give two. Quarters and
// longer give 0. DrawStaffNotes also uses this as the number of beams.
int FlagCount(int length) {
    if (length == 1) return 3;
    if (length == 2 || length == 3) return 2;
    if (length == 4 || length == 6) return 1;
    return 0;
}

// The stem goes up when the lowest note is farther from the middle than the highest. With topStep
// 45 the middle line is 41, so a chord from 38 to 42 compares 3 with 1 and goes up; an even split,
// or one note on the middle line, goes down. On a one-line staff the reference is a step above the
// line, so a note on the line itself gets an upward stem.
bool StemUpForRange(int low, int high, const StaffRecord& staff) {
    const int middle = staff.lines == 1 ? staff.topStep + 1 : staff.topStep - 4;
    return middle - low > high - middle;
}


// The x of the next piece of a tied note in measure mi of the staff at or after `after` pixels
// into the measure, in any voice; INT_MIN when the measure has none.
int PieceX(const StaffRecord& staff, const std::vector<MeasureSpan>& row, size_t mi, const RhythmNote& note, int after) {
    // Callers pass mi + 1 without checking it, so a measure past the end of the row or of the
    // staff's bars has to count as having no piece.
    if (mi >= row.size() || mi >= staff.bars.size()) return INT_MIN;
    const MeasureSpan& span = row[mi];
    for (const RhythmVoice& v : staff.bars[mi].Voices()) {
        int p96 = 0;
        for (const RhythmItem& it : v.items) {
            // Adding 48 before dividing by 96 rounds to the nearest pixel: with 200 pixels per
            // whole note, position 32 gives 6448 / 96 = 67. DrawStaffNotes places items with the
            // same expression, so a tie's end matches the head that is drawn.
            const int dx = static_cast<int>((LONGLONG(p96) * span.pixelsPerWhole + 48) / 96);
            p96 += it.Length96();
            if (dx < after) continue;
            // A continuation is recognised by the same stream, event and step together with the
            // tied-from flag. The first match in voice order is returned.
            for (const RhythmNote& other : it.notes)
                if ((other.flags & RhythmNote::kTiedFrom) && other.stream == note.stream && other.event == note.event &&
                    other.step == note.step)
                    return span.originX + dx;
        }
    }
    return INT_MIN;
}

}  // namespace

// Draws up to seven signs in a row, starting at x. A negative key gives flats, a positive one
// sharps, and 0 gives naturals that cancel the signature before it; cancelFlat then says whether
// they follow the flat or the sharp order, so they land where the old signs stood.
void CStaffView::DrawKeySignature(HDC dc, int x, const StaffRecord& staff, int key, int count, bool cancelFlat) const {
    if (staff.IsPercussion() || count <= 0) return;
    static const int sharps[7] = {10, 7, 11, 8, 5, 9, 6};
    static const int flats[7] = {6, 9, 5, 8, 4, 7, 3};
    const char16_t sign = key < 0 ? u'b' : key > 0 ? u'#' : u'n';
    const int* table = key < 0 || (key == 0 && cancelFlat) ? flats : sharps;
    // The tables hold steps relative to 35, seven to an octave. The first sharp is at 10 + 35 = 45
    // without a clef shift; the bass clef takes off two octaves (14), giving 31, and the low bass
    // clef three (21).
    int base = 35;
    if (staff.clef == StaffRecord::BassLow) base -= 21;
    else if (staff.clef == StaffRecord::Bass) base -= 14;
    // The cap at 7 keeps the index inside the tables when count is larger.
    for (int i = 0; i < std::min(count, 7); ++i) {
        const int y = StepY(staff.y, staff.topStep, table[i] + base, m_metrics.staffSpace);
        TextOutW(dc, x + i * m_metrics.accidentalWidth, y, &sign, 1);
    }
}

// Draws what does not depend on the notes. It expects the notation font, a baseline-left text
// alignment and the ink brush to be selected already, as DrawPageContents does.
void CStaffView::DrawStaff(HDC dc, const StaffRecord& staff, int right) const {
    const int s = m_metrics.staffSpace, n = m_metrics.noteheadWidth;
    for (int k = 0; k < staff.lines; ++k) FillLineRect(dc, 0, staff.y + k * s, right, staff.y + k * s);
    // The line between the two figures of a time signature: the third of five lines, or the single
    // line itself.
    const int mid = staff.lines == 1 ? staff.y : staff.y + 2 * s;
    switch (staff.clef) {
        case StaffRecord::Treble: {
            const char16_t clef = u'&';
            // The clef's baseline is the fourth line from the top here and the second line for the
            // bass clefs, the lines those signs name.
            TextOutW(dc, n / 2, staff.y + 3 * s, &clef, 1);
            break;
        }
        case StaffRecord::Bass:
        case StaffRecord::BassLow: {
            const char16_t clef = staff.clef == StaffRecord::Bass ? u'?' : u'@';
            TextOutW(dc, n / 2, staff.y + s, &clef, 1);
            break;
        }
        case StaffRecord::Percussion: {
            // The percussion clef is two upright bars, two spaces tall, with a gap as wide as one
            // bar between them.
            const int w = std::max(1, n / 4);
            PatBlt(dc, n / 2 + n / 2, staff.y + s, w, 2 * s, PATCOPY);
            PatBlt(dc, n / 2 + n / 2 + 2 * w, staff.y + s, w, 2 * s, PATCOPY);
            break;
        }
        default: break;
    }
    // The bottom of the barlines: a grand staff's reach its lower staff.
    int bottom = staff.y + (staff.lines - 1) * s;
    if (staff.pairTop) {
        // The staff is found by its address, so the argument must be an element of m_staves; a
        // copy would not match, and its barlines would stop at its own last line. A top staff with
        // no successor also keeps its own bottom.
        for (size_t i = 0; i + 1 < m_staves.size(); ++i)
            if (&m_staves[i] == &staff) bottom = m_staves[i + 1].y + 4 * s;
    }
    // A one-line staff has no height, so its barlines start one space above the line to be
    // visible.
    const int top = staff.lines == 1 ? staff.y - s : staff.y;
    if (staff.pairTop) PatBlt(dc, n / 3, top, std::max(1, n / 3), bottom - top + 1, PATCOPY);
    for (size_t i = 0; i < m_row.size(); ++i) {
        const MeasureSpan& span = m_row[i];
        int x = span.barX;
        if (span.keyCount > 0) {
            DrawKeySignature(dc, x, staff, span.key, span.keyCount, span.keyCancelFlat);
            // The time signature starts after the key signature's signs plus half a head, so the
            // two do not overlap.
            x += span.keyCount * m_metrics.accidentalWidth + n / 2;
        }
        if (span.showsMeter) {
            // The numerator above the middle line, the beat note below it, each centred.
            const int centre = x + n;
            // The lower figure is two to the power beatUnit: 2 gives 4 and 3 gives 8, with the
            // clamp limiting it to 64. Figures over 99 are left out.
            for (const auto& [value, baseline] : {std::pair{span.beats, mid}, std::pair{1 << std::clamp(span.beatUnit, 0, 6), mid + 2 * s}}) {
                if (value > 99) continue;
                CString digits;
                digits.Format(u"%d", value);
                SIZE size{};
                GetTextExtentPoint32W(dc, digits.GetString(), digits.GetLength(), &size);
                TextOutW(dc, centre - size.cx / 2, baseline, digits.GetString(), digits.GetLength());
            }
        }
        // A measure draws the barline at its right, which is where the next one begins. The lower
        // staff of a pair skips this, since the upper staff's lines already reach down through it.
        if (!staff.pairBottom && i + 1 < m_row.size()) {
            const int bar = m_row[i + 1].barX;
            FillLineRect(dc, bar, top, bar, bottom + 1);
            // A key change is announced by a double barline, the second line a third of a head to
            // the left.
            if (m_row[i + 1].keyCount > 0 && i + 1 < m_row.size()) FillLineRect(dc, bar - n / 3, top, bar - n / 3, bottom + 1);
        }
    }
    // The closing barline. The limit on the right is exclusive, so the last visible column is
    // right - 1.
    if (!staff.pairBottom) FillLineRect(dc, right - 1, top, right - 1, bottom + 1);
}

// Rests up to a dotted quarter come from the notation font, while half and whole rests are painted
// as blocks. The y of the given step is the reference line. A length without a rest shape draws
// nothing.
void CStaffView::DrawRest(HDC dc, const StaffRecord& staff, int x, int length, int step) const {
    const int s = m_metrics.staffSpace, n = m_metrics.noteheadWidth;
    const int y = StepY(staff.y, staff.topStep, step, s);
    char16_t glyph = 0;
    bool dotted = false;
    switch (length) {
        // A dotted length sets the flag and falls through to the glyph of its plain length: 12
        // uses the quarter's, 6 the eighth's.
        case 12: dotted = true; [[fallthrough]];
        case 8: glyph = u'r'; break;
        case 6: dotted = true; [[fallthrough]];
        case 4: glyph = u's'; break;
        case 3: dotted = true; [[fallthrough]];
        case 2: glyph = u't'; break;
        case 1: glyph = u'u'; break;
        default: break;
    }
    int width = n;
    int blockTop = 0, blockBottom = 0;
    if (glyph) {
        TextOutW(dc, x, y, &glyph, 1);
        SIZE size{};
        GetTextExtentPoint32W(dc, &glyph, 1, &size);
        width = size.cx;
    } else if (length == 16 || length == 24) {
        dotted = length == 24;
        // A half rest sits on the line at y: with a space of 8 and y = 100 it fills rows 96 to 99.
        blockTop = y - s / 2, blockBottom = y;
    } else if (length == 32 || length == 48) {
        dotted = length == 48;
        // A whole rest hangs from the line one space higher: with the same numbers that line is
        // row 92 and the block fills rows 93 to 96.
        blockTop = y - s + 1, blockBottom = y - s / 2 + 1;
    } else {
        return;
    }
    if (!glyph) {
        PatBlt(dc, x, blockTop, n, std::max(1, blockBottom - blockTop), PATCOPY);
        // A block off the staff gets its own short ledger line.
        const int line = length >= 32 ? y - s : y;
        if (line < staff.y || line > staff.y + (staff.lines - 1) * s)
            FillLineRect(dc, x - MulDiv(n, 2, 5), line, x + n + MulDiv(n, 2, 5), line);
    }
    if (dotted) {
        const int r = std::max(1, MulDiv(s, 2, 9));
        // The dot is centred in the space above the reference line, clear of the staff line.
        // Ellipse leaves out its right and bottom edges, hence the + 1 in the next call.
        const int cx = x + MulDiv(n, 4, 9) + width, cy = y - s / 2 + 1;
        Ellipse(dc, cx - r, cy - r, cx + r + 1, cy + r + 1);
    }
}

// Draws one head with its ledger lines, dot and accidental, but not the stem, which belongs to the
// whole chord. A length that HeadFor rejects draws nothing at all, not even the accidental.
void CStaffView::DrawHead(HDC dc, const StaffRecord& staff, const RhythmNote& note, int length, int x, int y,
                          bool stemUp, int column) const {
    const int s = m_metrics.staffSpace, n = m_metrics.noteheadWidth;
    char16_t head = 0;
    bool dotted = false;
    if (!HeadFor(length, &head, &dotted)) return;
    const int headWidth = length >= 32 ? m_metrics.wholeNoteheadWidth : length >= 16 ? m_metrics.halfNoteheadWidth : n;
    // Ledger lines for every line the note lies beyond the staff.
    const int l1 = x - MulDiv(n, 2, 5), l2 = x + headWidth + MulDiv(n, 2, 5);
    // Lines are two steps apart, so five lines with the top at 45 end at 37. Step 35 then needs
    // one ledger line below, while 36, in the space just under the staff, needs none; the loops
    // stop at the last line the note reaches.
    const int lowestLine = staff.topStep - 2 * (staff.lines - 1);
    for (int ledger = staff.topStep + 2; ledger <= note.step; ledger += 2) {
        const int ly = StepY(staff.y, staff.topStep, ledger, s);
        FillLineRect(dc, l1, ly, l2, ly);
    }
    for (int ledger = lowestLine - 2; ledger >= note.step; ledger -= 2) {
        const int ly = StepY(staff.y, staff.topStep, ledger, s);
        FillLineRect(dc, l1, ly, l2, ly);
    }
    const int hx = x + (column < 0 && !stemUp ? column : 0) + (column > 0 && stemUp && (note.flags & 7) == 2 ? column : 0);
    switch (note.percussion & 7) {
        case 1: {
            // A cross: the diagonals of a square one head wide.
            MoveToEx(dc, hx, y - n / 2, nullptr);
            // LineTo leaves out its end point, so the target lies one row further down.
            LineTo(dc, hx + n, y + n / 2 + 1);
            MoveToEx(dc, hx + n, y - n / 2, nullptr);
            LineTo(dc, hx, y + n / 2 + 1);
            break;
        }
        case 2: {
            const POINT pts[3] = {{hx + n / 2, y - n / 2}, {hx + n, y + n / 2}, {hx, y + n / 2}};
            // The triangle is filled for quarters and shorter and hollow for half notes and
            // longer, like the round heads. The previous brush is put back because the beams and
            // stems painted later use it.
            HGDIOBJ brush = SelectObject(dc, GetStockObject(head == u'q' ? BLACK_BRUSH : NULL_BRUSH));
            Polygon(dc, pts, 3);
            SelectObject(dc, brush);
            break;
        }
        default: TextOutW(dc, hx, y, &head, 1); break;
    }
    if (dotted) {
        const int r = std::max(1, MulDiv(s, 2, 9));
        // A note on a line shares its parity with topStep, and its dot moves up half a space so
        // that the line does not hide it: with topStep 45, step 43 is raised and step 44 is not.
        const int cx = hx + MulDiv(n, 4, 9) + headWidth, cy = y + 1 - ((note.step & 1) == (staff.topStep & 1) ? s / 2 : 0);
        Ellipse(dc, cx - r, cy - r, cx + r + 1, cy + r + 1);
    }
    if (!(note.accidental & RhythmNote::kHidden)) {
        if (const char16_t glyph = AccidentalGlyph(note.accidental)) {
            // Right alignment lets accidentals of different widths end at the same distance, a
            // quarter of a head, from the note. The old alignment has to come back, since heads
            // and flags are placed from the left.
            const UINT align = SetTextAlign(dc, TA_BASELINE | TA_RIGHT);
            TextOutW(dc, x - std::abs(column) - n / 4, y, &glyph, 1);
            SetTextAlign(dc, align);
        }
    }
}

// Looks the note up in the document's selection through its track and clip. A missing document,
// sequence, selection, track or clip, or a stream index past the clip count, counts as unselected,
// so the page can still be drawn.
bool CStaffView::IsSelected(LONG trackId, uint32_t stream, uint32_t event) const {
    // Paper shows every note in black.
    if (m_print) return false;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    CTrack* t = nullptr;
    if (!selection || !seq || FAILED(seq->GetTrackById(trackId, &t)) || !t) return false;
    if (static_cast<LONG>(stream) >= t->GetClipCount()) return false;
    CStream* clip = t->GetClipAt(static_cast<LONG>(stream));
    return clip && selection->IsEventInSelection(clip, static_cast<LONG>(event));
}

// Draws the notes voice by voice within each measure, with flags, beams and ties, and records a
// HeadBox for each head. Voices count from the bottom: with several, voice 0 has its stems down
// and the others up.
void CStaffView::DrawStaffNotes(HDC dc, size_t staffIndex) {
    StaffRecord& staff = m_staves[staffIndex];
    // The extents start one space outside the staff and then only grow, with heads, stems and
    // tuplet numbers. Resetting them here keeps one drawing's extents out of the next.
    staff.extentBottom = staff.y + (staff.lines == 1 ? 0 : 4 * m_metrics.staffSpace) + m_metrics.staffSpace;
    staff.extentTop = staff.y - m_metrics.staffSpace;
    const int s = m_metrics.staffSpace, n = m_metrics.noteheadWidth;
    // Stacked beams are 6s/8 apart, so the thickness stays at least one pixel below that to leave
    // a gap: a space of 8 gives beams 4 thick at a distance of 6. Very small spaces fall back to
    // one pixel.
    const int beamT = std::max(1, std::min(s * 4 / 8, s * 6 / 8 - 1));
    const int middle = staff.lines == 1 ? staff.topStep : staff.topStep - 4;
    const COLORREF black = GetSysColor(COLOR_WINDOWTEXT), selected = ProgramScreenColor(4);
    for (size_t mi = 0; mi < m_row.size() && mi < staff.bars.size(); ++mi) {
        const MeasureSpan& span = m_row[mi];
        const MeasureRhythm& bar = staff.bars[mi];
        const auto& voices = bar.Voices();
        const int vc = static_cast<int>(voices.size());
        const int nextBar = mi + 1 < m_row.size() ? m_row[mi + 1].barX : TimeToX(span.tick + span.ticks);
        for (int v = 0; v < vc; ++v) {
            const auto& items = voices[v].items;
            // Spreads the voices' rests four steps apart around the middle: one voice gets the
            // middle itself, two get -2 and +2, three get -4, 0 and +4.
            const int restStep = middle + (2 * v - vc + 1) * 2;
            // A measure of silence shows as one whole rest in its middle, whatever the meter
            // (a 3/4 measure's rest is otherwise spelt as three quarter rests).
            if (std::all_of(items.begin(), items.end(), [](const RhythmItem& it) { return it.IsRest(); })) {
                DrawRest(dc, staff, (span.startX + nextBar) / 2 - n / 2, 32, restStep);
                continue;
            }
            // Each item's x from its position in 96ths of a whole note.
            std::vector<PlacedItem> placed;
            placed.reserve(items.size());
            int p96 = 0;
            for (const RhythmItem& it : items) {
                // The second value is the position in units of the item's own length, so that the
                // two can be added: an ordinary 32nd takes 3 of the 96 parts, a triplet one 2. A
                // position of 24 (a quarter note in) is 8 for ordinary items and 12 for triplets.
                placed.push_back({span.originX + static_cast<int>((LONGLONG(p96) * span.pixelsPerWhole + 48) / 96),
                                  it.IsTriplet() ? p96 / 2 : p96 / 3});
                p96 += it.Length96();
            }
            // Beats longer than a quarter are beamed by the quarter.
            const int b = std::min(8, bar.Meter().beat);
            // Each chord's stem (direction, far end) and beam group, for the tuplet marks.
            std::vector<ItemStem> stems(items.size());
            size_t groupEnd = 0;  // the item after the open beam group
            bool groupUp = false;
            int beamY = 0;
            size_t groupFirst = 0;
            for (size_t i = 0; i < items.size(); ++i) {
                const RhythmItem& it = items[i];
                const int x = placed[i].x;
                if (it.IsRest()) {
                    // A rest shared with another voice's rest is drawn once, by that one, in the
                    // slot the voices leave it. A rest beside another voice's notes keeps its own
                    // voice's place, clear of them.
                    if (it.linkVoice >= 0 && voices[it.linkVoice].items[it.linkItem].IsRest()) continue;
                    const RhythmItem& end = bar.ChainEnd(v, i);
                    // With two voices, voice 0's rests lie at -2; an overlapIndex of 0 and an
                    // overlapCount of 1 add (0 + 1) * 2 = 2, which puts a rest the voices share on
                    // the middle line.
                    const int shift = end.sharedRest && end.overlapCount
                                          ? ((end.overlapIndex - v) * 2 + end.overlapCount) * 2 : 0;
                    DrawRest(dc, staff, x, it.length, restStep + shift);
                    continue;
                }
                // A beam group opens here: the items that fill the rest of the beat (or the
                // triplet), shorter than a quarter and all chords.
                if (i >= groupEnd && it.length < 8) {
                    // The span a beam may fill, in 32nds: the beat, or three of them in compound
                    // meters with a short beat, so 6/8 gives 3 * 4 = 12. Triplet eighths in a
                    // quarter beat also give 12, counted in triplet units.
                    int g = bar.Meter().compound && b < 8 ? 3 * b : b;
                    if (it.IsTriplet()) g = 3 * std::max(it.length, b / 2);
                    const int pos = placed[i].pos;
                    int growth = 0;
                    const bool even = bar.Meter().numerator % 4 == 0 || bar.Meter().beat > 8;
                    // Lets a beam run over two beats when four equal half-beat notes start on an
                    // even pair of beats. In 4/4, four eighths at position 0 have g = 8 and count
                    // = 4, so growth is 1 and the group ends at 16. From position 8, or with two
                    // or three such notes, it stays within the beat.
                    if (!it.IsTriplet() && even && pos % (2 * g) == 0 && it.length * 2 == g) {
                        int count = 0;
                        for (size_t j = i; j < items.size() && count < 4 && !items[j].IsRest() && items[j].length == it.length &&
                                           !items[j].IsTriplet();
                             ++j)
                            ++count;
                        if (count >= 2) growth = (count - 2) / 2;
                    }
                    const int end = (pos / g + growth + 1) * g;
                    size_t j = i + 1;
                    // An item that itself crosses the end opens no group. Requiring the same base
                    // keeps triplets and ordinary notes apart, whose positions are in different
                    // units and could not be compared.
                    if (pos + it.length <= end)
                        while (j < items.size() && !items[j].IsRest() && items[j].base == it.base && items[j].length < 8 &&
                               placed[j].pos + items[j].length <= end)
                            ++j;
                    // A single short note is no group. groupEnd is then left alone, so the note
                    // falls outside the range and gets flags instead.
                    if (j - i >= 2) {
                        int low = 1000, high = -1000;
                        for (size_t k = i; k < j; ++k)
                            for (const RhythmNote& note : items[k].notes) low = std::min(low, note.step), high = std::max(high, note.step);
                        groupUp = vc == 1 ? StemUpForRange(low, high, staff) : v > 0;
                        // The beam is level, six steps (three spaces) beyond the group's highest
                        // or lowest note, so the stem nearest to it still has a normal length.
                        beamY = groupUp ? StepY(staff.y, staff.topStep, high + 6, s) : StepY(staff.y, staff.topStep, low - 6, s);
                        groupFirst = i;
                        groupEnd = j;
                    }
                }
                const bool beamed = i < groupEnd && i >= groupFirst;
                // This relies on the notes of a chord being sorted by step, lowest first, and on a
                // chord having at least one.
                const int low = it.notes.front().step, high = it.notes.back().step;
                const bool up = beamed ? groupUp : vc == 1 ? StemUpForRange(low, high, staff) : v > 0;
                const bool hasSecond = std::any_of(it.notes.begin(), it.notes.end(), [](const RhythmNote& r) { return (r.flags & 7) == 2; });
                const int headWidth = it.length >= 32 ? m_metrics.wholeNoteheadWidth : it.length >= 16 ? m_metrics.halfNoteheadWidth : n;
                for (const RhythmNote& note : it.notes) {
                    const int y = StepY(staff.y, staff.topStep, note.step, s);
                    int column = 0;
                    if (hasSecond) column = (note.flags & 7) == 2 ? (up ? headWidth - 1 : 1 - headWidth) : (up ? headWidth - 1 : 1 - headWidth);
                    const bool isSelected = IsSelected(staff.track, note.stream, note.event);
                    const COLORREF colour = isSelected ? selected : black;
                    if (isSelected) SetTextColor(dc, colour);
                    // In a chord with a second, the heads go on both sides of the stem. For a head
                    // 10 wide, an upward stem moves the marked note 9 to the right; a downward
                    // stem leaves the marked note and moves the others 9 to the left. The one
                    // pixel short makes both sides touch the stem.
                    const int hx = x + (hasSecond && (note.flags & 7) != 2 && !up ? 1 - headWidth : 0) +
                                   (hasSecond && (note.flags & 7) == 2 && up ? headWidth - 1 : 0);
                    DrawHead(dc, staff, note, it.length, hx, y, up, 0);
                    (void)column;
                    if (isSelected) SetTextColor(dc, black);
                    staff.extentBottom = std::max(staff.extentBottom, y + (s + 1) / 2);
                    staff.extentTop = std::min(staff.extentTop, y - (s + 1) / 2);
                    HeadBox box;
                    box.box = {hx, y - (s + 1) / 2, hx + headWidth, y + (s + 1) / 2};
                    box.staff = static_cast<int>(staffIndex);
                    box.stream = note.stream;
                    box.event = note.event;
                    // A continuation of a tied note is stored with tick -1; HitTestPage reads the
                    // sign to report it under a different code from the note's first piece.
                    box.tick = (note.flags & RhythmNote::kTiedFrom) ? -1 : span.tick;
                    m_heads.push_back(box);
                    if (note.flags & RhythmNote::kTiedOn) {
                        // To the next piece of the note in this voice, or to the measure's end.
                        int x2 = nextBar - n / 2;
                        // Starting one pixel past this item keeps the search from finding the note
                        // itself when it is tied on both sides.
                        const int after = (placed[i].x - span.originX) + 1;
                        if (const int px = PieceX(staff, m_row, mi, note, after); px != INT_MIN) x2 = px - n / 4;
                        else if (const int nx = PieceX(staff, m_row, mi + 1, note, 0); nx != INT_MIN) x2 = nx - n / 4;
                        const bool below = vc == 1 ? !up : up;
                        // The tie is kept at least 2 pixels wide, even when the next piece lies
                        // very close.
                        DrawTie(dc, hx + headWidth, y, std::max(hx + headWidth + 2, x2), s, below);
                    }
                }
                // Whole notes and longer have neither stem nor flags, so the rest of the loop is
                // not for them.
                if (it.length >= 32) continue;
                // The stem: from the far note's head past the other extreme by six steps, or to the beam.
                const int stemX = up ? x + n - 1 : x;
                const int lowY = StepY(staff.y, staff.topStep, low, s), highY = StepY(staff.y, staff.topStep, high, s);
                const int fromY = up ? lowY - s / 4 : highY + s / 4;
                int toY = up ? highY - (6 * s + 1) / 2 : lowY + (6 * s + 1) / 2;
                if (beamed) toY = beamY;
                FillLineRect(dc, stemX, fromY, stemX, toY);
                // The end and the group's range are kept for DrawTuplets, which places the number
                // beyond the end and leaves out the bracket when the beam covers exactly the
                // triplet.
                stems[i] = {up ? 1 : 0, beamed ? (up ? beamY - beamT : beamY + beamT) : toY, beamed ? groupFirst : i,
                            beamed ? groupEnd : i + 1};
                if (!up) staff.extentBottom = std::max(staff.extentBottom, toY + (beamed ? beamT : s / 2));
                else staff.extentTop = std::min(staff.extentTop, toY - (beamed ? beamT : s / 2));
                const int flags = FlagCount(it.length);
                if (!beamed && flags > 0) {
                    static const char16_t upFlags[3] = {u'c', u'e', u'j'}, downFlags[3] = {u'd', u'f', u'l'};
                    const char16_t flag = (up ? upFlags : downFlags)[flags - 1];
                    TextOutW(dc, stemX, toY, &flag, 1);
                }
                if (beamed && i + 1 < groupEnd) {
                    // Beams to the next chord: as many as both share across, the rest as stubs.
                    const int next = FlagCount(items[i + 1].length), mine = flags;
                    const int x1 = up ? x + n - 1 : x, x2 = up ? placed[i + 1].x + n - 1 : placed[i + 1].x;
                    const int across = std::min(mine, next);
                    for (int k = 0; k < std::max(mine, next); ++k) {
                        const int offset = k * (6 * s / 8);
                        // Further beams are stacked from the outer one toward the heads, so the
                        // stem ends stay on the outermost beam.
                        const int by = up ? beamY + offset : beamY - offset;
                        const int top = up ? by : by - beamT, h = beamT;
                        if (k < across) {
                            PatBlt(dc, x1, top, x2 - x1 + 1, h, PATCOPY);
                        } else if (k < mine && i == groupFirst) {
                            PatBlt(dc, x1, top, n, h, PATCOPY);
                        } else if (k < next && i + 2 == groupEnd) {
                            // The next chord's surplus beams are drawn from here only if it is the
                            // last. Otherwise it draws them itself on its own turn, toward the
                            // chord after it.
                            PatBlt(dc, x2 - n + 1, top, n, h, PATCOPY);
                        } else if (k < mine) {
                            PatBlt(dc, x1, top, n, h, PATCOPY);
                        }
                    }
                }
            }
            DrawTuplets(dc, staff, items, placed, stems, bar.Meter().beat);
        }
    }
}

// Adds the 3 and, where needed, the bracket to the triplets of one voice in one measure. It runs
// after the chords of that voice because it needs their finished stem ends, and it widens the
// staff's extents, which the marks are placed from. Without a tuplet font nothing is drawn.
void CStaffView::DrawTuplets(HDC dc, StaffRecord& staff, const std::vector<RhythmItem>& items,
                             const std::vector<PlacedItem>& placed, const std::vector<ItemStem>& stems, int beat) {
    if (!m_tupletFont) return;
    const int s = m_metrics.staffSpace, n = m_metrics.noteheadWidth;
    HGDIOBJ old = SelectObject(dc, m_tupletFont);
    for (size_t i = 0; i < items.size();) {
        if (!items[i].IsTriplet()) {
            ++i;
            continue;
        }
        // One triplet: the items of base 48 that fill a span of three of its beats.
        const int span = 3 * std::max(items[i].length, beat / 2);
        size_t j = i;
        // Triplet eighths in a quarter beat have a span of 3 * 4 = 12, which three of them fill.
        // At least one item is taken, since length starts below span, so the outer loop moves on.
        for (int length = 0; j < items.size() && items[j].IsTriplet() && length < span; ++j) length += items[j].length;
        int ups = 0, downs = 0, high = INT_MAX, low = INT_MIN;
        for (size_t k = i; k < j; ++k) {
            if (stems[k].up < 0) continue;
            ++(stems[k].up ? ups : downs);
            // y grows downward, so the smallest end is the topmost and the largest the lowest.
            high = std::min(high, stems[k].end), low = std::max(low, stems[k].end);
        }
        // A triplet without stems has no ends to go by and uses lines one space outside the staff.
        // Its number goes above, because 0 >= 0 holds.
        if (ups + downs == 0) high = staff.y - s, low = staff.y + (staff.lines - 1) * s + s;
        const bool above = ups >= downs;
        const int x1 = placed[i].x + (stems[i].up == 1 && above ? n : 0);
        const int x2 = placed[j - 1].x + (stems[j - 1].up == 1 || above ? n : 0);
        const int centre = (x1 + x2) / 2, y = above ? high - MulDiv(s, 5, 8) : low + MulDiv(s, 5, 8);
        const UINT align = SetTextAlign(dc, (above ? TA_BOTTOM : TA_TOP) | TA_CENTER);
        TextOutW(dc, centre, y, u"3", 1);
        SetTextAlign(dc, align);
        SIZE size{};
        GetTextExtentPoint32W(dc, u"3", 1, &size);
        if (!above) staff.extentBottom = std::max(staff.extentBottom, y + 2 * s);
        else staff.extentTop = std::min(staff.extentTop, y - size.cy);
        // A triplet that its beam does not hold alone gets a bracket, open where the number is,
        // its ends hooked toward the notes.
        if (stems[i].up < 0 || stems[i].groupFirst != i || stems[i].groupEnd != j) {
            // The hook is negative for a bracket below, so that it points up to the notes;
            // FillLineRect swaps the coordinates into order.
            const int mid = above ? y - size.cy / 2 : y + size.cy / 2, hook = above ? size.cy / 2 : -size.cy / 2;
            const int left = x1 - n / 2, right = x2 + n / 2;
            FillLineRect(dc, left, mid, centre - (size.cx + 1) / 2, mid);
            FillLineRect(dc, centre + (size.cx + 1) / 2, mid, right, mid);
            FillLineRect(dc, left, mid, left, mid + hook);
            FillLineRect(dc, right - 1, mid, right - 1, mid + hook);
        }
        i = j;
    }
    SelectObject(dc, old);
}

// The x of the last chord that starts from `from` up to, but not including, `to`, over the
// measures on the page; INT_MIN when there is none. DrawMarks uses it to end a held syllable's
// line.
int CStaffView::LastChordX(const StaffRecord& staff, LONG from, LONG to) const {
    int best = INT_MIN;
    for (size_t mi = 0; mi < m_row.size() && mi < staff.bars.size(); ++mi) {
        const MeasureSpan& span = m_row[mi];
        if (span.tick >= to || span.tick + span.ticks <= from) continue;
        for (const RhythmVoice& v : staff.bars[mi].Voices()) {
            int p96 = 0;
            for (const RhythmItem& it : v.items) {
                // A quarter is 24 of the 96 parts, so 480 ticks per quarter put position 36 at
                // 720.
                const LONG tick = span.tick + static_cast<LONG>(LONGLONG(p96) * m_ppq / 24);
                if (!it.IsRest() && tick >= from && tick < to)
                    best = std::max(best, span.originX + static_cast<int>((LONGLONG(p96) * span.pixelsPerWhole + 48) / 96));
                p96 += it.Length96();
            }
        }
    }
    return best;
}

// Draws lyrics, chord symbols, hairpins, expressions and pedal signs, and records a box for each
// one drawn. The staff's notes must be drawn first, since the vertical places come from the
// extents they leave behind.
void CStaffView::DrawMarks(HDC dc, const StaffRecord& staff, int staffIndex) {
    if (staff.marks.empty() || m_row.empty()) return;
    const int s = m_metrics.staffSpace, n = m_metrics.noteheadWidth;
    const MeasureSpan& last = m_row.back();
    const LONG pageStart = m_row.front().tick, pageEnd = last.tick + last.ticks;
    const int pageEndX = TimeToX(pageEnd);
    const int lyricY = staff.extentBottom;
    auto keep = [&](const StaffMark& mark, const RECT& box) {
        m_markBoxes.push_back(MarkBox{box, staffIndex, mark.kind, mark.stream, mark.event});
    };
    auto hasKind = [&](int kind) {
        return std::any_of(staff.marks.begin(), staff.marks.end(), [kind](const StaffMark& m) { return m.kind == kind; });
    };
    // Lyrics: each syllable centred under its note, a word's syllables joined by hyphens 5 N
    // apart, centred between them; a word's last syllable held over more notes gets a line to
    // the last of them.
    if (m_lyricFont) {
        HGDIOBJ old = SelectObject(dc, m_lyricFont);
        const UINT align = SetTextAlign(dc, TA_CENTER | TA_TOP);
        SIZE em{};
        GetTextExtentPoint32W(dc, u"M", 1, &em);
        const int extenderY = lyricY + (3 * em.cy + 2) / 4;
        bool pendingHyphen = false;
        int pendingEnd = 0;
        LONG pendingTick = -1;
        bool nextOnLaterPage = false;
        auto hyphens = [&](int x1, int x2) {
            // The row is symmetric about the middle: with n = 10, three hyphens lie at -50, 0 and
            // +50. A short gap still gets one.
            const int count = std::max(1, (x2 - x1) / (5 * n));
            const int mid = (x1 + x2) / 2;
            for (int i = 0; i < count; ++i) TextOutW(dc, mid + (2 * i - (count - 1)) * 5 * n / 2, lyricY, u"-", 1);
        };
        auto extender = [&](LONG to) {
            if (pendingTick < 0) return;
            // The line is drawn only when the last chord lies beyond the end of the text, so a
            // syllable on a single note gets none.
            const int x2 = LastChordX(staff, pendingTick, to), start = pendingEnd + (n + 4) / 8;
            if (x2 != INT_MIN && x2 > start) FillLineRect(dc, start, extenderY, x2 + n, extenderY);
        };
        for (const StaffMark& mark : staff.marks) {
            if (mark.kind != EventKind::LYRIC) continue;
            bool hyphen = false;
            const CString text = LyricText(mark.text, &hyphen);
            if (text.IsEmpty()) continue;
            // A syllable before the page passes on only its hyphen state. The end of 0 and tick of
            // -1 keep hyphens and held lines from starting at a place that is not on this page.
            if (mark.tick < pageStart) {
                pendingHyphen = hyphen;
                pendingEnd = 0;
                pendingTick = -1;
                continue;
            }
            // Stopping at the first later syllable relies on the marks being in tick order.
            if (mark.tick >= pageEnd) {
                nextOnLaterPage = true;
                break;
            }
            const int x = TimeToX(mark.tick) + n / 2;
            SIZE size{};
            GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
            if (pendingHyphen && pendingEnd > 0) hyphens(pendingEnd, x - size.cx / 2);
            else if (!pendingHyphen) extender(mark.tick);
            TextOutW(dc, x, lyricY, text.GetString(), text.GetLength());
            // Rounding one half down and the other up keeps the box as wide as the text: a width
            // of 7 splits into 3 and 4.
            keep(mark, RECT{x - size.cx / 2, lyricY, x + (size.cx + 1) / 2, lyricY + size.cy});
            pendingHyphen = hyphen;
            pendingEnd = x + (size.cx + 1) / 2;
            pendingTick = mark.tick;
        }
        if (pendingHyphen && pendingEnd > 0) {
            // A word going on over the page's edge is joined up to it; one whose next syllable
            // is not written yet gets its hyphen before the next note only (or just after it).
            int to = pageEndX;
            if (!nextOnLaterPage) {
                // Notes up to a sixteenth of a quarter after the syllable count as its own chord:
                // 480 ticks per quarter give 30. The loop then takes the earliest later note
                // without needing the notes in order.
                const LONG after = pendingTick + (m_ppq + 8) / 16;
                LONG next = -1;
                for (const StaffNote& note : staff.notes)
                    if (note.tick > after && (next < 0 || note.tick < next)) next = note.tick;
                to = std::min(pageEndX, next >= 0 ? TimeToX(next) : pendingEnd + 2 * n);
            }
            hyphens(pendingEnd, to);
        } else if (!pendingHyphen) extender(pageEnd);
        SetTextAlign(dc, align);
        SelectObject(dc, old);
    }
    // Chord symbols centred over their notes, a space above the highest ink; the name up to its
    // first "[" without the blanks around it, over its grid when grids are shown.
    if (m_chordFont) {
        HGDIOBJ old = SelectObject(dc, m_chordFont);
        const UINT align = SetTextAlign(dc, TA_CENTER | TA_BOTTOM);
        const bool grids = m_staffDoc && m_staffDoc->settings.showChordGrids;
        for (const StaffMark& mark : staff.marks) {
            if (mark.kind != EventKind::CHORD || mark.tick < pageStart || mark.tick >= pageEnd) continue;
            const bool grid = grids && !mark.strings.empty();
            if (ChordDisplayName(mark.text).IsEmpty() && !grid) continue;
            // This reads extentTop, which by now includes stems, beams and tuplet numbers, so the
            // symbol clears them.
            const int x = TimeToX(mark.tick) + n / 2, y = staff.extentTop - s;
            keep(mark, DrawChordDiagram(dc, mark.text, mark.strings, x, y, MulDiv(n, 9, 16), MulDiv(s, 13, 16), grid));
        }
        SetTextAlign(dc, align);
        SelectObject(dc, old);
    }
    // Hairpins two spaces below the notes; one that crosses the page's edge keeps a small opening.
    // Under the lyrics when the staff has any: hairpins and expressions, and the pedal marks
    // under them when the staff has those.
    int lyricRoom = 0;
    if (m_lyricFont && hasKind(EventKind::LYRIC)) {
        TEXTMETRICW tm{};
        HGDIOBJ old = SelectObject(dc, m_lyricFont);
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        // Everything below the lyrics moves down by the height of the lyric font plus half a
        // space, for the whole staff if it has any lyric at all, even one on another page.
        lyricRoom = tm.tmHeight + s / 2;
    }
    const bool band = hasKind(EventKind::HAIRPIN) || hasKind(EventKind::EXPRESSION);
    const int bandY = staff.extentBottom + 2 * s + s / 2 + lyricRoom;
    if (m_markBandY.size() <= static_cast<size_t>(staffIndex)) m_markBandY.resize(staffIndex + 1, 0);
    // Kept for MarkBandY, which takes 0 to mean that no band has been placed.
    m_markBandY[staffIndex] = bandY;
    for (const StaffMark& mark : staff.marks) {
        if (mark.kind != EventKind::HAIRPIN) continue;
        // The unsigned duration is limited before the cast, so a huge value does not turn negative
        // or overflow the sum at ordinary ticks.
        const LONG end = mark.tick + static_cast<LONG>(std::min<DWORD>(mark.duration, 0x3FFFFFFF));
        if (end < pageStart || mark.tick >= pageEnd) continue;
        const bool before = mark.tick < pageStart, after = end > pageEnd;
        const int x1 = before ? m_row.front().originX - 2 * n : TimeToX(mark.tick) + n / 2 - n / 2;
        const int x2 = after ? pageEndX - n / 4 : TimeToX(end) + n;
        const int wide = MulDiv(s, 5, 8), small = MulDiv(s, 2, 8);
        const bool crescendo = mark.value != 0;
        // Half the opening at either end, measured up and down from the band's line. With a space
        // of 8, wide is 5 and small 2: a crescendo that began on an earlier page opens from 2 to
        // 5, and one that begins here from 0.
        const int open1 = crescendo ? (before ? small : 0) : wide;
        const int open2 = crescendo ? wide : (after ? small : 0);
        MoveToEx(dc, x1, bandY - open1, nullptr);
        LineTo(dc, x2, bandY - open2);
        MoveToEx(dc, x1, bandY + open1, nullptr);
        LineTo(dc, x2, bandY + open2);
        keep(mark, RECT{x1, bandY - wide - 1, x2 + 1, bandY + wide + 2});
    }
    // Expressions in the hairpins' band, their middle on its line: dynamics (only the letters
    // f, p, m, s, z, brackets and blanks) with f, p and blanks bold; a text ending in "-" goes on
    // as hyphens to the next expression or the page's end.
    if (m_exprFont && m_exprBoldFont) {
        HGDIOBJ old = SelectObject(dc, m_exprFont);
        const UINT align = SetTextAlign(dc, TA_LEFT | TA_TOP);
        SIZE em{};
        GetTextExtentPoint32W(dc, u"M", 1, &em);
        const int top = bandY - em.cy / 2;
        bool pending = false;
        int pendingEnd = 0;
        auto dashes = [&](int x1, int x2) {
            // The runs of text may have left the bold font selected, so the plain one is chosen
            // again before the hyphen is measured.
            SelectObject(dc, m_exprFont);
            SIZE dash{};
            GetTextExtentPoint32W(dc, u"-", 1, &dash);
            for (int x = x1 + n; dash.cx > 0 && x + dash.cx < x2 - n / 2; x += 3 * n) TextOutW(dc, x, top, u"-", 1);
        };
        for (const StaffMark& mark : staff.marks) {
            if (mark.kind != EventKind::EXPRESSION || mark.tick >= pageEnd) continue;
            bool hyphen = false;
            const CString text = LyricText(mark.text, &hyphen);
            if (text.IsEmpty()) continue;
            if (mark.tick < pageStart) {
                pending = hyphen;
                // Hyphens carried over from an earlier page start at the first measure's left
                // edge.
                pendingEnd = m_row.front().barX;
                continue;
            }
            int x = TimeToX(mark.tick) + n / 2 - n / 2;
            if (pending) dashes(pendingEnd, x);
            const int from = x;
            bool dynamic = true;
            // One other character makes the text an ordinary expression: "sfz" is a dynamic,
            // "dolce" is not.
            for (int i = 0; i < text.GetLength(); ++i) dynamic &= CString(u"fpmsz() ").Find(text[i]) >= 0;
            SelectObject(dc, m_exprFont);
            SIZE first{};
            GetTextExtentPoint32W(dc, text.GetString(), 1, &first);
            // The first letter, not the whole text, is centred on the mark's x.
            x -= first.cx / 2;
            // Runs of one weight, one after the other.
            for (int i = 0; i < text.GetLength();) {
                // "sfz" is split into three runs, with the f bold between a plain s and z. A text
                // that is no dynamic is one plain run.
                const bool bold = dynamic && CString(u"fp ").Find(text[i]) >= 0;
                int j = i;
                while (j < text.GetLength() && (dynamic && CString(u"fp ").Find(text[j]) >= 0) == bold) ++j;
                SelectObject(dc, bold ? m_exprBoldFont : m_exprFont);
                SIZE size{};
                GetTextExtentPoint32W(dc, text.GetString() + i, j - i, &size);
                TextOutW(dc, x, top, text.GetString() + i, j - i);
                x += size.cx;
                i = j;
            }
            keep(mark, RECT{from - n / 2, top, std::max(x, from + n / 2), top + em.cy});
            pending = hyphen;
            pendingEnd = x;
        }
        if (pending) dashes(pendingEnd, pageEndX);
        SetTextAlign(dc, align);
        // This puts the notation font back, which the pedal glyphs below and the next staff's
        // clefs and heads need.
        SelectObject(dc, old);
    }
    // Pedal marks in the notation font: down at 64 and above, up below.
    const UINT align = SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    // The pedal signs go lowest, below the lyrics and, if the staff has hairpins or expressions,
    // below their band too.
    const int pedalY = staff.extentBottom + s / 2 + m_metrics.pedalHeight + lyricRoom + (band ? 2 * s + n : 0);
    for (const StaffMark& mark : staff.marks) {
        if (mark.kind != EventKind::CONTROL || mark.tick < pageStart || mark.tick >= pageEnd) continue;
        const char16_t glyph = mark.value >= 64 ? u'P' : u'*';
        const int x = TimeToX(mark.tick) + n / 2;
        TextOutW(dc, x, pedalY, &glyph, 1);
        keep(mark, RECT{x - n, pedalY - m_metrics.pedalHeight, x + n, pedalY + s / 2});
    }
    SetTextAlign(dc, align);
}

// Inverts a one-pixel column at the now time, so the line stays visible on any background. m_nowX
// records where it was drawn, or INT32_MIN when it is off the page, and OnNowTime uses it to find
// the old column. The window origin must be back to its normal place, as the client rectangle is
// used directly.
void CStaffView::DrawNowLine(HDC dc) {
    RECT client;
    GetClientRect(&client);
    m_nowX = INT32_MIN;
    if (m_row.empty()) return;
    const MeasureSpan& last = m_row.back();
    if (m_nowTicks < m_row.front().tick || m_nowTicks > last.tick + last.ticks) return;
    const int x = TimeToX(m_nowTicks);
    if (x < 0 || x >= client.right) return;
    m_nowX = x;
    PatBlt(dc, x, client.top, 1, client.bottom - client.top, DSTINVERT);
}

// Moves the now time and repaints just the old and new columns, unless the page has to turn.
void CStaffView::OnNowTime(LONG ticks) {
    if (ticks == m_nowTicks) return;
    const int before = m_nowX;
    m_nowTicks = ticks;
    RECT client{0, 0, 0, 0};
    if (m_hWnd) GetClientRect(&client);
    // The page turns when the now time leaves it: the measure that holds it comes first.
    bool turn = false;
    if (!m_row.empty()) {
        const MeasureSpan& last = m_row.back();
        const int x = TimeToX(ticks);
        turn = ticks < m_row.front().tick || ticks >= last.tick + last.ticks || x >= client.right;
    }
    if (turn) {
        int measure = 0;
        // Counts measures from tick 0, taking the length from the last meter at or before t, which
        // relies on m_meters being in tick order. With measures of 1920 ticks and a now time of
        // 4000, t reaches 3840 and the measure is 2. A length of 0 or less, or 100000 rounds, ends
        // the count.
        for (LONG t = 0, i = 0; i < 100000; ++i) {
            LONG len = 0;
            for (const MeasureSpan& m : m_meters)
                if (m.tick <= t) len = m.ticks;
            if (len <= 0 || t + len > ticks) break;
            t += len;
            ++measure;
        }
        // If the right measure is already first, because it is wider than the window for instance,
        // there is nothing to turn and the columns are repainted as usual.
        if (measure != m_firstMeasure) {
            SetFirstMeasure(measure);
            return;
        }
    }
    if (!m_hWnd) return;
    const int after = m_row.empty() ? INT32_MIN : TimeToX(ticks);
    CPianoRollView::InvalidateLineColumns(this, before == INT32_MIN ? -1 : before, after);
}

void CStaffView::OnDraw(CDC* pDC) {
    HDC dc = pDC->m_hDC;
    RECT client;
    GetClientRect(&client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    int right = client.right;
    if (!m_row.empty()) {
        const MeasureSpan& last = m_row.back();
        right = std::min<int>(client.right, TimeToX(last.tick + last.ticks));
    }
    // The staves scrolled up by the bar; the now line spans the window as it is.
    POINT origin{};
    // Page row m_scrollY now falls on the window's top row, so the drawing code can ignore
    // scrolling. The old origin is restored before the now line and the tool's feedback are drawn.
    SetWindowOrgEx(dc, 0, m_scrollY, &origin);
    DrawPageContents(dc, right);
    SetWindowOrgEx(dc, origin.x, origin.y, nullptr);
    if (!m_notationFont || m_metrics.staffSpace <= 0) return;
    DrawNowLine(dc);
    if (m_tool) m_tool->RepaintFeedback(dc);
}

// Draws the page in unscrolled page coordinates and rebuilds the hit boxes. The lists are emptied
// before the font check, so a page that cannot be drawn leaves no old boxes behind.
void CStaffView::DrawPageContents(HDC dc, int right) {
    m_heads.clear();
    m_markBoxes.clear();
    m_markBandY.assign(m_staves.size(), 0);
    if (!m_notationFont || m_metrics.staffSpace <= 0) return;
    HGDIOBJ oldFont = SelectObject(dc, m_notationFont);
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
    HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    for (size_t i = 0; i < m_staves.size(); ++i) {
        DrawStaff(dc, m_staves[i], right);
        DrawStaffNotes(dc, i);
        DrawMarks(dc, m_staves[i], static_cast<int>(i));
    }
    // The old objects go back into the DC first, because GDI does not delete a pen or brush that
    // is still selected.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    SelectObject(dc, oldFont);
}

// The line on which a staff's hairpins and expressions are centred. If drawing has not set it, it
// is worked out from the extent without room for lyrics: a space of 8 gives 20 below extentBottom.
// An invalid staff index gives 0.
int CStaffView::MarkBandY(int staff) const {
    if (staff >= 0 && static_cast<size_t>(staff) < m_markBandY.size() && m_markBandY[staff] != 0) return m_markBandY[staff];
    if (staff < 0 || static_cast<size_t>(staff) >= m_staves.size()) return 0;
    return m_staves[staff].extentBottom + 2 * m_metrics.staffSpace + m_metrics.staffSpace / 2;
}

// Takes a window point and adds the scroll, since the boxes are in page coordinates. Where boxes
// overlap, the one drawn first is returned. The pointer refers into m_markBoxes, which the next
// drawing empties, so it must not be kept.
const MarkBox* CStaffView::MarkAt(POINT p) const {
    const POINT page{p.x, p.y + m_scrollY};
    for (const MarkBox& mark : m_markBoxes)
        if (PtInRect(&mark.box, page)) return &mark;
    return nullptr;
}

CStaffView::Hit CStaffView::HitTest(POINT p) const {
    // Without a window the width is unlimited, so no point counts as past the right edge.
    RECT client{0, 0, INT_MAX, 0};
    if (m_hWnd) GetClientRect(&client);
    return HitTestPage(m_staves, m_row, m_heads, m_metrics, client.right, POINT{p.x, p.y + m_scrollY}, m_ppq);
}

// Classifies a page point without using the view's state. The order of the tests decides: outside
// the page at the left (17) or right (18), then a head (1, or 2 for a tied continuation), then the
// nearest staff's line or space (3). Code 16 means there is no staff to measure from, 14 a step
// out of range.
StaffHit HitTestPage(const std::vector<StaffRecord>& staves, const std::vector<MeasureSpan>& row,
                     const std::vector<HeadBox>& heads, const NotationMetrics& m, int width, POINT p, int ppq) {
    StaffHit hit;
    // A point up to one head width left of the first measure still belongs to it, which leaves
    // room for heads moved to the left of their stem.
    if (p.x < 0 || row.empty() || p.x < row.front().originX - m.noteheadWidth) {
        hit.code = 17;
        return hit;
    }
    if (p.x >= width) {
        hit.code = 18;
        return hit;
    }
    for (const HeadBox& h : heads)
        if (p.x >= h.box.left && p.x < h.box.right && p.y >= h.box.top && p.y < h.box.bottom) {
            hit.code = h.tick < 0 ? 2 : 1;
            hit.staff = h.staff;
            hit.stream = h.stream;
            hit.event = h.event;
            hit.tick = TimeAtXIn(row, p.x, ppq);
            return hit;
        }
    // The staff nearest the point, and the line or space under it.
    const int s = m.staffSpace;
    if (staves.empty() || s <= 0) {
        hit.code = 16;
        return hit;
    }
    size_t best = 0;
    int bestDistance = INT_MAX;
    for (size_t i = 0; i < staves.size(); ++i) {
        const int top = staves[i].y, bottom = top + (staves[i].lines - 1) * s;
        // The distance is 0 within the staff. The strict comparison below gives a point midway
        // between two staves to the earlier one.
        const int d = p.y < top ? top - p.y : p.y > bottom ? p.y - bottom : 0;
        if (d < bestDistance) best = i, bestDistance = d;
    }
    const StaffRecord& staff = staves[best];
    // Half spaces from the top line, rounded to the nearest (floor division for points above).
    const int q = 2 * (p.y - staff.y) + s / 2;
    // With a space of 8, a point 5 below the top line gives q = 14 and 1 half space. One 3 above
    // gives q = -2, which plain division would cut to 0; this form gives -1, the space above the
    // line.
    const int halves = q >= 0 ? q / s : -((-q + s - 1) / s);
    const int step = staff.topStep - halves;
    hit.staff = static_cast<int>(best);
    hit.tick = TimeAtXIn(row, p.x, ppq);
    // The staff and tick are already filled in when this code is returned. The check also keeps
    // the step within the low byte used below.
    if (step < 0 || step > 77) {
        hit.code = 14;
        return hit;
    }
    int key = 0;
    // The last measure that starts at or before the tick supplies the key, so the row must be in
    // time order.
    for (const MeasureSpan& span : row)
        if (span.tick <= hit.tick) key = span.key;
    hit.key = CPitchStr::StaffStepToNote((0x80 << 8) | (step & 0xFF), staff.IsPercussion() ? 0 : key, nullptr);
    hit.code = 3;
    return hit;
}
