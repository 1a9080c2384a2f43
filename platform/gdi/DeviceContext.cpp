// Device contexts: the display, memory DCs and DCs over a window's surface; their state,
// saved states, mapping origins, clipping, the text they drew and PNG output.
#include <algorithm>
#include <cstring>

#include "platform/gdi/GdiInternal.h"

namespace gdi {
namespace {

// A new size only changes this value. The bitmap below follows at the next call of screenBitmap,
// which compares the two.
SIZE g_screen{kGdiHeadlessScreenWidth, kGdiHeadlessScreenHeight};  // guarded by the drawing lock
// Made on first use and shared by the display DCs. It is marked stock while it is current, so no
// single DC claims it.
Bitmap* g_screenBitmap = nullptr;

// Each state, current or saved, holds one count on each object it points to. Every copy of a state
// therefore needs an add, and every state dropped needs a release. The clip is held by value and
// is not counted.
void refState(const DCState& s, bool add) {
    Object* objs[] = {s.pen, s.brush, s.font, s.palette, s.bitmap};
    for (Object* o : objs) {
        if (!o) continue;
        if (add) addRef(o);
        else release(o);
    }
}

// Counts are taken once, after the slots are filled. A bitmap that is not stock is also marked as
// selected in this DC, which keeps SelectObject from putting it into a second one; stock bitmaps
// are shared and stay unmarked.
DC* newDC(DCKind kind, Bitmap* bmp) {
    DC* dc = new DC;
    if (!registerObject(dc)) return nullptr;
    dc->dcKind = kind;
    dc->st.pen = stockPen(BLACK_PEN);
    dc->st.brush = stockBrush(WHITE_BRUSH);
    dc->st.font = stockFont(SYSTEM_FONT);
    dc->st.palette = defaultPalette();
    dc->st.bitmap = bmp;
    if (bmp && !bmp->stock) bmp->selectedIn = dc;
    refState(dc->st, true);
    return dc;
}

// The DC's device area in its own device coordinates.
RECT deviceBounds(const DC* dc) {
    Bitmap* b = dc->st.bitmap;
    RECT r{0, 0, b ? b->width : 0, b ? b->height : 0};
    // The origin is where device point (0, 0) lies on the surface, so surface bounds move back by
    // it. An 800 by 600 surface with origin (100, 50) gives (-100, -50, 700, 550).
    OffsetRect(&r, -dc->origin.x, -dc->origin.y);
    if (dc->visible) {
        // Only the bounding box of the visible region is used here. makeTarget applies its exact
        // shape when drawing.
        RECT v = dc->visible->box();
        OffsetRect(&v, -dc->origin.x, -dc->origin.y);
        IntersectRect(&r, &r, &v);
    }
    return r;
}

// Type of the region the DC would draw into after its clip changed.
int effectiveType(HDC h) {
    // A clip inside the DC's pixels is what it draws into: no need to work out the intersection.
    if (const DC* dc = lookupDC(h); dc && dc->st.bitmap && !dc->visible && dc->st.clip) {
        // The clip is stored in device coordinates and has to be shifted to compare it with the
        // surface's size.
        RECT box = dc->st.clip->box();
        OffsetRect(&box, dc->origin.x, dc->origin.y);
        if (box.left >= 0 && box.top >= 0 && box.right <= dc->st.bitmap->width && box.bottom <= dc->st.bitmap->height)
            return dc->st.clip->type();
    }
    Target t;
    if (!makeTarget(h, t)) return ERROR;
    return t.clip.type();
}

// A DC without a clip counts as clipped to its whole device area, which gives the combining modes
// of ExtSelectClipRgn something to start from.
Region currentClip(const DC* dc) { return dc->st.clip ? *dc->st.clip : Region(deviceBounds(dc)); }

// Stores the value unchecked, so setters with a limited range test it first. T is deduced from the
// field, the value and the failure result together, so all three must have the same type; that is
// why some callers cast.
template <class T>
T setField(HDC h, T DCState::*field, T value, T failure) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return failure;
    }
    T old = dc->st.*field;
    dc->st.*field = value;
    return old;
}

// The failure result is chosen for each attribute, because 0 is a proper value for some of them.
template <class T>
T getField(HDC h, T DCState::*field, T failure) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return failure;
    }
    return dc->st.*field;
}

