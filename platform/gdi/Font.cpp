// Fonts: Windows face names resolved through fontconfig (the Liberation faces stand in for the
// Windows core fonts), sizes by the Windows height rules at 96 DPI, metrics from the font's own
// tables as Windows takes them (ascent and descent from the OS/2 "win" values), and advances
// hinted to whole pixels by cairo.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/FontInstance.h"
#include "platform/win/Text.h"

namespace gdi {

namespace {

// fontconfig loses a few bytes while parsing its configuration files. Its start is left out of the
// leak check here rather than by a suppression: matching a suppression makes the check at exit
// load debug information (some tenths of a second of every run), and the check still sees every
// other allocation, the font library's later ones too.
bool startFontconfig() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler notChecked;
#endif
    return FcInit();
}

struct FaceEntry {
    FT_Face face = nullptr;
    cairo_font_face_t* cairoFace = nullptr;
};

FT_Library ftLibrary() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

std::map<std::string, FaceEntry>& faces() {
    static auto* m = new std::map<std::string, FaceEntry>;
    return *m;
}

std::string lowerAscii(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) out.push_back(static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c));
        else out.push_back('?');
    }
    return out;
}

// Lone surrogates become U+FFFD, so fontconfig is never handed ill-formed UTF-8.
std::string utf8(const std::u16string& s) { return Utf16ToUtf8(s); }

// The user interface's one face, for the dialog faces and the views alike: at 8 points and 96 DPI
// its alphabet gives dialog base units of 6 by 13 pixels, the units the templates are laid out
// in. Where it is not installed fontconfig takes the pattern's next family (the dialog units then
// follow that face, so the layout grows with it).
constexpr const char* kUiFamily = "Liberation Sans";
constexpr const char* kUiFallbackFamily = "DejaVu Sans";

// The installed family that stands in for a Windows face name.
std::string familyFor(const std::u16string& face, BYTE pitchAndFamily) {
    static const std::map<std::string, const char*> table = {
        {"arial", kUiFamily},         {"helvetica", kUiFamily},
        {"ms sans serif", kUiFamily}, {"microsoft sans serif", kUiFamily},
        {"ms shell dlg", kUiFamily},  {"ms shell dlg 2", kUiFamily},
        {"tahoma", kUiFamily},        {"segoe ui", kUiFamily},
        {"system", kUiFamily},        {"verdana", "DejaVu Sans"},
        {"courier", "Liberation Mono"},       {"courier new", "Liberation Mono"},
        {"fixedsys", "Liberation Mono"},      {"terminal", "Liberation Mono"},
        {"lucida console", "Liberation Mono"}, {"consolas", "Liberation Mono"},
        {"times", "Liberation Serif"},        {"times new roman", "Liberation Serif"},
        {"ms serif", "Liberation Serif"},     {"georgia", "Liberation Serif"},
    };
    std::string key = lowerAscii(face);
    auto it = table.find(key);
    if (it != table.end()) return it->second;
    if (!face.empty()) return utf8(face);
    if ((pitchAndFamily & 0xF0) == FF_ROMAN) return "Liberation Serif";
    if ((pitchAndFamily & 0xF0) == FF_MODERN || (pitchAndFamily & 3) == FIXED_PITCH) return "Liberation Mono";
    return kUiFamily;
}

FaceEntry* matchFace(const std::string& family, int weight, bool italic) {
    static bool fcReady = startFontconfig();
    if (!fcReady) return nullptr;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    if (family == kUiFamily) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(kUiFallbackFamily));
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    if (!m) return nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    FaceEntry* out = nullptr;
    if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(m, FC_INDEX, 0, &index);
        std::string key = std::string(reinterpret_cast<const char*>(file)) + "#" + std::to_string(index);
        auto it = faces().find(key);
        if (it != faces().end()) {
            out = &it->second;
        } else {
            FaceEntry e;
            if (FT_New_Face(ftLibrary(), reinterpret_cast<const char*>(file), index, &e.face) == 0) {
                e.cairoFace = cairo_ft_font_face_create_for_ft_face(e.face, 0);
                out = &faces().emplace(key, e).first->second;
            }
        }
    }
    FcPatternDestroy(m);
    return out;
}

}  // namespace

