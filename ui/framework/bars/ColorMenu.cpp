/*
 * Fills a menu with owner-drawn items and paints their rows. Every item added gets a heap record
 * whose address is the menu item's data, and the measure and draw messages bring that address
 * back. Find compares it with the records held before anything reads through it, so an item of
 * another menu is turned down. MeasureItem settles the width of the text column, and DrawItem
 * places the sample by that same width. The free functions at the end pick the menu that owns an
 * item and unhook colour menus from the pop-up that showed them.
 */
#include "ui/framework/bars/ColorMenu.h"

#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"
#include "ui/framework/bars/MenuFont.h"

CColorMenu::CColorMenu(BOOL fixedWidth) : m_fixedWidth(fixedWidth) {}

// The handle is detached first, so destroying it here is the one time it is destroyed. The menu
// must already be out of any parent menu, because a parent destroys its submenus along with
// itself.
CColorMenu::~CColorMenu() {
    const HMENU menu = Detach();
    for (Item* item : m_items) delete item;
    m_items.clear();
    if (m_font) DeleteObject(m_font);
    if (menu) ::DestroyMenu(menu);
}

// Takes ownership of the item: it is deleted here if the menu refuses it, and otherwise lives in
// m_items until RemoveAllItems or the destructor. Callers must not touch it after a FALSE.
BOOL CColorMenu::AddItem(UINT commandId, Item* item, BOOL checked) {
    const UINT flags = MF_OWNERDRAW | (checked ? MF_CHECKED : 0);
    if (!m_hMenu || !::AppendMenuW(m_hMenu, flags, commandId, reinterpret_cast<LPCWSTR>(item))) {
        delete item;
        return FALSE;
    }
    // The name is the item's string as well, where readers of the menu look for it.
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    // With only the string in the mask, the owner-draw type and the item data set by AppendMenuW
    // stay as they are.
    info.fMask = MIIM_STRING;
    info.dwTypeData = const_cast<LPWSTR>(item->name.GetString());
    ::SetMenuItemInfoW(m_hMenu, commandId, FALSE, &info);
    m_items.push_back(item);
    return TRUE;
}

BOOL CColorMenu::AddColorItem(UINT commandId, COLORREF colour, const CString& name, BOOL checked, DWORD data) {
    return AddItem(commandId, new Item{colour, name, nullptr, data}, checked);
}

BOOL CColorMenu::AddBitmapItem(UINT commandId, HBITMAP bitmap, const CString& name, BOOL checked, DWORD data) {
    // The colour is a filler: DrawItem looks at the bitmap first and reads the colour only for
    // items without one.
    return AddItem(commandId, new Item{CLR_INVALID, name, bitmap, data}, checked);
}

// Compares addresses and does not dereference the value, so any number the system passes can be
// looked up. The search is linear over the items.
const CColorMenu::Item* CColorMenu::Find(ULONG_PTR itemData) const {
    for (const Item* item : m_items)
        if (reinterpret_cast<ULONG_PTR>(item) == itemData) return item;
    return nullptr;
}

DWORD CColorMenu::GetItemData(UINT commandId) {
    if (!m_hMenu) return 0;
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    if (!::GetMenuItemInfoW(m_hMenu, commandId, FALSE, &info)) return 0;
    const Item* item = Find(info.dwItemData);
    return item ? item->data : 0;
}

// Items leave the menu before their records are deleted, so no item is left pointing at a freed
// record. Counting down keeps the remaining positions valid as items go.
void CColorMenu::RemoveAllItems() {
    if (m_hMenu)
        for (int i = ::GetMenuItemCount(m_hMenu) - 1; i >= 0; --i) ::RemoveMenu(m_hMenu, UINT(i), MF_BYPOSITION);
    for (Item* item : m_items) delete item;
    m_items.clear();
}

HFONT CColorMenu::MenuFont() {
    if (!m_font) m_font = CreateMenuFont();
    return m_font;
}

