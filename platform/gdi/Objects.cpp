// Handle table, pens, brushes, palettes, regions, stock objects and system colours.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "platform/gdi/GdiInternal.h"

namespace gdi {

// The mutex is recursive because public calls nest while holding it: CreatePen takes the lock,
// then registerObject takes it again on the same thread. A plain mutex would deadlock there.
std::recursive_mutex& lock() {
    static auto* m = new std::recursive_mutex;  // never destroyed: used during static destruction
    return *m;
}

// ---- Region -------------------------------------------------------------------------------
namespace {
// An inverted or zero-area rectangle becomes all zeros, so a plain-box region has one empty form
// and box() reports zeros for it.
RECT normalRect(const RECT& rc) {
    return rc.right > rc.left && rc.bottom > rc.top ? rc : RECT{0, 0, 0, 0};
}
}  // namespace

namespace {
// Ties a cairo region's reference to a shared_ptr, so copies of a Region share one cairo object
// and the last owner destroys it.
std::shared_ptr<cairo_region_t> owned(cairo_region_t* r) { return std::shared_ptr<cairo_region_t>(r, cairo_region_destroy); }
}  // namespace

// A region has two forms: a plain rectangle in m_box while m_r is null, or a cairo region in m_r.
// Once m_r is set, every query reads it and m_box no longer counts. Rectangles start in the cheap
// form and are converted only when an operation needs cairo.
Region::Region(const RECT& rc) : m_box(normalRect(rc)) {}
Region::Region(const cairo_rectangle_int_t* rects, int count) {
    // A single rectangle stays in the plain form. With a count of zero neither branch runs and
    // rects is not read, so an empty vector's data() may be passed.
    if (count == 1) m_box = normalRect(RECT{rects[0].x, rects[0].y, rects[0].x + rects[0].width, rects[0].y + rects[0].height});
    else if (count > 1) m_r = owned(cairo_region_create_rectangles(rects, count));
}
Region::Region(const Region& o) = default;
Region& Region::operator=(const Region& o) = default;
Region::~Region() = default;
// Converts the plain form to a cairo region on first use and caches it in m_r, even though the
// method is const. The pointer still belongs to this Region. Callers that want to change the
// region must use mut() instead, as the cairo object may be shared with copies.
cairo_region_t* Region::get() const {
    if (!m_r) {
        const cairo_rectangle_int_t r{m_box.left, m_box.top, m_box.right - m_box.left, m_box.bottom - m_box.top};
        m_r = owned(r.width > 0 && r.height > 0 ? cairo_region_create_rectangle(&r) : cairo_region_create());
    }
    return m_r.get();
}
// Copy on write: if another Region shares the cairo object, a private copy is made first, so a
// change here does not show through in the other one.
cairo_region_t* Region::mut() {
    if (m_r && m_r.use_count() > 1) m_r = owned(cairo_region_copy(m_r.get()));
    return get();
}
bool Region::empty() const { return m_r ? cairo_region_is_empty(m_r.get()) : IsRectEmpty(&m_box) != FALSE; }
// The empty case is answered before the extents are read, so an empty cairo region gives the same
// all-zero rectangle as an empty plain one.
RECT Region::box() const {
    if (!m_r) return m_box;
    if (empty()) return RECT{0, 0, 0, 0};
    cairo_rectangle_int_t r;
    cairo_region_get_extents(m_r.get(), &r);
    return RECT{r.x, r.y, r.x + r.width, r.y + r.height};
}
// Classified by the number of rectangles: none is NULLREGION, one is SIMPLEREGION, more is
// COMPLEXREGION. CombineRgn, OffsetRgn and GetRgnBox return this value.
int Region::type() const {
    int n = count();
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}
// Two plain boxes are intersected without cairo. Otherwise the other operand's pointer is fetched
// before mut(). If both share one cairo object, mut() gives this side a new copy and the other
// Region keeps the fetched pointer alive.
void Region::intersect(const Region& o) {
    if (!m_r && !o.m_r) return intersect(o.m_box);
    cairo_region_t* other = o.get();
    cairo_region_intersect(mut(), other);
}
void Region::intersect(const RECT& rc) {
    if (m_r) return intersect(Region(rc));
    if (!IntersectRect(&m_box, &m_box, &rc)) m_box = RECT{0, 0, 0, 0};
}
// Adding an empty box changes nothing, and adding to an empty box simply takes over the other
// region, sharing its cairo object if it has one. Both shortcuts avoid converting to the cairo
// form.
void Region::unite(const Region& o) {
    if (!o.m_r && IsRectEmpty(&o.m_box)) return;
    if (!m_r && IsRectEmpty(&m_box)) {
        *this = o;
        return;
    }
    cairo_region_t* other = o.get();
    cairo_region_union(mut(), other);
}
void Region::unite(const RECT& rc) { unite(Region(rc)); }
void Region::subtract(const Region& o) {
    if (!o.m_r && IsRectEmpty(&o.m_box)) return;
    cairo_region_t* other = o.get();
    cairo_region_subtract(mut(), other);
}
void Region::subtract(const RECT& rc) { subtract(Region(rc)); }
// Has no shortcut for plain boxes, since the exclusive or of two rectangles is in general not a
// rectangle. Both sides are converted.
void Region::xorWith(const Region& o) {
    cairo_region_t* other = o.get();
    cairo_region_xor(mut(), other);
}
void Region::offset(int dx, int dy) {
    if (m_r) cairo_region_translate(mut(), dx, dy);
    else if (!IsRectEmpty(&m_box)) OffsetRect(&m_box, dx, dy);
}
// Right and bottom edges are outside: a box from 0 to 10 contains x = 9 but not x = 10.
bool Region::contains(int x, int y) const {
    if (m_r) return cairo_region_contains_point(m_r.get(), x, y);
    return x >= m_box.left && x < m_box.right && y >= m_box.top && y < m_box.bottom;
}
int Region::count() const {
    if (m_r) return cairo_region_num_rectangles(m_r.get());
    return IsRectEmpty(&m_box) ? 0 : 1;
}
// For a plain box the index is ignored, so callers must keep i below count(), which is 0 when the
// box is empty.
RECT Region::rect(int i) const {
    if (!m_r) return m_box;
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(m_r.get(), i, &r);
    return RECT{r.x, r.y, r.x + r.width, r.y + r.height};
}

// Adds a rounded rectangle to the current path without filling it. Radii are limited to half the
// sides, so opposite corners can meet but not overlap; when both reach half, the outline is an
// ellipse.
void roundRectPath(cairo_t* cr, double x, double y, double w, double h, double rx, double ry) {
    rx = std::min(rx, w / 2), ry = std::min(ry, h / 2);
    // Tiny radii are drawn as square corners. This also keeps a zero radius away from cairo_scale,
    // which would put the context into an error state.
    if (rx < 0.5 || ry < 0.5) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Draws a quarter of a unit circle, scaled to rx by ry. Points are transformed as they are
    // added, so restoring the matrix afterwards leaves the path as it is and only undoes the
    // scaling for the next corner.
    auto corner = [&](double cx, double cy, double a0) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
        cairo_restore(cr);
    };
    // Without a new sub-path, the first arc would be joined by a line to whatever point the path
    // ended on before.
    cairo_new_sub_path(cr);
    // Corners run clockwise from the top right. cairo_arc draws a line from the current point to
    // the start of each arc, which supplies the straight sides; closing the path adds the last
    // one.
    corner(x + w - rx, y + ry, -M_PI / 2);
    corner(x + w - rx, y + h - ry, 0);
    corner(x + rx, y + h - ry, M_PI / 2);
    corner(x + rx, y + ry, M_PI);
    cairo_close_path(cr);
}

