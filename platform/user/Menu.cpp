/*
 * Keeps menus in one process-wide table, keyed by handles it makes up itself, and serves the
 * Windows menu calls on top of it. The calls take the shared lock, resolve a handle and an item to
 * a position in some menu's vector, then read or change that entry. Template loading goes through
 * the same public calls, so a loaded menu is built like a hand-made one. Tracking claims a shared
 * flag, lets the display run the menu with the lock released, gives the flag back and then reports
 * the chosen command. System menu copies are held apart, in a map without a lock.
 */
#include "platform/user/Menu.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/user/Display.h"
#include "platform/user/DisplayServices.h"
#include "platform/user/MenuInternal.h"
#include "platform/user/Window.h"
#include "platform/win/Errors.h"
#include "platform/win/Resource.h"

namespace {

// One entry of a menu. A non-null 'sub' is what makes it a pop-up; MF_POPUP is not kept in 'type'
// but added by stateOf when a caller asks for the flags.
struct Item {
    UINT type = 0;   // MFT_
    UINT state = 0;  // MFS_
    UINT id = 0;
    // A handle and not a pointer, so an entry whose pop-up was destroyed on its own simply fails
    // the lookup in find.
    HMENU sub = nullptr;
    ULONG_PTR data = 0;
    HBITMAP checked = nullptr, unchecked = nullptr, bitmap = nullptr;
    std::u16string text;
};

struct Menu {
    bool popup = false;
    std::vector<Item> items;
};

// State shared by all threads. The helpers that look things up, such as find, locate and insertAt,
// take no lock themselves: their callers must hold it for as long as they use the Menu or Item
// pointers they get back.
struct MenuState {
    std::recursive_mutex lock;
    // The unique_ptr keeps a Menu at a fixed address while other menus come and go. Its items do
    // move when its vector grows or shrinks, so a reference to an Item must not be kept across an
    // insert or erase.
    std::map<HMENU, std::unique_ptr<Menu>> menus;
    // Which menu is a window's bar. This is a plain link without ownership: replacing or erasing
    // it leaves the menu alive.
    std::map<HWND, HMENU> bars;
    // The next handle to give out. It only grows (0x30004, 0x30008, ...), so a stale handle fails
    // its lookup and does not hit a newer menu.
    uintptr_t next = 0x30004;
    bool tracking = false;
};

// The state is created on first use and never deleted, so code that runs during static destruction
// can still reach it.
MenuState& M() {
    static MenuState* s = new MenuState;
    return *s;
}
using Lock = std::unique_lock<std::recursive_mutex>;

Menu* find(HMENU h) {
    auto it = M().menus.find(h);
    return it == M().menus.end() ? nullptr : it->second.get();
}

Menu* findOrFail(HMENU h) {
    Menu* m = find(h);
    if (!m) SetLastError(ERROR_INVALID_MENU_HANDLE);
    return m;
}

// The menu and position of an item: by position in 'h' itself, by command anywhere below it.
bool locate(HMENU h, UINT item, bool byPosition, Menu** owner, size_t* pos, int depth = 0) {
    Menu* m = find(h);
    // The depth limit ends the search when pop-ups contain each other in a circle, which nothing
    // prevents when items are inserted.
    if (!m || depth > 32) return false;
    if (byPosition) {
        if (item >= m->items.size()) return false;
        *owner = m;
        *pos = item;
        return true;
    }
    // A command directly in this menu wins over the same id deeper down, even if the pop-up stands
    // before it. Pop-up entries are passed over here, because their id is not a command.
    for (size_t i = 0; i < m->items.size(); ++i) {
        const Item& it = m->items[i];
        if (!it.sub && it.id == item) {
            *owner = m;
            *pos = i;
            return true;
        }
    }
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].sub && locate(m->items[i].sub, item, false, owner, pos, depth + 1)) return true;
    // A pop-up item is found by command through its menu handle, as Windows does.
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].sub && reinterpret_cast<UINT_PTR>(m->items[i].sub) == item) {
            *owner = m;
            *pos = i;
            return true;
        }
    return false;
}

// Same search as locate, but the last error tells an unknown menu from a missing item. On failure
// 'owner' and 'pos' are left as they were.
bool locateOrFail(HMENU h, UINT item, bool byPosition, Menu** owner, size_t* pos) {
    if (!findOrFail(h)) return false;
    if (locate(h, item, byPosition, owner, pos)) return true;
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return false;
}

