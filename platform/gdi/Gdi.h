// Device contexts, drawing objects, bitmaps, regions and text with their Windows names.
// Every surface is a 32-bit pixel buffer laid out like a 32-bit DIB (B, G, R, reserved);
// monochrome bitmaps keep one such pixel per bit, black or white. Fonts are measured at 96 DPI.
// Handles of every kind are accepted where a HGDIOBJ is (GdiHandle below), so SelectObject(dc,
// pen) reads as on Windows; results come back as HGDIOBJ and are cast by the caller.
#pragma once

#include "platform/win/Types.h"

// ---- Handles of any drawing object -------------------------------------------------------
struct GdiHandle {
    // This is the caller's handle value with its type erased. The kind is not kept here; lookupAs
    // in GdiInternal.h finds it again from the object's own kind field and gives null when it
    // isn't the one asked for.
    HGDIOBJ h;
    // None of these constructors is explicit, so a typed handle converts silently in a call. The
    // overloads compile because each handle is a distinct type; making two of them the same
    // typedef would declare one constructor twice.
    GdiHandle(HGDIOBJ x) : h(x) {}
    GdiHandle(HPEN x) : h(reinterpret_cast<HGDIOBJ>(x)) {}
    GdiHandle(HBRUSH x) : h(reinterpret_cast<HGDIOBJ>(x)) {}
    GdiHandle(HFONT x) : h(reinterpret_cast<HGDIOBJ>(x)) {}
    GdiHandle(HBITMAP x) : h(reinterpret_cast<HGDIOBJ>(x)) {}
    GdiHandle(HRGN x) : h(reinterpret_cast<HGDIOBJ>(x)) {}
    GdiHandle(HPALETTE x) : h(reinterpret_cast<HGDIOBJ>(x)) {}
    GdiHandle(HDC x) : h(reinterpret_cast<HGDIOBJ>(x)) {}
    // A literal nullptr converts equally well to every pointer handle above, so without this
    // overload SelectObject(dc, nullptr) would be ambiguous.
    GdiHandle(std::nullptr_t) : h(nullptr) {}
};

// This is all bits set, not null, so a plain null test does not catch it.
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(-1)))
#define GDI_ERROR 0xFFFFFFFFu
// A plain RGB() colour has a zero top byte, so it never equals this value. Compare before
// converting: pixelOf drops the top byte and would turn it into white, 0xFFFFFF.
#define CLR_INVALID 0xFFFFFFFFu
#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u

// The top byte is a tag that pixelOf masks away: PALETTERGB(255, 0, 0) is 0x020000FF and becomes
// the pixel 0xFF0000.
#define PALETTERGB(r, g, b) (0x02000000u | RGB(r, g, b))
// The low word is a palette index, not a colour, so it must go through resolvePixel with the DC;
// pixelOf would read index 5 as a very dark red. The WORD cast keeps a large index out of the tag
// byte.
#define PALETTEINDEX(i) (static_cast<COLORREF>(0x01000000u | static_cast<WORD>(i)))

// Object types (GetObjectType, GetCurrentObject)
#define OBJ_PEN 1
// These numbers do not match gdi::Kind, which starts at 0 and has another order (2 is Kind::Font
// there), so translate between the two instead of casting.
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
// gdi::Kind has a single DC value, so telling this type from OBJ_DC takes DC::dcKind as well.
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11

// Stock objects
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
// Pens, brushes, fonts and the palette share one index range. It has a hole at 9, between the last
// pen and the first font.
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
// The next two are single shared objects whose colour lives in each DC: DCState::dcBrush starts
// white and DCState::dcPen black, and SetDCBrushColor and SetDCPenColor change them for that DC
// alone.
#define DC_BRUSH 18
#define DC_PEN 19

// Pens
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
// A pen style packs four fields, each read with its own mask. 0x00012201 is PS_GEOMETRIC,
// PS_JOIN_MITER, PS_ENDCAP_FLAT and PS_DASH. Solid, round and cosmetic are zero, so mask first and
// compare; testing them with & is never true.
#define PS_STYLE_MASK 0x0000000F
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

