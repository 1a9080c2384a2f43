/*
 * Draws a frame's menus with toolbar images beside the commands and the current shortcut keys at
 * the right. It hooks the frame's window: when a pop-up opens, its items become owner-drawn, each
 * pointing to a record of its former type, text and image, and when the menu loop ends they are
 * turned back and the records freed. In between, the measure, draw and menu-character messages are
 * answered from the records. Toolbars should be loaded before a menu opens, since a record takes
 * its image number when it is made.
 */
#include "ui/framework/bars/CoolMenuManager.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <utility>
#include <vector>

#include "foundation/BitmapButton.h"
#include "foundation/KeyName.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"
#include "ui/framework/bars/MenuFont.h"
#include "ui/framework/bars/ToolbarResource.h"

namespace {

// The window-menu commands (SC_SIZE to SC_CONTEXTHELP); ids above them are ordinary
// commands, such as a view's.
constexpr UINT kSystemCommands = 0xF000;
// One past the last id of the range; the test in ConvertMenu excludes it.
constexpr UINT kSystemCommandsEnd = 0xF200;
// The text buffers hold one character more than this, and a longer menu text is cut on reading.
constexpr size_t kTextMax = 256;

// The text in front of the first c, or the whole text when c does not occur.
CString Before(const CString& text, WCHAR c) {
    const int at = text.Find(c);
    return at < 0 ? text : text.Left(at);
}

// Callback for DrawStateW, which passes the two values given to it back unchanged: the image list
// and the image number.
BOOL CALLBACK DrawImageState(HDC dc, LPARAM images, WPARAM image, int, int) {
    return ImageList_Draw(reinterpret_cast<HIMAGELIST>(images), int(image), dc, 0, 0, ILD_TRANSPARENT);
}

}  // namespace

// Prepares the dot shown for radio items that bring no bitmap of their own. It is black on white
// because DrawCheckMark combines it with SRCAND: white lets the background through and black
// stays.
CCoolMenuManager::CCoolMenuManager(ICoolMenuKeys& keys) : m_keys(keys) {
    const int w = GetSystemMetrics(SM_CXMENUCHECK), h = GetSystemMetrics(SM_CYMENUCHECK);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC, because a bitmap compatible with a fresh memory DC would be
    // monochrome.
    m_radioCheck = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    if (m_radioCheck && dc) {
        HGDIOBJ old = SelectObject(dc, m_radioCheck);
        const RECT all{0, 0, w, h};
        FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
        Ellipse(dc, w / 2 - 2, h / 2 - 2, w / 2 + 2, h / 2 + 2);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        SelectObject(dc, old);
    }
    if (dc) DeleteDC(dc);
}

CCoolMenuManager::~CCoolMenuManager() {
    if (m_radioCheck) DeleteObject(m_radioCheck);
    Reset();
    // Records still here belong to items that were not turned back, for example those of a menu
    // destroyed while converted.
    for (CCoolMenuItem* r : m_records) delete r;
}

void CCoolMenuManager::Install(HWND frame) {
    m_frame = frame;
    HookWindow(frame);
}

// Drops what depends on the toolbars, the system font and the accelerators. The font is made again
// on next use, and clearing m_haveAccels makes the next pop-up read the tables again. Records and
// converted menus are left alone, since open menus may still point to them.
void CCoolMenuManager::Reset() {
    if (m_images) ImageList_Destroy(m_images);
    m_images = nullptr;
    m_commandImages.clear();
    m_image = m_button = SIZE{};
    m_toolbars.clear();
    if (m_font) DeleteObject(m_font);
    m_font = nullptr;
    m_accels.clear();
    m_commandKeys.clear();
    std::fill(std::begin(m_lastTables), std::end(m_lastTables), nullptr);
    m_haveAccels = FALSE;
}

void CCoolMenuManager::ReloadToolbars() {
    // A copy, because Reset empties m_toolbars, and the loading below fills it again.
    const std::vector<UINT> ids = m_toolbars;
    Reset();
    LoadToolbars(ids.data(), int(ids.size()));
}

BOOL CCoolMenuManager::LoadToolbars(const UINT* ids, int count) {
    // A toolbar that cannot be loaded is passed over and the rest still load. A null list loads
    // nothing.
    for (int i = 0; ids && i < count; ++i) LoadToolbar(ids[i]);
    return TRUE;
}

