/*
 * Keeps one record of the chosen faces and the two font handles, and creates each font at the
 * first request for it. Setting or clearing the choice deletes both handles, so a handle fetched
 * earlier is dead after either call and must be fetched again. The handles stay owned here;
 * callers must not delete them.
 */
#include "panels/PanelFonts.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/MulDiv.h"
#include "platform/win/Text.h"

namespace {

struct Fonts {
    bool named = false;
    PanelFontChoice choice;
    HFONT normal = nullptr, small = nullptr;
};

Fonts& TheFonts() {
    static Fonts fonts;
    return fonts;
}

void FreeFonts(Fonts& f) {
    if (f.normal) DeleteObject(f.normal);
    if (f.small) DeleteObject(f.small);
    f.normal = f.small = nullptr;
}

int DisplayPixelsPerInch() {
    HDC dc = GetDC(nullptr);
    const int p = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc) ReleaseDC(nullptr, dc);
    return p > 0 ? p : 96;
}

HFONT Make(BOOL small) {
    LOGFONTW lf{};
    if (!GetPanelFontDescription(small, 400, &lf)) return nullptr;
    return CreateFontIndirectW(&lf);
}

}  // namespace

void SetPanelFontChoice(const PanelFontChoice& choice) {
    Fonts& f = TheFonts();
    FreeFonts(f);
    f.choice = choice;
    f.named = !choice.face.empty();
}

void ClearPanelFontChoice() {
    Fonts& f = TheFonts();
    FreeFonts(f);
    f.named = false;
}

BOOL GetPanelFontDescription(BOOL small, int weight, LOGFONTW* out) {
    const Fonts& f = TheFonts();
    if (!out || !f.named) return FALSE;
    LOGFONTW lf{};
    // A size below three points would leave the small font at nothing.
    const int points = small ? (f.choice.pointSize - 2 > 1 ? f.choice.pointSize - 2 : 1) : (f.choice.pointSize > 1 ? f.choice.pointSize : 1);
    // A negative height asks GDI for character height, not cell height. Eight points at 96 pixels
    // per inch give MulDiv(8, 96, 72) = 11, so -11; the small font's six points give -8.
    lf.lfHeight = -MulDiv(points, DisplayPixelsPerInch(), 72);
    lf.lfWeight = weight;
    lf.lfCharSet = f.choice.charSet;
    lf.lfPitchAndFamily = 0x22;  // variable pitch, sans serif
    const std::u16string& face = small && !f.choice.smallFace.empty() ? f.choice.smallFace : f.choice.face;
    // Cuts a longer face name to LF_FACESIZE - 1 characters and terminates it.
    lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
    *out = lf;
    return TRUE;
}

HFONT PanelNormalFont() {
    Fonts& f = TheFonts();
    // If Make fails the handle stays null, so the next call tries again.
    if (f.named && !f.normal) f.normal = Make(FALSE);
    return f.normal ? f.normal : reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

HFONT PanelSmallFont() {
    Fonts& f = TheFonts();
    if (f.named && !f.small) f.small = Make(TRUE);
    return f.small ? f.small : reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}
