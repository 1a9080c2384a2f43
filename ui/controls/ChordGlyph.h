// Small services of the chord and notation displays: the base fret of a chord grid, a glyph
// drawn above the baseline, and the record a text font is kept in.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/mfc/String.h"

// One string of a chord grid: finger -1 not played, 0 open, 1 to 5 the finger holding it.
struct ChordStringEntry {
    signed char finger;
    signed char fret;
};

// The fret the grid's top line stands for: 0 (the nut) while every fingered fret is 4 or less,
// else one below the lowest fingered fret.
int GetChordBaseFret(const ChordStringEntry* entries, int count);

// Draws ch at the current position, raise pixels above the baseline with gap pixels before and
// after, and leaves the position on the starting baseline after it. The DC has TA_UPDATECP set
// and the glyph's font selected.
void DrawRaisedGlyph(HDC dc, WCHAR ch, int raise, int gap);

class CFontDesc {
public:
    CString GetFaceName() const { return m_face; }
    void SetFaceName(LPCWSTR face) { m_face = face ? face : u""; }
    CFontDesc& Set(LPCWSTR face, short size, BYTE bold, BYTE italic, short charset);
    // The LOGFONT of a font made from the record at the given pixels per inch (size in
    // sixteenths of a point).
    void ToLogFont(LOGFONTW* out, int dpi) const;

    short size = 0;
    BYTE bold = 0;
    BYTE italic = 0;
    short charset = 0;

private:
    CString m_face;
};