BOOL CCoolMenuManager::LoadToolbar(UINT toolbarId) {
    // The bitmap's standard button greys are replaced by the current system colours, so its
    // background matches the COLOR_BTNFACE that AddToolbarImages masks out.
    HBITMAP bitmap = LoadSysColorBitmap(AfxGetResourceHandle(), toolbarId, FALSE, COLOR_BTNTEXT, COLOR_BTNSHADOW,
                                        COLOR_BTNFACE, COLOR_BTNHIGHLIGHT);
    return LoadToolbarResource(toolbarId, bitmap, FALSE);
}

BOOL CCoolMenuManager::LoadToolbarBitmap(UINT toolbarId, UINT bitmapId) {
    HBITMAP bitmap = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(bitmapId));
    return LoadToolbarResource(toolbarId, bitmap, TRUE);
}

// Owns the bitmap from here on and deletes it on success and failure alike once it gets past the
// null test; the image list keeps its own copy of the pixels. The id is remembered for
// ReloadToolbars only when the images went in.
BOOL CCoolMenuManager::LoadToolbarResource(UINT toolbarId, HBITMAP bitmap, BOOL eightBit) {
    if (!bitmap) return FALSE;
    ToolbarResource toolbar;
    BOOL ok = ReadToolbarResource(AfxGetResourceHandle(), toolbarId, toolbar) &&
              AddToolbarImages(bitmap, toolbar.image.cx, toolbar.image.cy, toolbar.commands, eightBit);
    if (ok) m_toolbars.push_back(toolbarId);
    DeleteObject(bitmap);
    return ok;
}

// The first toolbar fixes the image size and colour depth for the whole list. Later ones must have
// the same size or are refused, as an image list holds a single size.
BOOL CCoolMenuManager::AddToolbarImages(HBITMAP bitmap, int width, int height, const std::vector<UINT>& commands,
                                        BOOL eightBit) {
    if (!bitmap || width <= 0 || height <= 0) return FALSE;
    if (!m_images) {
        m_image = {width, height};
        // Two pixels on each side of the image leave room for the raised or sunken edge.
        m_button = {width + 4, height + 4};
        m_images = ImageList_Create(width, height, ILC_MASK | (eightBit ? ILC_COLOR8 : ILC_COLOR), 0, 10);
        if (!m_images) return FALSE;
    } else if (m_image.cx != width || m_image.cy != height) {
        return FALSE;
    }
    // Pixels in the button face colour become transparent. The result is the number of the first
    // image added, or -1.
    int next = ImageList_AddMasked(m_images, bitmap, GetSysColor(COLOR_BTNFACE));
    if (next < 0) return FALSE;
    // A 0 is a gap without a picture and uses up no image: with next at 5, the commands 10, 0, 11
    // give 10 image 5 and 11 image 6.
    for (UINT id : commands)
        if (id) m_commandImages[id] = next++;  // the toolbar loaded last wins
    return TRUE;
}

int CCoolMenuManager::FindImage(UINT commandId) const {
    auto it = m_commandImages.find(commandId);
    return it == m_commandImages.end() ? -1 : it->second;
}

// Turns item data into a record only if it is one of ours. The set is asked before the signature
// is read, because the value may be another owner's data and not a valid address at all.
CCoolMenuItem* CCoolMenuManager::Record(ULONG_PTR data) const {
    auto* r = reinterpret_cast<CCoolMenuItem*>(data);
    return r && m_records.count(r) && r->signature == CCoolMenuItem::kSignature ? r : nullptr;
}

LRESULT CCoolMenuManager::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DRAWITEM:
        if (OnDrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam))) return TRUE;
        break;
    case WM_MEASUREITEM:
        if (OnMeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam))) return TRUE;
        break;
    case WM_INITMENUPOPUP: {
        // The window handles the message first, so items it adds or changes while the menu opens
        // are there when the menu is converted.
        const LRESULT r = Default();
        OnInitMenuPopup(reinterpret_cast<HMENU>(wParam), LOWORD(lParam), HIWORD(lParam));
        return r;
    }
    case WM_MENUSELECT:
        OnMenuSelect(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HMENU>(lParam));
        break;
    case WM_MENUCHAR:
        // Zero means no item matched, and the message then takes the usual way. A match is nonzero
        // even at position 0, since the action sits in the high word.
        if (LRESULT r = OnMenuChar(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HMENU>(lParam))) return r;
        break;
    default:
        break;
    }
    return CJSubclassWnd::WindowProc(message, wParam, lParam);
}