HMENU newMenu(bool popup) {
    Lock lock(M().lock);
    HMENU h = reinterpret_cast<HMENU>(M().next);
    M().next += 4;
    auto m = std::make_unique<Menu>();
    m->popup = popup;
    M().menus[h] = std::move(m);
    return h;
}

// Takes the menu out of the table before going down to its pop-ups. A pop-up that leads back to a
// menu already being destroyed then finds nothing and the recursion ends. The items stay readable
// because 'm' now owns them.
void destroyTree(HMENU h, int depth) {
    auto it = M().menus.find(h);
    if (it == M().menus.end() || depth > 32) return;
    std::unique_ptr<Menu> m = std::move(it->second);
    M().menus.erase(it);
    for (const Item& i : m->items)
        if (i.sub) destroyTree(i.sub, depth + 1);
}

const UINT kTypeFlags = MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK | MF_RIGHTJUSTIFY;
const UINT kStateFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE;

// Turns the flags-style arguments of AppendMenuW and its relatives into an Item. 'out' is written
// only on success, so a caller can bail out without having changed a menu.
bool itemFromFlags(UINT flags, UINT_PTR newItem, LPCWSTR text, Item* out) {
    Item it;
    it.type = flags & kTypeFlags;
    it.state = flags & kStateFlags;
    if (flags & MF_POPUP) {
        it.sub = reinterpret_cast<HMENU>(newItem);
        if (!find(it.sub)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return false;
        }
        // A menu made by CreateMenu becomes a pop-up as soon as it is hung below an item.
        find(it.sub)->popup = true;
    } else {
        it.id = static_cast<UINT>(newItem);
    }
    // 'text' has three meanings. Owner-draw is tested first, so with MF_OWNERDRAW and MF_BITMAP
    // both set the pointer is stored as item data. A separator's text is dropped, and a null text
    // leaves the string empty.
    if (flags & MF_OWNERDRAW)
        it.data = reinterpret_cast<ULONG_PTR>(text);
    else if (flags & MF_BITMAP)
        it.bitmap = reinterpret_cast<HBITMAP>(const_cast<WCHAR*>(text));
    else if (!(flags & MF_SEPARATOR) && text)
        it.text = text;
    *out = std::move(it);
    return true;
}

// Inserts before the item named by 'position'. What cannot be resolved means append: -1, a
// position past the end (7 in a menu of 3 items gives 3) and an unknown command.
bool insertAt(HMENU h, UINT position, bool byPosition, Item item) {
    Menu* m = findOrFail(h);
    if (!m) return false;
    size_t pos = m->items.size();
    if (position != static_cast<UINT>(-1)) {
        Menu* owner = nullptr;
        size_t p = 0;
        if (byPosition) {
            if (position < m->items.size()) pos = position;
        } else if (locate(h, position, false, &owner, &p)) {
            // A command found inside a pop-up moves the insertion there, so the new item lands
            // next to the one named and not in 'h'.
            m = owner;
            pos = p;
        }
    }
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
    return true;
}

// Builds the MF_ flags a caller sees. For a pop-up the high byte gives way to the item count: a
// grayed pop-up with 5 items gives 0x500 | 0x01 | MF_POPUP = 0x511. The count is kept modulo 256.
UINT stateOf(const Item& it) {
    UINT s = (it.type | it.state) & 0xFFFF;
    if (it.sub) {
        const Menu* sub = find(it.sub);
        size_t n = sub ? sub->items.size() : 0;
        return static_cast<UINT>(((n & 0xFF) << 8) | (s & 0xFF) | MF_POPUP);
    }
    return s;
}

}  // namespace

HMENU CreateMenu() { return newMenu(false); }
HMENU CreatePopupMenu() { return newMenu(true); }

