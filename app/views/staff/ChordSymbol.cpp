/*
 * Measures and draws chord names and fingering grids with plain GDI calls on the caller's DC.
 * DrawChordDiagram lays out the grid around x and upwards from y, then has DrawChordName put the
 * name above it; DrawChordName strips the text through ChordDisplayName first. Pens, text font and
 * the brush of the dots are those already selected in the DC, and each function puts back the
 * font, brush and alignment it changes.
 */
#include "app/views/staff/ChordSymbol.h"

#include <algorithm>
#include <climits>

#include "app/views/staff/NotationFont.h"

CString ChordDisplayName(const CString& text) {
    CString name = text;
    if (const int bracket = name.Find(u'['); bracket >= 0) name = name.Left(bracket);
    name.Trim();
    return name;
}

int DrawChordName(HDC dc, const CString& text, int x, int y, bool draw) {
    const CString name = ChordDisplayName(text);
    if (name.IsEmpty()) return 0;
    SIZE size{};
    // A name without signs goes out in one call under the caller's alignment, so it is centred
    // only if the caller has set TA_CENTER.
    if (name.FindOneOf(u"b#") < 0) {
        GetTextExtentPoint32W(dc, name.GetString(), name.GetLength(), &size);
        if (draw) TextOutW(dc, x, y, name.GetString(), name.GetLength());
        return size.cx;
    }
    // The signs in the notation font at the size of the text's capitals.
    SIZE m{};
    GetTextExtentPoint32W(dc, u"M", 1, &m);
    LOGFONTW lf{};
    // A negative height asks for the character height without the internal leading: an M extent of
    // 29 gives -44.
    lf.lfHeight = -MulDiv(m.cy, 44, 29);
    lf.lfCharSet = SYMBOL_CHARSET;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    for (int i = 0; kNotationFace[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = kNotationFace[i];
    HFONT signs = CreateFontIndirectW(&lf);
    HGDIOBJ plain = GetCurrentObject(dc, OBJ_FONT);
    SIZE flat{}, sharp{};
    if (signs) {
        SelectObject(dc, signs);
        GetTextExtentPoint32W(dc, u"b", 1, &flat);
        GetTextExtentPoint32W(dc, u"#", 1, &sharp);
        SelectObject(dc, plain);
    }
    // Without the notation font both sign widths and the gap are 0, and the letters close up over
    // the missing signs.
    const int gap = MulDiv(sharp.cx, 1, 4);
    int total = 0;
    for (int i = 0; i < name.GetLength();) {
        if (name[i] == u'b' || name[i] == u'#') {
            // "Bbm" is measured as the run "B", a flat with a gap on each side, and the run "m".
            total += (name[i] == u'b' ? flat.cx : sharp.cx) + 2 * gap;
            ++i;
            continue;
        }
        int j = i;
        while (j < name.GetLength() && name[j] != u'b' && name[j] != u'#') ++j;
        GetTextExtentPoint32W(dc, name.GetString() + i, j - i, &size);
        total += size.cx;
        i = j;
    }
    // Splits the name exactly as the measuring loop does; a change to one loop must go into the
    // other, or the name is no longer centred on x.
    if (draw) {
        // With TA_UPDATECP the text starts at the current position and moves it on, so the runs
        // follow one another and the coordinates given to TextOutW are ignored.
        const UINT align = SetTextAlign(dc, TA_UPDATECP | TA_LEFT | TA_BOTTOM);
        POINT old{};
        MoveToEx(dc, x - total / 2, y, &old);
        for (int i = 0; i < name.GetLength();) {
            if (name[i] == u'b' || name[i] == u'#') {
                if (signs) {
                    SelectObject(dc, signs);
                    SetTextAlign(dc, TA_UPDATECP | TA_LEFT | TA_BASELINE);
                    const bool isFlat = name[i] == u'b';
                    DrawRaisedGlyph(dc, name[i], MulDiv(isFlat ? flat.cx : sharp.cx, isFlat ? 14 : 16, 10), gap);
                    SetTextAlign(dc, TA_UPDATECP | TA_LEFT | TA_BOTTOM);
                    SelectObject(dc, plain);
                }
                ++i;
                continue;
            }
            int j = i;
            while (j < name.GetLength() && name[j] != u'b' && name[j] != u'#') ++j;
            TextOutW(dc, 0, 0, name.GetString() + i, j - i);
            i = j;
        }
        MoveToEx(dc, old.x, old.y, nullptr);
        SetTextAlign(dc, align);
    }
    // The text font is selected again after each sign, so the DC no longer holds this font when it
    // is deleted.
    if (signs) DeleteObject(signs);
    return total;
}

RECT DrawChordDiagram(HDC dc, const CString& name, const std::vector<ChordStringEntry>& strings, int x, int y,
                      int stringSpacing, int fretSpacing, bool withGrid) {
    const int n = static_cast<int>(strings.size());
    if (n == 0 || !withGrid) {
        SIZE size{};
        // The alignment is the caller's here, and the box returned holds only if that is centred
        // and bottom.
        const int w = DrawChordName(dc, name, x, y);
        GetTextExtentPoint32W(dc, u"M", 1, &size);
        return RECT{x - w / 2, y - size.cy, x + (w + 1) / 2, y};
    }
    // With six strings and both spacings 16 the grid is 80 wide and 64 high, dot is 6, mark 5 and
    // nameGap 12, which clears the open and muted marks reaching 10 above the top line.
    const int width = (n - 1) * stringSpacing, left = x - width / 2, top = y - 4 * fretSpacing;
    const int dot = MulDiv(stringSpacing, 3, 8), mark = MulDiv(stringSpacing, 5, 16), nameGap = MulDiv(fretSpacing, 3, 4);
    for (int i = 0; i < n; ++i) {
        MoveToEx(dc, left + i * stringSpacing, top, nullptr);
        // LineTo leaves out its end point, hence the extra pixel here and in the fret lines.
        LineTo(dc, left + i * stringSpacing, y + 1);
    }
    for (int k = 0; k <= 4; ++k) {
        MoveToEx(dc, left, top + k * fretSpacing, nullptr);
        LineTo(dc, left + width + 1, top + k * fretSpacing);
    }
    const int base = GetChordBaseFret(strings.data(), n);
    int lastFret = 0, lastY = 0;
    HGDIOBJ hollow = GetStockObject(NULL_BRUSH);
    for (int i = 0; i < n; ++i) {
        const int xi = left + i * stringSpacing, f = strings[i].fret, g = strings[i].finger;
        // Finger -1 gives a cross and 0 a hollow circle above the top line, both only with a fret
        // of 0 or more; a positive finger gives a dot.
        if (g == -1 && f >= 0) {
            MoveToEx(dc, xi - mark + 1, top - 2 * mark, nullptr);
            LineTo(dc, xi + mark + 1, top);
            MoveToEx(dc, xi + mark, top - 2 * mark, nullptr);
            LineTo(dc, xi - mark, top);
        } else if (g == 0 && f >= 0) {
            HGDIOBJ old = SelectObject(dc, hollow);
            Ellipse(dc, xi - mark, top - 2 * mark, xi + mark + 1, top + 1);
            SelectObject(dc, old);
        } else if (g > 0) {
            // The middle of the dot's fret space: with base 4, fret 5 falls in the first space, as
            // fret 1 does with base 0.
            const int cy = top + (f - base - 1) * fretSpacing + fretSpacing / 2 + 1;
            Ellipse(dc, xi + 1 - dot, cy - dot, xi + 1 + dot + 1, cy + dot + 1);
            lastFret = f, lastY = cy;
        }
    }
    int right = left + width + 1;
    if (base != 0) {
        CString fret;
        // The label names the fret of the last fingered string, not the base, and stands at the
        // height of that string's dot.
        fret.Format(u"%d fr.", lastFret);
        const UINT align = SetTextAlign(dc, TA_LEFT | TA_BOTTOM);
        TextOutW(dc, left + width + stringSpacing, lastY + (mark - dot) / 2, fret.GetString(), fret.GetLength());
        SetTextAlign(dc, align);
        SIZE size{};
        GetTextExtentPoint32W(dc, fret.GetString(), fret.GetLength(), &size);
        right = left + width + stringSpacing + size.cx;
    }
    // A finger on two strings or more holds them with one barre.
    for (int finger = 1; finger <= 5; ++finger) {
        // The first string found sets both first and last, so a finger on a single string leaves
        // them equal and gets no arc.
        int first = -1, last = -1;
        for (int i = 0; i < n; ++i)
            if (strings[i].finger == finger) (first < 0 ? first : last) = i, last = i;
        if (first < 0 || last == first) continue;
        const int x1 = left + first * stringSpacing + 1, x2 = left + last * stringSpacing + 1;
        const int y1 = top + (strings[first].fret - base - 1) * fretSpacing + fretSpacing / 2 + 1;
        const int y2 = top + (strings[last].fret - base - 1) * fretSpacing + fretSpacing / 2 + 1;
        // Arcs run counter-clockwise by default, so starting at the right end and stopping at the
        // left draws the upper side; swapping the two points would draw the lower one.
        Arc(dc, x1, std::min(y1, y2) - fretSpacing, x2 + 1, std::max(y1, y2) + fretSpacing, x2, std::min(y1, y2), x1,
            std::min(y1, y2));
    }
    const UINT align = SetTextAlign(dc, TA_CENTER | TA_BOTTOM);
    const int w = DrawChordName(dc, name, x, top - nameGap);
    SetTextAlign(dc, align);
    SIZE size{};
    GetTextExtentPoint32W(dc, u"M", 1, &size);
    return RECT{std::min(left - mark, x - w / 2), top - nameGap - size.cy, std::max(right, x + (w + 1) / 2), y + 2};
}