// Joins up to three tables into one list and links the entries of each command. Null and empty
// tables are skipped.
void CCoolMenuManager::SetAccelerators(HACCEL tables[3]) {
    m_accels.clear();
    m_commandKeys.clear();
    for (int t = 0; t < 3; ++t) {
        if (!tables[t]) continue;
        // Called without a buffer, CopyAcceleratorTableW returns the number of entries.
        const int n = CopyAcceleratorTableW(tables[t], nullptr, 0);
        if (n <= 0) continue;
        std::vector<ACCEL> entries(static_cast<size_t>(n));
        const int got = CopyAcceleratorTableW(tables[t], entries.data(), n);
        m_accels.insert(m_accels.end(), entries.begin(), entries.begin() + std::max(got, 0));
    }
    // Each entry's command field becomes the distance back to the command's previous entry (0 at
    // its first), so a command's keys are a chain from the map's entry back to the first.
    for (size_t i = 0; i < m_accels.size(); ++i) {
        const UINT command = m_accels[i].cmd;
        auto it = m_commandKeys.find(command);
        // For the commands 7, 8, 7 the fields become 0, 0, 2 and the map holds 2 for command 7:
        // from entry 2 one step of 2 leads to entry 0, whose 0 ends the chain.
        m_accels[i].cmd = it == m_commandKeys.end() ? 0 : WORD(i - size_t(it->second));
        m_commandKeys[command] = int(i);
    }
    // The handles are kept for comparison, so OnInitMenuPopup rebuilds the list only when a
    // different table appears.
    std::copy(tables, tables + 3, m_lastTables);
    m_haveAccels = TRUE;
}

// Replaces whatever follows the tab with the command's present keys, so repeated calls do not pile
// up. Keys from m_keys come first, then those of the accelerator tables, latest entry first.
// Returns FALSE when there is no key; the old key part is gone then too.
BOOL CCoolMenuManager::AppendAcceleratorText(CString* text, UINT commandId) {
    *text = Before(*text, u'\t');
    // A key two tables both give (the program's and the frame's) is named once.
    std::vector<std::pair<BYTE, WORD>> named;
    auto append = [&](BYTE flags, WORD key) {
        if (std::find(named.begin(), named.end(), std::pair{flags, key}) != named.end()) return;
        *text += named.empty() ? u"\t" : u", ";
        named.emplace_back(flags, key);
        *text += GetKeyName(flags, key);
    };
    BYTE flags = 0;
    WORD key = 0;
    for (int position = 0; m_keys.FindNextKeyBinding(commandId, &flags, &key, &position);) append(flags, key);
    auto it = m_commandKeys.find(commandId);
    if (it != m_commandKeys.end()) {
        for (size_t i = size_t(it->second);;) {
            const ACCEL& a = m_accels[i];
            // Leaves only the key type and the modifiers, so two entries differing in other flag
            // bits count as the same key.
            const BYTE f = BYTE(a.fVirt & (FVIRTKEY | FSHIFT | FCONTROL | FALT));
            // A table key that m_keys reports as bound is not named from the table; if it is bound
            // to this command, the loop above has already named it.
            if (!m_keys.IsKeyBound(f, a.key)) append(f, a.key);
            // The second test keeps the unsigned index from wrapping below zero.
            if (a.cmd == 0 || a.cmd > i) break;
            i -= a.cmd;
        }
    }
    return !named.empty();
}

void CCoolMenuManager::OnInitMenuPopup(HMENU popup, UINT index, BOOL sysMenu) {
    if (m_showKeys && m_frame) {
        HACCEL tables[3] = {};
        m_keys.GetFrameAcceleratorTables(m_frame, tables);
        // Looking up keys needs the list built first, so this runs before ConvertMenu.
        if (!m_haveAccels || !std::equal(tables, tables + 3, m_lastTables)) SetAccelerators(tables);
    }
    ConvertMenu(popup, index, sysMenu, m_convertMenus);
}