BOOL DestroyMenu(HMENU menu) {
    Lock lock(M().lock);
    if (!findOrFail(menu)) return FALSE;
    // Several windows may share this menu as their bar, so the whole map is walked. Without this
    // GetMenu would go on returning the dead handle.
    for (auto it = M().bars.begin(); it != M().bars.end();)
        it = it->second == menu ? M().bars.erase(it) : std::next(it);
    destroyTree(menu, 0);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    Lock lock(M().lock);
    return find(menu) != nullptr;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR newItem, LPCWSTR text) {
    Lock lock(M().lock);
    Item it;
    if (!findOrFail(menu) || !itemFromFlags(flags, newItem, text, &it)) return FALSE;
    find(menu)->items.push_back(std::move(it));
    return TRUE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCWSTR text) {
    Lock lock(M().lock);
    Item it;
    if (!findOrFail(menu) || !itemFromFlags(flags, newItem, text, &it)) return FALSE;
    return insertAt(menu, position, (flags & MF_BYPOSITION) != 0, std::move(it));
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCWSTR text) {
    Lock lock(M().lock);
    Menu* owner = nullptr;
    size_t pos = 0;
    if (!locateOrFail(menu, position, (flags & MF_BYPOSITION) != 0, &owner, &pos)) return FALSE;
    Item it;
    // The replacement is built before the old item is touched, so a bad pop-up handle leaves the
    // menu unchanged.
    if (!itemFromFlags(flags, newItem, text, &it)) return FALSE;
    Item& old = owner->items[pos];
    // Putting the same pop-up back, for instance to change only its text, must not destroy it,
    // hence the comparison.
    if (old.sub && old.sub != it.sub) destroyTree(old.sub, 0);  // replaced pop-ups are destroyed
    old = std::move(it);
    return TRUE;
}

namespace {

// Copies the fields chosen by fMask into 'it' and leaves the others alone. Both checks that can
// fail come before the first change.
bool applyInfo(Item* it, LPCMENUITEMINFOW info) {
    // The smallest size accepted is the structure without its last field, hbmpItem. A caller using
    // that shorter layout is served, and MIIM_BITMAP is ignored for it further down.
    if (!info || info->cbSize < sizeof(MENUITEMINFOW) - sizeof(HBITMAP)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    UINT mask = info->fMask;
    if (mask & MIIM_SUBMENU) {
        if (info->hSubMenu && !find(info->hSubMenu)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return false;
        }
        // A null hSubMenu turns the item back into a plain command. The pop-up it had is not
        // destroyed, unlike in ModifyMenuW.
        it->sub = info->hSubMenu;
        if (it->sub) find(it->sub)->popup = true;
    }
    // MF_POPUP is stripped because 'sub' alone says whether the item is a pop-up.
    if (mask & (MIIM_TYPE | MIIM_FTYPE)) it->type = info->fType & ~(MF_POPUP);
    // MIIM_TYPE sets type and content together, and the type decides how dwTypeData is read: as a
    // bitmap handle, as text, or not at all. MIIM_FTYPE changes the type only, and MIIM_STRING the
    // text only.
    if (mask & MIIM_TYPE) {
        if (info->fType & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW)) {
            it->text.clear();
            if (info->fType & MFT_BITMAP) it->bitmap = reinterpret_cast<HBITMAP>(info->dwTypeData);
        } else {
            it->text = info->dwTypeData ? info->dwTypeData : u"";
        }
    }
    if (mask & MIIM_STRING) it->text = info->dwTypeData ? info->dwTypeData : u"";
    if (mask & MIIM_STATE) it->state = info->fState & (MFS_GRAYED | MFS_CHECKED | MFS_HILITE | MFS_DEFAULT);
    if (mask & MIIM_ID) it->id = info->wID;
    if (mask & MIIM_DATA) it->data = info->dwItemData;
    if (mask & MIIM_CHECKMARKS) {
        it->checked = info->hbmpChecked;
        it->unchecked = info->hbmpUnchecked;
    }
    if ((mask & MIIM_BITMAP) && info->cbSize >= sizeof(MENUITEMINFOW)) it->bitmap = info->hbmpItem;
    return true;
}

}  // namespace

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    Lock lock(M().lock);
    Item it;
    if (!findOrFail(menu) || !applyInfo(&it, info)) return FALSE;
    return insertAt(menu, item, byPosition != 0, std::move(it));
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    Lock lock(M().lock);
    Menu* owner = nullptr;
    size_t pos = 0;
    if (!locateOrFail(menu, item, byPosition != 0, &owner, &pos)) return FALSE;
    // Works on a copy and stores it only when applyInfo succeeds, so a refused call leaves the
    // item as it was.
    Item copy = owner->items[pos];
    if (!applyInfo(&copy, info)) return FALSE;
    owner->items[pos] = std::move(copy);
    return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
    Lock lock(M().lock);
    Menu* owner = nullptr;
    size_t pos = 0;
    if (!findOrFail(menu)) return FALSE;
    if (!info || info->cbSize < sizeof(MENUITEMINFOW) - sizeof(HBITMAP)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!locateOrFail(menu, item, byPosition != 0, &owner, &pos)) return FALSE;
    const Item& it = owner->items[pos];
    UINT mask = info->fMask;
    if (mask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = it.type;
    if (mask & MIIM_STATE) info->fState = it.state;
    if (mask & MIIM_ID) info->wID = it.id;
    if (mask & MIIM_SUBMENU) info->hSubMenu = it.sub;
    if (mask & MIIM_DATA) info->dwItemData = it.data;
    if (mask & MIIM_CHECKMARKS) {
        info->hbmpChecked = it.checked;
        info->hbmpUnchecked = it.unchecked;
    }
    if ((mask & MIIM_BITMAP) && info->cbSize >= sizeof(MENUITEMINFOW)) info->hbmpItem = it.bitmap;
    // MIIM_STRING asks for the text whatever the type. MIIM_TYPE gives text only for items that
    // are neither bitmap, separator nor owner-drawn; for a bitmap item it returns the handle in
    // dwTypeData below.
    bool wantsText = (mask & MIIM_STRING) || ((mask & MIIM_TYPE) && !(it.type & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW)));
    if (wantsText) {
        UINT len = static_cast<UINT>(it.text.size());
        // cch goes in as the buffer's size with its terminator and comes out as the characters
        // copied: for "Close" and cch 4, three characters and a zero are written and cch becomes
        // 3. Without a buffer, or with cch 0, it comes out as the full length, so a caller can ask
        // first and allocate then.
        if (info->dwTypeData && info->cch > 0) {
            UINT n = std::min(len, info->cch - 1);
            std::copy(it.text.begin(), it.text.begin() + n, info->dwTypeData);
            info->dwTypeData[n] = 0;
            info->cch = n;
        } else {
            info->cch = len;
        }
    } else if ((mask & MIIM_TYPE) && (it.type & MFT_BITMAP)) {
        info->dwTypeData = reinterpret_cast<LPWSTR>(it.bitmap);
    }
    return TRUE;
}