typedef struct tagLOGPEN {
    UINT lopnStyle;
    // A POINT holds the width, while CreatePen takes a single int. By the Windows rule x is the
    // width and y is ignored.
    POINT lopnWidth;
    COLORREF lopnColor;
} LOGPEN, *LPLOGPEN;

// Brushes
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // The meaning follows lbStyle: an HS_ value for BS_HATCHED, a bitmap handle for BS_PATTERN.
    // That is why the field is as wide as a pointer.
    ULONG_PTR lbHatch;
} LOGBRUSH, *LPLOGBRUSH;

typedef struct tagEXTLOGPEN {
    DWORD elpPenStyle;
    DWORD elpWidth;
    UINT elpBrushStyle;
    COLORREF elpColor;
    ULONG_PTR elpHatch;
    DWORD elpNumEntries;
    // The array runs on past the struct for elpNumEntries items. Four dashes need
    // offsetof(EXTLOGPEN, elpStyleEntry) + 16 bytes, more than sizeof gives.
    DWORD elpStyleEntry[1];
} EXTLOGPEN, *PEXTLOGPEN;

// Background modes, ROP2, fill and stretch modes, mapping modes
#define TRANSPARENT 1
// These are plain macros, as are ERROR, ALTERNATE and WINDING below, so an enumerator or variable
// with such a name breaks in any file that includes this header.
#define OPAQUE 2
// Each code less one is a four-bit truth table, with the result for pen bit p and destination bit
// d at bit 2p + d. R2_COPYPEN is 13, so 12 or 1100: set wherever the pen is. R2_XORPEN is 7, so 6
// or 0110: set where the two differ.
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16
#define ALTERNATE 1
#define WINDING 2
// Stretch modes reuse the numbers of the fill modes above, so a value passed to the wrong setter
// still looks valid there.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE
#define MM_TEXT 1

// ROP3 codes
#define SRCCOPY 0x00CC0020u
// Bits 16 to 23 are the operation that applyRop3 takes as a byte: a truth table with the result
// for pattern, source and destination at bit 4p + 2s + d. Here 0xEE is 11101110, zero just where
// source and destination are both 0, which is an OR.
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
// The table 0xC0 needs both pattern and source: ropUsesSource gives 0x30 and ropUsesPattern 0x0C,
// both non-zero.
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
// The table 0xF0 depends on the pattern alone: (0x3C ^ 0xF0) & 0x33 is 0, so ropUsesSource is
// false and no source DC has to be read.
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
// This one and the next two use neither pattern nor source, so both ropUses tests are false for
// them.
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
// The next two are flags above the operation byte. SRCCOPY | CAPTUREBLT is 0x40CC0020 and still
// yields 0xCC, but comparing the whole code with SRCCOPY fails.
#define NOMIRRORBITMAP 0x80000000u
#define CAPTUREBLT 0x40000000u

// Device capabilities
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
// The vertical size has the lower index here, the reverse of HORZRES and VERTRES.
#define DESKTOPVERTRES 117
#define DESKTOPHORZRES 118
#define SHADEBLENDCAPS 120
// This is an answer to TECHNOLOGY, not a DrawTextW flag, although it shares the prefix and the
// value of DT_CENTER.
#define DT_RASDISPLAY 1
#define RC_BITBLT 1
#define RC_BITMAP64 8
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000
#define SB_CONST_ALPHA 0x00000001
#define SB_PIXEL_ALPHA 0x00000002

// Regions
#define ERROR 0
// Functions that return a region type give a non-zero value for an empty region too. Testing the
// result as a boolean tells failure from success, not empty from filled.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// Bitmaps and DIBs
#define BI_RGB 0
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

// Read as a little-endian 32-bit number this is 0x00RRGGBB, the layout of a surface pixel.
// COLORREF has red and blue the other way round; pixelOf and colorOf convert.
typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // Positive means the first row in memory is the bottom of the picture, negative means it is
    // the top. Take the absolute value before using it as a row count.
    LONG biHeight;
    WORD biPlanes;
    // DIB rows are padded to four bytes: ((width * bits + 31) / 32) * 4. A 24-bit row of 10 pixels
    // holds 30 bytes but takes 32.
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER, *PBITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // The colour table runs on past the struct. An 8-bit DIB with 256 colours needs 40 + 1024 =
    // 1064 bytes where sizeof gives 44, so allocate the room before anything fills the table.
    RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO, *PBITMAPINFO;