// Works both ways: with convert set, items become owner-drawn and get a record; without it, items
// that have one get their former type and text back and the record is deleted. Running it again on
// a converted menu only refreshes the key texts.
void CCoolMenuManager::ConvertMenu(HMENU menu, UINT /*index*/, BOOL sysMenu, BOOL convert) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        WCHAR buffer[kTextMax + 1] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_TYPE | MIIM_ID | MIIM_SUBMENU | MIIM_DATA;
        info.dwTypeData = buffer;
        info.cch = kTextMax;
        if (!GetMenuItemInfoW(menu, UINT(i), TRUE, &info)) continue;
        const BOOL ownerDrawn = (info.fType & MFT_OWNERDRAW) != 0;
        CCoolMenuItem* record = Record(info.dwItemData);
        // Ordinary separators stay with the system, which draws them itself.
        if ((info.fType & MFT_SEPARATOR) && !ownerDrawn && !record) continue;
        if (info.dwItemData && !record) continue;  // another scheme's item
        // Window-menu commands keep their system look. Outside the window menu, an item that opens
        // a submenu is converted whatever its id.
        if (info.wID >= kSystemCommands && info.wID < kSystemCommandsEnd && (sysMenu || !info.hSubMenu))
            continue;

        MENUITEMINFOW out{};
        out.cbSize = sizeof out;
        // When turning back, out.dwTypeData points into this string, so it must live until
        // SetMenuItemInfoW has returned.
        CString text = record ? record->text : CString(ownerDrawn ? u"" : buffer);
        if (convert) {
            if (ownerDrawn && record) {
                // Already ours; only the key text may need refreshing.
            } else {
                // An item that still carries a record but is no longer owner-drawn takes up its
                // old record again instead of getting a second one.
                if (!record) {
                    record = new CCoolMenuItem;
                    record->type = info.fType;
                    record->image = FindImage(info.wID);
                    record->text = text;
                    m_records.insert(record);
                    out.fMask |= MIIM_DATA;
                    out.dwItemData = reinterpret_cast<ULONG_PTR>(record);
                }
                out.fMask |= MIIM_FTYPE;
                out.fType = (info.fType & ~MFT_STRING) | MFT_OWNERDRAW;
            }
            // Each menu is listed once, for RestoreMenus to find when the menu loop ends.
            if (std::find(m_converted.begin(), m_converted.end(), menu) == m_converted.end()) m_converted.push_back(menu);
            if (m_showKeys && m_haveAccels && !(info.fType & MFT_SEPARATOR) && !info.hSubMenu)
                AppendAcceleratorText(&record->text, info.wID);
        } else {
            if (!ownerDrawn || !record) continue;
            text = record->text;
            if (m_showKeys && m_haveAccels && !(record->type & MFT_SEPARATOR) && !info.hSubMenu) {
                // Tried on a copy, so a command without keys keeps the recorded text unchanged.
                CString keyed = text;
                if (AppendAcceleratorText(&keyed, info.wID)) text = keyed;
            }
            out.fMask |= MIIM_FTYPE | MIIM_DATA;
            // The recorded type may itself include owner-draw; the bit is cleared because the item
            // now gets a plain string.
            out.fType = record->type & ~MFT_OWNERDRAW;
            out.dwItemData = 0;
            if (!(out.fType & MFT_SEPARATOR)) {
                out.fMask |= MIIM_STRING;
                out.dwTypeData = const_cast<LPWSTR>(text.GetString());
            }
        }
        if (out.fMask && !SetMenuItemInfoW(menu, UINT(i), TRUE, &out)) {
            // MIIM_DATA is in the mask only for a record made in this pass. A reused record is
            // still referred to by its item and must stay.
            if (convert && (out.fMask & MIIM_DATA)) {  // the new record never reached the item
                m_records.erase(record);
                delete record;
            }
            continue;
        }
        // Deleted only after the item has let go of it; when the change fails, the loop moves on
        // above and the item keeps a valid record.
        if (!convert) {
            m_records.erase(record);
            delete record;
        }
    }
}

void CCoolMenuManager::RestoreMenus() {
    // Taking the list over first leaves m_converted empty for the next menu. A menu may have been
    // destroyed since it was shown, hence the IsMenu test.
    std::vector<HMENU> menus;
    menus.swap(m_converted);
    for (HMENU m : menus)
        if (IsMenu(m)) ConvertMenu(m, 0, FALSE, FALSE);
}