// Rasterises a path into a mask of one byte per pixel and turns each horizontal run of set pixels
// into a rectangle one pixel high. The callback draws in the same coordinates as box, and anything
// outside box is clipped away by the surface.
Region regionFromPath(const RECT& box, const std::function<void(cairo_t*)>& path, int fillMode) {
    Region out;
    int w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0 || w > 32768 || h > 32768) return out;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(s);
    // With antialiasing off each pixel is either fully in or fully out, as a region cannot hold
    // partial coverage.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr, -box.left, -box.top);
    cairo_set_fill_rule(cr, fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Drawing must be flushed before the pixel bytes are read directly.
    cairo_surface_flush(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    std::vector<cairo_rectangle_int_t> spans;
    for (int y = 0; y < h; ++y) {
        // Rows are stride bytes apart, which cairo may pad beyond w. The product is widened first
        // so that it is not computed in int.
        const uint8_t* row = data + static_cast<ptrdiff_t>(y) * stride;
        int x = 0;
        while (x < w) {
            while (x < w && row[x] < 128) ++x;
            int start = x;
            while (x < w && row[x] >= 128) ++x;
            // Runs are moved back to the caller's coordinates. With box.left = 10, set pixels 3 to
            // 6 of a row give x = 13 and a width of 4.
            if (x > start) spans.push_back({box.left + start, box.top + y, x - start, 1});
        }
    }
    cairo_surface_destroy(s);
    return Region(spans.data(), static_cast<int>(spans.size()));
}

// ---- Handle table -------------------------------------------------------------------------
namespace {
// A handle value is generation << 16 | slot. Values stay within 31 bits, as the platform's own
// handles do, and are never small integers (the generation starts at 1).
constexpr uint32_t kSlots = 0x10000;
constexpr uint32_t kGenerations = 0x8000;

// A slot with a null obj is free. Its generation outlives the object, which is how an old handle
// to a reused slot is told apart from the new one.
struct Slot {
    Object* obj = nullptr;
    uint32_t gen = 1;
};

// Each slot either holds a live object or has its index in the free list. The vector only grows,
// so an index stays valid once given out.
struct Table {
    std::vector<Slot> slots;
    std::deque<uint32_t> free;  // oldest first, so a slot comes back as late as possible
    size_t live = 0;
};

Table& table() {
    static auto* t = new Table;  // never destroyed: used during static destruction
    return *t;
}
}  // namespace

namespace {
struct Stock;
Stock& stock();
}  // namespace

// Puts the object in the table and sets its handle. It takes ownership on failure: when no slot is
// left the object is deleted here, so after a false return the caller must not touch or delete it.
bool registerObject(Object* o) {
    // The stock objects take their slots first, so a full table can never leave them unmade.
    if (!o->stock) (void)stock();
    GDI_LOCK;
    Table& t = table();
    uint32_t index;
    if (!t.free.empty()) {
        index = t.free.front();
        t.free.pop_front();
    } else if (t.slots.size() < kSlots) {
        index = static_cast<uint32_t>(t.slots.size());
        t.slots.emplace_back();
    } else {
        delete o;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // The reference is taken only after any emplace_back, which may move the whole vector.
    Slot& s = t.slots[index];
    s.obj = o;
    // Slot 5 in its first generation gives the handle 0x10005; after one reuse the same slot gives
    // 0x20005.
    o->handle = reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(s.gen << 16 | index));
    ++t.live;
    return true;
}

// Takes the object out of the table without deleting it; the caller does that afterwards. Calling
// it again is harmless, because the handle is null by then and the lookup no longer finds the
// object.
void unregisterObject(Object* o) {
    GDI_LOCK;
    Object* found = lookup(o->handle);
    if (found != o) return;
    Table& t = table();
    uint32_t index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(o->handle) & 0xFFFF);
    Slot& s = t.slots[index];
    s.obj = nullptr;
    // Raising the generation makes every old handle to this slot fail in lookup. After 0x7FFF it
    // wraps to 1, not 0, so handle values never drop below 0x10000.
    s.gen = s.gen + 1 < kGenerations ? s.gen + 1 : 1;
    t.free.push_back(index);
    --t.live;
    o->handle = nullptr;
}