// Each call measures all names, not just the one asked about, so every row gets the same column
// width whichever is measured first.
void CColorMenu::MeasureItem(LPMEASUREITEMSTRUCT measure) {
    if (!measure) return;
    if (!m_fixedWidth) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, MenuFont());
        int widest = 0;
        for (const Item* item : m_items) {
            SIZE size{};
            GetTextExtentPoint32W(dc, item->name.GetString(), item->name.GetLength(), &size);
            widest = std::max<int>(widest, size.cx);
        }
        SelectObject(dc, old);
        DeleteDC(dc);
        // The 4 pixels are added once: a widest name of 50 makes the column 54, and the next call
        // finds 50 below 54 and leaves it. The column grows for longer names but does not shrink
        // when items are removed.
        if (widest > m_textWidth) m_textWidth = widest + 4;
    }
    measure->itemHeight = 16;
    // 16 pixels for the check mark on the left and 16 for the sample on the right. A fixed-width
    // menu keeps the initial column of 10 and so asks for 42.
    measure->itemWidth = UINT(m_textWidth + 32);
}

namespace {

// The picture's pixels by their brightness (weights 0.3, 0.59, 0.11), as a greyed tool's face.
void DrawGreyed(HDC dc, const RECT& area, HDC picture) {
    for (int y = 0; y < area.bottom - area.top; ++y)
        for (int x = 0; x < area.right - area.left; ++x) {
            const COLORREF c = GetPixel(picture, x, y);
            // The weights add up to 100 and the 50 rounds to nearest: pure red gives (255 * 30 +
            // 50) / 100 = 77.
            const BYTE g = BYTE((GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11 + 50) / 100);
            SetPixel(dc, area.left + x, area.top + y, RGB(g, g, g));
        }
}

}  // namespace

void CColorMenu::DrawItem(LPDRAWITEMSTRUCT draw) {
    if (!draw || !draw->hDC) return;
    const Item* item = Find(draw->itemData);
    if (!item) return;
    HDC dc = draw->hDC;
    const RECT r = draw->rcItem;
    // A focus change alone does not light the row; the action must be a selection change or a full
    // redraw.
    const bool selected = (draw->itemState & ODS_SELECTED) && (draw->itemAction & (ODA_SELECT | ODA_DRAWENTIRE));
    const COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU);
    // A greyed item reads as one that cannot be chosen, lit or not.
    const bool greyed = (draw->itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
    const COLORREF text = GetSysColor(greyed ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    HPALETTE oldPalette = SelectPalette(dc, static_cast<HPALETTE>(g_halftonePalette), FALSE);
    RealizePalette(dc);
    HBRUSH backBrush = CreateSolidBrush(back);
    FillRect(dc, &r, backBrush);
    DeleteObject(backBrush);

    HGDIOBJ oldFont = SelectObject(dc, MenuFont());
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldText = SetTextColor(dc, text);
    RECT column{r.left + 16, r.top, r.left + 16 + m_textWidth, r.bottom};
    DrawTextW(dc, item->name.GetString(), item->name.GetLength(), &column, DT_VCENTER | DT_SINGLELINE);

    // The sample starts where the text column ends, so this offset and the width reported by
    // MeasureItem have to change together.
    const int sample = r.left + m_textWidth + 16;
    RECT area{};
    if (item->bitmap) {
        BITMAP bm{};
        GetObjectW(item->bitmap, sizeof bm, &bm);
        // A bitmap wider than the space left is cut one pixel short of the row's right edge.
        area = {sample, r.top + 1, std::min<LONG>(sample + bm.bmWidth, r.right - 1), r.bottom - 1};
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ oldBitmap = SelectObject(mem, item->bitmap);
        if (greyed) DrawGreyed(dc, area, mem);
        else BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, mem, 0, 0, SRCCOPY);
        SelectObject(mem, oldBitmap);
        DeleteDC(mem);
    } else {
        area = {sample, r.top + 1, r.right - 1, r.bottom - 1};
        RECT fill = area;
        // A selected swatch gets a one-pixel frame in the text colour and shrinks to fit inside
        // it, so the colour itself stays visible against the highlight.
        if (selected) {
            HBRUSH frame = CreateSolidBrush(text);
            FrameRect(dc, &area, frame);
            DeleteObject(frame);
            InflateRect(&fill, -1, -1);
        }
        HBRUSH swatch = CreateSolidBrush(item->colour);
        FillRect(dc, &fill, swatch);
        DeleteObject(swatch);
    }
    if (draw->itemState & ODS_CHECKED) {
        // A checked picture also looks pressed in: shadow along the top and left, light along the
        // bottom and right, one pixel outside the picture. The light sides come last and so own
        // the corners they share with the shadow.
        if (item->bitmap) {
            RECT edge = area;
            InflateRect(&edge, 1, 1);
            HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_3DSHADOW));
            HBRUSH light = CreateSolidBrush(GetSysColor(COLOR_3DHILIGHT));
            RECT side{edge.left, edge.top, edge.right, edge.top + 1};
            FillRect(dc, &side, shadow);
            side = {edge.left, edge.top, edge.left + 1, edge.bottom};
            FillRect(dc, &side, shadow);
            side = {edge.left, edge.bottom - 1, edge.right, edge.bottom};
            FillRect(dc, &side, light);
            side = {edge.right - 1, edge.top, edge.right, edge.bottom};
            FillRect(dc, &side, light);
            DeleteObject(shadow);
            DeleteObject(light);
        }
        HPEN pen = CreatePen(PS_SOLID, 2, text);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        const POINT tick[3] = {{r.left + 2, r.top + 8}, {r.left + 5, r.top + 11}, {r.left + 11, r.top + 5}};
        Polyline(dc, tick, 3);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    }
    // The DC belongs to the system, so all that was selected or set goes back before returning;
    // m_font in particular must not stay selected, as the destructor deletes it.
    SetTextColor(dc, oldText);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
    SelectPalette(dc, oldPalette, FALSE);
}