// A symbol font's codes go through its symbol cmap, where a code c sits at 0xF000 + c (or, in
// older fonts, at c); other fonts and other codes through the face's own charmap.
unsigned long FontInstance::glyphIndex(FT_FaceRec_* ft, char32_t c) const {
    if (charSet == SYMBOL_CHARSET && c < 0x100) {
        FT_CharMap previous = ft->charmap, symbol = nullptr;
        for (int i = 0; i < ft->num_charmaps && !symbol; ++i)
            if (ft->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) symbol = ft->charmaps[i];
        if (symbol) {
            FT_Set_Charmap(ft, symbol);
            FT_UInt index = FT_Get_Char_Index(ft, 0xF000 + c);
            if (!index) index = FT_Get_Char_Index(ft, c);
            if (previous) FT_Set_Charmap(ft, previous);
            if (index) return index;
        }
    }
    return FT_Get_Char_Index(ft, c);
}

FontInstance::~FontInstance() {
    if (scaled) cairo_scaled_font_destroy(scaled);
}

std::shared_ptr<FontInstance> fontInstance(Font* f) {
    if (!f) return nullptr;
    if (f->inst) return f->inst;
    const LOGFONTW& lf = f->lf;
    std::u16string face(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
    int weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 1, 1000);
    std::string family = familyFor(face, lf.lfPitchAndFamily);
    FaceEntry* fe = matchFace(family, weight, lf.lfItalic != 0);
    if (!fe && family != "DejaVu Sans") fe = matchFace("DejaVu Sans", weight, lf.lfItalic != 0);
    if (!fe) return nullptr;

    auto fi = std::make_shared<FontInstance>();
    FT_Face ft = fe->face;
    fi->face = ft;
    fi->requestedFace = face.empty() ? std::u16string(family.begin(), family.end()) : face;
    double upem = ft->units_per_EM ? ft->units_per_EM : 2048;
    double winAscent = ft->ascender, winDescent = -ft->descender, avg = 0;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2))) {
        if (os2->usWinAscent + os2->usWinDescent > 0) winAscent = os2->usWinAscent, winDescent = os2->usWinDescent;
        avg = os2->xAvgCharWidth;
    }
    double cell = winAscent + winDescent;
    // Positive heights ask for the cell (ascent + descent), negative ones for the em square.
    LONG h = lf.lfHeight;
    if (h == INT32_MIN) h = INT32_MIN + 1;
    double em = h < 0 ? -h : h > 0 ? h * upem / cell : 16 * upem / cell;
    em = std::clamp(em, 1.0, 2000.0);
    double scale = em / upem;
    fi->em = em;
    // The cell takes in the whole ascent and descent (rounded up), so that the 8-point dialog
    // fonts come out 13 pixels high, as on Windows; a positive height is the cell itself.
    fi->ascent = static_cast<int>(std::ceil(winAscent * scale - 0.02));
    fi->descent = static_cast<int>(std::ceil(winDescent * scale - 0.02));
    if (h > 0) {
        fi->ascent = static_cast<int>(std::lround(winAscent * scale));
        fi->descent = std::max(0, static_cast<int>(h) - fi->ascent);
    }
    fi->height = fi->ascent + fi->descent;
    fi->internalLeading = std::max(0, fi->height - static_cast<int>(std::lround(em)));
    fi->externalLeading = std::max(0, static_cast<int>(std::lround((ft->height - cell) * scale)));
    // The average width is the lower-case letters and the space weighted by how often they occur
    // in text, as the first versions of the OS/2 table defined it and as Windows fonts report it.
    {
        static const int weights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                        56, 17, 4,  49, 56, 71, 31, 10, 18, 3,  18, 2, 166};
        double total = 0;
        bool all = true;
        for (int i = 0; i < 27 && all; ++i) {
            FT_UInt g = FT_Get_Char_Index(ft, i < 26 ? 'a' + i : ' ');
            FT_Fixed adv = 0;
            if (!g || FT_Get_Advance(ft, g, FT_LOAD_NO_SCALE, &adv) != 0) all = false;
            total += weights[i] * static_cast<double>(adv);
        }
        if (all) avg = total / 1000.0;
    }
    if (avg <= 0) avg = ft->max_advance_width / 2.0;
    double natAvg = avg * scale;
    fi->xScale = (lf.lfWidth > 0 && natAvg > 0) ? std::clamp(lf.lfWidth / natAvg, 0.05, 20.0) : 1.0;
    fi->aveCharWidth = std::max(1, static_cast<int>(std::lround(natAvg * fi->xScale)));
    fi->maxCharWidth = std::max(1, static_cast<int>(std::lround(ft->max_advance_width * scale * fi->xScale)));
    fi->weight = weight;
    fi->italic = lf.lfItalic != 0;
    fi->underline = lf.lfUnderline != 0;
    fi->strikeOut = lf.lfStrikeOut != 0;
    fi->fixedPitch = FT_IS_FIXED_WIDTH(ft);
    fi->charSet = lf.lfCharSet;
    fi->antialias = lf.lfQuality != NONANTIALIASED_QUALITY;
    fi->underlinePos = std::max(1, static_cast<int>(std::lround(-ft->underline_position * scale)));
    fi->underlineThick = std::max(1, static_cast<int>(std::lround(ft->underline_thickness * scale)));
    fi->strikePos = std::max(1, static_cast<int>(std::lround(winAscent * scale * 0.3)));

    cairo_matrix_t fm, ctm;
    cairo_matrix_init_scale(&fm, em * fi->xScale, em);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* opt = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(opt, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(opt, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(opt, fi->antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    fi->scaled = cairo_scaled_font_create(fe->cairoFace, &fm, &ctm, opt);
    cairo_font_options_destroy(opt);
    if (cairo_scaled_font_status(fi->scaled) != CAIRO_STATUS_SUCCESS) return nullptr;
    f->inst = fi;
    return fi;
}

const FontInstance::Glyph& FontInstance::glyph(char32_t c) {
    auto it = cache.find(c);
    if (it != cache.end()) return it->second;
    Glyph g;
    if (c >= 0x20 && c != 0x7F) {
        FT_Face locked = cairo_ft_scaled_font_lock_face(scaled);
        g.index = locked ? glyphIndex(locked, c) : 0;
        if (locked) cairo_ft_scaled_font_unlock_face(scaled);
        cairo_glyph_t cg{g.index, 0, 0};
        cairo_text_extents_t ext;
        cairo_scaled_font_glyph_extents(scaled, &cg, 1, &ext);
        g.advance = static_cast<int>(std::lround(ext.x_advance));
        g.bearing = static_cast<int>(std::floor(ext.x_bearing));
        g.inkWidth = static_cast<int>(std::ceil(ext.width));
        g.visible = true;
    }
    return cache.emplace(c, g).first->second;
}

int charAdvance(FontInstance& fi, char32_t c) { return fi.glyph(c).advance; }

bool FontInstance::inkBox(char32_t c, int* left, int* top, int* right, int* bottom) {
    const Glyph& g = glyph(c);
    if (!g.visible || !g.index) return false;
    FT_Face locked = cairo_ft_scaled_font_lock_face(scaled);
    if (!locked) return false;
    bool ok = FT_Load_Glyph(locked, static_cast<FT_UInt>(g.index), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
              locked->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
    if (ok) {
        FT_BBox box;
        FT_Outline_Get_CBox(&locked->glyph->outline, &box);
        // The box's corner rounds to the nearest pixel and its size to the nearest whole size, so
        // that sizes scale with the font (a box twice as large measures twice as large, give or
        // take one) where rounding each edge would lose up to a pixel at each.
        auto px = [](FT_Pos v) { return static_cast<int>((v + 32) >> 6); };
        *left = px(box.xMin);
        *top = px(box.yMax);
        *right = *left + px(box.xMax - box.xMin);
        *bottom = *top - px(box.yMax - box.yMin);
    }
    cairo_ft_scaled_font_unlock_face(scaled);
    return ok;
}

std::u16string faceNameOf(const FontInstance& fi) { return fi.requestedFace; }

void getMetrics(const FontInstance& fi, TEXTMETRICW* tm) {
    *tm = TEXTMETRICW{};
    tm->tmHeight = fi.height;
    tm->tmAscent = fi.ascent;
    tm->tmDescent = fi.descent;
    tm->tmInternalLeading = fi.internalLeading;
    tm->tmExternalLeading = fi.externalLeading;
    tm->tmAveCharWidth = fi.aveCharWidth;
    tm->tmMaxCharWidth = fi.maxCharWidth;
    tm->tmWeight = fi.weight;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = kGdiScreenDpi;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = fi.italic ? 1 : 0;
    tm->tmUnderlined = fi.underline ? 1 : 0;
    tm->tmStruckOut = fi.strikeOut ? 1 : 0;
    // Windows sets TMPF_FIXED_PITCH for fonts that are NOT fixed pitch.
    tm->tmPitchAndFamily = static_cast<BYTE>((fi.fixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                                             (fi.fixedPitch ? FF_MODERN : FF_SWISS));
    tm->tmCharSet = fi.charSet;
}

FontInstance* dcFont(const DC* dc) {
    auto fi = fontInstance(dc->st.font);
    return fi.get();  // kept alive by the font object, which the DC holds selected
}

}  // namespace gdi

using namespace gdi;

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
    if (!lf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    GDI_LOCK;
    auto* f = new Font;
    f->lf = *lf;
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    if (!registerObject(f)) return nullptr;
    return handleAs<HFONT>(f);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&lf);
}

namespace {
std::vector<std::string>& addedFonts() {
    static auto* v = new std::vector<std::string>;
    return *v;
}
std::string fontPath(LPCWSTR file) {
    std::u16string s(file);
    for (auto& c : s)
        if (c == u'\\') c = u'/';
    return utf8(s);
}
}  // namespace

int AddFontResourceExW(LPCWSTR file, DWORD, void*) {
    if (!file || !*file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    GDI_LOCK;
    if (!startFontconfig()) return 0;
    std::string path = fontPath(file);
    FcFontSet* set = FcFontSetCreate();
    int count = 0;
    FcBlanks* blanks = nullptr;
    FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(path.c_str()), -1, blanks, &count, set);
    FcFontSetDestroy(set);
    if (count <= 0 || !FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    addedFonts().push_back(path);
    return count;
}

int AddFontResourceW(LPCWSTR file) { return AddFontResourceExW(file, 0, nullptr); }

BOOL RemoveFontResourceExW(LPCWSTR file, DWORD, void*) {
    if (!file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    GDI_LOCK;
    std::string path = fontPath(file);
    auto& v = addedFonts();
    auto it = std::find(v.begin(), v.end(), path);
    if (it == v.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    v.erase(it);
    // fontconfig forgets application fonts only all at once: add back the others.
    FcConfigAppFontClear(nullptr);
    for (const auto& p : v) FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(p.c_str()));
    return TRUE;
}

BOOL RemoveFontResourceW(LPCWSTR file) { return RemoveFontResourceExW(file, 0, nullptr); }

namespace {
bool g_refuseGlyphOutlines = false;
}

void TalvoGdiRefuseGlyphOutlines(BOOL refuse) {
    GDI_LOCK;
    g_refuseGlyphOutlines = refuse != FALSE;
}

DWORD GetGlyphOutlineW(HDC h, UINT ch, UINT format, LPGLYPHMETRICS gm, DWORD, void*, const MAT2* mat) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc || !gm) {
        SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return GDI_ERROR;
    }
    const bool identity = !mat || (mat->eM11.value == 1 && mat->eM11.fract == 0 && mat->eM22.value == 1 &&
                                   mat->eM22.fract == 0 && mat->eM12.value == 0 && mat->eM12.fract == 0 &&
                                   mat->eM21.value == 0 && mat->eM21.fract == 0);
    FontInstance* fi = dcFont(dc);
    if (format != GGO_METRICS || !identity || !fi || g_refuseGlyphOutlines) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return GDI_ERROR;
    }
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!fi->inkBox(ch, &left, &top, &right, &bottom)) {
        // A glyph without ink: Windows reports a 1 by 1 box at the origin.
        right = left + 1;
        bottom = top - 1;
    }
    gm->gmBlackBoxX = static_cast<UINT>(std::max(1, right - left));
    gm->gmBlackBoxY = static_cast<UINT>(std::max(1, top - bottom));
    gm->gmptGlyphOrigin = POINT{left, top};
    gm->gmCellIncX = static_cast<short>(fi->glyph(ch).advance);
    gm->gmCellIncY = 0;
    return 0;
}