typedef struct tagDIBSECTION {
    // This comes first, so a pointer to the whole struct can also be read as a BITMAP.
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
} DIBSECTION, *LPDIBSECTION;

#define CBM_INIT 0x04

// Palettes
typedef struct tagPALETTEENTRY {
    // Red comes first, the opposite of RGBQUAD, so entries cannot be copied between the two tables
    // byte for byte.
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
} PALETTEENTRY, *LPPALETTEENTRY;

typedef struct tagLOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    // The array has palNumEntries items: a 256-colour palette takes 4 + 1024 = 1028 bytes, not
    // sizeof(LOGPALETTE).
    PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *LPLOGPALETTE;

// Blending
#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01
typedef struct _BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    // By the Windows rule this scales the whole source: 255 leaves it as it is and 0 makes it
    // invisible, so a zeroed struct draws nothing.
    BYTE SourceConstantAlpha;
    // With AC_SRC_ALPHA, Windows expects colours already multiplied by their alpha:
    // half-transparent pure red is 0x80800000, not 0x80FF0000.
    BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;

// Fonts
#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_DEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define OEM_CHARSET 255
#define OUT_DEFAULT_PRECIS 0
#define OUT_TT_PRECIS 4
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
// Families use the high four bits and pitch the low two, so the two combine with |: FF_SWISS |
// VARIABLE_PITCH is 0x22.
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50
// On Windows this bit means the reverse of its name: set in tmPitchAndFamily, it marks a
// variable-pitch font. Do not confuse it with FIXED_PITCH, the same value in a LOGFONTW.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define FR_PRIVATE 0x10
#define FR_NOT_ENUM 0x20

typedef struct tagLOGFONTW {
    // By the Windows rule a negative height is the character height and a positive one the cell
    // height, which includes internal leading. At 96 DPI a 12-point font is -MulDiv(12, 96, 72) =
    // -16.
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // The terminating NUL takes one place, so a name has at most 31 characters.
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *LPLOGFONTW, *PLOGFONTW;
// The plain name is the wide struct whatever the UNICODE setting; this header has no narrow
// variant.
typedef LOGFONTW LOGFONT;

typedef struct tagTEXTMETRICW {
    // The height is ascent plus descent. Internal leading is already inside it, while external
    // leading is extra room between lines that the caller adds.
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICW, *LPTEXTMETRICW;
typedef TEXTMETRICW TEXTMETRIC;

typedef struct _ABC {
    int abcA;
    // The advance is A + B + C, where A and C go negative when ink overhangs the cell: -1, 8 and 1
    // give 8. This field is unsigned and makes the whole sum unsigned, so cast it to int before
    // comparing with signed values.
    UINT abcB;
    int abcC;
} ABC, *LPABC;

// Text output
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// The value 6 contains the bit of TA_RIGHT, just as TA_BASELINE (24) contains that of TA_BOTTOM.
// Mask with TA_CENTER or TA_BASELINE and compare; a test such as align & TA_RIGHT also accepts
// centred text.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_IGNORELANGUAGE 0x1000

// The zero flags are what applies when no other flag of their direction is set, so they cannot be
// tested with &.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_NOFULLWIDTHCHARBREAK 0x00080000
#define DT_HIDEPREFIX 0x00100000
#define DT_PREFIXONLY 0x00200000

// 3-D edges
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define BDR_OUTER (BDR_RAISEDOUTER | BDR_SUNKENOUTER)
#define BDR_INNER (BDR_RAISEDINNER | BDR_SUNKENINNER)
#define BDR_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define BDR_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
// An edge is one outer and one inner line. Etched pairs a sunken outer (2) with a raised inner
// (4), giving 6; bump is the opposite pair, giving 9.
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_TOPRIGHT (BF_TOP | BF_RIGHT)
#define BF_BOTTOMLEFT (BF_BOTTOM | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_DIAGONAL 0x0010
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000

// System colours (a fixed classic scheme)
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_BTNHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
// Index 25 has no name, so a table indexed by these values has to allow for the gap.
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30

// ---- Device contexts -------------------------------------------------------------------
// CreateDCW accepts the display ("DISPLAY", or a null driver with that device name).
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* initData);
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData);
// A memory DC starts with a 1x1 monochrome bitmap selected, as on Windows.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// What is saved is a DCState: selected objects, colours, modes, origins, current position and
// clip. The DC's surface origin, visible region and window lie outside it and are not saved.
int SaveDC(HDC dc);
// By the Windows rule a positive number is the level SaveDC returned and a negative one counts
// back from the latest, so -1 undoes the last SaveDC. Levels saved after the restored one are
// dropped.
BOOL RestoreDC(HDC dc, int savedDC);
int GetDeviceCaps(HDC dc, int index);
// Keep the returned handle and select it back before deleting the new object.
HGDIOBJ SelectObject(HDC dc, GdiHandle obj);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
BOOL GdiFlush();

