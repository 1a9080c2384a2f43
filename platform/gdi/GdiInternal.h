// Objects behind the drawing handles, shared by the files of this library only.
#pragma once

#include <utility>

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"
#include "platform/gdi/TextDrawn.h"
#include "platform/win/Errors.h"

namespace gdi {

// One lock for every object and DC: calls come mostly from the UI thread, and the lock keeps
// a stray call from another thread from tearing an object apart.
std::recursive_mutex& lock();
#define GDI_LOCK std::lock_guard<std::recursive_mutex> gdiGuard(::gdi::lock())

// A set of pixels as non-overlapping rectangles. One rectangle (or none) is kept as it is: every
// drawing call makes its clip, and a cairo region (an allocation) is made only for a region of more
// rectangles, or when asked for.
class Region {
public:
    Region() = default;
    explicit Region(const RECT& rc);
    // The union of the rectangles, built at once (uniting them one by one is quadratic).
    Region(const cairo_rectangle_int_t* rects, int count);
    Region(const Region& other);
    Region& operator=(const Region& other);
    // A moved-from region is empty.
    Region(Region&& other) noexcept : m_r(std::move(other.m_r)), m_box(other.m_box) {
        other.m_r = nullptr;
        other.m_box = RECT{0, 0, 0, 0};
    }
    Region& operator=(Region&& other) noexcept {
        std::swap(m_r, other.m_r);
        std::swap(m_box, other.m_box);
        return *this;
    }
    ~Region();
    cairo_region_t* get() const;
    bool empty() const;
    RECT box() const;
    int type() const;  // NULLREGION, SIMPLEREGION, COMPLEXREGION
    void intersect(const Region& o);
    void intersect(const RECT& rc);
    void unite(const Region& o);
    void unite(const RECT& rc);
    void subtract(const Region& o);
    void subtract(const RECT& rc);
    void xorWith(const Region& o);
    void offset(int dx, int dy);
    bool contains(int x, int y) const;
    int count() const;
    RECT rect(int i) const;

private:
    // The cairo region of a copy is shared until one of them changes (saved DC states copy clips).
    cairo_region_t* mut();
    // Null while the region is m_box alone (all zero when empty); else the region, m_box unused.
    mutable std::shared_ptr<cairo_region_t> m_r;
    RECT m_box{0, 0, 0, 0};
};

// A rectangle with elliptic corners of radii rx, ry (cut to half the sides) as a closed sub-path.
void roundRectPath(cairo_t* cr, double x, double y, double w, double h, double rx, double ry);

// The spans inside closed rings by the fill rule, row by row from the top, within `clip`. A pixel is
// inside when its centre (the integer point) is; a centre on a left or top edge counts as inside and
// one on a right or bottom edge as outside, so rings that share an edge give its pixels once, and no
// pixel is given twice whatever the rings' overlaps. Allocates nothing once warm.
void forEachFillSpan(const POINT* pts, const size_t* ends, size_t rings, bool winding, const RECT& clip,
                     void (*span)(void* ctx, int y, int left, int right), void* ctx);

// Pixels whose centre lies inside a cairo path (aliased fill), as a region.
Region regionFromPath(const RECT& box, const std::function<void(cairo_t*)>& path, int fillMode);

enum class Kind { Pen, Brush, Font, Bitmap, Region, Palette, DC };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    HGDIOBJ handle = nullptr;  // given by registerObject
    bool stock = false;
    int selectCount = 0;  // selected in a DC or a saved DC state
    bool deletePending = false;
};

struct Pen : Object {
    Pen() : Object(Kind::Pen) {}
    int style = PS_SOLID;  // PS_SOLID … PS_ALTERNATE
    int width = 1;
    COLORREF color = 0;
    bool extended = false;
    DWORD extStyle = 0;
    std::vector<DWORD> userStyle;
    bool dcPen = false;
};

struct Bitmap;

struct Brush : Object {
    Brush() : Object(Kind::Brush) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    int sysColor = -1;  // a system colour brush follows SetSysColors
    bool dcBrush = false;
    // Pattern brushes keep a copy of the bitmap: 24-bit pixels, or 0/1 for monochrome.
    std::vector<uint32_t> pattern;
    int patW = 0, patH = 0;
    bool monoPattern = false;
};

struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    ~Bitmap() override;
    int width = 0, height = 0;
    bool mono = false;
    int bitsPixel = 32;
    uint8_t* top = nullptr;  // first byte of the top row
    int stride = 0;          // bytes from one row to the next one down (negative for bottom-up DIBs)
    uint8_t* storage = nullptr;  // owned pixel memory
    bool dib = false;
    BITMAPINFOHEADER dibHeader{};
    void* dibBits = nullptr;  // what CreateDIBSection handed out (the lowest address)
    struct DC* selectedIn = nullptr;
    uint32_t* row(int y) const { return reinterpret_cast<uint32_t*>(top + static_cast<ptrdiff_t>(y) * stride); }
};