// Returns null for a null, stale or made-up handle without setting an error code; callers do that.
// The object is only sure to stay alive while the caller holds the lock, so public functions take
// it before looking up.
Object* lookup(HGDIOBJ h) {
    auto v = reinterpret_cast<uintptr_t>(h);
    // Values of 0x80000000 and up are refused whole. Otherwise the cast to 32 bits below could cut
    // a 64-bit value down to one that matches a real handle.
    if (v == 0 || v >= (uintptr_t{kGenerations} << 16)) return nullptr;
    GDI_LOCK;
    Table& t = table();
    uint32_t index = static_cast<uint32_t>(v & 0xFFFF), gen = static_cast<uint32_t>(v >> 16);
    if (index >= t.slots.size()) return nullptr;
    const Slot& s = t.slots[index];
    return (s.obj && s.gen == gen) ? s.obj : nullptr;
}

size_t handleCount() {
    GDI_LOCK;
    return table().live;
}

// Counts the places that currently use the object. While the count is above zero, DeleteObject
// only marks the object and release() does the deletion later.
void addRef(Object* o) {
    if (o) ++o->selectCount;
}

void release(Object* o) {
    if (!o) return;
    // The last user deletes the object only if DeleteObject was called on it earlier. An object
    // that is merely no longer selected stays alive, and stock objects are never freed here.
    if (--o->selectCount <= 0 && o->deletePending && !o->stock) {
        unregisterObject(o);
        delete o;
    }
}

// Uses std::free, so storage has to come from malloc or calloc, as it does for the stock bitmap.
Bitmap::~Bitmap() { std::free(storage); }

// ---- Stock objects ------------------------------------------------------------------------
namespace {
template <class T>
T* makeStock() {
    T* o = new T;
    // Must be set before registration. registerObject builds the stock set for any non-stock
    // object, which would enter the initialisation of stock() again while it is still running.
    o->stock = true;
    if (!registerObject(o)) return nullptr;
    return o;
}
Pen* newPen(int style, int width, COLORREF c) {
    Pen* p = makeStock<Pen>();
    p->style = style;
    p->width = width;
    p->color = c;
    return p;
}
Brush* newBrush(UINT style, COLORREF c) {
    Brush* b = makeStock<Brush>();
    b->style = style;
    b->color = c;
    return b;
}
Font* newFont(const char16_t* face, int height, int weight, BYTE pitch) {
    Font* f = makeStock<Font>();
    f->lf.lfHeight = height;
    f->lf.lfWeight = weight;
    f->lf.lfCharSet = ANSI_CHARSET;
    f->lf.lfPitchAndFamily = pitch;
    // Copies at most LF_FACESIZE - 1 characters, so the last element is never overwritten and
    // remains for the terminator.
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) f->lf.lfFaceName[i] = face[i];
    return f;
}