// The scalable families installed (with the Windows faces that stand for some of them), one call
// each, sorted by name; a face in the filter limits it to that family. The last callback's
// answer; a callback answering 0 stops it.
typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM data);
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004
int EnumFontFamiliesExW(HDC dc, LPLOGFONTW filter, FONTENUMPROCW proc, LPARAM data, DWORD flags);
#define EnumFontFamiliesEx EnumFontFamiliesExW

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
// A new DC starts OPAQUE with a white background. TRANSPARENT also affects hatch brushes, whose
// gaps are then left undrawn.
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetROP2(HDC dc, int rop2);
int GetROP2(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
int SetTextCharacterExtra(HDC dc, int extra);
int GetTextCharacterExtra(HDC dc);
COLORREF SetDCBrushColor(HDC dc, COLORREF color);
COLORREF GetDCBrushColor(HDC dc);
COLORREF SetDCPenColor(HDC dc, COLORREF color);
COLORREF GetDCPenColor(HDC dc);
// Pattern tiles start at this origin. BrushPaint::at wraps to a non-negative index: with an
// 8-pixel tile and origin 3, x = 0 gives (-3 % 8 + 8) % 8 = 5.
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL GetBrushOrgEx(HDC dc, LPPOINT org);

// Only MM_TEXT is offered: others fail with ERROR_INVALID_PARAMETER.
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
// In MM_TEXT a device point is the logical point minus the window origin plus the viewport origin.
// With window x 10 and viewport x 100, logical 15 lands on device 105.
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL GetViewportOrgEx(HDC dc, LPPOINT org);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old);
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL GetWindowOrgEx(HDC dc, LPPOINT org);
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, LPPOINT old);
BOOL LPtoDP(HDC dc, LPPOINT pts, int count);
BOOL DPtoLP(HDC dc, LPPOINT pts, int count);

// ---- Objects ---------------------------------------------------------------------------
HGDIOBJ GetStockObject(int index);
// Object::selectCount includes saved DC states, so an object swapped out after SaveDC can still be
// held by the saved copy. Once deleted, a handle stays invalid even if its table slot is taken
// again, because the slot's generation changes.
BOOL DeleteObject(GdiHandle obj);
DWORD GetObjectType(GdiHandle obj);
int GetObjectW(GdiHandle obj, int size, LPVOID out);
// The macro replaces the bare word everywhere, so a class method called GetObject is renamed as
// well in files that include this header. The other W aliases do the same.
#define GetObject GetObjectW

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// The brush keeps its own copy of the pixels (Brush::pattern), so later drawing into the bitmap,
// or deleting it, does not alter the brush.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);

HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE CreateHalftonePalette(HDC dc);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
COLORREF GetNearestColor(HDC dc, COLORREF color);

// ---- Bitmaps ---------------------------------------------------------------------------
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateBitmapIndirect(const BITMAP* bm);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// The address given in `bits` is the lowest one. For a bottom-up DIB that is the bottom row, while
// Bitmap::top is the top row and the stride is negative: at 10 by 4 pixels of 32 bits, top is bits
// + 120, stride is -40 and row(3) is back at bits.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info, UINT usage);
LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits);
LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits);
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);