struct RegionObject : Object {
    RegionObject() : Object(Kind::Region) {}
    Region rgn;
};

struct Palette : Object {
    Palette() : Object(Kind::Palette) {}
    std::vector<PALETTEENTRY> entries;
};

struct FontInstance;

struct Font : Object {
    Font() : Object(Kind::Font) {}
    LOGFONTW lf{};
    std::shared_ptr<FontInstance> inst;  // made on first use
};

// Handle table. A handle is a slot number with the slot's generation, which changes whenever the
// slot is let go: a handle kept after DeleteObject or DeleteDC stays invalid, even when another
// object takes the slot, and never leads to the freed object.
// Gives `o` its handle; when the table is full, deletes `o` and returns false
// (ERROR_NOT_ENOUGH_MEMORY).
bool registerObject(Object* o);
// Drops the handle of `o` (which the caller then deletes).
void unregisterObject(Object* o);
Object* lookup(HGDIOBJ h);
template <class T>
T* lookupAs(HGDIOBJ h, Kind k) {
    Object* o = lookup(h);
    return (o && o->kind == k) ? static_cast<T*>(o) : nullptr;
}
inline HGDIOBJ handleOf(const Object* o) { return o ? o->handle : nullptr; }
template <class H>
H handleAs(const Object* o) {
    return reinterpret_cast<H>(handleOf(o));
}
// Live handles in the table (stock objects included).
size_t handleCount();
void addRef(Object* o);
void release(Object* o);

Pen* stockPen(int index);
Brush* stockBrush(int index);
Font* stockFont(int index);
Palette* defaultPalette();
Bitmap* stockBitmap();  // the 1x1 monochrome bitmap of a new memory DC
Brush* sysColorBrush(int index);

struct DCState {
    Pen* pen = nullptr;
    Brush* brush = nullptr;
    Font* font = nullptr;
    Palette* palette = nullptr;
    Bitmap* bitmap = nullptr;
    COLORREF text = RGB(0, 0, 0);
    COLORREF bk = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    UINT align = TA_LEFT | TA_TOP;
    int stretchMode = BLACKONWHITE;
    int polyFill = ALTERNATE;
    int charExtra = 0;
    POINT winOrg{0, 0}, vpOrg{0, 0}, brushOrg{0, 0}, cur{0, 0};
    std::optional<Region> clip;  // device coordinates of the DC
    COLORREF dcBrush = RGB(255, 255, 255), dcPen = RGB(0, 0, 0);
};

enum class DCKind { Display, Memory, Surface, Printer };

struct PrintJob;

struct DC : Object {
    DC() : Object(Kind::DC) {}
    DCKind dcKind = DCKind::Memory;
    DCState st;
    std::vector<DCState> saved;
    POINT origin{0, 0};             // surface DCs: device (0,0) on the surface
    std::optional<Region> visible;  // surface DCs: in surface coordinates
    HWND window = nullptr;          // GdiSetDCWindow
    // DrawState's scratch DC keeps what it draws here (GdiTextDrawn) for DrawState to report.
    std::vector<GdiTextRecord>* capture = nullptr;
    PrintJob* job = nullptr;  // printer DCs: the document and its page (Printer.cpp)
};

// Printer DCs: the text drawn on the page, the DC's capabilities (FALSE in `known` for an index
// the printer leaves to the screen's answer), and the job's end with its DC.
void printerTextDrawn(DC* dc, const char16_t* s, int n, POINT origin, RECT bounds, COLORREF color);
int printerDeviceCaps(const DC* dc, int index, bool* known);
void deletePrintJob(PrintJob* job);

DC* lookupDC(HDC h);
Bitmap* screenBitmap();
// A new registered bitmap with zeroed pixels; null (ERROR_NOT_ENOUGH_MEMORY/INVALID_PARAMETER) when it cannot be.
Bitmap* createBitmap(int width, int height, bool mono);

// Where and how an operation draws: surface pixels, the clip in surface coordinates, and the
// offset from logical to surface coordinates.
struct Target {
    DC* dc = nullptr;
    Bitmap* bmp = nullptr;
    Region clip;
    int ox = 0, oy = 0;
};
// False (with ERROR_INVALID_HANDLE) when the handle is no DC.
bool makeTarget(HDC h, Target& t);
POINT toDevice(const DC* dc, int x, int y);  // logical -> DC device coordinates

