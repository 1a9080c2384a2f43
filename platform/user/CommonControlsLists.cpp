// Registration of the header, list view, tree view and toolbar classes, and what they share.
#include <algorithm>
#include <cwctype>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/ControlCommon.h"

namespace talvo::user {

void RegisterHeaderClass();
void RegisterListViewClass();
void RegisterTreeViewClass();
void RegisterToolbarClass();

void RegisterListControlClasses() {
    RegisterHeaderClass();
    RegisterListViewClass();
    RegisterTreeViewClass();
    RegisterToolbarClass();
}

// Compares one UTF-16 unit at a time after towlower, so case never decides. Length matters only
// when the shared part is equal: "ab" against "ABC" gives -1. The lengths are passed in, so
// neither text needs a terminator.
int CompareLabels(const char16_t* a, size_t na, const char16_t* b, size_t nb) {
    size_t n = std::min(na, nb);
    for (size_t i = 0; i < n; ++i) {
        wint_t x = towlower(a[i]), y = towlower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

SIZE MeasureLabel(HWND hwnd, HFONT font, const char16_t* text, size_t n) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, ControlFont(font));
    SIZE sz = {};
    if (n) GetTextExtentPoint32W(dc, text, static_cast<int>(n), &sz);
    // Taken from the font, not the text, so an empty label still has a line's height with width 0.
    sz.cy = FontHeight(dc);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return sz;
}

// Moves *pos without clamping: SB_LINEUP at 0 with a line of 16 leaves -16. Other codes return
// false and leave *pos alone.
bool ApplyScrollCode(int code, int thumb, int line, int page, int* pos) {
    switch (code) {
    case SB_LINEUP: *pos -= line; return true;
    case SB_LINEDOWN: *pos += line; return true;
    case SB_PAGEUP: *pos -= page; return true;
    case SB_PAGEDOWN: *pos += page; return true;
    case SB_TOP: *pos = 0; return true;
    // Far past a usual range, yet low enough that adding a page cannot overflow.
    case SB_BOTTOM: *pos = 1 << 28; return true;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: *pos = thumb; return true;
    default: return false;
    }
}

}  // namespace talvo::user
