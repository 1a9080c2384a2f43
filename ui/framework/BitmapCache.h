// CBitmapCache: the process-wide store of skin bitmaps from the resource library. Each bitmap is
// loaded once by resource identifier and counted per load; a bitmap that belongs to a colour
// group also gets a tinted copy in its group's colour. UI thread only.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "platform/gdi/Gdi.h"

class CBitmap;

class CBitmapCache {
public:
    static constexpr COLORREF kNoColour = 0xFFFFFFFF;
    static constexpr UINT kNoGroup = 0xFFFFFFFF;

    static CBitmapCache* Instance();
    static void DestroyInstance();
    virtual ~CBitmapCache();
    CBitmapCache(const CBitmapCache&) = delete;
    CBitmapCache& operator=(const CBitmapCache&) = delete;

    // Adds a reference, loading the bitmap on first use (keep adds one more that no release of
    // the loader takes back), and brings its tinted copy up to its group's colour. keyColour
    // (0: none) marks pixels that become the tint colour exactly; it and keep count on the
    // first load only.
    BOOL LoadBitmap(UINT id, COLORREF keyColour, BOOL keep);
    // The tinted copy when there is one, else the loaded bitmap; null when id is not loaded.
    CBitmap* Find(UINT id) const;
    BOOL Release(UINT id);
    BOOL AssignToGroup(UINT id, UINT group, COLORREF colour);
    BOOL SetGroupColor(UINT group, COLORREF colour, HDC dc);
    BOOL GetGroups(std::vector<UINT>* groups) const;

private:
    struct Entry {
        CBitmap* bitmap = nullptr;
        CBitmap* variant = nullptr;
        int references = 0;
        COLORREF applied = kNoColour;
        COLORREF key = 0;
        UINT group = kNoGroup;
    };
    struct Group {
        std::set<UINT> members;
        COLORREF colour = kNoColour;
    };

    CBitmapCache();
    BOOL Recolor(UINT id, COLORREF colour, HDC dc);
    UINT FindGroup(UINT id) const;

    std::map<UINT, Entry> m_bitmaps;
    std::map<UINT, Group> m_groups;

    static CBitmapCache* s_instance;
    // One 32-bit bottom-up header (with room for a colour table) for every tint.
    static BITMAPINFO* s_header;
};