namespace {

BOOL removeItem(HMENU menu, UINT position, UINT flags, bool destroy) {
    Lock lock(M().lock);
    Menu* owner = nullptr;
    size_t pos = 0;
    if (!locateOrFail(menu, position, (flags & MF_BYPOSITION) != 0, &owner, &pos)) return FALSE;
    // The handle is read before the erase, which destroys the Item that holds it.
    HMENU sub = owner->items[pos].sub;
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(pos));
    if (destroy && sub) destroyTree(sub, 0);
    return TRUE;
}

}  // namespace

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return removeItem(menu, position, flags, false); }
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return removeItem(menu, position, flags, true); }

int GetMenuItemCount(HMENU menu) {
    Lock lock(M().lock);
    Menu* m = findOrFail(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

// Looks only in this menu, by position. -1 stands for a pop-up, a bad position and an unknown menu
// alike, and the last error is not set.
UINT GetMenuItemID(HMENU menu, int position) {
    Lock lock(M().lock);
    Menu* m = find(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
    const Item& it = m->items[static_cast<size_t>(position)];
    return it.sub ? static_cast<UINT>(-1) : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    Lock lock(M().lock);
    Menu* m = find(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
    return m->items[static_cast<size_t>(position)].sub;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int max, UINT flags) {
    Lock lock(M().lock);
    Menu* owner = nullptr;
    size_t pos = 0;
    if (!locateOrFail(menu, item, (flags & MF_BYPOSITION) != 0, &owner, &pos)) return 0;
    const std::u16string& s = owner->items[pos].text;
    // Without a usable buffer the result is the full length. With one, 'max' counts the
    // terminator: "Close" with max 4 gives "Clo" and returns 3. A result of 0 may be an empty text
    // or a failed lookup.
    if (!text || max <= 0) return static_cast<int>(s.size());
    int n = std::min(static_cast<int>(s.size()), max - 1);
    std::copy(s.begin(), s.begin() + n, text);
    text[n] = 0;
    return n;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    Lock lock(M().lock);
    Menu* owner = nullptr;
    size_t pos = 0;
    if (!locate(menu, item, (flags & MF_BYPOSITION) != 0, &owner, &pos)) return static_cast<UINT>(-1);
    return stateOf(owner->items[pos]);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    Lock lock(M().lock);
    Menu* owner = nullptr;
    size_t pos = 0;
    if (!locate(menu, item, (check & MF_BYPOSITION) != 0, &owner, &pos)) return static_cast<DWORD>(-1);
    Item& it = owner->items[pos];
    DWORD old = it.state & MF_CHECKED;
    // Only the check bit changes; other bits in 'check', such as MF_BYPOSITION, must not leak into
    // the state.
    it.state = (it.state & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    Lock lock(M().lock);
    Menu* owner = nullptr;
    size_t pos = 0;
    // -1 marks a missing item, since 0 is a valid answer here: it means the item was enabled
    // before.
    if (!locate(menu, item, (enable & MF_BYPOSITION) != 0, &owner, &pos)) return -1;
    Item& it = owner->items[pos];
    BOOL old = static_cast<BOOL>(it.state & (MF_GRAYED | MF_DISABLED));
    // Both bits are replaced together, so passing MF_ENABLED, which is 0, clears grayed and
    // disabled at once.
    it.state = (it.state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    Lock lock(M().lock);
    Menu* m = nullptr;
    size_t from = 0, to = 0, at = 0;
    bool byPos = (flags & MF_BYPOSITION) != 0;
    Menu* m2 = nullptr;
    Menu* m3 = nullptr;
    // By command the three items may be found in different pop-ups. The range makes sense only
    // inside one menu, so all three must have the same owner.
    if (!locate(menu, first, byPos, &m, &from) || !locate(menu, last, byPos, &m2, &to) ||
        !locate(menu, check, byPos, &m3, &at) || m != m2 || m != m3) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    // The ends may come in either order: first 2, last 0 and check 1 become the range 0 to 2,
    // where item 1 is checked and 0 and 2 are unchecked.
    if (from > to) std::swap(from, to);
    if (at < from || at > to) return FALSE;
    for (size_t i = from; i <= to; ++i) {
        Item& it = m->items[i];
        // Pop-ups inside the range keep their state.
        if (it.sub) continue;
        if (i == at) {
            it.state |= MFS_CHECKED;
            it.type |= MFT_RADIOCHECK;
        } else {
            it.state &= ~MFS_CHECKED;
        }
    }
    return TRUE;
}

// Looks at this menu's own items only and returns the first one marked, as its position or its id.
// -1 means there is none.
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT /*flags*/) {
    Lock lock(M().lock);
    Menu* m = findOrFail(menu);
    if (!m) return static_cast<UINT>(-1);
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].state & MFS_DEFAULT) return byPosition ? static_cast<UINT>(i) : m->items[i].id;
    return static_cast<UINT>(-1);
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
    Lock lock(M().lock);
    Menu* m = findOrFail(menu);
    if (!m) return FALSE;
    // -1 names no item but asks for no default: the loop then clears the mark and the call
    // succeeds.
    bool found = item == static_cast<UINT>(-1);
    for (size_t i = 0; i < m->items.size(); ++i) {
        bool hit = byPosition ? i == item : (!m->items[i].sub && m->items[i].id == item);
        m->items[i].state = (m->items[i].state & ~MFS_DEFAULT) | (hit ? MFS_DEFAULT : 0u);
        found = found || hit;
    }
    if (!found) SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return found ? TRUE : FALSE;
}

// ---- Templates ----

namespace {

// Reads little-endian values from a bounded block. After a read past the end 'ok' stays false and
// the value is 0, so callers can read a whole record and test 'ok' once before using any of it.
struct Reader {
    const BYTE* base;
    size_t size;
    size_t pos = 0;
    bool ok = true;
    WORD word() {
        if (pos + 2 > size) return ok = false, 0;
        WORD v = static_cast<WORD>(base[pos] | (base[pos + 1] << 8));
        pos += 2;
        return v;
    }
    DWORD dword() {
        WORD lo = word();
        WORD hi = word();
        return lo | (static_cast<DWORD>(hi) << 16);
    }
    std::u16string string() {
        std::u16string s;
        for (;;) {
            WORD c = word();
            // Both conditions are needed: a failed read also returns 0, and 'ok' tells the caller
            // whether the text really ended.
            if (!ok || c == 0) break;
            s.push_back(static_cast<char16_t>(c));
        }
        return s;
    }
    // Rounds up to a multiple of 4 counted from 'base': 26 becomes 28, and 28 stays. It may step
    // past the end, which the next read notices.
    void align4() { pos = (pos + 3) & ~static_cast<size_t>(3); }
};

// Reads one level of a version 0 template into 'menu' and calls itself for each pop-up. A level
// ends at the item carrying MF_END, so the inner call stops at its own last item and the outer
// loop goes on behind it.
bool readStandard(Reader& r, HMENU menu, int depth) {
    if (depth > 32) return false;
    for (;;) {
        WORD option = r.word();
        // A pop-up has no id word in this format; reading one would take the first character of
        // its text.
        WORD id = (option & MF_POPUP) ? 0 : r.word();
        std::u16string text = r.string();
        if (!r.ok) return false;
        // MF_END has the same value as MF_HILITE, so if it stayed in, the last item of each level
        // would be stored as highlighted.
        UINT flags = option & ~(MF_END | MF_POPUP);
        if (option & MF_POPUP) {
            HMENU sub = CreatePopupMenu();
            // The pop-up is filled first and attached afterwards. Until then no parent refers to
            // it, so on failure it has to be destroyed here; destroying the top menu would not
            // reach it.
            if (!readStandard(r, sub, depth + 1) || !AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str())) {
                DestroyMenu(sub);
                return false;
            }
        } else if (!AppendMenuW(menu, (text.empty() && id == 0) ? flags | MF_SEPARATOR : flags, id, text.c_str())) {
            return false;
        }
        if (option & MF_END) return true;
    }
}

// Reads one level of a version 1 template. An item is three dwords, a word and the text, padded to
// 4 bytes: starting at 8 with the text "A", it ends at 8 + 12 + 2 + 4 = 26 and the next data is
// read from 28.
bool readExtended(Reader& r, HMENU menu, int depth) {
    if (depth > 32) return false;
    for (;;) {
        MENUITEMINFOW mi = {};
        mi.cbSize = sizeof mi;
        DWORD type = r.dword();
        DWORD state = r.dword();
        DWORD id = r.dword();
        WORD resInfo = r.word();
        std::u16string text = r.string();
        r.align4();
        if (!r.ok) return false;
        mi.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
        mi.fType = type;
        mi.fState = state;
        mi.wID = id;
        // Points into 'text', which therefore has to live until InsertMenuItemW has run, including
        // the nested read in between.
        mi.dwTypeData = text.data();
        if (resInfo & 0x01) {
            // This dword is there for pop-ups only. It is not used, but has to be consumed so that
            // the first child item is read from the right place.
            r.dword();  // help id
            HMENU sub = CreatePopupMenu();
            mi.fMask |= MIIM_SUBMENU;
            mi.hSubMenu = sub;
            if (!readExtended(r, sub, depth + 1) || !InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &mi)) {
                DestroyMenu(sub);
                return false;
            }
        } else if (!InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &mi)) {
            return false;
        }
        // The flag belongs to the item just read. For a pop-up it is tested after the children are
        // done, so it ends the parent's level and not theirs.
        if (resInfo & 0x80) return true;
    }
}

}  // namespace

