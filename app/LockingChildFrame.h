// The MDI child frame of a view that can be locked (it then keeps showing its data instead of
// following the selection): a lock button in its caption, and while it is the maximised active
// child a lock symbol at the right end of the main menu bar (command 33588). The lock state is
// the frame base's, kept with the window layout.
#pragma once

#include "ui/framework/views/ChildFrame.h"
#include "app/LockViewButton.h"

// The lock symbol of the main menu bar: an owner-drawn, right-justified item whose bitmap shows
// the lock state.
class CLockViewMenu {
public:
    CLockViewMenu() = default;
    ~CLockViewMenu();
    CLockViewMenu(const CLockViewMenu&) = delete;
    CLockViewMenu& operator=(const CLockViewMenu&) = delete;

    // Puts the symbol at the end of the window's menu bar, or takes it away again.
    void Show(HWND window, BOOL show, BOOL locked);
    BOOL IsShown() const { return m_bar != nullptr; }
    // The item's bitmap for the state; the old one is deleted.
    void SetLockBitmap(BOOL locked);

private:
    int OwnItem() const;
    void GiveItemBitmap(int item, HBITMAP bitmap);

    HWND m_window = nullptr;
    HMENU m_bar = nullptr;
    HBITMAP m_bitmap = nullptr;
};

class CLockingChildFrame : public CChildFrame {
    DECLARE_DYNCREATE(CLockingChildFrame)
public:
    CLockingChildFrame();
    CLockingChildFrame(BOOL canFloat, UINT menuId, BOOL canDock);
    ~CLockingChildFrame() override;

    // Lockable when its view is one of the kinds that can be locked.
    BOOL IsLockable() override;
    void SetLocked(int lock) override;
    UINT GetMenuId() const { return m_menuId; }
    BOOL IsLockSymbolShown() const { return m_lockMenu.IsShown(); }

protected:
    LRESULT OnNcHitTest(CPoint point);
    void OnNcPaint();
    BOOL OnNcActivate(BOOL active);
    void OnNcLButtonDown(UINT hit, CPoint point);
    // A release that comes before the press took the capture arrives as a non-client one.
    LRESULT OnNcLButtonUp(WPARAM hit, LPARAM point);
    // A second click soon after the first is a press of its own.
    LRESULT OnNcLButtonDblClk(WPARAM hit, LPARAM point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnSize(UINT type, int cx, int cy);
    void OnDestroy();
    LRESULT OnMdiActivate(WPARAM wParam, LPARAM lParam);
    void OnLockSymbol();
    DECLARE_MESSAGE_MAP()

private:
    BOOL HasLockButton();
    // The symbol is shown while the menu bar is, this frame is the active child, maximised, and
    // lockable.
    void UpdateLockSymbol(BOOL active);
    void EndPress(POINT screen);

    CLockViewButton m_lockButton;
    CLockViewMenu m_lockMenu;
    UINT m_menuId;
};