BOOL setPoint(HDC h, POINT DCState::*field, int x, int y, bool relative, LPPOINT old) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    POINT& p = dc->st.*field;
    // Read before the change, so a relative move also reports the previous point.
    if (old) *old = p;
    if (relative) p.x += x, p.y += y;
    else p = POINT{x, y};
    return TRUE;
}

BOOL getPoint(HDC h, POINT DCState::*field, LPPOINT out) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc || !out) {
        SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *out = dc->st.*field;
    return TRUE;
}

}  // namespace

// Asks for the DC kind, so that a pen or bitmap handle is not taken for a DC. The pointer may be
// used only while the drawing lock is held, since DeleteDC frees the DC.
DC* lookupDC(HDC h) { return lookupAs<DC>(reinterpret_cast<HGDIOBJ>(h), Kind::DC); }

// Callers such as CreateDCW already hold the lock here, so GDI_LOCK has to allow nesting on one
// thread. The returned bitmap may differ from the last call's if the screen size has changed.
Bitmap* screenBitmap() {
    GDI_LOCK;
    if (g_screenBitmap && (g_screenBitmap->width != g_screen.cx || g_screenBitmap->height != g_screen.cy)) {
        // Display DCs made before the change keep the old surface until they go.
        Bitmap* old = g_screenBitmap;
        g_screenBitmap = nullptr;
        // Once it is no longer stock and is marked for deletion, the old bitmap can go with its
        // last selection. If nothing has it selected, no later release will come, so it is freed
        // right here.
        old->stock = false;
        old->deletePending = true;
        if (old->selectCount <= 0) {
            unregisterObject(old);
            delete old;
        }
    }
    // A failed creation leaves the pointer null, so the next call tries again.
    if (!g_screenBitmap) {
        g_screenBitmap = createBitmap(g_screen.cx, g_screen.cy, false);
        if (g_screenBitmap) g_screenBitmap->stock = true;
    }
    return g_screenBitmap;
}

// Gives device coordinates, not surface ones: the DC's origin is left out. With window origin 10
// and viewport origin 30, logical 15 becomes 35.
POINT toDevice(const DC* dc, int x, int y) {
    return POINT{x - dc->st.winOrg.x + dc->st.vpOrg.x, y - dc->st.winOrg.y + dc->st.vpOrg.y};
}

// The common first step of drawing: it finds the DC and its bitmap, works out the clip in surface
// coordinates and the offset from logical to surface coordinates. The target holds plain pointers,
// so it is good only while the lock is held. After a failure it may be half filled and must not be
// used.
bool makeTarget(HDC h, Target& t) {
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    t.dc = dc;
    t.bmp = dc->st.bitmap;
    if (!t.bmp) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    RECT bounds{0, 0, t.bmp->width, t.bmp->height};
    // Each drawing call makes its target: with rectangles for the visible and clip regions (the
    // usual case) the clip is worked out as one rectangle, without region copies.
    const bool simpleVisible = !dc->visible || dc->visible->count() == 1;
    // A region without rectangles does not count as simple, so rect(0) below is read only where
    // there is exactly one.
    const bool simpleClip = !dc->st.clip || dc->st.clip->count() == 1;
    if (simpleVisible && simpleClip) {
        if (dc->visible) {
            const RECT v = dc->visible->rect(0);
            // With nothing in common the bounds become empty, which leaves no pixel to draw.
            if (!IntersectRect(&bounds, &bounds, &v)) bounds = RECT{0, 0, 0, 0};
        }
        if (dc->st.clip) {
            RECT c = dc->st.clip->rect(0);
            // Only the clip is shifted. The visible region is already in surface coordinates.
            OffsetRect(&c, dc->origin.x, dc->origin.y);
            if (!IntersectRect(&bounds, &bounds, &c)) bounds = RECT{0, 0, 0, 0};
        }
        t.clip = Region(bounds);
    } else {
        t.clip = Region(bounds);
        if (dc->visible) t.clip.intersect(*dc->visible);
        // The shift is made on a copy, because the stored clip must stay in device coordinates.
        // Without an origin the stored clip is used directly and the copy is saved.
        if (dc->st.clip && (dc->origin.x || dc->origin.y)) {
            Region c = *dc->st.clip;
            c.offset(dc->origin.x, dc->origin.y);
            t.clip.intersect(c);
        } else if (dc->st.clip) {
            t.clip.intersect(*dc->st.clip);
        }
    }
    // Adds the DC's origin to what toDevice does. With window origin 10, viewport origin 30 and
    // origin 100 the offset is 120, so logical 15 lands on surface column 135.
    t.ox = -dc->st.winOrg.x + dc->st.vpOrg.x + dc->origin.x;
    t.oy = -dc->st.winOrg.y + dc->st.vpOrg.y + dc->origin.y;
    return true;
}

}  // namespace gdi