// ---- Regions and clipping --------------------------------------------------------------
HRGN CreateRectRgn(int left, int top, int right, int bottom);
// The right and bottom edges are outside: a rectangle 0, 0, 10, 5 holds 50 pixels, and rectangles
// that share an edge do not overlap.
HRGN CreateRectRgnIndirect(const RECT* rc);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT* rc);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int w, int h);
HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
// The destination is passed by value, so it must be an existing region whose contents are
// replaced; no new handle can come back. The order of sources matters for RGN_DIFF, which is src1
// without src2.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
BOOL EqualRgn(HRGN a, HRGN b);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, LPRECT rc);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* rc);
#define RDH_RECTANGLES 1
typedef struct _RGNDATAHEADER {
    DWORD dwSize;
    DWORD iType;
    DWORD nCount;
    DWORD nRgnSize;
    RECT rcBound;
} RGNDATAHEADER, *PRGNDATAHEADER;
typedef struct _RGNDATA {
    RGNDATAHEADER rdh;
    // The rectangles start here and run on past the struct. Three of them need 32 + 3 * 16 = 80
    // bytes, so take the size from GetRegionData and not from sizeof.
    char Buffer[1];
} RGNDATA, *LPRGNDATA;
// The region's rectangles (top to bottom, left to right after the header); with a null or too
// small buffer the size needed (0 and ERROR_INSUFFICIENT_BUFFER when the buffer is too small).
DWORD GetRegionData(HRGN rgn, DWORD size, LPRGNDATA data);
// Only identity transforms (null xform) are taken.
HRGN ExtCreateRegion(const void* xform, DWORD size, const RGNDATA* data);
BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush);
BOOL PaintRgn(HDC dc, HRGN rgn);
BOOL FrameRgn(HDC dc, HRGN rgn, HBRUSH brush, int w, int h);
BOOL InvertRgn(HDC dc, HRGN rgn);

// The DC stores its clip by value (DCState::clip), so the caller still owns the region. Having no
// clip differs from having an empty one: the first does not limit drawing, the second lets no
// pixel through.
int SelectClipRgn(HDC dc, HRGN rgn);
int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode);
// 1 and a copy of the clip region in device units; 0 when the DC has none; -1 on error.
int GetClipRgn(HDC dc, HRGN rgn);
int GetClipBox(HDC dc, LPRECT rc);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC dc, int dx, int dy);
BOOL PtVisible(HDC dc, int x, int y);
BOOL RectVisible(HDC dc, const RECT* rc);

// ---- Drawing ---------------------------------------------------------------------------
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old);
BOOL GetCurrentPositionEx(HDC dc, LPPOINT pt);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* pts, int count);
BOOL PolylineTo(HDC dc, const POINT* pts, DWORD count);
BOOL Polygon(HDC dc, const POINT* pts, int count);
// The points of all polygons lie one after another: counts of 3 and 4 read seven points.
BOOL PolyPolygon(HDC dc, const POINT* pts, const INT* counts, int polygons);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int w, int h);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
// The outline of the ellipse Ellipse would draw in the box, counter-clockwise from where the ray
// from its centre through the start point meets it to where the one through the end point does
// (the whole outline when both rays are the same). Aliased, in the pen; no fill.
BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
BOOL SetPixelV(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
int FillRect(HDC dc, const RECT* rc, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rc, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rc);
BOOL DrawFocusRect(HDC dc, const RECT* rc);
BOOL DrawEdge(HDC dc, LPRECT rc, UINT edge, UINT flags);
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
BOOL BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop);
// The key is a COLORREF while pixels are 0x00RRGGBB, so it needs converting before a comparison.
// Magenta reads the same both ways and hides a mix-up; pure red is 0x0000FF as a key and 0xFF0000
// as a pixel.
BOOL TransparentBlt(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                    UINT transparent);
BOOL AlphaBlend(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                BLENDFUNCTION blend);

