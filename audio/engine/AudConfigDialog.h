// The engine's own small dialog base over the platform's dialog functions: one dialog procedure
// for every instance, four virtual operations, F1 turned into the help command through a message
// filter while a modal dialog runs, and a few control helpers.
#pragma once

#include "platform/user/Window.h"

class CAudConfigDialog {
public:
    enum : UINT { kHelpCommand = 11024 };

    CAudConfigDialog(HINSTANCE instance, UINT templateId, HWND parent)
        : m_instance(instance), m_templateId(templateId), m_parent(parent) {}
    virtual ~CAudConfigDialog() = default;
    CAudConfigDialog(const CAudConfigDialog&) = delete;
    CAudConfigDialog& operator=(const CAudConfigDialog&) = delete;

    virtual BOOL OnInitDialog() { return 1; }
    virtual void OnCommand(int id, HWND control, UINT code) { (void)id, (void)control, (void)code; }
    virtual void OnHelp() {}
    virtual INT_PTR OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        (void)window, (void)message, (void)wParam, (void)lParam;
        return 0;
    }

    // installF1Hook: F1 in the dialog's loop posts the help command.
    INT_PTR DoModal(BOOL installF1Hook);
    HWND Create();
    HWND GetWindow() const { return m_window; }
    HWND GetParentWindow() const { return m_parent; }

    void SetItemText(int id, LPCWSTR text);
    void GetItemText(int id, LPWSTR buffer, int length);
    UINT GetCheck(int id);
    void SetItemLong(int id, LONG value);
    void SetItemInt(int id, int value);
    // The first character of list is the separator; list is split in place.
    void FillComboBox(int id, LPWSTR list);
    void FillListBox(int id, LPWSTR list);
    // Offset from first of the first checked button among first..last; -1 when none.
    int GetCheckedRadio(int first, int last);
    BOOL RejectField(int id);
    // Accepted when an integer with minimum <= value < maximum; otherwise the field is rejected.
    BOOL GetItemIntInRange(int id, int* value, int minimum, int maximum);
    BOOL GetItemIntInRangeKeep(int id, int* value, int minimum, int maximum);

    // The dialog that F1 goes to now (the innermost one running).
    static HWND GetCurrentDialog();

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK F1Hook(int code, WPARAM wParam, LPARAM lParam);
    void FillBox(int id, LPWSTR list, UINT reset, UINT add);

    HINSTANCE m_instance;
    UINT m_templateId;
    HWND m_window = nullptr;
    HWND m_parent;
};

// Leading white space, an optional sign, then decimal digits to the end; a lone sign counts.
BOOL IsIntegerText(LPCWSTR text);