BOOL GetTextMetricsW(HDC h, LPTEXTMETRICW tm) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc || !tm) {
        SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FontInstance* fi = dcFont(dc);
    if (!fi) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    getMetrics(*fi, tm);
    return TRUE;
}

int GetTextFaceW(HDC h, int count, LPWSTR out) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    FontInstance* fi = dcFont(dc);
    std::u16string name = fi ? fi->requestedFace : std::u16string();
    if (!out) return static_cast<int>(name.size()) + 1;
    if (count <= 0) return 0;
    int n = std::min<int>(count - 1, static_cast<int>(name.size()));
    std::copy(name.begin(), name.begin() + n, out);
    out[n] = 0;
    return n + 1;
}

BOOL GetCharWidth32W(HDC h, UINT first, UINT last, INT* widths) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc || !widths || last < first || last > 0x10FFFF) {
        SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FontInstance* fi = dcFont(dc);
    if (!fi) return FALSE;
    for (UINT c = first; c <= last; ++c) widths[c - first] = fi->glyph(c).advance;
    return TRUE;
}

BOOL GetCharWidthW(HDC h, UINT first, UINT last, INT* widths) { return GetCharWidth32W(h, first, last, widths); }

BOOL GetCharABCWidthsW(HDC h, UINT first, UINT last, LPABC abc) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc || !abc || last < first || last > 0x10FFFF) {
        SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FontInstance* fi = dcFont(dc);
    if (!fi) return FALSE;
    for (UINT c = first; c <= last; ++c) {
        const auto& g = fi->glyph(c);
        ABC& a = abc[c - first];
        a.abcA = g.bearing;
        a.abcB = static_cast<UINT>(std::max(0, g.inkWidth));
        a.abcC = g.advance - a.abcA - static_cast<int>(a.abcB);
    }
    return TRUE;
}

