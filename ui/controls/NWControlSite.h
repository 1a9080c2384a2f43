// CNWControlSite: the host side of the windowless controls. It owns the controls, paints and
// hit-tests them, routes mouse and keys, keeps the tab order (by position) and owns the tool tip
// and the mouse tip. A host window derives from its window class and from this.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/String.h"

class CDC;
class CMenu;
struct tagNMTTDISPINFOW;
class CWnd;
class CNWControl;
class CCtrlMouseTip;
class COurToolTipCtrl;

// A control's tool tip into the request's 80-character buffer: at most 79 characters and the end.
void CopyControlTipText(tagNMTTDISPINFOW* info, const CString& text);

// Action codes of the key map.
enum : int {
    NWA_MINIMUM = 1,
    NWA_MAXIMUM = 2,
    NWA_STEPDOWN = 3,
    NWA_STEPUP = 4,
    NWA_PAGEDOWN = 5,
    NWA_PAGEUP = 6,
    NWA_COMMAND = 7,
    NWA_MENU = 8,
    NWA_INSERT = 9,
    NWA_DELETE = 10,
    NWA_PREVIOUS = 11,
    NWA_NEXT = 12,
    NWA_CANCEL = 13,
};

class CNWControlSite {
public:
    CNWControlSite();
    virtual ~CNWControlSite();
    CNWControlSite(const CNWControlSite&) = delete;
    CNWControlSite& operator=(const CNWControlSite&) = delete;

    virtual void Invalidate() = 0;
    virtual void ClientToScreen(POINT* pt) = 0;
    virtual void ScreenToClient(POINT* pt) = 0;
    virtual CWnd* GetWnd() = 0;
    virtual void RecalcLayout() = 0;
    virtual DWORD GetHostCookie() = 0;
    virtual int GetIndex() = 0;
    // In-place text editing of an edit control: FALSE when the host offers none.
    virtual BOOL EditControlText(CNWControl* control, CString* text) = 0;
    virtual BOOL QueryHostState() { return FALSE; }
    virtual void OnControlReleased() {}
    virtual DWORD GetHostFlag() { return m_hostFlag; }
    virtual int TranslateVirtualKey(UINT vk);
    virtual void OnControlContextMenu(CNWControl*, UINT, CMenu*) {}
    virtual void OnControlClicked(CNWControl*, UINT) {}
    virtual void RefreshControl(CNWControl*) {}
    virtual void OnControlValueChanged(CNWControl*) {}
    virtual void OnControlBeginEdit(CNWControl*) {}
    virtual void OnControlEndEdit(CNWControl*) {}
    virtual void OnControlEvent(CNWControl*) {}
    virtual void OnControlEvent2(int) {}
    virtual void UpdateValueText(CNWControl*, CString*) {}
    virtual void OnControlFocused(CNWControl*) {}
    virtual void UpdateAllViews(int, void*) {}
    virtual void OnHostRefresh() {}
    virtual void GetControlsBounds(RECT* inout);
    virtual void RefreshAll();
    virtual void Paint(CDC* dc);
    // Each shown control as last painted: "cell left top right bottom name", then the lines of
    // its face and of the texts it drew.
    std::u16string DescribeCells();
    // Whether a paint keeps what each control drew for DescribeCells (off: nothing is measured).
    void KeepDrawnCells(bool on) { m_keepDrawnCells = on; }
    // DescribeCells on the window, for a layout check from outside; only when it changed.
    void PublishDrawnCells(HWND window);
    virtual BOOL QueryHostState2() { return FALSE; }
    virtual BOOL QueryHostState3() { return FALSE; }
    virtual void FocusNext();
    virtual void FocusPrevious();
    virtual void FocusIndex(int index);
    virtual int GetFocusIndex();
    virtual BOOL IsFirstFocused();
    virtual BOOL IsLastFocused();
    virtual void InvalidateTabOrder() { m_tabSorted = FALSE; }
    virtual BOOL SendAction(int code);
    virtual BOOL SendActionEnd(int code);
    virtual std::vector<CNWControl*>& GetControls() { return m_controls; }
    virtual CNWControl* FindControl(const GUID* owner, const GUID* parameter, int tag);
    virtual BOOL FocusControl(const GUID* owner, const GUID* parameter, int tag);
    // The tip, made (object and window) when first asked for.
    virtual COurToolTipCtrl* GetToolTip();
    // The tip as it is: null until GetToolTip made it.
    virtual COurToolTipCtrl* GetToolTipObject() { return m_toolTip; }
    virtual CCtrlMouseTip* GetMouseTip();
    virtual void ShowPointer(BOOL show);
    virtual void CancelMode();
    virtual void OnControlEvent3(int) {}
    virtual void InvalidateControl(CNWControl* control, const RECT* rect);
    virtual CNWControl* GetFocusControl() { return m_focus; }
    virtual void SetFocusControl(CNWControl* control, BOOL);
    virtual void SortTabOrder();
    virtual void AddControl(CNWControl* control, BOOL tabStop, BOOL top);
    virtual void RemoveAllControls();
    virtual void RemoveControl(CNWControl* control);
    virtual BOOL FocusControlAt(POINT* pt);
    virtual CNWControl* FindControlById(int id);
    virtual CNWControl* HitTest(POINT* pt);
    virtual void UpdateHover(POINT* pt);
    virtual void OnHostHook() = 0;
    virtual void UpdateFocusDisplay(BOOL show);

    void FocusFirst();
    void FocusLast();
    static void PlaceControl(CNWControl* control, POINT* at, int kx, int ky);
    static void SetTabStop(CNWControl* control, int on);
    int TakeControlId() { return m_idCounter++; }
    CNWControl* GetHoverControl() const { return m_hover; }
    CNWControl* GetTopControl() const { return m_top; }
    int GetCursorCount() const { return m_cursorCount; }

    // What hosts forward from their window procedure: the mouse messages (client coordinates),
    // WM_KEYDOWN/WM_KEYUP, WM_MOUSELEAVE, WM_CANCELMODE and WM_CAPTURECHANGED, and the tool tip's
    // TTN_NEEDTEXT. TRUE when the message was the site's.
    BOOL RouteMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    bool TabIndexOf(CNWControl* control, size_t* index) const;

    CCtrlMouseTip* m_mouseTip = nullptr;
    COurToolTipCtrl* m_toolTip = nullptr;
    int m_idCounter = 10;
    CNWControl* m_focus = nullptr;
    CNWControl* m_hover = nullptr;
    CNWControl* m_top = nullptr;
    CNWControl* m_pressed = nullptr;  // the control the left button went down on
    bool m_keepDrawnCells = false;
    std::u16string m_publishedCells;
    std::vector<CNWControl*> m_controls;
    std::vector<CNWControl*> m_tabList;
    int m_cursorCount = 0;
    BOOL m_tabSorted = FALSE;

protected:
    DWORD m_hostFlag = 0;
};
