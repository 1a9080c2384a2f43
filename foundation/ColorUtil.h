// Colour arithmetic on the 0..240 hue, lightness and saturation scale, and the display's colour
// depth. Lighter, darker and contrasting shades of theme colours are derived here.
#pragma once

#include "platform/win/Types.h"

// Colours of the display: BITSPIXEL x PLANES of the display DC as a count, read once.
DWORD GetDisplayColorCount();
// At least 256 colours.
BOOL IsHighColor();

// A grey has saturation 0 and the undefined hue 160.
void RgbToHls(COLORREF colour, BYTE* hue, BYTE* lightness, BYTE* saturation);
WORD HlsToRgbChannel(WORD m1, WORD m2, WORD hue);
COLORREF HlsToRgb(BYTE hue, BYTE lightness, BYTE saturation);

// Moves the lightness toward white (fraction 1 gives white) or black (fraction 1 gives black).
COLORREF LightenColor(COLORREF colour, double fraction);
COLORREF DarkenColor(COLORREF colour, double fraction);
// Pushes saturation and lightness away from the middle of the scale by factor x 128 and
// factor x 255, kept within the scale.
COLORREF AdjustColorContrast(COLORREF colour, double factor);
// Each channel scaled by numerator / denominator (rounded) and kept within 0..255.
COLORREF ScaleColor(COLORREF colour, INT numerator, INT denominator);
// from + (to - from) x numerator / denominator per channel, rounded, kept within 0..255.
COLORREF BlendColor(COLORREF from, COLORREF to, INT numerator, INT denominator);
DWORD Clamp255(INT value);
// White or black, whichever reads better on the ground (the larger contrast of relative
// luminances): for text whose ground is a scheme's colour the user may change.
COLORREF ReadableTextOn(COLORREF ground);
// The text's colour moved toward white or black, whichever reads better on the ground, only as
// far as it takes to read at ratio (1 to 21) against it; unchanged where it already does.
COLORREF ReadableTextOn(COLORREF text, COLORREF ground, double ratio);