void CCoolMenuManager::OnMenuSelect(UINT /*item*/, UINT flags, HMENU menu) {
    // A null menu with flags 0xFFFF is how Windows reports that the menu was closed.
    if (!menu && flags == 0xFFFF) RestoreMenus();
}

// Gives the text of an item whether or not it is converted at the moment. An owner-drawn item
// without one of our records yields an empty text and still TRUE.
BOOL CCoolMenuManager::GetMenuItemText(HMENU menu, UINT item, BOOL byPosition, CString* text) const {
    if (!text) return FALSE;
    WCHAR buffer[kTextMax + 1] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE | MIIM_DATA;
    info.dwTypeData = buffer;
    info.cch = kTextMax;
    if (!GetMenuItemInfoW(menu, item, byPosition, &info)) return FALSE;
    const CCoolMenuItem* record = (info.fType & MFT_OWNERDRAW) ? Record(info.dwItemData) : nullptr;
    *text = record ? record->text : CString((info.fType & MFT_OWNERDRAW) ? u"" : buffer);
    return TRUE;
}

// Made on first use and kept until Reset, which deletes it; callers select it but do not own it.
HFONT CCoolMenuManager::MenuFont() {
    if (!m_font) m_font = CreateMenuFont();
    return m_font;
}

BOOL CCoolMenuManager::OnMeasureItem(LPMEASUREITEMSTRUCT measure) {
    if (!measure || measure->CtlType != ODT_MENU) return FALSE;
    const CCoolMenuItem* record = Record(measure->itemData);
    if (!record) return FALSE;
    if (record->type & MFT_SEPARATOR) {
        // A separator takes half the height of a menu row and asks for no width, leaving that to
        // the other items.
        measure->itemHeight = UINT(GetSystemMetrics(SM_CYMENU) / 2);
        measure->itemWidth = 0;
        return TRUE;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, MenuFont());
    // The name and the key are drawn apart (left and right), so they are measured apart, with a
    // gap between them: measured as one text the longest rows had the key touch the name.
    constexpr int kKeyGap = 20;
    const int tab = record->text.Find(u'\t');
    const CString name = tab < 0 ? record->text : record->text.Left(tab);
    RECT r{};
    DrawTextW(dc, name.GetString(), name.GetLength(), &r, DT_SINGLELINE | DT_LEFT | DT_VCENTER | DT_CALCRECT);
    int textWidth = int(r.right - r.left);
    if (tab >= 0) {
        const CString key = record->text.Mid(tab + 1);
        RECT k{};
        DrawTextW(dc, key.GetString(), key.GetLength(), &k, DT_SINGLELINE | DT_LEFT | DT_VCENTER | DT_CALCRECT);
        textWidth += kKeyGap + int(k.right - k.left);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    measure->itemHeight = UINT(std::max<LONG>(GetSystemMetrics(SM_CYMENU), r.bottom - r.top));
    // A button's width is kept on both sides of the text, plus 6 pixels of spacing. Windows widens
    // owner-drawn items by the check mark, so that is taken off: text 100, button 20 and check
    // mark 15 give 100 + 40 + 6 - 15 = 131.
    const int width = textWidth + 2 * int(m_button.cx) + 5 + 1 - GetSystemMetrics(SM_CXMENUCHECK);
    // Short texts with no toolbar loaded can go below zero, which would turn into a huge unsigned
    // width.
    measure->itemWidth = UINT(std::max(width, 0));
    return TRUE;
}

void CCoolMenuManager::DrawDisabledImage(HDC dc, int image, POINT at) {
    // The image's mask, in the highlight colour one pixel down and right, then in the shadow colour.
    const int w = int(m_image.cx), h = int(m_image.cy);
    HDC maskDc = CreateCompatibleDC(dc);
    HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
    HGDIOBJ oldMask = SelectObject(maskDc, mask);
    PatBlt(maskDc, 0, 0, w, h, WHITENESS);
    ImageList_Draw(m_images, image, maskDc, 0, 0, ILD_MASK);
    // Copying a monochrome bitmap to a colour DC paints its 0 bits in the text colour and its 1
    // bits in the background colour. Black and white are set so that the raster operation gets a
    // clean mask.
    const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
    const COLORREF oldBack = SetBkColor(dc, RGB(255, 255, 255));
    auto paint = [&](int dx, int colour) {
        HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(colour));
        // Where the mask is black (the image) the brush, elsewhere the destination.
        constexpr DWORD kPsdPa = 0x00B8074A;
        BitBlt(dc, at.x + dx, at.y + dx, w, h, maskDc, 0, 0, kPsdPa);
        SelectObject(dc, oldBrush);
    };
    paint(1, COLOR_BTNHIGHLIGHT);
    paint(0, COLOR_BTNSHADOW);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
    SelectObject(maskDc, oldMask);
    DeleteObject(mask);
    DeleteDC(maskDc);
}