HMENU LoadMenuIndirectSizedW(LPCMENUTEMPLATEW menuTemplate, DWORD size) {
    if (!menuTemplate) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Reader r{static_cast<const BYTE*>(menuTemplate), size};
    WORD version = r.word();
    WORD offset = r.word();
    if (!r.ok || version > 1) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    r.pos += offset;  // the items start this far past the header
    HMENU menu = CreateMenu();
    // The header takes 4 bytes, so an offset of 4 puts the first item at byte 8. An offset that
    // leads to or past the end is refused before anything is read there.
    bool ok = r.pos < size && (version == 0 ? readStandard(r, menu, 0) : readExtended(r, menu, 0));
    if (!ok) {
        // Takes along the pop-ups already attached. The error is set afterwards, so it replaces
        // whatever the failed steps left behind.
        DestroyMenu(menu);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return menu;
}

HMENU LoadMenuIndirectW(LPCMENUTEMPLATEW menuTemplate) { return LoadMenuIndirectSizedW(menuTemplate, 0x7FFFFFFF); }

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
    HRSRC res = FindResourceW(instance, name, RT_MENU);
    if (!res) return nullptr;
    HGLOBAL data = LoadResource(instance, res);
    // A null pointer from LockResource is turned down by LoadMenuIndirectSizedW with
    // ERROR_INVALID_PARAMETER.
    return LoadMenuIndirectSizedW(LockResource(data), SizeofResource(instance, res));
}