// Pixels are 0x00RRGGBB (B, G, R, reserved in memory); COLORREF is 0x00BBGGRR.
inline uint32_t pixelOf(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF colorOf(uint32_t p) { return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16); }
// A COLORREF as drawn on a DC: palette indexes resolved, monochrome surfaces black or white.
uint32_t resolvePixel(const DC* dc, COLORREF c, bool mono);
inline uint32_t monoOf(uint32_t px) {
    return (((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF)) >= 383 ? 0xFFFFFF : 0;
}

uint32_t applyRop2(int rop2, uint32_t pen, uint32_t dst);
uint32_t applyRop3(BYTE op, uint32_t pat, uint32_t src, uint32_t dst);
inline bool ropUsesSource(BYTE op) { return ((op >> 2) ^ op) & 0x33; }
inline bool ropUsesPattern(BYTE op) { return ((op >> 4) ^ op) & 0x0F; }

// An aliased or anti-aliased coverage mask over a box of surface pixels.
struct Mask {
    RECT box{0, 0, 0, 0};
    std::vector<uint8_t> a;
    int w() const { return box.right - box.left; }
    uint8_t at(int x, int y) const { return a[static_cast<size_t>(y - box.top) * w() + (x - box.left)]; }
};
// `draw` builds and fills/strokes in surface coordinates (pixel (x,y) spans [x,x+1]).
Mask renderMask(const Target& t, RECT box, bool antialias, const std::function<void(cairo_t*)>& draw);
// The same into a mask whose room is reused.
void renderMaskInto(Mask& m, const Target& t, RECT box, bool antialias, const std::function<void(cairo_t*)>& draw);
// The coverage of m.box as it stands, whatever the clip (an empty box where none can be made).
void rasteriseMask(Mask& m, bool antialias, const std::function<void(cairo_t*)>& draw);

// Calls f(pixel&, x, y) for every pixel of `r` (surface coordinates) inside the clip.
template <class F>
void forEachPixel(const Target& t, RECT r, F&& f) {
    int n = t.clip.count();
    for (int i = 0; i < n; ++i) {
        RECT c = t.clip.rect(i);
        RECT x;
        if (!IntersectRect(&x, &c, &r)) continue;
        for (int y = x.top; y < x.bottom; ++y) {
            uint32_t* row = t.bmp->row(y);
            for (int px = x.left; px < x.right; ++px) f(row[px], px, y);
        }
    }
}
// Calls f(pixel&, coverage) for every covered pixel of the mask inside the clip, row by row: the
// quick walk for masks whose box is mostly uncovered (text) or large.
template <class F>
void forEachCovered(const Target& t, const Mask& m, F&& f) {
    const int n = t.clip.count();
    for (int i = 0; i < n; ++i) {
        const RECT c = t.clip.rect(i);
        RECT x;
        if (!IntersectRect(&x, &c, &m.box)) continue;
        for (int y = x.top; y < x.bottom; ++y) {
            uint32_t* row = t.bmp->row(y) + x.left;
            const uint8_t* cover = m.a.data() + static_cast<size_t>(y - m.box.top) * m.w() + (x.left - m.box.left);
            for (int k = 0; k < x.right - x.left; ++k)
                if (cover[k]) f(row[k], cover[k]);
        }
    }
}
template <class F>
void forEachMasked(const Target& t, const Mask& m, F&& f) {
    forEachPixel(t, m.box, [&](uint32_t& p, int x, int y) {
        uint8_t c = m.at(x, y);
        if (c) f(p, c, x, y);
    });
}

// The brush as a colour per pixel; `transparent` for hatch gaps in TRANSPARENT mode.
struct BrushPaint {
    bool none = true;
    bool solid = true;
    uint32_t color = 0;
    std::vector<uint32_t> pat;  // kTransparent where nothing is drawn
    int w = 0, h = 0, orgX = 0, orgY = 0;
    static constexpr uint32_t kTransparent = 0xFF000000u;
    uint32_t at(int x, int y) const {
        if (solid) return color;
        int px = ((x - orgX) % w + w) % w, py = ((y - orgY) % h + h) % h;
        return pat[static_cast<size_t>(py) * w + px];
    }
};
BrushPaint brushPaint(const Target& t, Brush* b);
void fillRectWith(const Target& t, RECT surfaceRect, const BrushPaint& bp, int rop2);

// Stretches a top-down image of 0x00RRGGBB pixels onto a DC with a ROP3 (DIB transfers).
bool blitImage(HDC dst, int x, int y, int w, int h, const uint32_t* px, int pw, int ph, int sx, int sy, int sw,
               int sh, DWORD rop);

// Text
struct FontInstance;
std::shared_ptr<FontInstance> fontInstance(Font* f);
std::u16string faceNameOf(const FontInstance& fi);
void getMetrics(const FontInstance& fi, TEXTMETRICW* tm);
int charAdvance(FontInstance& fi, char32_t c);

}  // namespace gdi