// Centres the mark in the button, using the bitmap's own size if there is one and the system's
// check mark size otherwise. A width of 15 in a button of 20 starts 2 pixels in.
void CCoolMenuManager::DrawCheckMark(HDC dc, RECT button, HBITMAP bitmap, BOOL selected) {
    BITMAP info{};
    int w = GetSystemMetrics(SM_CXMENUCHECK), h = GetSystemMetrics(SM_CYMENUCHECK);
    if (bitmap && GetObjectW(bitmap, sizeof info, &info)) {
        w = int(info.bmWidth);
        h = int(info.bmHeight);
    }
    RECT mark = {button.left + (button.right - button.left - w) / 2, button.top + (button.bottom - button.top - h) / 2,
                 0, 0};
    mark.right = mark.left + w;
    mark.bottom = mark.top + h;
    RECT frame = mark;
    if (w < button.right - button.left) InflateRect(&frame, 1, 1);
    FillRect(dc, &frame, GetSysColorBrush(selected ? COLOR_MENU : COLOR_BTNHIGHLIGHT));
    if (bitmap) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bitmap);
        // SRCAND keeps the fill where the bitmap is white, so only its dark pixels show.
        BitBlt(dc, mark.left, mark.top, w, h, mem, 0, 0, SRCAND);
        SelectObject(mem, old);
        DeleteDC(mem);
    } else {
        DrawFrameControl(dc, &mark, DFC_MENU, DFCS_MENUCHECK);
    }
    DrawEdge(dc, &frame, BDR_SUNKENOUTER, BF_RECT);
}

void CCoolMenuManager::DrawMenuText(HDC dc, RECT area, const CString& text, COLORREF colour) {
    const COLORREF old = SetTextColor(dc, colour);
    const int tab = text.Find(u'\t');
    const CString left = tab < 0 ? text : text.Left(tab);
    // Name and key share one rectangle, the name aligned left and the key right. The gap counted
    // in OnMeasureItem keeps them from meeting.
    DrawTextW(dc, left.GetString(), left.GetLength(), &area, DT_SINGLELINE | DT_LEFT | DT_VCENTER);
    if (tab >= 0) {
        const CString right = text.Mid(tab + 1);
        DrawTextW(dc, right.GetString(), right.GetLength(), &area, DT_SINGLELINE | DT_RIGHT | DT_VCENTER);
    }
    SetTextColor(dc, old);
}