// ---- The menu bar ----

BOOL SetMenu(HWND window, HMENU menu) {
    if (!IsWindow(window) || (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    {
        // The lock covers only the table change. SetWindowPos sends messages to the window, whose
        // procedure may wait for another thread that needs the menu table, so it runs after this
        // block.
        Lock lock(M().lock);
        if (menu && !findOrFail(menu)) return FALSE;
        if (menu)
            M().bars[window] = menu;
        else
            M().bars.erase(window);
    }
    // The client area makes room for the bar (or takes the room back).
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

HMENU GetMenu(HWND window) {
    Lock lock(M().lock);
    auto it = M().bars.find(window);
    if (it == M().bars.end()) return nullptr;
    if (!IsWindow(window)) {  // the handle was reused or the window is gone
        M().bars.erase(it);
        return nullptr;
    }
    return it->second;
}

BOOL DrawMenuBar(HWND window) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The bar is part of the window's frame, so the frame is marked for repainting; RDW_FRAME
    // takes effect only together with RDW_INVALIDATE.
    return RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

namespace {
// Each window's own copy of the system menu, made on first use; the UI thread's only.
std::map<HWND, HMENU>& SystemMenuCopies() {
    static std::map<HWND, HMENU> copies;
    return copies;
}
}  // namespace

// Returns the same copy on each call, so changes the program makes to it last until 'revert' drops
// it. The revert call itself returns null, and the next plain call builds a fresh menu.
HMENU GetSystemMenu(HWND window, BOOL revert) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto& copies = SystemMenuCopies();
    auto it = copies.find(window);
    if (revert) {
        // Back to the standard menu: the window's copy goes.
        if (it != copies.end()) {
            DestroyMenu(it->second);
            copies.erase(it);
        }
        return nullptr;
    }
    if (it != copies.end()) return it->second;
    HMENU menu = CreatePopupMenu();
    if (!menu) return nullptr;
    // Read once, when the copy is built. It decides the shortcut shown for Close and whether the
    // Next entry is added.
    const bool child = (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) != 0;
    AppendMenuW(menu, MF_STRING, SC_RESTORE, u"&Restore");
    AppendMenuW(menu, MF_STRING, SC_MOVE, u"&Move");
    AppendMenuW(menu, MF_STRING, SC_SIZE, u"&Size");
    AppendMenuW(menu, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
    AppendMenuW(menu, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, SC_CLOSE, child ? u"&Close\tCtrl+F4" : u"&Close\tAlt+F4");
    if (child) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, SC_NEXTWINDOW, u"Nex&t\tCtrl+F6");
    }
    copies.emplace(window, menu);
    return menu;
}

namespace talvo::user {
// Drops the copy of a window that is going away. Otherwise the menu would stay in the table, and a
// later window with the same handle value would be given it.
void SystemMenuWindowGone(HWND window) {
    auto& copies = SystemMenuCopies();
    auto it = copies.find(window);
    if (it == copies.end()) return;
    DestroyMenu(it->second);
    copies.erase(it);
}
}  // namespace talvo::user

// ---- Pop-ups ----

namespace {

// The chain of (menu, position) from the tracked menu down to the item with this command.
bool pathTo(HMENU menu, UINT command, std::vector<std::pair<HMENU, UINT>>* chain, int depth) {
    Menu* m = find(menu);
    if (!m || depth > 32) return false;
    for (size_t i = 0; i < m->items.size(); ++i) {
        const Item& it = m->items[i];
        // The step is pushed before it is tested and popped when it leads nowhere, so the chain
        // holds just the current branch. If the command is item 3 of the pop-up at position 0, the
        // result is (menu, 0), (pop-up, 3).
        chain->push_back({menu, static_cast<UINT>(i)});
        if (!it.sub && !(it.type & MFT_SEPARATOR) && it.id == command) return true;
        if (it.sub && pathTo(it.sub, command, chain, depth + 1)) return true;
        chain->pop_back();
    }
    return false;
}

// Claims the thread's one menu loop; false (with the error set) while another runs.
bool startTracking(const talvo::user::MenuRequest& r) {
    Lock lock(M().lock);
    if (!findOrFail(r.menu)) return false;
    if (M().tracking && !(r.flags & TPM_RECURSE)) {
        SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
        return false;
    }
    M().tracking = true;
    return true;
}

void stopTracking() {
    Lock lock(M().lock);
    M().tracking = false;
}

}  // namespace

namespace talvo::user {

// Plays a menu session from a script, without a screen: sends the owner its messages, walks from
// the tracked menu to the picked item and returns its command, or 0 for none. The lock is held
// only around table reads and never while a message is sent, because the owner may change menus in
// its handlers.
UINT HeadlessMenu(const MenuRequest& request, const MenuChoice& script) {
    HMENU menu = request.menu;
    HWND owner = request.owner;
    // A bar session always notifies its owner; TPM_NONOTIFY counts only for pop-ups.
    bool notify = request.bar || !(request.flags & TPM_NONOTIFY);
    if (notify) {
        SendMessageW(owner, WM_ENTERMENULOOP, request.bar ? FALSE : TRUE, 0);
        SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
        if (!request.bar) SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, FALSE));
    }
    // The owner may change the menu in WM_INITMENUPOPUP: resolve the pick only now.
    std::vector<std::pair<HMENU, UINT>> chain;
    UINT chosen = 0;
    {
        Lock lock(M().lock);
        if (script.byPath) {
            HMENU at = menu;
            for (UINT p : script.path) {
                // The path is a list of positions, one per level. If it goes past a menu's end, or
                // on below an item without a pop-up, the whole chain is dropped and nothing is
                // chosen.
                Menu* m = find(at);
                if (!m || p >= m->items.size()) {
                    chain.clear();
                    break;
                }
                chain.push_back({at, p});
                at = m->items[p].sub;
            }
        } else if (!script.dismiss) {
            pathTo(menu, script.command, &chain, 0);
        }
    }
    std::vector<HMENU> opened;
    for (size_t level = 0; level < chain.size(); ++level) {
        auto [at, pos] = chain[level];
        UINT state;
        HMENU sub;
        UINT id;
        {
            // Each level is looked up again, since the messages sent for the level above may have
            // removed the menu or shortened it.
            Lock lock(M().lock);
            Menu* m = find(at);
            if (!m || pos >= m->items.size()) break;
            state = stateOf(m->items[pos]);
            sub = m->items[pos].sub;
            id = m->items[pos].id;
        }
        if (state & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) break;  // cannot be chosen
        // The low word identifies a pop-up by its position and a command by its id; the last
        // parameter is the menu that contains the item.
        if (notify)
            SendMessageW(owner, WM_MENUSELECT,
                         MAKEWPARAM(sub ? pos : id, (state & 0xFF) | (sub ? MF_POPUP : 0u) | MF_HILITE),
                         reinterpret_cast<LPARAM>(at));
        if (sub) {
            if (level + 1 == chain.size()) break;  // a pop-up is no command
            if (notify) SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), MAKELPARAM(pos, FALSE));
            opened.push_back(sub);
            continue;
        }
        if (level + 1 == chain.size()) chosen = id;
    }
    if (notify) {
        // Pop-ups are reported closed from the innermost outwards, the reverse of how they were
        // opened.
        for (auto it = opened.rbegin(); it != opened.rend(); ++it)
            SendMessageW(owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(*it), 0);
        if (!request.bar) SendMessageW(owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
        // 0xFFFF in the high word with a null menu is how WM_MENUSELECT says that the menu has
        // closed.
        SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        SendMessageW(owner, WM_EXITMENULOOP, request.bar ? FALSE : TRUE, 0);
    }
    return chosen;
}