namespace {

CColorMenu* OwnerOf(std::span<CColorMenu* const> menus, UINT type, ULONG_PTR itemData) {
    if (type == ODT_MENU)
        for (CColorMenu* m : menus)
            if (m && m->OwnsItem(itemData)) return m;
    return nullptr;
}

}  // namespace

void DetachColourMenus(HMENU menu, std::span<CColorMenu* const> colours) {
    // Runs backwards because RemoveMenu shifts the later items down. RemoveMenu unhooks a submenu
    // without destroying its handle, where DeleteMenu would destroy it.
    for (int i = ::GetMenuItemCount(menu) - 1; i >= 0; --i) {
        HMENU sub = ::GetSubMenu(menu, i);
        if (!sub) continue;
        if (std::any_of(colours.begin(), colours.end(), [sub](CColorMenu* c) { return c && sub == c->m_hMenu; }))
            ::RemoveMenu(menu, UINT(i), MF_BYPOSITION);
        else DetachColourMenus(sub, colours);
    }
}


BOOL MeasureOwnedMenuItem(std::span<CColorMenu* const> menus, LPMEASUREITEMSTRUCT measure) {
    CColorMenu* m = measure ? OwnerOf(menus, measure->CtlType, measure->itemData) : nullptr;
    if (m) m->MeasureItem(measure);
    return m ? TRUE : FALSE;
}

BOOL DrawOwnedMenuItem(std::span<CColorMenu* const> menus, LPDRAWITEMSTRUCT draw) {
    CColorMenu* m = draw ? OwnerOf(menus, draw->CtlType, draw->itemData) : nullptr;
    if (m) m->DrawItem(draw);
    return m ? TRUE : FALSE;
}

// TrackPopupMenu runs its own message loop and returns when the menu closes, so m_shown has to be
// filled before the call for the owner to route measure and draw messages. TPM_RETURNCMD makes the
// result the chosen command instead of a flag.
UINT CShownColourMenus::Track(HMENU popup, POINT screen, HWND owner, std::span<CColorMenu* const> colours) {
    m_shown.assign(colours.begin(), colours.end());
    const UINT chosen = UINT(::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, owner, nullptr));
    m_shown.clear();
    DetachColourMenus(popup, colours);
    return chosen;
}
