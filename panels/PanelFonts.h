// The panel module's two fonts: the normal one in the program's interface face at its point size,
// and the small one two points smaller, both made when first asked for. Until the program names
// its face (and should a font not be made) the standard GUI font stands in.
#pragma once

#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/win/Types.h"

struct PanelFontChoice {
    std::u16string face;       // the normal font's face
    std::u16string smallFace;  // the small font's face; empty: the normal face
    int pointSize = 8;
    BYTE charSet = 1;
};

// Replaces the faces and size; fonts made from the old ones are freed.
void SetPanelFontChoice(const PanelFontChoice& choice);
void ClearPanelFontChoice();
HFONT PanelNormalFont();
HFONT PanelSmallFont();
// The normal font's description at the display's resolution, with the given weight.
BOOL GetPanelFontDescription(BOOL small, int weight, LOGFONTW* out);