// All predefined objects, built together once and never freed. items is indexed by the stock
// object constants; an index with no assignment below stays null, and GetStockObject refuses it.
struct Stock {
    Object* items[20] = {};
    Bitmap* monoBitmap = nullptr;
    Brush* sysBrushes[31] = {};
    Stock() {
        GDI_LOCK;
        items[WHITE_BRUSH] = newBrush(BS_SOLID, RGB(255, 255, 255));
        items[LTGRAY_BRUSH] = newBrush(BS_SOLID, RGB(192, 192, 192));
        items[GRAY_BRUSH] = newBrush(BS_SOLID, RGB(128, 128, 128));
        items[DKGRAY_BRUSH] = newBrush(BS_SOLID, RGB(64, 64, 64));
        items[BLACK_BRUSH] = newBrush(BS_SOLID, RGB(0, 0, 0));
        items[NULL_BRUSH] = newBrush(BS_NULL, 0);
        items[WHITE_PEN] = newPen(PS_SOLID, 1, RGB(255, 255, 255));
        items[BLACK_PEN] = newPen(PS_SOLID, 1, RGB(0, 0, 0));
        items[NULL_PEN] = newPen(PS_NULL, 1, 0);
        items[OEM_FIXED_FONT] = newFont(u"Terminal", 12, FW_NORMAL, FIXED_PITCH | FF_MODERN);
        items[ANSI_FIXED_FONT] = newFont(u"Courier", 13, FW_NORMAL, FIXED_PITCH | FF_MODERN);
        items[ANSI_VAR_FONT] = newFont(u"MS Sans Serif", 13, FW_NORMAL, VARIABLE_PITCH | FF_SWISS);
        items[SYSTEM_FONT] = newFont(u"System", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS);
        items[DEVICE_DEFAULT_FONT] = newFont(u"System", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS);
        items[SYSTEM_FIXED_FONT] = newFont(u"Fixedsys", 15, FW_NORMAL, FIXED_PITCH | FF_MODERN);
        // A negative height asks for a character height of 11, while the positive heights above
        // are cell heights, which include internal leading.
        items[DEFAULT_GUI_FONT] = newFont(u"MS Shell Dlg", -11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS);
        Palette* pal = makeStock<Palette>();
        static const BYTE sys[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                        {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                        {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                        {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                        {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
        for (auto& e : sys) pal->entries.push_back(PALETTEENTRY{e[0], e[1], e[2], 0});
        items[DEFAULT_PALETTE] = pal;
        Brush* dcb = newBrush(BS_SOLID, 0);
        // The flag marks this brush as standing for a colour kept elsewhere, so the 0 given to
        // newBrush is only a placeholder. DC_PEN is set up the same way.
        dcb->dcBrush = true;
        items[DC_BRUSH] = dcb;
        Pen* dcp = newPen(PS_SOLID, 1, 0);
        dcp->dcPen = true;
        items[DC_PEN] = dcp;
        monoBitmap = makeStock<Bitmap>();
        monoBitmap->width = monoBitmap->height = 1;
        monoBitmap->mono = true;
        monoBitmap->bitsPixel = 1;
        // Four zeroed bytes, matching the stride of 4 set below. They come from calloc because the
        // Bitmap destructor releases them with std::free.
        monoBitmap->storage = static_cast<uint8_t*>(std::calloc(1, 4));
        monoBitmap->top = monoBitmap->storage;
        monoBitmap->stride = 4;
        for (int i = 0; i < 31; ++i) {
            // Each brush starts with the current system colour and remembers its index.
            // SetSysColors later changes the colour in place, so a handle from GetSysColorBrush
            // stays valid across a scheme change.
            sysBrushes[i] = newBrush(BS_SOLID, GetSysColor(i));
            sysBrushes[i]->sysColor = i;
        }
    }
};
// The initialisation of a local static runs once even with several threads, and the object is left
// undestroyed, so stock handles still work during static destruction.
Stock& stock() {
    static Stock* s = new Stock;
    return *s;
}

// Set seldom (a colour scheme change), read by every control made: read without the GDI lock.
std::atomic<COLORREF> g_sysColors[31] = {
    RGB(192, 192, 192), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128), RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(223, 223, 223), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(180, 180, 180), RGB(0, 0, 255),     RGB(16, 132, 208),  RGB(181, 181, 181), RGB(0, 0, 128),
    RGB(192, 192, 192)};
}  // namespace

// The cast is unchecked, as in the accessors below: the index has to name a stock object of the
// matching type.
Pen* stockPen(int i) { return static_cast<Pen*>(stock().items[i]); }
Brush* stockBrush(int i) { return static_cast<Brush*>(stock().items[i]); }
Font* stockFont(int i) { return static_cast<Font*>(stock().items[i]); }
Palette* defaultPalette() { return static_cast<Palette*>(stock().items[DEFAULT_PALETTE]); }
Bitmap* stockBitmap() { return stock().monoBitmap; }
Brush* sysColorBrush(int i) { return (i >= 0 && i < 31) ? stock().sysBrushes[i] : nullptr; }

// Turns a COLORREF, which has red in the low byte, into a pixel with red in the high byte of its
// 24 bits. For a mono target the result is then passed through monoOf.
uint32_t resolvePixel(const DC* dc, COLORREF c, bool mono) {
    uint32_t px;
    // A high byte of 0x01 means the low 16 bits are a palette index. 0x01000005 picks entry 5 of
    // the DC's palette, or of the default palette when there is none. An index past the end uses
    // the last entry: 300 in a 20-entry palette gives entry 19.
    if ((c >> 24) == 0x01) {
        const Palette* pal = (dc && dc->st.palette) ? dc->st.palette : defaultPalette();
        size_t i = c & 0xFFFF;
        const PALETTEENTRY& e = pal->entries.empty() ? PALETTEENTRY{0, 0, 0, 0}
                                                     : pal->entries[std::min(i, pal->entries.size() - 1)];
        px = (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
    } else {
        // Any other high byte is dropped and the value is taken as plain RGB.
        px = pixelOf(c & 0xFFFFFF);
    }
    return mono ? monoOf(px) : px;
}

// Works on all 24 bits at once by joining the terms whose table bit is set. For R2_COPYPEN, 13, t
// is 12, which keeps the two terms with p and so yields p. For R2_XORPEN, 7, t is 6, which gives p
// xor d.
uint32_t applyRop2(int rop2, uint32_t p, uint32_t d) {
    // Bit k of (rop2 - 1) is the result for pen bit (k >> 1) and destination bit (k & 1).
    unsigned t = static_cast<unsigned>(rop2 - 1) & 0xF;
    uint32_t r = 0;
    if (t & 1) r |= ~p & ~d;
    if (t & 2) r |= ~p & d;
    if (t & 4) r |= p & ~d;
    if (t & 8) r |= p & d;
    return r & 0xFFFFFF;
}

// op is a truth table with eight entries: bit k is the result where pattern, source and
// destination bits form the number k. 0x66 has bits 1, 2, 5 and 6 set, the cases where source and
// destination differ, so it gives s xor d whatever the pattern is.
uint32_t applyRop3(BYTE op, uint32_t p, uint32_t s, uint32_t d) {
    // Plain copy and no-change skip the loop. They return their input as it is, without clearing
    // the top byte as the general case does.
    if (op == 0xCC) return s;
    if (op == 0xAA) return d;
    uint32_t r = 0;
    for (int k = 0; k < 8; ++k) {
        if (!(op & (1 << k))) continue;
        r |= ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
    }
    return r & 0xFFFFFF;
}

}  // namespace gdi

using namespace gdi;

// ---- Objects --------------------------------------------------------------------------------
HGDIOBJ GetStockObject(int index) {
    GDI_LOCK;
    if (index < 0 || index >= 20 || !stock().items[index]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return handleOf(stock().items[index]);
}

// Deletes at once only if nothing uses the object. Otherwise it is marked, TRUE is returned, and
// the last release() frees it; until then the handle still resolves.
BOOL DeleteObject(GdiHandle h) {
    GDI_LOCK;
    Object* o = lookup(h.h);
    if (!o || o->kind == Kind::DC) {  // DCs go through DeleteDC
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (o->stock) return TRUE;  // deleting a stock object is allowed and leaves it alone
    if (o->kind == Kind::Bitmap && static_cast<Bitmap*>(o)->selectedIn) {
        SetLastError(ERROR_INVALID_PARAMETER);  // a selected bitmap cannot be deleted
        return FALSE;
    }
    o->deletePending = true;
    if (o->selectCount <= 0) {
        unregisterObject(o);
        delete o;
    }
    return TRUE;
}

DWORD GetObjectType(GdiHandle h) {
    GDI_LOCK;
    Object* o = lookup(h.h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (o->kind) {
        case Kind::Pen: return static_cast<Pen*>(o)->extended ? OBJ_EXTPEN : OBJ_PEN;
        case Kind::Brush: return OBJ_BRUSH;
        case Kind::Font: return OBJ_FONT;
        case Kind::Bitmap: return OBJ_BITMAP;
        case Kind::Region: return OBJ_REGION;
        case Kind::Palette: return OBJ_PAL;
        case Kind::DC: return static_cast<DC*>(o)->dcKind == DCKind::Memory ? OBJ_MEMDC : OBJ_DC;
    }
    return 0;
}

namespace {
// With a null out it returns the full structure size so that callers can ask how much room they
// need. Otherwise it copies no more than the buffer holds and returns the bytes written, so a
// short buffer gets the start of the structure.
int copyOut(const void* src, int size, int available, LPVOID out) {
    if (!out) return size;
    int n = std::min(size, available);
    if (n <= 0) return 0;
    std::memcpy(out, src, static_cast<size_t>(n));
    return n;
}
}  // namespace

int GetObjectW(GdiHandle h, int size, LPVOID out) {
    GDI_LOCK;
    Object* o = lookup(h.h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (o->kind) {
        case Kind::Pen: {
            auto* p = static_cast<Pen*>(o);
            if (p->extended) {
                EXTLOGPEN e{};
                e.elpPenStyle = p->extStyle;
                e.elpWidth = static_cast<DWORD>(p->width);
                e.elpBrushStyle = BS_SOLID;
                e.elpColor = p->color;
                e.elpNumEntries = static_cast<DWORD>(p->userStyle.size());
                e.elpStyleEntry[0] = p->userStyle.empty() ? 0 : p->userStyle[0];
                return copyOut(&e, static_cast<int>(sizeof e), size, out);
            }
            // LOGPEN keeps its width in a POINT of which only x is used.
            LOGPEN lp{static_cast<UINT>(p->style), POINT{p->width, 0}, p->color};
            return copyOut(&lp, static_cast<int>(sizeof lp), size, out);
        }
        case Kind::Brush: {
            auto* b = static_cast<Brush*>(o);
            LOGBRUSH lb{b->style, b->color, static_cast<ULONG_PTR>(b->hatch)};
            return copyOut(&lb, static_cast<int>(sizeof lb), size, out);
        }
        case Kind::Font: {
            auto* f = static_cast<Font*>(o);
            return copyOut(&f->lf, static_cast<int>(sizeof f->lf), size, out);
        }
        case Kind::Palette: {
            // A palette reports just its number of entries, as a 2-byte value; the entries
            // themselves come from GetPaletteEntries.
            WORD n = static_cast<WORD>(static_cast<Palette*>(o)->entries.size());
            return copyOut(&n, 2, size, out);
        }
        case Kind::Bitmap: {
            auto* b = static_cast<Bitmap*>(o);
            BITMAP bm{};
            bm.bmWidth = b->width;
            bm.bmHeight = b->height;
            bm.bmPlanes = 1;
            bm.bmBitsPixel = static_cast<WORD>(b->bitsPixel);
            // DIB rows are padded to 4 bytes and other bitmaps to 2. A row of 10 pixels at 1 bit
            // takes 4 bytes in a DIB and 2 otherwise.
            bm.bmWidthBytes = b->dib ? ((b->width * b->bitsPixel + 31) / 32) * 4 : ((b->width * b->bitsPixel + 15) / 16) * 2;
            bm.bmBits = b->dib ? b->dibBits : nullptr;
            // The longer DIBSECTION is returned only into a buffer that can hold it. A query with
            // a null out, or a smaller buffer, falls through to the plain BITMAP.
            if (b->dib && out && size >= static_cast<int>(sizeof(DIBSECTION))) {
                DIBSECTION ds{};
                ds.dsBm = bm;
                ds.dsBmih = b->dibHeader;
                ds.dsBmih.biSizeImage = static_cast<DWORD>(bm.bmWidthBytes * b->height);
                return copyOut(&ds, static_cast<int>(sizeof ds), size, out);
            }
            return copyOut(&bm, static_cast<int>(sizeof bm), size, out);
        }
        case Kind::Region:
        case Kind::DC: break;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles) {
    GDI_LOCK;
    int base = static_cast<int>(style & PS_STYLE_MASK);
    // The null check on brush has to come first, since the last condition reads it. A user style
    // needs 1 to 16 lengths and any other style must have none; a cosmetic pen must be 1 wide, and
    // only solid brushes are accepted.
    if (!brush || base > PS_ALTERNATE || (base == PS_USERSTYLE && (styleCount == 0 || styleCount > 16 || !styles)) ||
        (base != PS_USERSTYLE && styleCount != 0) ||
        ((style & PS_TYPE_MASK) == PS_COSMETIC && width != 1) || brush->lbStyle != BS_SOLID) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* p = new Pen;
    p->extended = true;
    p->extStyle = style;
    p->style = base;
    // Limited while still unsigned: 0xFFFFFFFF becomes 4096, where casting first would have made
    // it -1.
    p->width = static_cast<int>(std::min<DWORD>(width, 4096));
    p->color = brush->lbColor;
    if (styles) p->userStyle.assign(styles, styles + styleCount);
    if (!registerObject(p)) return nullptr;
    return handleAs<HPEN>(p);
}

HPEN CreatePen(int style, int width, COLORREF color) {
    GDI_LOCK;
    if (style < PS_SOLID || style > PS_INSIDEFRAME) style = PS_SOLID;  // as Windows, unknown styles draw solid
    auto* p = new Pen;
    p->style = style;
    // Negative widths become 0 and large ones 4096.
    p->width = std::clamp(width, 0, 4096);
    p->color = color;
    if (!registerObject(p)) return nullptr;
    return handleAs<HPEN>(p);
}

// Takes no lock itself, as it touches only the caller's structure before CreatePen locks.
HPEN CreatePenIndirect(const LOGPEN* lp) {
    if (!lp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    GDI_LOCK;
    auto* b = new Brush;
    b->color = color;
    if (!registerObject(b)) return nullptr;
    return handleAs<HBRUSH>(b);
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    GDI_LOCK;
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* b = new Brush;
    b->style = BS_HATCHED;
    b->hatch = hatch;
    b->color = color;
    if (!registerObject(b)) return nullptr;
    return handleAs<HBRUSH>(b);
}

// The pixels are copied into the brush, so the bitmap can be changed or deleted afterwards without
// affecting it.
HBRUSH CreatePatternBrush(HBITMAP hbm) {
    GDI_LOCK;
    Bitmap* bm = lookupAs<Bitmap>(reinterpret_cast<HGDIOBJ>(hbm), Kind::Bitmap);
    if (!bm) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto* b = new Brush;
    b->style = BS_PATTERN;
    b->monoPattern = bm->mono;
    b->patW = bm->width;
    b->patH = bm->height;
    b->pattern.resize(static_cast<size_t>(bm->width) * bm->height);
    for (int y = 0; y < bm->height; ++y)
        for (int x = 0; x < bm->width; ++x) {
            uint32_t p = bm->row(y)[x] & 0xFFFFFF;
            // Rows are stored one after another without padding: in an 8 pixel wide pattern, x = 3
            // and y = 2 is element 19. Mono patterns hold 0 or 1 rather than a colour, as
            // monoPattern tells users of the brush.
            b->pattern[static_cast<size_t>(y) * bm->width + x] = bm->mono ? (p ? 1u : 0u) : p;
        }
    if (!registerObject(b)) return nullptr;
    return handleAs<HBRUSH>(b);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    switch (lb->lbStyle) {
        case BS_SOLID: return CreateSolidBrush(lb->lbColor);
        // Hands out the shared stock brush instead of a new object. Callers may still pass it to
        // DeleteObject, which leaves stock objects alone.
        case BS_NULL: return reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        case BS_HATCHED: return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
        // For a pattern brush lbHatch carries the bitmap handle, not a hatch number.
        case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// ---- Palettes ---------------------------------------------------------------------------
HPALETTE CreatePalette(const LOGPALETTE* lp) {
    GDI_LOCK;
    if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* p = new Palette;
    p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
    if (!registerObject(p)) return nullptr;
    return handleAs<HPALETTE>(p);
}

// Builds 256 entries whatever DC is passed: a 6 by 6 by 6 colour cube in steps of 51, then 40
// greys. The cube colour r, g, b sits at index r * 36 + g * 6 + b.
HPALETTE CreateHalftonePalette(HDC) {
    GDI_LOCK;
    auto* p = new Palette;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p->entries.push_back(PALETTEENTRY{BYTE(r * 51), BYTE(g * 51), BYTE(b * 51), 0});
    for (int i = 1; p->entries.size() < 256; ++i) {
        // Greys run from 6 at i = 1 to 248 at i = 40. Black and white are left out because the
        // cube already has them.
        BYTE v = static_cast<BYTE>(std::min(255, i * 255 / 41));
        p->entries.push_back(PALETTEENTRY{v, v, v, 0});
    }
    if (!registerObject(p)) return nullptr;
    return handleAs<HPALETTE>(p);
}

UINT GetPaletteEntries(HPALETTE hp, UINT start, UINT count, LPPALETTEENTRY out) {
    GDI_LOCK;
    Palette* p = lookupAs<Palette>(reinterpret_cast<HGDIOBJ>(hp), Kind::Palette);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A null buffer asks for the total number of entries, regardless of start and count.
    if (!out) return static_cast<UINT>(p->entries.size());
    UINT n = 0;
    // Stops at the end of the palette: with 256 entries, start 250 and count 10, six are copied
    // and 6 is returned. A start beyond the end copies nothing.
    for (; n < count && start + n < p->entries.size(); ++n) out[n] = p->entries[start + n];
    return n;
}

UINT SetPaletteEntries(HPALETTE hp, UINT start, UINT count, const PALETTEENTRY* in) {
    GDI_LOCK;
    Palette* p = lookupAs<Palette>(reinterpret_cast<HGDIOBJ>(hp), Kind::Palette);
    // The stock palette is shared by every DC that falls back to it, so it is refused here.
    if (!p || p->stock || !in) {
        SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    UINT n = 0;
    // Overwrites existing entries only; the palette does not grow.
    for (; n < count && start + n < p->entries.size(); ++n) p->entries[start + n] = in[n];
    return n;
}

// Picks the smallest squared distance over red, green and blue. The largest possible distance is 3
// * 255 * 255 = 195075, well below the starting value, so the first entry is always taken as a
// candidate. On a tie the lower index wins.
UINT GetNearestPaletteIndex(HPALETTE hp, COLORREF c) {
    GDI_LOCK;
    Palette* p = lookupAs<Palette>(reinterpret_cast<HGDIOBJ>(hp), Kind::Palette);
    if (!p || p->entries.empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return CLR_INVALID;
    }
    UINT best = 0;
    int bestD = 1 << 30;
    for (size_t i = 0; i < p->entries.size(); ++i) {
        const auto& e = p->entries[i];
        int dr = e.peRed - GetRValue(c), dg = e.peGreen - GetGValue(c), db = e.peBlue - GetBValue(c);
        int d = dr * dr + dg * dg + db * db;
        if (d < bestD) bestD = d, best = static_cast<UINT>(i);
    }
    return best;
}

// ---- Regions ----------------------------------------------------------------------------
namespace {
// Wraps a region in a handle. On failure registerObject has already deleted the object, so nothing
// is left to free.
HRGN newRegion(Region r) {
    auto* o = new RegionObject;
    o->rgn = std::move(r);
    if (!registerObject(o)) return nullptr;
    return handleAs<HRGN>(o);
}
RegionObject* rgnOf(HRGN h) { return lookupAs<RegionObject>(reinterpret_cast<HGDIOBJ>(h), Kind::Region); }
// Swaps edges given in the wrong order, so the region calls accept any two opposite corners.
RECT ordered(int l, int t, int r, int b) { return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)}; }
}  // namespace

HRGN CreateRectRgn(int l, int t, int r, int b) {
    GDI_LOCK;
    return newRegion(Region(ordered(l, t, r, b)));
}
HRGN CreateRectRgnIndirect(const RECT* rc) {
    if (!rc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom);
}

HRGN CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
    GDI_LOCK;
    RECT box = ordered(l, t, r, b);
    // w and h are the full width and height of the corner ellipse, hence the halving. Converting
    // to double before abs keeps the most negative int from overflowing.
    double rx = std::abs(static_cast<double>(w)) / 2.0, ry = std::abs(static_cast<double>(h)) / 2.0;
    return newRegion(regionFromPath(box, [&](cairo_t* cr) {
        roundRectPath(cr, box.left, box.top, box.right - box.left, box.bottom - box.top, rx, ry);
    }, ALTERNATE));
}

HRGN CreateEllipticRgn(int l, int t, int r, int b) {
    RECT box = ordered(l, t, r, b);
    // An ellipse is a rounded rectangle whose corner ellipse is as large as the box. For a 100 by
    // 40 box the radii are 50 and 20, so the four arcs meet with no straight side between them.
    return CreateRoundRectRgn(box.left, box.top, box.right, box.bottom, box.right - box.left, box.bottom - box.top);
}
HRGN CreateEllipticRgnIndirect(const RECT* rc) {
    if (!rc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateEllipticRgn(rc->left, rc->top, rc->right, rc->bottom);
}

HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode) {
    GDI_LOCK;
    if (!pts || count < 2 || count > 1000000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The same pixels a fill of the polygon paints; coordinates beyond 16 bits are cut off.
    const RECT bounds{-32768, -32768, 32768, 32768};
    std::vector<cairo_rectangle_int_t> spans;
    const size_t end = static_cast<size_t>(count);
    // The lambda captures nothing and gets the vector through ctx, so it can be passed as a plain
    // callback. Each span covers l up to but not including r on row y; end is the one-element list
    // of polygon ends.
    forEachFillSpan(pts, &end, 1, fillMode == WINDING, bounds, [](void* ctx, int y, int l, int r) {
        static_cast<std::vector<cairo_rectangle_int_t>*>(ctx)->push_back({l, y, r - l, 1});
    }, &spans);
    if (spans.size() > static_cast<size_t>(INT32_MAX)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return newRegion(Region(spans.data(), static_cast<int>(spans.size())));
}

BOOL SetRectRgn(HRGN h, int l, int t, int r, int b) {
    GDI_LOCK;
    RegionObject* o = rgnOf(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Replaces the contents and keeps the handle, so code that holds it sees the new rectangle.
    o->rgn = Region(ordered(l, t, r, b));
    return TRUE;
}

// dest must be an existing region, whose old contents are replaced. Returns the type of the
// result, or ERROR if a handle or the mode is bad.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
    GDI_LOCK;
    RegionObject* d = rgnOf(dest);
    RegionObject* ra = rgnOf(a);
    // RGN_COPY does not use b, so callers may pass null for it; reusing ra satisfies the check
    // below.
    RegionObject* rb = mode == RGN_COPY ? ra : rgnOf(b);
    if (!d || !ra || !rb || mode < RGN_AND || mode > RGN_COPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    // Working on a copy lets dest be the same handle as a or b. The copy is cheap, since it shares
    // the cairo region until mut() has to change it.
    Region r = ra->rgn;
    switch (mode) {
        case RGN_AND: r.intersect(rb->rgn); break;
        case RGN_OR: r.unite(rb->rgn); break;
        case RGN_XOR: r.xorWith(rb->rgn); break;
        case RGN_DIFF: r.subtract(rb->rgn); break;
        default: break;
    }
    d->rgn = std::move(r);  // the result is handed over, not copied once more
    return d->rgn.type();
}

BOOL EqualRgn(HRGN a, HRGN b) {
    GDI_LOCK;
    RegionObject* ra = rgnOf(a);
    RegionObject* rb = rgnOf(b);
    if (!ra || !rb) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    // Both sides are brought to the cairo form, so a plain box equals a cairo region that covers
    // the same area.
    return cairo_region_equal(ra->rgn.get(), rb->rgn.get()) ? TRUE : FALSE;
}

int OffsetRgn(HRGN h, int dx, int dy) {
    GDI_LOCK;
    RegionObject* o = rgnOf(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    o->rgn.offset(dx, dy);
    return o->rgn.type();
}

int GetRgnBox(HRGN h, LPRECT rc) {
    GDI_LOCK;
    RegionObject* o = rgnOf(h);
    if (!o || !rc) {
        SetLastError(o ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return ERROR;
    }
    *rc = o->rgn.box();
    return o->rgn.type();
}

BOOL PtInRegion(HRGN h, int x, int y) {
    GDI_LOCK;
    RegionObject* o = rgnOf(h);
    return (o && o->rgn.contains(x, y)) ? TRUE : FALSE;
}

// True if at least one pixel is shared; rectangles that merely touch at an edge do not count. The
// test works on a temporary region, so the caller's region keeps its shape.
BOOL RectInRegion(HRGN h, const RECT* rc) {
    GDI_LOCK;
    RegionObject* o = rgnOf(h);
    if (!o || !rc) return FALSE;
    Region r(ordered(rc->left, rc->top, rc->right, rc->bottom));
    r.intersect(o->rgn);
    return r.empty() ? FALSE : TRUE;
}

DWORD GetRegionData(HRGN h, DWORD size, LPRGNDATA data) {
    GDI_LOCK;
    RegionObject* o = rgnOf(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Two calls are expected: a null data returns the bytes needed, then a buffer of that size is
    // filled. With a 32-byte header and 16-byte RECTs, two rectangles need 64 bytes. A buffer that
    // is too small gets nothing at all.
    DWORD n = static_cast<DWORD>(o->rgn.count());
    DWORD need = static_cast<DWORD>(sizeof(RGNDATAHEADER) + n * sizeof(RECT));
    if (!data) return need;
    if (size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    data->rdh = RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, n, static_cast<DWORD>(n * sizeof(RECT)), o->rgn.box()};
    auto* out = reinterpret_cast<uint8_t*>(data) + sizeof(RGNDATAHEADER);
    for (DWORD i = 0; i < n; ++i) {
        RECT r = o->rgn.rect(static_cast<int>(i));
        // Copied as bytes, so the position in the caller's buffer need not be aligned for a RECT.
        std::memcpy(out + i * sizeof(RECT), &r, sizeof r);
    }
    return need;
}

HRGN ExtCreateRegion(const void* xform, DWORD size, const RGNDATA* data) {
    GDI_LOCK;
    if (xform || !data || size < sizeof(RGNDATAHEADER) || data->rdh.dwSize < sizeof(RGNDATAHEADER) ||
        data->rdh.iType != RDH_RECTANGLES || data->rdh.nCount > (size - data->rdh.dwSize) / sizeof(RECT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Built at once: uniting the rectangles one by one is quadratic in their number.
    std::vector<cairo_rectangle_int_t> rects;
    rects.reserve(data->rdh.nCount);
    // The rectangles start after the header size that the data itself states, not after
    // sizeof(RGNDATAHEADER).
    const auto* in = reinterpret_cast<const uint8_t*>(data) + data->rdh.dwSize;
    for (DWORD i = 0; i < data->rdh.nCount; ++i) {
        RECT rc;
        std::memcpy(&rc, in + i * sizeof(RECT), sizeof rc);
        rc = ordered(rc.left, rc.top, rc.right, rc.bottom);
        // Rectangles without area are left out. If none remain the result is a valid handle to an
        // empty region, not a failure.
        if (rc.right > rc.left && rc.bottom > rc.top)
            rects.push_back(cairo_rectangle_int_t{rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top});
    }
    return newRegion(Region(rects.data(), static_cast<int>(rects.size())));
}

// ---- System colours ---------------------------------------------------------------------
DWORD GetSysColor(int index) {
    if (index < 0 || index >= 31) return 0;
    // Relaxed order is enough because each colour stands alone. A reader may see some new and some
    // old colours while a scheme is being changed.
    return g_sysColors[index].load(std::memory_order_relaxed);
}

HBRUSH GetSysColorBrush(int index) {
    GDI_LOCK;
    Brush* b = sysColorBrush(index);
    return handleAs<HBRUSH>(b);
}

BOOL SetSysColors(int count, const INT* elements, const COLORREF* colors) {
    GDI_LOCK;
    if (count < 0 || (count > 0 && (!elements || !colors))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (int i = 0; i < count; ++i) {
        // An unknown index is skipped, and the rest of the list is still applied.
        if (elements[i] < 0 || elements[i] >= 31) continue;
        // The colour table and the matching brush are updated together, so GetSysColor and
        // GetSysColorBrush agree. Clearing the high byte keeps the value from being read as a
        // palette index later.
        g_sysColors[elements[i]].store(colors[i] & 0xFFFFFF, std::memory_order_relaxed);
        sysColorBrush(elements[i])->color = colors[i] & 0xFFFFFF;
    }
    return TRUE;
}

// ---- Rectangles and arithmetic ----------------------------------------------------------
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    // Computed in 64 bits, since the product of two ints can need up to 63 bits.
    int64_t p = static_cast<int64_t>(number) * numerator;
    // Rounded half away from zero, as Windows does.
    bool neg = (p < 0) != (denominator < 0);
    int64_t ap = p < 0 ? -p : p, ad = denominator < 0 ? -static_cast<int64_t>(denominator) : denominator;
    // Adding half the divisor to the absolute value rounds halves up, and the sign is put back
    // after. 5 * 3 / 2 gives (15 + 1) / 2 = 8, and -5 * 3 / 2 gives -8.
    int64_t q = (ap + ad / 2) / ad;
    if (neg) q = -q;
    // A result that does not fit also returns -1, like a zero divisor. Since -1 can be a true
    // result too, callers cannot detect failure from the value alone.
    if (q > INT32_MAX || q < INT32_MIN) return -1;
    return static_cast<int>(q);
}

BOOL SetRect(LPRECT rc, int l, int t, int r, int b) {
    if (!rc) return FALSE;
    *rc = RECT{l, t, r, b};
    return TRUE;
}
BOOL SetRectEmpty(LPRECT rc) { return SetRect(rc, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT d, const RECT* s) {
    if (!d || !s) return FALSE;
    *d = *s;
    return TRUE;
}
// A null pointer counts as empty, and so does a rectangle with its edges reversed.
BOOL IsRectEmpty(const RECT* rc) { return (!rc || rc->right <= rc->left || rc->bottom <= rc->top) ? TRUE : FALSE; }
// Compares the four edges, so two empty rectangles with different coordinates are not equal.
BOOL EqualRect(const RECT* a, const RECT* b) {
    return (a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom) ? TRUE
                                                                                                                : FALSE;
}
BOOL PtInRect(const RECT* rc, POINT p) {
    return (rc && p.x >= rc->left && p.x < rc->right && p.y >= rc->top && p.y < rc->bottom) ? TRUE : FALSE;
}
BOOL OffsetRect(LPRECT rc, int dx, int dy) {
    if (!rc) return FALSE;
    rc->left += dx, rc->right += dx, rc->top += dy, rc->bottom += dy;
    return TRUE;
}
// Moves each edge outwards, so the width grows by twice dx. Negative values shrink, and may leave
// the edges reversed, which IsRectEmpty reports as empty.
BOOL InflateRect(LPRECT rc, int dx, int dy) {
    if (!rc) return FALSE;
    rc->left -= dx, rc->right += dx, rc->top -= dy, rc->bottom += dy;
    return TRUE;
}
BOOL IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
    if (!d || !a || !b) return FALSE;
    // Built in a local first, so d may point to a or b; Region::intersect relies on this.
    // Rectangles that only touch, such as 0 to 10 and 10 to 20, count as not overlapping.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (r.left >= r.right || r.top >= r.bottom) {
        *d = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *d = r;
    return TRUE;
}
BOOL UnionRect(LPRECT d, const RECT* a, const RECT* b) {
    if (!d || !a || !b) return FALSE;
    bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
    if (ea && eb) {
        *d = RECT{0, 0, 0, 0};
        return FALSE;
    }
    // An empty input is left out rather than merged by its coordinates: all zeros with {5, 5, 9,
    // 9} gives {5, 5, 9, 9}, not {0, 0, 9, 9}.
    if (ea) return CopyRect(d, b);
    if (eb) return CopyRect(d, a);
    *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
    return TRUE;
}
// The result has to be a single rectangle, so b is cut off only if it spans the full height or
// width of a and reaches one of its edges. Taking {0, 0, 4, 10} from {0, 0, 10, 10} leaves {4, 0,
// 10, 10}; a bite from a corner or the middle leaves a unchanged.
BOOL SubtractRect(LPRECT d, const RECT* a, const RECT* b) {
    if (!d || !a || !b) return FALSE;
    RECT r = *a, x;
    if (IntersectRect(&x, a, b)) {
        if (x.top == r.top && x.bottom == r.bottom) {
            // If b covers a completely, left moves to the right edge and the result is empty, so
            // the function returns FALSE.
            if (x.left == r.left) r.left = x.right;
            else if (x.right == r.right) r.right = x.left;
        } else if (x.left == r.left && x.right == r.right) {
            if (x.top == r.top) r.top = x.bottom;
            else if (x.bottom == r.bottom) r.bottom = x.top;
        }
    }
    *d = r;
    return IsRectEmpty(&r) ? FALSE : TRUE;
}
