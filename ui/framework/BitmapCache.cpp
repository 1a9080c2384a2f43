/*
 * Keeps each loaded bitmap beside an optional tinted copy, which is rebuilt from the untouched
 * original so that successive tints do not add up. Groups and bitmaps can be set up in either
 * order: an identifier may join a group before it is loaded, and LoadBitmap then finds the group.
 * AssignToGroup only records the colour; the pixels change at the next LoadBitmap or
 * SetGroupColor.
 */
#include "ui/framework/BitmapCache.h"

#include <cstring>

#include "platform/mfc/GdiObject.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"

CBitmapCache* CBitmapCache::s_instance = nullptr;
BITMAPINFO* CBitmapCache::s_header = nullptr;

namespace {
constexpr size_t kHeaderBytes = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);
}  // namespace

CBitmapCache* CBitmapCache::Instance() {
    if (!s_instance) s_instance = new CBitmapCache;
    return s_instance;
}

// Pointers obtained from Find die with the cache, and the next call of Instance starts an empty
// one.
void CBitmapCache::DestroyInstance() {
    delete s_instance;
    s_instance = nullptr;
}

CBitmapCache::CBitmapCache() {
    if (s_header) return;
    BYTE* block = new BYTE[kHeaderBytes]();
    s_header = reinterpret_cast<BITMAPINFO*>(block);
    BITMAPINFOHEADER& h = s_header->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    h.biSizeImage = 0;
}

CBitmapCache::~CBitmapCache() {
    for (auto& [id, e] : m_bitmaps) {
        delete e.bitmap;
        delete e.variant;
    }
    m_bitmaps.clear();
    m_groups.clear();
    // Freed as the BYTE array it was allocated as, not as a BITMAPINFO.
    delete[] reinterpret_cast<BYTE*>(s_header);
    s_header = nullptr;
}

