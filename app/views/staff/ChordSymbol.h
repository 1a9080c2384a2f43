// A chord event drawn above the staff: its name, with flats and sharps as the notation's signs,
// and its fingering grid.
#pragma once

#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/String.h"
#include "ui/controls/ChordGlyph.h"

// The name as shown: up to its first "[", without the blanks around it.
CString ChordDisplayName(const CString& text);
// The shown name centred on x at y in the DC's font and alignment; each 'b' and '#' as a flat or
// sharp sign of the notation font, raised, with a little room each side. Its width.
int DrawChordName(HDC dc, const CString& text, int x, int y, bool draw = true);
// The grid of strings and four frets with its bottom line at y, centred on x, its dots, open and
// muted marks, barres and starting fret, and the name above it; without strings or withGrid only
// the name at (x, y). The box it inked.
RECT DrawChordDiagram(HDC dc, const CString& name, const std::vector<ChordStringEntry>& strings, int x, int y,
                      int stringSpacing, int fretSpacing, bool withGrid);
