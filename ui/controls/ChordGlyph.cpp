/*
 * Works out the base fret of a chord grid, draws a raised glyph, and turns a font record into a
 * LOGFONT.
 */
#include "ui/controls/ChordGlyph.h"

#include <algorithm>
#include <climits>

int GetChordBaseFret(const ChordStringEntry* entries, int count) {
    if (!entries || count < 1) return 0;
    int lowest = INT_MAX, highest = 0;
    for (int i = 0; i < count; ++i) {
        if (entries[i].finger <= 0) continue;
        lowest = std::min(lowest, static_cast<int>(entries[i].fret));
        highest = std::max(highest, static_cast<int>(entries[i].fret));
    }
    // Frets 5 and 7 give 4, and frets 1 and 3 give 0. With no fingered string highest stays 0, so
    // INT_MAX is never used.
    return highest <= 4 ? 0 : lowest - 1;
}

void DrawRaisedGlyph(HDC dc, WCHAR ch, int raise, int gap) {
    POINT p{};
    GetCurrentPositionEx(dc, &p);
    MoveToEx(dc, p.x + gap, p.y - raise, nullptr);
    TextOutW(dc, 0, 0, &ch, 1);
    GetCurrentPositionEx(dc, &p);
    MoveToEx(dc, p.x + gap, p.y + raise, nullptr);
}

CFontDesc& CFontDesc::Set(LPCWSTR face, short sz, BYTE b, BYTE i, short cs) {
    SetFaceName(face);
    size = sz;
    bold = b;
    italic = i;
    charset = cs;
    return *this;
}

void CFontDesc::ToLogFont(LOGFONTW* out, int dpi) const {
    if (!out) return;
    *out = LOGFONTW{};
    // Negative asks for character height, not cell height. 12 points are stored as 192, which at
    // 96 dpi gives 192 * 96 / 1152 = 16 pixels.
    out->lfHeight = -MulDiv(size, dpi, 72 * 16);
    out->lfWeight = bold ? 700 : 400;
    out->lfItalic = italic ? 1 : 0;
    out->lfCharSet = static_cast<BYTE>(charset & 0xFF);
    const int n = std::min(m_face.GetLength(), LF_FACESIZE - 1);
    for (int k = 0; k < n; ++k) out->lfFaceName[k] = m_face[k];
    out->lfFaceName[n] = 0;
}