// DrawState: text, prefix text, bitmaps or a callback's drawing, normal, disabled (embossed),
// mono (in a brush) or dithered. Icons belong to the window layer: DST_ICON fails here with
// ERROR_NOT_SUPPORTED.
#define DST_COMPLEX 0x0000
#define DST_TEXT 0x0001
#define DST_PREFIXTEXT 0x0002
#define DST_ICON 0x0003
#define DST_BITMAP 0x0004
#define DSS_NORMAL 0x0000
#define DSS_UNION 0x0010
// The kind of content sits in the low four bits and the state above them: DST_BITMAP |
// DSS_DISABLED is 0x24. Mask and compare the kind, because DST_ICON (3) contains the bits of both
// text kinds.
#define DSS_DISABLED 0x0020
#define DSS_MONO 0x0080
#define DSS_HIDEPREFIX 0x0200
#define DSS_PREFIXONLY 0x0400
#define DSS_RIGHT 0x8000
typedef BOOL(CALLBACK* DRAWSTATEPROC)(HDC dc, LPARAM data, WPARAM wData, int cx, int cy);
BOOL DrawStateW(HDC dc, HBRUSH fore, DRAWSTATEPROC proc, LPARAM data, WPARAM wData, int x, int y, int cx, int cy,
                UINT flags);
#define DrawState DrawStateW

// Frame controls in the classic look: caption buttons, scroll arrows, menu glyphs (black on
// white, for use as masks) and button frames and marks.
#define DFC_CAPTION 1
#define DFC_MENU 2
#define DFC_SCROLL 3
#define DFC_BUTTON 4
#define DFC_POPUPMENU 5
// The low bits have a meaning for each control type: 1 is minimise for a caption, a check mark for
// a menu and down for a scroll arrow. The flags from DFCS_INACTIVE up do not overlap them.
#define DFCS_CAPTIONCLOSE 0x0000
#define DFCS_CAPTIONMIN 0x0001
#define DFCS_CAPTIONMAX 0x0002
#define DFCS_CAPTIONRESTORE 0x0003
#define DFCS_CAPTIONHELP 0x0004
#define DFCS_MENUARROW 0x0000
#define DFCS_MENUCHECK 0x0001
#define DFCS_MENUBULLET 0x0002
#define DFCS_MENUARROWRIGHT 0x0004
#define DFCS_SCROLLUP 0x0000
#define DFCS_SCROLLDOWN 0x0001
#define DFCS_SCROLLLEFT 0x0002
#define DFCS_SCROLLRIGHT 0x0003
#define DFCS_SCROLLCOMBOBOX 0x0005
#define DFCS_SCROLLSIZEGRIP 0x0008
#define DFCS_SCROLLSIZEGRIPRIGHT 0x0010
#define DFCS_BUTTONCHECK 0x0000
#define DFCS_BUTTONRADIOIMAGE 0x0001
#define DFCS_BUTTONRADIOMASK 0x0002
#define DFCS_BUTTONRADIO 0x0004
#define DFCS_BUTTON3STATE 0x0008
#define DFCS_BUTTONPUSH 0x0010
#define DFCS_INACTIVE 0x0100
#define DFCS_PUSHED 0x0200
#define DFCS_CHECKED 0x0400
#define DFCS_TRANSPARENT 0x0800
#define DFCS_HOT 0x1000
#define DFCS_ADJUSTRECT 0x2000
#define DFCS_FLAT 0x4000
#define DFCS_MONO 0x8000
BOOL DrawFrameControl(HDC dc, LPRECT rc, UINT type, UINT state);

DWORD GetSysColor(int index);
// Such a brush keeps the colour's index (Brush::sysColor), so it follows a later SetSysColors.
HBRUSH GetSysColorBrush(int index);
BOOL SetSysColors(int count, const INT* elements, const COLORREF* colors);

// ---- Fonts and text --------------------------------------------------------------------
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face);
HFONT CreateFontIndirectW(const LOGFONTW* lf);
#define CreateFont CreateFontW
#define CreateFontIndirect CreateFontIndirectW
// Adds a font file for this process (FR_PRIVATE); returns the number of faces added.
int AddFontResourceExW(LPCWSTR file, DWORD flags, void* reserved);
int AddFontResourceW(LPCWSTR file);
BOOL RemoveFontResourceExW(LPCWSTR file, DWORD flags, void* reserved);
BOOL RemoveFontResourceW(LPCWSTR file);