using namespace gdi;

// ---- Creating and deleting ------------------------------------------------------------------
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void*) {
    // Only the start of the name is compared, without regard to ASCII case, so "display" and names
    // with a number after them match. A shorter string fails at its terminator, before anything
    // past it is read.
    auto isDisplay = [](LPCWSTR s) {
        if (!s) return false;
        const char16_t* want = u"DISPLAY";
        const char16_t* p = s;
        if (p[0] == u'\\' && p[1] == u'\\' && p[2] == u'.' && p[3] == u'\\') p += 4;  // "\\.\DISPLAY1"
        for (int i = 0; want[i]; ++i) {
            char16_t c = p[i];
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
            if (c != want[i]) return false;
        }
        return true;
    };
    // The device name counts only when the driver is null. Another driver name is turned down even
    // if the device is a display.
    if (!isDisplay(driver) && !(driver == nullptr && isDisplay(device))) {
        SetLastError(ERROR_NOT_SUPPORTED);  // no printers or other devices here
        return nullptr;
    }
    GDI_LOCK;
    Bitmap* screen = screenBitmap();
    if (!screen) return nullptr;
    return handleAs<HDC>(newDC(DCKind::Display, screen));
}

// Each byte becomes one UTF-16 unit of the same value; the cast to unsigned char keeps bytes above
// 127 from turning negative. Null stays null, because CreateDCW treats a missing driver
// differently. The strings live in this function so that the pointers last through the call.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init) {
    auto widen = [](LPCSTR s, std::u16string& out) -> LPCWSTR {
        if (!s) return nullptr;
        for (; *s; ++s) out.push_back(static_cast<unsigned char>(*s));
        return out.c_str();
    };
    std::u16string a, b, c;
    return CreateDCW(widen(driver, a), widen(device, b), widen(output, c), init);
}