namespace {
// The scalable families fontconfig knows (only the fixed-pitch ones with mono), and the Windows
// faces whose stand-in is one of them.
std::vector<std::u16string> installedFamilies(bool mono = false) {
    std::vector<std::u16string> out;
    if (!startFontconfig()) return out;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    if (mono) FcPatternAddInteger(pat, FC_SPACING, FC_MONO);
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    std::vector<std::string> families;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
            families.emplace_back(reinterpret_cast<const char*>(family));
    }
    if (set) FcFontSetDestroy(set);
    auto has = [&](const std::string& name) { return std::find(families.begin(), families.end(), name) != families.end(); };
    for (const char* alias : {"Arial", "Courier New", "Times New Roman"})
        if (has(familyFor(Utf8ToUtf16(alias), 0))) out.push_back(Utf8ToUtf16(alias));
    for (const std::string& f : families) out.push_back(Utf8ToUtf16(f));
    auto lower = [](const std::u16string& s) { return lowerAscii(s); };
    std::sort(out.begin(), out.end(), [&](const std::u16string& a, const std::u16string& b) {
        const std::string la = lower(a), lb = lower(b);
        return la != lb ? la < lb : a < b;
    });
    out.erase(std::unique(out.begin(), out.end(),
                          [&](const std::u16string& a, const std::u16string& b) { return lower(a) == lower(b); }),
              out.end());
    return out;
}
}  // namespace