BOOL CCoolMenuManager::OnDrawItem(LPDRAWITEMSTRUCT draw) {
    if (!draw || draw->CtlType != ODT_MENU) return FALSE;
    const CCoolMenuItem* record = Record(draw->itemData);
    if (!record) return FALSE;
    HDC dc = draw->hDC;
    const RECT item = draw->rcItem;
    if (record->type & MFT_SEPARATOR) {
        RECT line = item;
        // The etched line is drawn along the top of this rectangle, so moving the top halfway down
        // centres it in the row.
        line.top += (item.bottom - item.top) / 2;
        DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
        return TRUE;
    }
    const BOOL selected = (draw->itemState & ODS_SELECTED) != 0;
    const BOOL grayed = (draw->itemState & ODS_GRAYED) != 0;
    const BOOL checked = (draw->itemState & ODS_CHECKED) != 0;
    RECT button = {item.left, item.top + (item.bottom - item.top - m_button.cy) / 2, 0, 0};
    button.right = button.left + m_button.cx;
    button.bottom = button.top + m_button.cy;

    // With an image, the button itself shows the state: sunken when checked, raised when merely
    // selected. Without one, the item's check mark takes its place.
    if (record->image >= 0 && m_images) {
        const POINT at = {button.left + (m_button.cx - m_image.cx) / 2, button.top + (m_button.cy - m_image.cy) / 2};
        if (!grayed) {
            FillRect(dc, &button, GetSysColorBrush(checked && !selected ? COLOR_3DLIGHT : COLOR_MENU));
            RECT edge = button;
            if (checked) DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
            else if (selected) DrawEdge(dc, &edge, BDR_RAISEDINNER, BF_RECT);
            ImageList_Draw(m_images, record->image, dc, at.x, at.y, ILD_TRANSPARENT);
        } else if (m_iconDisabled) {
            DrawStateW(dc, nullptr, &DrawImageState, reinterpret_cast<LPARAM>(m_images), WPARAM(record->image), at.x,
                       at.y, int(m_image.cx), int(m_image.cy), DST_COMPLEX | DSS_DISABLED);
        } else {
            DrawDisabledImage(dc, record->image, at);
        }
    } else {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_CHECKMARKS | MIIM_FTYPE;
        // For menu items, hwndItem holds the menu's handle rather than a window's.
        HMENU menu = reinterpret_cast<HMENU>(draw->hwndItem);
        if (GetMenuItemInfoW(menu, draw->itemID, FALSE, &info)) {
            HBITMAP mark = checked ? info.hbmpChecked : info.hbmpUnchecked;
            // The item's own bitmap comes first. Both types are tested because the radio flag may
            // be set on the item now or may have been there when the record was made.
            if (checked && !mark && ((info.fType | record->type) & MFT_RADIOCHECK)) mark = m_radioCheck;
            if (mark || checked) DrawCheckMark(dc, button, mark, selected);
        }
    }

    RECT text = {item.left + m_button.cx + 3, item.top, item.right - m_button.cx, item.bottom};
    // A selection change also reaches the row that loses the highlight, which has to be filled
    // with the menu colour again. The fill starts right of the button, so the image is not painted
    // over.
    if (selected || draw->itemAction == ODA_SELECT) {
        RECT fill = item;
        fill.left = item.left + m_button.cx + 1;
        FillRect(dc, &fill, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
    }
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, MenuFont());
    if (grayed) {
        const COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU);
        // Grey text gets a light copy one pixel down and right for an engraved look. On the
        // highlight this is left out, unless the grey equals the highlight colour and the text
        // would vanish without it.
        if (!selected || GetSysColor(COLOR_GRAYTEXT) == back) {
            RECT shifted = text;
            OffsetRect(&shifted, 1, 1);
            DrawMenuText(dc, shifted, record->text, GetSysColor(COLOR_BTNHIGHLIGHT));
        }
        DrawMenuText(dc, text, record->text, GetSysColor(COLOR_GRAYTEXT));
    } else {
        DrawMenuText(dc, text, record->text, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    }
    SelectObject(dc, oldFont);
    SetBkMode(dc, oldMode);
    return TRUE;
}

// Answers a typed letter for owner-drawn items, whose underlined letters Windows cannot find by
// itself. Only items with one of our records are looked at, and case is ignored.
LRESULT CCoolMenuManager::OnMenuChar(UINT character, UINT /*flags*/, HMENU menu) {
    const int count = GetMenuItemCount(menu);
    const WCHAR typed = WCHAR(towupper(WCHAR(character)));
    std::vector<int> matches;
    int current = -1;
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_TYPE | MIIM_STATE | MIIM_DATA;
        if (!GetMenuItemInfoW(menu, UINT(i), TRUE, &info)) continue;
        if (info.fState & MFS_HILITE) current = i;
        const CCoolMenuItem* record = (info.fType & MFT_OWNERDRAW) ? Record(info.dwItemData) : nullptr;
        if (!record) continue;
        const int amp = record->text.Find(u'&');
        // An ampersand at the very end of the text has no letter after it and does not match.
        if (amp >= 0 && amp + 1 < record->text.GetLength() && WCHAR(towupper(record->text[amp + 1])) == typed)
            matches.push_back(i);
    }
    if (matches.empty()) return 0;
    if (matches.size() == 1) return MAKELRESULT(matches[0], MNC_EXECUTE);
    // With several matches the item is only selected, and each further press moves to the next
    // one, wrapping round: for matches 1, 4 and 6, a highlight on 4 goes to 6 and one on 6 goes
    // back to 1.
    int pick = matches[0];
    for (int m : matches)
        if (m > current) {
            pick = m;
            break;
        }
    return MAKELRESULT(pick, MNC_SELECT);
}
