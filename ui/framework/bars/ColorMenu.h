// A pop-up menu of owner-drawn items, each a name beside a colour swatch or a small bitmap, with
// a check mark column on the left (the track, bus and clip colour menus, the track-icon menu).
// The menu's owner window hands its WM_MEASUREITEM and WM_DRAWITEM for these items to it.
#pragma once

#include <span>
#include <vector>

#include "platform/mfc/Menu.h"
#include "platform/user/Controls.h"
#include "platform/user/WindowMessages.h"

class CColorMenu : public CMenu {
public:
    explicit CColorMenu(BOOL fixedWidth);
    ~CColorMenu() override;

    BOOL AddColorItem(UINT commandId, COLORREF colour, const CString& name, BOOL checked, DWORD data);
    BOOL AddBitmapItem(UINT commandId, HBITMAP bitmap, const CString& name, BOOL checked, DWORD data);
    // 0 for a command that is not one of this menu's items.
    DWORD GetItemData(UINT commandId);
    // The item data the system hands back names one of this menu's items.
    BOOL OwnsItem(ULONG_PTR itemData) const { return Find(itemData) ? TRUE : FALSE; }
    void RemoveAllItems();

    void MeasureItem(LPMEASUREITEMSTRUCT measure);
    void DrawItem(LPDRAWITEMSTRUCT draw);

    int GetTextColumnWidth() const { return m_textWidth; }

private:
    struct Item {
        COLORREF colour;
        CString name;
        HBITMAP bitmap;  // not owned
        DWORD data;
    };
    BOOL AddItem(UINT commandId, Item* item, BOOL checked);
    // The record the system hands back, when it is one of ours; never a pointer taken on trust.
    const Item* Find(ULONG_PTR itemData) const;
    HFONT MenuFont();

    std::vector<Item*> m_items;
    HFONT m_font = nullptr;
    BOOL m_fixedWidth;
    int m_textWidth = 10;
};

// An owner-drawn menu item handed to the one of the menus (null ones skipped) that owns it; FALSE
// when none does, for the owner window's own handling.
BOOL MeasureOwnedMenuItem(std::span<CColorMenu* const> menus, LPMEASUREITEMSTRUCT measure);
BOOL DrawOwnedMenuItem(std::span<CColorMenu* const> menus, LPDRAWITEMSTRUCT draw);

// Takes the colour menus (null ones skipped) out of the menu they were put into, at any depth: they
// destroy their own menus.
void DetachColourMenus(HMENU menu, std::span<CColorMenu* const> colours);

// The colour menus inside a pop-up menu while its owner window tracks it: the owner hands them its
// WM_MEASUREITEM and WM_DRAWITEM, and afterwards they are taken out of the pop-up, as each
// destroys its own menu.
class CShownColourMenus {
public:
    // The command chosen, 0 for none.
    UINT Track(HMENU popup, POINT screen, HWND owner, std::span<CColorMenu* const> colours);
    BOOL MeasureItem(LPMEASUREITEMSTRUCT measure) const { return MeasureOwnedMenuItem(m_shown, measure); }
    BOOL DrawItem(LPDRAWITEMSTRUCT draw) const { return DrawOwnedMenuItem(m_shown, draw); }

private:
    std::vector<CColorMenu*> m_shown;
};