int EnumFontFamiliesExW(HDC, LPLOGFONTW filter, FONTENUMPROCW proc, LPARAM data, DWORD) {
    if (!proc) return 0;
    std::u16string only;
    if (filter) only.assign(filter->lfFaceName, std::find(filter->lfFaceName, filter->lfFaceName + LF_FACESIZE, u'\0'));
    int result = 1;
    const std::vector<std::u16string> mono = installedFamilies(true);
    for (const std::u16string& family : installedFamilies()) {
        if (!only.empty() && lowerAscii(only) != lowerAscii(family)) continue;
        LOGFONTW lf{};
        lf.lfCharSet = filter ? filter->lfCharSet : DEFAULT_CHARSET;
        lf.lfOutPrecision = OUT_TT_PRECIS;
        const size_t n = std::min<size_t>(family.size(), LF_FACESIZE - 1);
        std::copy(family.begin(), family.begin() + static_cast<std::ptrdiff_t>(n), lf.lfFaceName);
        const bool fixed = std::find(mono.begin(), mono.end(), family) != mono.end();
        lf.lfPitchAndFamily = static_cast<BYTE>(fixed ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH);
        TEXTMETRICW tm{};
        // TMPF_FIXED_PITCH is set for the faces that are not fixed pitch (the bit reads backwards).
        tm.tmPitchAndFamily = static_cast<BYTE>((fixed ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE);
        tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = kGdiScreenDpi;
        result = proc(&lf, &tm, TRUETYPE_FONTTYPE, data);
        if (!result) break;
    }
    return result;
}

#if defined(__SANITIZE_ADDRESS__)
// What fontconfig may still lose outside its start (startFontconfig); programs of their own can
// still define this to add suppressions.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