COLORREF SetTextColor(HDC dc, COLORREF color);
BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW tm);
int GetTextFaceW(HDC dc, int count, LPWSTR face);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
// By the Windows rule `dx` receives running totals: advances of 7, 5 and 6 give 7, 12 and 18. The
// `dx` that ExtTextOutW takes holds one advance per character, so the two arrays are not
// interchangeable.
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, INT* fit, INT* dx, LPSIZE size);
// Both ends of the range count, so the array needs last - first + 1 items: 26 for A to Z.
BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, INT* widths);
BOOL GetCharWidthW(HDC dc, UINT first, UINT last, INT* widths);
BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, LPABC abc);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);

typedef struct _FIXED {
    // The number is value + fract / 65536, and the fraction never goes negative: 1.5 is value 1
    // with fract 0x8000, and -0.25 is value -1 with fract 0xC000.
    WORD fract;
    short value;
} FIXED;
typedef struct _MAT2 {
    // The identity has value 1 and fract 0 in eM11 and eM22, and zeros in the other two.
    FIXED eM11, eM12, eM21, eM22;
} MAT2, *LPMAT2;
typedef struct _GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;  // the black box's top left from the glyph's origin, y upwards
    short gmCellIncX;
    short gmCellIncY;
} GLYPHMETRICS, *LPGLYPHMETRICS;
#define GGO_METRICS 0
// Only GGO_METRICS with the identity matrix is served: the outline's box in whole pixels, its size
// rounded to the nearest (the ink TextOut leaves lies within a pixel of it). Other formats give
// GDI_ERROR.
DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, LPGLYPHMETRICS gm, DWORD bufferSize, void* buffer,
                       const MAT2* mat);
#define GetGlyphOutline GetGlyphOutlineW
// Test support: while set, GetGlyphOutlineW refuses every glyph, as some printer drivers do.
void TalvoGdiRefuseGlyphOutlines(BOOL refuse);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rc, LPCWSTR text, UINT count, const INT* dx);
// count -1: text is NUL-terminated. Returns the text height (see the Windows rules for
// DT_VCENTER/DT_BOTTOM), 0 on failure.
int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rc, UINT format);
// Tabs stop every tabStops[0] pixels when one stop is given, every 8 average characters when
// none, or at the given positions (from tabOrigin). Returns MAKELONG(width, height), 0 on failure.
LONG TabbedTextOutW(HDC dc, int x, int y, LPCWSTR text, int count, int tabCount, const INT* tabStops, int tabOrigin);
// Width is in the low word and height in the high one, 16 bits each, so a width of 70000 would
// read as 4464.
DWORD GetTabbedTextExtentW(HDC dc, LPCWSTR text, int count, int tabCount, const INT* tabStops);
#define TextOut TextOutW
#define ExtTextOut ExtTextOutW
#define DrawText DrawTextW
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define GetTextMetrics GetTextMetricsW

// By the Windows rule the product is formed in 64 bits and the quotient rounded to nearest:
// MulDiv(10, 96, 72) is 13. A zero denominator or an overflowing result gives -1.
int MulDiv(int number, int numerator, int denominator);

// ---- Rectangles ------------------------------------------------------------------------
BOOL SetRect(LPRECT rc, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rc);
BOOL CopyRect(LPRECT dst, const RECT* src);
BOOL IsRectEmpty(const RECT* rc);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL PtInRect(const RECT* rc, POINT pt);
BOOL OffsetRect(LPRECT rc, int dx, int dy);
// Each side moves, so dx = 2 makes the rectangle four pixels wider; negative values shrink it.
BOOL InflateRect(LPRECT rc, int dx, int dy);
// The result is false when nothing overlaps, edges that merely touch included. forEachPixel and
// forEachCovered rely on it to skip clip rectangles outside their area.
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
// This gives the bounding box of both, which can cover pixels in neither; Region::unite keeps the
// exact set.
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
// The result must be one rectangle, so `b` cuts something off only when it spans `a` fully in one
// direction. From 0, 0, 10, 10, removing 0, 0, 4, 10 leaves 4, 0, 10, 10, while removing 0, 0, 4,
// 4 leaves it whole.
BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b);