// The given DC is only checked and may be null; none of its state is taken over. The new DC starts
// on the stock bitmap until another is selected.
HDC CreateCompatibleDC(HDC h) {
    GDI_LOCK;
    if (h && !lookupDC(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return handleAs<HDC>(newDC(DCKind::Memory, stockBitmap()));
}

// origin and visible are in surface coordinates, and a null visible means the whole surface. The
// region is copied, so the caller still owns its handle and later changes to it have no effect
// here.
HDC GdiCreateSurfaceDC(HBITMAP surface, POINT origin, HRGN visible) {
    GDI_LOCK;
    Bitmap* b = lookupAs<Bitmap>(reinterpret_cast<HGDIOBJ>(surface), Kind::Bitmap);
    RegionObject* v = visible ? lookupAs<RegionObject>(reinterpret_cast<HGDIOBJ>(visible), Kind::Region) : nullptr;
    if (!b || (visible && !v)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DC* dc = newDC(DCKind::Surface, b);
    if (!dc) return nullptr;
    b->selectedIn = nullptr;  // many DCs may draw into one window surface
    dc->origin = origin;
    if (v) dc->visible = v->rgn;
    return handleAs<HDC>(dc);
}

// Meant for a surface DC whose window has moved or been covered. The clip is kept in device
// coordinates, so it moves along with the new origin and need not be set again.
BOOL GdiSetSurfaceDCVisible(HDC h, POINT origin, HRGN visible) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    RegionObject* v = visible ? lookupAs<RegionObject>(reinterpret_cast<HGDIOBJ>(visible), Kind::Region) : nullptr;
    if (!dc || dc->dcKind != DCKind::Surface || (visible && !v)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    dc->origin = origin;
    if (v) dc->visible = v->rgn;
    else dc->visible.reset();
    return TRUE;
}

// Hands out the handle without adding a count, so the bitmap's owner stays the same.
HBITMAP GdiGetSurfaceBitmap(HDC h) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return handleAs<HBITMAP>(dc->st.bitmap);
}

SIZE GdiScreenSize() {
    GDI_LOCK;
    return g_screen;
}

// At the upper limit a screen bitmap has 16384 * 16384 pixels of 4 bytes, which is 1 GiB. The
// bitmap is not remade here but when screenBitmap is next called.
BOOL GdiSetScreenSize(SIZE size) {
    if (size.cx < 1 || size.cy < 1 || size.cx > 16384 || size.cy > 16384) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    GDI_LOCK;
    g_screen = size;
    return TRUE;
}

BOOL DeleteDC(HDC h) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Taken out of the handle table first, so the handle no longer leads to a DC that is being
    // taken apart.
    unregisterObject(dc);
    // Used for the current state and for each saved one, as they all hold counts. The bitmap's
    // mark is cleared before the release, which may free the bitmap.
    auto unselect = [dc](const DCState& s) {
        if (s.bitmap && s.bitmap->selectedIn == dc) s.bitmap->selectedIn = nullptr;
        refState(s, false);
    };
    unselect(dc->st);
    for (const auto& s : dc->saved) unselect(s);
    if (dc->job) deletePrintJob(dc->job);
    delete dc;
    return TRUE;
}

// Saves the drawing state only; the origin, visible region and window of the DC are not part of
// it. The result is the depth after saving, so the first save returns 1, and 0 is free to mean
// failure.
int SaveDC(HDC h) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    dc->saved.push_back(dc->st);
    refState(dc->st, true);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC h, int level) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int n = static_cast<int>(dc->saved.size());
    // With three saved states, -1 means 3 and -3 means 1. Level 0 stays 0 and is turned down by
    // the range check.
    int target = level < 0 ? n + level + 1 : level;  // the state SaveDC numbered `target`
    if (target < 1 || target > n) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Moved, not copied: the saved states go, and copying their clips cost more than the drawing.
    DCState restored = std::move(dc->saved[static_cast<size_t>(target - 1)]);
    // The restored state takes its counts before any are released, so an object it shares with the
    // states being dropped never reaches zero in between.
    refState(restored, true);
    // This includes the state that was just moved from: its clip is gone, but its object pointers
    // are plain pointers and still hold the old values. Restoring 2 of 3 releases states 3 and 2
    // and keeps 1.
    for (int i = n - 1; i >= target - 1; --i) refState(dc->saved[static_cast<size_t>(i)], false);
    dc->saved.resize(static_cast<size_t>(target - 1));
    // The marks change hands only if the bitmap differs, and only a memory DC claims one, because
    // surface and display DCs share theirs.
    if (dc->st.bitmap != restored.bitmap) {
        if (dc->st.bitmap && dc->st.bitmap->selectedIn == dc) dc->st.bitmap->selectedIn = nullptr;
        if (restored.bitmap && !restored.bitmap->stock && dc->dcKind == DCKind::Memory) restored.bitmap->selectedIn = dc;
    }
    // Released last, since the old bitmap was still needed for the comparison above.
    refState(dc->st, false);
    dc->st = std::move(restored);
    return TRUE;
}