// Only records the link. Unlike SetMenu it does not check the window, lay out its frame again or
// report an error; an unknown menu is ignored.
void SetMenuBarOf(HWND window, HMENU menu) {
    Lock lock(M().lock);
    if (find(menu)) M().bars[window] = menu;
}

void TrackMenuBar(HWND window, bool byMouse, POINT pt, WCHAR key) {
    HMENU bar = GetMenu(window);
    if (!bar) return;
    MenuRequest r;
    r.menu = bar;
    r.owner = window;
    r.pt = pt;
    r.bar = true;
    r.byMouse = byMouse;
    r.key = key;
    // The flag is held just around RunMenu and given back before the command is posted, so the
    // handler of WM_COMMAND can open a menu itself.
    if (!startTracking(r)) return;
    UINT chosen = Display().RunMenu(r);
    stopTracking();
    if (chosen) PostMessageW(window, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
}

}  // namespace talvo::user

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params) {
    if (!IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The size must match exactly, because rcExclude is read from the structure below.
    if (params && params->cbSize != sizeof(TPMPARAMS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    talvo::user::MenuRequest r;
    r.menu = menu;
    r.flags = flags;
    r.pt = {x, y};
    r.owner = owner;
    if (params) {
        r.exclude = params->rcExclude;
        r.hasExclude = true;
    }
    if (!startTracking(r)) return FALSE;
    UINT chosen = Display().RunMenu(r);
    stopTracking();
    // With TPM_RETURNCMD the caller gets the id and nothing is posted. Otherwise the result only
    // says whether something was chosen, and TPM_NONOTIFY suppresses WM_COMMAND as well.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    if (chosen && !(flags & TPM_NONOTIFY)) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return chosen ? TRUE : FALSE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int /*reserved*/, HWND owner, const RECT* /*rc*/) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}