BOOL CBitmapCache::LoadBitmap(UINT id, COLORREF keyColour, BOOL keep) {
    auto it = m_bitmaps.find(id);
    if (it == m_bitmaps.end()) {
        // A resource that cannot be loaded still gives an entry, whose bitmap holds no image.
        auto* bitmap = new CBitmap;
        // Only the low 16 bits choose the resource, while the whole id is the key. 0x10005 and
        // 0x20005 therefore load the same image into two entries, which can have different groups
        // and tints.
        bitmap->Attach(reinterpret_cast<HGDIOBJ>(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id & 0xFFFF),
                                                            IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
        Entry e;
        e.bitmap = bitmap;
        e.references = keep ? 2 : 1;
        e.key = keyColour;
        it = m_bitmaps.emplace(id, e).first;
    } else {
        ++it->second.references;
    }
    Entry& e = it->second;
    if (e.group == kNoGroup) {
        const UINT group = FindGroup(id);
        // A bitmap in no group needs no tint, so the load is complete.
        if (group == kNoGroup) return TRUE;
        e.group = group;
    }
    auto g = m_groups.find(e.group);
    if (g == m_groups.end()) return FALSE;
    if (e.variant && e.variant->GetSafeHandle() && e.applied == g->second.colour) return TRUE;
    // Against the screen rather than a paint DC of the main window: that would swallow the
    // window's pending repaint, and at start-up there is no main window yet.
    HDC dc = GetDC(nullptr);
    // The result is not passed on: if the tint fails, Find falls back to the original bitmap.
    Recolor(id, g->second.colour, dc);
    ReleaseDC(nullptr, dc);
    return TRUE;
}

// The cache owns the returned object. A new tint replaces the handle inside the same variant
// object, but the first tint makes Find return a different object than before.
CBitmap* CBitmapCache::Find(UINT id) const {
    auto it = m_bitmaps.find(id);
    if (it == m_bitmaps.end()) return nullptr;
    const Entry& e = it->second;
    return e.variant && e.variant->GetSafeHandle() ? e.variant : e.bitmap;
}

BOOL CBitmapCache::Release(UINT id) {
    auto it = m_bitmaps.find(id);
    if (it == m_bitmaps.end()) return FALSE;
    Entry& e = it->second;
    if (e.references < 1) return TRUE;
    if (--e.references == 0) {
        delete e.bitmap;
        delete e.variant;
        // Erasing invalidates e as well. Group membership stays, so a later load of the same id is
        // tinted again.
        m_bitmaps.erase(it);
    }
    return TRUE;
}

UINT CBitmapCache::FindGroup(UINT id) const {
    for (const auto& [key, group] : m_groups)
        if (group.members.count(id)) return key;
    return kNoGroup;
}

BOOL CBitmapCache::AssignToGroup(UINT id, UINT group, COLORREF colour) {
    for (auto& [key, g] : m_groups) {
        // An id belongs to at most one group, so the search can stop at the first group it is
        // removed from.
        if (key != group && g.members.erase(id)) break;
    }
    Group& target = m_groups[group];
    // The colour belongs to the whole group, so assigning one bitmap also sets the colour that the
    // other members take at their next tint.
    target.colour = colour;
    target.members.insert(id);
    auto it = m_bitmaps.find(id);
    if (it != m_bitmaps.end()) it->second.group = group;
    return TRUE;
}

BOOL CBitmapCache::SetGroupColor(UINT group, COLORREF colour, HDC dc) {
    auto g = m_groups.find(group);
    if (g == m_groups.end()) return FALSE;
    g->second.colour = colour;
    // Members that are not loaded are skipped by Recolor and pick up the stored colour when they
    // load.
    for (UINT id : g->second.members) Recolor(id, colour, dc);
    return TRUE;
}

BOOL CBitmapCache::GetGroups(std::vector<UINT>* groups) const {
    if (!groups) return FALSE;
    // Keys are appended; what the caller's vector already holds is kept.
    for (const auto& [key, group] : m_groups) groups->push_back(key);
    return TRUE;
}

BOOL CBitmapCache::Recolor(UINT id, COLORREF colour, HDC dc) {
    auto it = m_bitmaps.find(id);
    if (it == m_bitmaps.end()) return FALSE;
    Entry& e = it->second;
    if (e.applied == colour) return TRUE;
    e.applied = colour;
    BITMAP bm = {};
    if (e.bitmap->GetSafeHandle()) e.bitmap->GetBitmap(&bm);
    // The old tint goes first, since the object must be empty to attach a new one. If a later step
    // fails, the variant has no handle and Find returns the original.
    if (!e.variant) e.variant = new CBitmap;
    else e.variant->DeleteObject();
    BITMAPINFOHEADER& h = s_header->bmiHeader;
    h.biWidth = bm.bmWidth;
    h.biHeight = bm.bmHeight;
    // Bytes per row, rounded to a multiple of four: a width of 3 gives 127 / 8 = 15, masked to 12.
    // At 32 bits there is no padding, so the loop below can run through all rows as one array.
    const size_t stride = ((32 * static_cast<size_t>(bm.bmWidth) + 31) / 8) & ~static_cast<size_t>(3);
    std::vector<BYTE> pixels(stride * static_cast<size_t>(bm.bmHeight));
    BOOL ok = FALSE;
    if (GetDIBits(dc, reinterpret_cast<HBITMAP>(e.bitmap->GetSafeHandle()), 0, static_cast<UINT>(bm.bmHeight),
                  pixels.data(), s_header, DIB_RGB_COLORS) == bm.bmHeight) {
        const BYTE rc = GetRValue(colour), gc = GetGValue(colour), bc = GetBValue(colour);
        for (size_t at = 0; at + 4 <= pixels.size(); at += 4) {
            BYTE* p = &pixels[at];  // blue, green, red, reserved
            const COLORREF c = RGB(p[2], p[1], p[0]);
            // The key test comes before the grey test, so a grey key colour becomes the exact tint
            // instead of a mix. As 0 means no key, black cannot be one.
            if (e.key && c == e.key) {
                p[0] = bc;
                p[1] = gc;
                p[2] = rc;
            } else if (p[0] == p[1] && p[1] == p[2]) {
                // Greys move halfway to the tint: grey 100 with a tint channel of 200 gives 150,
                // and white gives 227. Pixels with unequal channels keep their colour.
                const int g = p[0];
                p[0] = static_cast<BYTE>((bc + g) / 2);
                p[1] = static_cast<BYTE>((gc + g) / 2);
                p[2] = static_cast<BYTE>((rc + g) / 2);
            }
        }
        HBITMAP tinted = CreateDIBitmap(dc, &h, CBM_INIT, pixels.data(), s_header, DIB_RGB_COLORS);
        ok = tinted && e.variant->Attach(reinterpret_cast<HGDIOBJ>(tinted));
        // A bitmap that could not be attached has no owner and is deleted here.
        if (tinted && !ok) DeleteObject(tinted);
    }
    // A failed tint leaves the untinted bitmap in use and is tried again at the next tint.
    if (!ok) e.applied = kNoColour;
    return ok;
}