int GetDeviceCaps(HDC h, int index) {
    GDI_LOCK;
    if (!lookupDC(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A DC with a print job answers from the printer first. An index the printer code does not
    // know falls through to the screen's values.
    if (const DC* dc = lookupDC(h); dc->job) {
        bool known = false;
        const int value = printerDeviceCaps(dc, index, &known);
        if (known) return value;
    }
    const SIZE screen = g_screen;
    switch (index) {
        case DRIVERVERSION: return 0x4000;
        case TECHNOLOGY: return DT_RASDISPLAY;
        // An inch is 25.4 mm, written as 254 over ten times the dpi to stay in whole numbers. At
        // 96 dpi, 1920 pixels would give 487680 / 960 = 508.
        case HORZSIZE: return screen.cx * 254 / (kGdiScreenDpi * 10);  // millimetres
        case VERTSIZE: return screen.cy * 254 / (kGdiScreenDpi * 10);
        case HORZRES:
        case DESKTOPHORZRES: return screen.cx;
        case VERTRES:
        case DESKTOPVERTRES: return screen.cy;
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        case NUMBRUSHES:
        case NUMPENS:
        case NUMCOLORS: return -1;
        case NUMFONTS: return 0;
        case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
        case LOGPIXELSX:
        case LOGPIXELSY: return kGdiScreenDpi;
        case SIZEPALETTE:
        case NUMRESERVED: return 0;
        case COLORRES: return 24;
        case SHADEBLENDCAPS: return SB_CONST_ALPHA | SB_PIXEL_ALPHA;
    }
    // An unknown index gives 0 without setting an error.
    return 0;
}

BOOL GdiFlush() { return TRUE; }  // drawing is never batched

// ---- Selecting objects ----------------------------------------------------------------------
HGDIOBJ SelectObject(HDC h, GdiHandle obj) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    Object* o = lookup(obj.h);
    if (!dc || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The new object is counted before the old one is released, so selecting the same object again
    // cannot drop it to zero. The old handle is read before the release for the same reason. The
    // cast trusts the switch below to have matched the object's kind to the slot.
    auto swap = [](auto*& slot, Object* o) {
        Object* old = slot;
        addRef(o);
        slot = static_cast<std::remove_reference_t<decltype(slot)>>(o);
        HGDIOBJ result = handleOf(old);
        release(old);
        return result;
    };
    switch (o->kind) {
        case Kind::Pen: return swap(dc->st.pen, o);
        case Kind::Brush: return swap(dc->st.brush, o);
        case Kind::Font: return swap(dc->st.font, o);
        // The region is copied into the clip, not held, so there is no previous handle to return.
        // The caller gets the region type as a number instead, or -1 on failure.
        case Kind::Region: {
            int r = SelectClipRgn(h, handleAs<HRGN>(o));
            return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(r == ERROR ? -1 : r));
        }
        case Kind::Bitmap: {
            auto* b = static_cast<Bitmap*>(o);
            // A bitmap can be in one memory DC at a time. Selecting it again into the DC that
            // already has it is allowed.
            if (dc->dcKind != DCKind::Memory || (b->selectedIn && b->selectedIn != dc)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            // Unmarking comes before marking. In the other order, selecting the current bitmap
            // again would leave it unmarked and open to a second DC.
            if (dc->st.bitmap && dc->st.bitmap->selectedIn == dc) dc->st.bitmap->selectedIn = nullptr;
            if (!b->stock) b->selectedIn = dc;
            return swap(dc->st.bitmap, o);
        }
        case Kind::Palette:  // palettes go through SelectPalette
        case Kind::DC: break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// Regions are not offered, because the clip is a copy without a handle; GetClipRgn copies it out
// instead.
HGDIOBJ GetCurrentObject(HDC h, UINT type) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    switch (type) {
        case OBJ_PEN:
        case OBJ_EXTPEN: return handleOf(dc->st.pen);
        case OBJ_BRUSH: return handleOf(dc->st.brush);
        case OBJ_FONT: return handleOf(dc->st.font);
        case OBJ_PAL: return handleOf(dc->st.palette);
        case OBJ_BITMAP: return handleOf(dc->st.bitmap);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// The third argument is ignored. As in SelectObject, the new palette is counted first and the old
// handle is read before its release.
HPALETTE SelectPalette(HDC h, HPALETTE hp, BOOL) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    Palette* p = lookupAs<Palette>(reinterpret_cast<HGDIOBJ>(hp), Kind::Palette);
    if (!dc || !p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Palette* old = dc->st.palette;
    addRef(p);
    dc->st.palette = p;
    HPALETTE r = handleAs<HPALETTE>(old);
    release(old);
    return r;
}

// A true-colour surface maps every entry as it is: nothing changes in the system palette.
UINT RealizePalette(HDC h) {
    GDI_LOCK;
    if (!lookupDC(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GDI_ERROR;
    }
    return 0;
}

COLORREF GetNearestColor(HDC h, COLORREF c) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return CLR_INVALID;
    }
    // On a monochrome surface the colour is resolved as monochrome, so the answer is what a
    // drawing call would really put there.
    bool mono = dc->st.bitmap && dc->st.bitmap->mono;
    return colorOf(resolvePixel(dc, c, mono));
}

// ---- Attributes ------------------------------------------------------------------------------
COLORREF SetTextColor(HDC h, COLORREF c) { return setField(h, &DCState::text, c, CLR_INVALID); }
COLORREF GetTextColor(HDC h) { return getField(h, &DCState::text, CLR_INVALID); }
// The colour is kept as given and turned into a pixel only when something is drawn, as sourceOf
// and ropBlit do for the background.
COLORREF SetBkColor(HDC h, COLORREF c) { return setField(h, &DCState::bk, c, CLR_INVALID); }
COLORREF GetBkColor(HDC h) { return getField(h, &DCState::bk, CLR_INVALID); }
COLORREF SetDCBrushColor(HDC h, COLORREF c) { return setField(h, &DCState::dcBrush, c, CLR_INVALID); }
COLORREF GetDCBrushColor(HDC h) { return getField(h, &DCState::dcBrush, CLR_INVALID); }
COLORREF SetDCPenColor(HDC h, COLORREF c) { return setField(h, &DCState::dcPen, c, CLR_INVALID); }
COLORREF GetDCPenColor(HDC h) { return getField(h, &DCState::dcPen, CLR_INVALID); }

// Both valid modes are nonzero, so 0 is left to mean failure.
int SetBkMode(HDC h, int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return setField(h, &DCState::bkMode, mode, 0);
}
int GetBkMode(HDC h) { return getField(h, &DCState::bkMode, 0); }

// The codes run from R2_BLACK, which is 1, to R2_WHITE, which is 16, without gaps, so a range
// check is enough.
int SetROP2(HDC h, int rop) {
    if (rop < R2_BLACK || rop > R2_WHITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return setField(h, &DCState::rop2, rop, 0);
}
int GetROP2(HDC h) { return getField(h, &DCState::rop2, 0); }

// Any combination of flags is stored unchecked. GDI_ERROR marks failure because 0 is a valid
// alignment.
UINT SetTextAlign(HDC h, UINT align) { return setField(h, &DCState::align, align, GDI_ERROR); }
UINT GetTextAlign(HDC h) { return getField(h, &DCState::align, GDI_ERROR); }

// In a blit only HALFTONE makes a difference, by averaging when a colour copy shrinks; the other
// modes take the nearest pixel.
int SetStretchBltMode(HDC h, int mode) {
    if (mode < BLACKONWHITE || mode > HALFTONE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return setField(h, &DCState::stretchMode, mode, 0);
}
int GetStretchBltMode(HDC h) { return getField(h, &DCState::stretchMode, 0); }

int SetPolyFillMode(HDC h, int mode) {
    if (mode != ALTERNATE && mode != WINDING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return setField(h, &DCState::polyFill, mode, 0);
}
int GetPolyFillMode(HDC h) { return getField(h, &DCState::polyFill, 0); }

int SetTextCharacterExtra(HDC h, int extra) {
    // Zero and negative spacing are valid, so failure is the lowest int.
    return setField(h, &DCState::charExtra, extra, static_cast<int>(0x80000000u));
}
int GetTextCharacterExtra(HDC h) { return getField(h, &DCState::charExtra, static_cast<int>(0x80000000u)); }

BOOL SetBrushOrgEx(HDC h, int x, int y, LPPOINT old) { return setPoint(h, &DCState::brushOrg, x, y, false, old); }
BOOL GetBrushOrgEx(HDC h, LPPOINT p) { return getPoint(h, &DCState::brushOrg, p); }

// ---- Mapping ---------------------------------------------------------------------------------
int SetMapMode(HDC h, int mode) {
    GDI_LOCK;
    if (!lookupDC(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (mode != MM_TEXT) {
        SetLastError(ERROR_INVALID_PARAMETER);  // only pixel units are offered
        return 0;
    }
    // As the only mode there is, it is also the previous one that the caller expects back.
    return MM_TEXT;
}
int GetMapMode(HDC h) {
    GDI_LOCK;
    if (!lookupDC(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return MM_TEXT;
}
// The viewport origin is added in toDevice and the window origin is subtracted, so raising this
// one moves drawing right and down, and raising the other moves it left and up.
BOOL SetViewportOrgEx(HDC h, int x, int y, LPPOINT old) { return setPoint(h, &DCState::vpOrg, x, y, false, old); }
BOOL GetViewportOrgEx(HDC h, LPPOINT p) { return getPoint(h, &DCState::vpOrg, p); }
// With a viewport origin of 5 and dx 10 the new value is 15, and old receives 5.
BOOL OffsetViewportOrgEx(HDC h, int dx, int dy, LPPOINT old) { return setPoint(h, &DCState::vpOrg, dx, dy, true, old); }
BOOL SetWindowOrgEx(HDC h, int x, int y, LPPOINT old) { return setPoint(h, &DCState::winOrg, x, y, false, old); }
BOOL GetWindowOrgEx(HDC h, LPPOINT p) { return getPoint(h, &DCState::winOrg, p); }
BOOL OffsetWindowOrgEx(HDC h, int dx, int dy, LPPOINT old) { return setPoint(h, &DCState::winOrg, dx, dy, true, old); }

BOOL LPtoDP(HDC h, LPPOINT pts, int count) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    // A null array is accepted when count is zero or less, as nothing is then read.
    if (!dc || (count > 0 && !pts)) {
        SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    for (int i = 0; i < count; ++i) pts[i] = toDevice(dc, pts[i].x, pts[i].y);
    return TRUE;
}

BOOL DPtoLP(HDC h, LPPOINT pts, int count) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc || (count > 0 && !pts)) {
        SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    for (int i = 0; i < count; ++i) {
        // Undoes toDevice. With window origin 10 and viewport origin 30, device 35 goes back to
        // 15.
        pts[i].x += dc->st.winOrg.x - dc->st.vpOrg.x;
        pts[i].y += dc->st.winOrg.y - dc->st.vpOrg.y;
    }
    return TRUE;
}

// ---- Clipping --------------------------------------------------------------------------------
int ExtSelectClipRgn(HDC h, HRGN rgn, int mode) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    if (!rgn) {
        // A null region has a meaning only for a plain copy, where it removes the clip; the
        // combining modes need a region.
        if (mode != RGN_COPY) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return ERROR;
        }
        dc->st.clip.reset();
        return effectiveType(h);
    }
    RegionObject* r = lookupAs<RegionObject>(reinterpret_cast<HGDIOBJ>(rgn), Kind::Region);
    // The modes are consecutive numbers from RGN_AND to RGN_COPY, so the range check leaves the
    // switch below no unknown case.
    if (!r || mode < RGN_AND || mode > RGN_COPY) {
        SetLastError(r ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return ERROR;
    }
    // The region is read in device coordinates and is not shifted by the mapping origins, unlike
    // the rectangles given to clipRect. On a DC without a clip, RGN_DIFF leaves its device area
    // minus the region.
    Region c = currentClip(dc);
    switch (mode) {
        case RGN_AND: c.intersect(r->rgn); break;
        case RGN_OR: c.unite(r->rgn); break;
        case RGN_XOR: c.xorWith(r->rgn); break;
        case RGN_DIFF: c.subtract(r->rgn); break;
        case RGN_COPY: c = r->rgn; break;
    }
    dc->st.clip = std::move(c);
    return effectiveType(h);
}

int SelectClipRgn(HDC h, HRGN rgn) { return ExtSelectClipRgn(h, rgn, RGN_COPY); }

int GetClipRgn(HDC h, HRGN rgn) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    RegionObject* r = lookupAs<RegionObject>(reinterpret_cast<HGDIOBJ>(rgn), Kind::Region);
    if (!dc || !r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    // Returns 0 without touching the caller's region if no clip is set, and 1 if it was filled in.
    // The visible region is not included; GetClipBox takes both into account.
    if (!dc->st.clip) return 0;
    r->rgn = *dc->st.clip;
    return 1;
}

int GetClipBox(HDC h, LPRECT rc) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return ERROR;
    if (!rc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    *rc = t.clip.box();
    // The box is turned from surface into logical coordinates. An empty one is left as it is,
    // since shifting it would only give it a position without meaning.
    if (!t.clip.empty()) OffsetRect(rc, -t.ox, -t.oy);
    return t.clip.type();
}

namespace {
int clipRect(HDC h, int l, int t, int r, int b, bool exclude) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    // Unlike a region, the rectangle is in logical units, so both corners go through toDevice.
    // They are then sorted, so corners given in reverse order work too.
    POINT a = toDevice(dc, l, t), z = toDevice(dc, r, b);
    RECT rc{std::min(a.x, z.x), std::min(a.y, z.y), std::max(a.x, z.x), std::max(a.y, z.y)};
    // Changed where it is: a copy of a clip of many rectangles costs more than the change.
    if (!dc->st.clip) dc->st.clip = Region(deviceBounds(dc));
    if (exclude) dc->st.clip->subtract(rc);
    else dc->st.clip->intersect(rc);
    return effectiveType(h);
}
}  // namespace

int IntersectClipRect(HDC h, int l, int t, int r, int b) { return clipRect(h, l, t, r, b, false); }
int ExcludeClipRect(HDC h, int l, int t, int r, int b) { return clipRect(h, l, t, r, b, true); }

int OffsetClipRgn(HDC h, int dx, int dy) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    // Without a clip there is nothing to move, and the call only reports the type. The distances
    // need no conversion, because logical units are pixels.
    if (dc->st.clip) dc->st.clip->offset(dx, dy);
    return effectiveType(h);
}

BOOL PtVisible(HDC h, int x, int y) {
    GDI_LOCK;
    Target t;
    // The -1 for a bad handle differs from both answers but is nonzero, so a caller has to test
    // for it first.
    if (!makeTarget(h, t)) return -1;
    return t.clip.contains(x + t.ox, y + t.oy) ? TRUE : FALSE;
}

BOOL RectVisible(HDC h, const RECT* rc) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t) || !rc) return FALSE;
    RECT r{std::min(rc->left, rc->right), std::min(rc->top, rc->bottom), std::max(rc->left, rc->right),
           std::max(rc->top, rc->bottom)};
    OffsetRect(&r, t.ox, t.oy);
    // Tested against the clip's exact shape, not its box, so a rectangle lying wholly in a gap
    // between clip rectangles is not visible.
    Region x(r);
    x.intersect(t.clip);
    return x.empty() ? FALSE : TRUE;
}

// ---- Drawn text, DC window and PNG ------------------------------------------------------
bool GdiTextDrawn(HDC h, HWND, const char16_t* text, int length, POINT origin, RECT bounds, COLORREF color) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    // Records only if a capture list is attached to the DC, and returns true only if a record was
    // added. The length is tested before it is turned into a size, where a negative value would
    // become huge. The text need not be terminated.
    if (!dc || !dc->capture || length <= 0) return false;
    dc->capture->push_back(GdiTextRecord{std::u16string(text, static_cast<size_t>(length)), origin, bounds, color});
    return true;
}

BOOL GdiSetDCWindow(HDC h, HWND window) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    dc->window = window;
    return TRUE;
}

HWND GdiGetDCWindow(HDC h) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return dc->window;
}

// The target must be all zero. Leading zero pixels of a row are skipped and not written, so older
// content there would show through. If the sizes differ, only the shared top left part is copied.
BOOL GdiCopyIntoFreshBitmap(HBITMAP to, HBITMAP from) {
    GDI_LOCK;
    Bitmap* t = lookupAs<Bitmap>(reinterpret_cast<HGDIOBJ>(to), Kind::Bitmap);
    Bitmap* f = lookupAs<Bitmap>(reinterpret_cast<HGDIOBJ>(from), Kind::Bitmap);
    if (!t || !f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const int width = std::min(t->width, f->width), height = std::min(t->height, f->height);
    for (int y = 0; y < height; ++y) {
        const uint32_t* src = f->row(y);
        int x = 0;
        // Sixteen pixels at a time while they are all zero: a surface not drawn on yet is
        // passed over at memory speed.
        for (; x + 16 <= width; x += 16) {
            using Lanes = uint32_t __attribute__((vector_size(16)));
            Lanes v[4];
            // Copied through memcpy because src + x need not be aligned for a vector.
            std::memcpy(v, src + x, sizeof v);
            const Lanes any = (v[0] | v[1]) | (v[2] | v[3]);
            uint64_t halves[2];
            std::memcpy(halves, &any, sizeof halves);
            // Leaves x at the start of the block, and the loop below finds the exact pixel. In a
            // row of 40 with its first nonzero pixel at 20, the second block stops at 16, x steps
            // on to 20, and 20 pixels are copied.
            if (halves[0] | halves[1]) break;
        }
        while (x < width && src[x] == 0) ++x;
        // The fresh row is zero up to the first pixel that is not.
        if (x < width) std::memcpy(t->row(y) + x, src + x, static_cast<size_t>(width - x) * 4);
    }
    return TRUE;
}

BOOL GdiWritePng(HBITMAP hbm, const std::string& path) {
    GDI_LOCK;
    Bitmap* b = lookupAs<Bitmap>(reinterpret_cast<HGDIOBJ>(hbm), Kind::Bitmap);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Wraps the bitmap's own memory without a copy, so the lock must be held until the file is
    // written. RGB24 ignores the top byte of a pixel, so the picture is opaque whatever is stored
    // there.
    cairo_surface_t* s = cairo_image_surface_create_for_data(b->top, CAIRO_FORMAT_RGB24, b->width, b->height, b->stride);
    cairo_status_t st = cairo_surface_status(s);
    if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_write_to_png(s, path.c_str());
    // Reached after a failure too, because cairo returns an error surface, not null, when creation
    // fails.
    cairo_surface_destroy(s);
    if (st != CAIRO_STATUS_SUCCESS) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

BOOL GdiWriteDCPng(HDC h, const std::string& path) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc || !dc->st.bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Writes the whole bitmap, whatever the DC's clip and origin are. For a surface DC that is the
    // entire surface, not just the part this DC can draw on.
    return GdiWritePng(handleAs<HBITMAP>(dc->st.bitmap), path);
}
