// The child window a panel's widgets are drawn and worked in: it scrolls a surface larger than
// itself, hands the mouse to the widgets' controls, gangs widgets by Ctrl-click and steps the
// anchor widget from the keyboard.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/Types.h"

class CPanel;
class CWidget;

class CPanelWindow {
public:
    explicit CPanelWindow(CPanel* panel);
    ~CPanelWindow();
    CPanelWindow(const CPanelWindow&) = delete;
    CPanelWindow& operator=(const CPanelWindow&) = delete;

    // Once a process; FALSE when the class cannot be registered.
    static BOOL RegisterPanelWindowClass();
    // A child of parent at rect (64 x 64 at the origin without one); null on failure.
    HWND Create(HWND parent, UINT id, const RECT* rect);
    HWND GetHwnd() const { return m_hwnd; }
    CPanel* GetPanel() const { return m_panel; }

    // The widget that owns the mouse during a drag: set only while none is, capturing the mouse
    // when a window is given.
    CWidget* GetHot() const { return m_hot; }
    void SetHot(CWidget* widget, HWND captureTo);
    void ReleaseHot();
    CWidget* GetAnchor() const { return m_anchor; }
    void SetAnchor(CWidget* widget) { m_anchor = widget; }
    // Forgets a widget about to be deleted.
    void ForgetWidget(CWidget* widget);

    // Surface coordinates are the window's plus the scroll position.
    void GetScroll(int* x, int* y) const { *x = m_scrollX, *y = m_scrollY; }
    void SurfaceToScreen(POINT* pt) const;
    BOOL GetContentRect(RECT* r) const;
    void UpdateVScroll();
    void UpdateHScroll();
    // Repaints what a widget covers (the whole window for a cluster).
    void InvalidateWidget(CWidget* widget);
    // The cursor put at a surface point, as a slider holds it between fine steps.
    void PutCursor(int x, int y);
    // The window gets the focus (and its host brings its frame forward) before a click is handled.
    void SetActivateHook(std::function<void()> hook) { m_activate = std::move(hook); }
    // Keys the window does not use are offered here; TRUE when taken.
    void SetKeyHook(std::function<BOOL(UINT)> hook) { m_keyHook = std::move(hook); }
    // The panel was changed by the user in a way its file keeps (gangs, gang ranges).
    void SetModifiedHook(std::function<void()> hook) { m_modified = std::move(hook); }

    // The MIDI output devices' names, in port order, that the track and port chooser lists.
    void SetOutputDevicesSource(std::function<std::vector<std::u16string>()> source) { m_outputDevices = std::move(source); }

    // Line height and character width of the panel font (its bold form), as the window measures them.
    int GetLineHeight() const { return m_lineHeight; }
    int GetCharWidth() const { return m_charWidth; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The handle, known from the window's creation message on.
    void AttachHandle(HWND hwnd) { m_hwnd = hwnd; }

private:
    void OnSize();
    void OnPaint();
    void OnScroll(int bar, int code);
    // TRUE when the key was used.
    BOOL OnKeyDown(UINT key);
    void OnChar(UINT ch);
    void OnMouse(UINT message, UINT keys, int x, int y);
    void CancelDrag();
    void MeasureFont();
    int Extent(int bar) const;

    CPanel* m_panel;
    HWND m_hwnd = nullptr;
    UINT m_id = 0;
    CWidget* m_anchor = nullptr;
    CWidget* m_hot = nullptr;
    BOOL m_sizeHandled = FALSE;
    int m_scrollX = 0, m_scrollY = 0;
    int m_lineHeight = 13, m_charWidth = 7;
    BOOL m_gangRangeDrag = FALSE;
    int m_savedGangLow = 0, m_savedGangHigh = 127;
    BOOL m_inV = FALSE, m_inH = FALSE;
    std::function<void()> m_activate, m_modified;
    std::function<BOOL(UINT)> m_keyHook;
    std::function<std::vector<std::u16string>()> m_outputDevices;
};
