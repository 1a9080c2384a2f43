// The base of the program's toolbars: a flat bar that paints its buttons itself from up to five
// image lists (normal, disabled, hot, checked, pressed), tracks the button under the cursor, and
// at each command-UI update repaints only the buttons whose state changed.
#pragma once

#include <initializer_list>
#include <map>

#include "platform/mfc/String.h"
#include "platform/mfc/ToolBar.h"
#include "platform/user/CommCtrl.h"

class CFlatBar : public CToolBar {
public:
    CFlatBar();
    ~CFlatBar() override;

    // Reserved for derived bars; the base does nothing with it.
    virtual void OnBarNotify(WPARAM code, LPARAM first, LPARAM second);
    // A derived bar may give one button an image list of its own; the base gives none.
    virtual HIMAGELIST GetButtonImageList(int index);

    // The buttons and sizes of a toolbar resource (buttons of image size plus 7 by 6). Without
    // image lists of its own the bar paints from the bitmap of the same id.
    BOOL LoadToolBar(UINT toolbarId);
    // A view's own bar: created flat at the top of owner from the toolbar resource, named (a
    // window text the user does not see but tools looking for the bar do), with tips while the
    // program shows tips and drop-down arrows on the buttons named. FALSE when any step fails.
    BOOL CreateViewBar(CWnd* owner, UINT toolbarId, LPCWSTR name, std::initializer_list<UINT> dropDowns);
    // A drop-down notification of the button of command: the first submenu of the menu resource
    // pops up under the button and its choice goes to owner. FALSE (nothing done) for any other
    // notification, or when the menu cannot be loaded.
    BOOL DropMenuUnder(LPARAM notification, UINT command, UINT menuId, CWnd* owner, LRESULT* result);
    // Bitmap ids of the lists; 0 leaves that list out (the normal one is always loaded).
    BOOL SetImageBitmaps(UINT normal, UINT disabled = 0, UINT hot = 0, UINT checked = 0, UINT pressed = 0);
    void SetFlat(BOOL flat);
    BOOL IsFlat() const { return m_flat; }
    BOOL IsButtonEnabled(UINT commandId) const;
    int GetHotButton() const { return m_hot; }

    void SetBackgroundColor(COLORREF color);
    COLORREF GetBackgroundColor() const { return m_background; }
    void SetGripperColor(COLORREF color) { m_gripper = color; }
    // (Re)makes the shared drop-down arrow picture with this bar's background in place of its
    // light grey.
    void LoadSharedBackground();
    // The shared picture and the number of live bars (it goes with the last one).
    static HBITMAP GetDropDownBitmap();
    // A text under the button's image, in the bar's small font; empty removes it.
    void SetButtonText(int index, LPCWSTR text);
    CString GetButtonText(int index) const;
    HFONT GetTextFont() const { return m_font; }
    static constexpr int kTextHeight = 6;
    static int GetLiveBarCount();

    static constexpr int kImageWidth = 23, kImageHeight = 22;
    static constexpr COLORREF kMaskColor = RGB(255, 0, 255);
    static constexpr UINT kHoverTimer = 0x4642;
    static constexpr UINT kHoverMs = 250;
    static constexpr UINT kDropDownBitmap = 16023;
    static constexpr COLORREF kDropDownGround = RGB(0xC0, 0xC0, 0xC0);
    // The box behind a checked button that has no checked picture of its own: rim, top-left shade, fill.
    static constexpr COLORREF kCheckedRim = RGB(40, 70, 120), kCheckedShade = RGB(110, 140, 190),
                              kCheckedFill = RGB(156, 192, 236);
    // The client area's offset from the window's edge on a bar that may dock: right on bars
    // docked top or bottom, down on the others; the gripper is drawn there.
    static constexpr int kGripperRight = 4, kGripperDown = 6;

    void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;
    void DoPaint(CDC* pDC) override;
    CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;

    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnTimer(UINT_PTR id);
    void OnSysColorChange();
    void OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params);
    void OnNcPaint();

protected:
    enum List { kNormal, kDisabled, kHot, kChecked, kPressed, kLists };
    HIMAGELIST ListFor(int index, UINT style);
    bool Usable(List list) const { return m_lists[list] && ImageList_GetImageCount(m_lists[list]) > 0; }
    void RepaintButton(int index);
    void LoadSystemColors();
    SIZE GripperOffset() const;
    void DrawDropDown(CDC* dc, const RECT& button);
    static POINT PicturePlace(HIMAGELIST list, const RECT& face);
    static void DrawCheckedBox(CDC* dc, const RECT& face);

    HIMAGELIST m_lists[kLists] = {};
    BOOL m_flat = TRUE;
    COLORREF m_background;
    COLORREF m_gripper;
    COLORREF m_face = 0, m_shadow = 0;
    int m_hot = -1;
    BOOL m_hotTracking = TRUE;
    BOOL m_timing = FALSE;
    COLORREF m_light = 0;
    HFONT m_font = nullptr;
    UINT m_toolbarId = 0;
    std::map<int, CString> m_texts;
    DECLARE_MESSAGE_MAP()
};
