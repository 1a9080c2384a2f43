// Menus with the toolbar image of each command beside its text and the keys that invoke it.
// Hooked on the main frame, the manager turns a popup's string items into owner-drawn ones while
// it is open, measures, draws and answers mnemonics for them, and turns them back into strings
// when the menu closes. UI thread only.
#pragma once

#include <map>
#include <unordered_set>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/mfc/SubclassWnd.h"
#include "platform/user/Accel.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/Menu.h"

// What the manager needs of the program's keys.
class ICoolMenuKeys {
public:
    virtual ~ICoolMenuKeys() = default;
    // The frame's accelerator tables (null where it has none).
    virtual void GetFrameAcceleratorTables(HWND frame, HACCEL tables[3]) = 0;
    // The user's bindings of the default context: the next key bound to the command from *position
    // on (flags as in an ACCEL); *position is moved behind it.
    virtual BOOL FindNextKeyBinding(UINT commandId, BYTE* flags, WORD* key, int* position) = 0;
    // The user bound the key to some command of the default context.
    virtual BOOL IsKeyBound(BYTE flags, WORD key) = 0;
};

// The record a converted item carries as its data.
struct CCoolMenuItem {
    static constexpr DWORD kSignature = 0x3064696D;  // "mid0"
    DWORD signature = kSignature;
    CString text;  // with any key text after a tab
    UINT type = 0;
    int image = -1;
};

class CCoolMenuManager : public CJSubclassWnd {
public:
    explicit CCoolMenuManager(ICoolMenuKeys& keys);
    ~CCoolMenuManager() override;

    void Install(HWND frame);

    // The toolbar resource (type 241) of the id and the bitmap of the same id in the system's
    // button colours; LoadToolbarBitmap takes the bitmap unchanged. FALSE for a missing resource
    // or an image size other than the first toolbar's.
    BOOL LoadToolbar(UINT toolbarId);
    BOOL LoadToolbarBitmap(UINT toolbarId, UINT bitmapId);
    BOOL LoadToolbars(const UINT* ids, int count);
    // Adds a toolbar's images: the bitmap holds one image per non-zero command, in order.
    BOOL AddToolbarImages(HBITMAP bitmap, int width, int height, const std::vector<UINT>& commands,
                          BOOL eightBit);

    virtual void Reset();
    virtual void ReloadToolbars();
    virtual void OnInitMenuPopup(HMENU popup, UINT index, BOOL sysMenu);
    virtual BOOL OnMeasureItem(LPMEASUREITEMSTRUCT measure);
    virtual BOOL OnDrawItem(LPDRAWITEMSTRUCT draw);
    virtual LRESULT OnMenuChar(UINT character, UINT flags, HMENU menu);
    virtual void OnMenuSelect(UINT item, UINT flags, HMENU menu);

    void RestoreMenus();
    void ConvertMenu(HMENU menu, UINT index, BOOL sysMenu, BOOL convert);
    // The record's text for a converted item, else the item's string.
    BOOL GetMenuItemText(HMENU menu, UINT item, BOOL byPosition, CString* text) const;

    // -1 for a command without an image.
    int FindImage(UINT commandId) const;
    HIMAGELIST GetImageList() const { return m_images; }
    SIZE GetButtonSize() const { return m_button; }
    size_t RecordCount() const { return m_records.size(); }

    BOOL m_convertMenus = TRUE;
    BOOL m_showKeys = TRUE;
    BOOL m_iconDisabled = FALSE;
    BOOL m_colorEmboss = FALSE;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    BOOL LoadToolbarResource(UINT toolbarId, HBITMAP bitmap, BOOL eightBit);
    void SetAccelerators(HACCEL tables[3]);
    // Strips any key text and appends the command's; TRUE when a key was appended.
    BOOL AppendAcceleratorText(CString* text, UINT commandId);
    // The record behind an item's data: only one this manager made, never a pointer on trust.
    CCoolMenuItem* Record(ULONG_PTR data) const;
    HFONT MenuFont();
    void DrawDisabledImage(HDC dc, int image, POINT at);
    void DrawCheckMark(HDC dc, RECT button, HBITMAP bitmap, BOOL selected);
    void DrawMenuText(HDC dc, RECT area, const CString& text, COLORREF colour);

    ICoolMenuKeys& m_keys;
    HWND m_frame = nullptr;
    std::vector<UINT> m_toolbars;
    HIMAGELIST m_images = nullptr;
    std::map<UINT, int> m_commandImages;
    std::map<UINT, int> m_commandKeys;  // command -> its last entry in m_accels
    std::vector<ACCEL> m_accels;
    HACCEL m_lastTables[3] = {};
    BOOL m_haveAccels = FALSE;
    std::vector<HMENU> m_converted;
    std::unordered_set<CCoolMenuItem*> m_records;
    SIZE m_image{};
    SIZE m_button{};
    HFONT m_font = nullptr;
    // A radio item's check: a white square with a black dot of 4 pixels in its middle (drawn
    // with SRCAND, so only the dot shows).
    HBITMAP m_radioCheck = nullptr;
};
