#include "audio/engine/AudConfigDialog.h"

#include <atomic>
#include <cwchar>
#include <string>

#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Hook.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"
#include "platform/win/Thread.h"

namespace {

// The dialog F1 goes to and the installed filter; used by the UI thread only.
std::atomic<HWND> g_configDialogCurrent{nullptr};
std::atomic<HHOOK> g_configDialogHook{nullptr};

void ConfigDialogCentre(HWND window) {
    RECT work{}, rc{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) || !GetWindowRect(window, &rc)) return;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    SetWindowPos(window, nullptr, work.left + (work.right - work.left - w) / 2,
                 work.top + (work.bottom - work.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

HWND CAudConfigDialog::GetCurrentDialog() { return g_configDialogCurrent.load(); }

INT_PTR CAudConfigDialog::DoModal(BOOL installF1Hook) {
    HWND previous = g_configDialogCurrent.load();
    HHOOK hook = nullptr;
    if (installF1Hook) {
        hook = SetWindowsHookExW(WH_MSGFILTER, &CAudConfigDialog::F1Hook, nullptr, GetCurrentThreadId());
        g_configDialogHook.store(hook);
    }
    INT_PTR result = DialogBoxParamW(m_instance, MAKEINTRESOURCEW(m_templateId), m_parent, &CAudConfigDialog::DialogProc,
                                     reinterpret_cast<LPARAM>(this));
    if (hook) UnhookWindowsHookEx(hook);
    g_configDialogCurrent.store(previous);
    return result;
}

HWND CAudConfigDialog::Create() {
    return CreateDialogParamW(m_instance, MAKEINTRESOURCEW(m_templateId), m_parent, &CAudConfigDialog::DialogProc,
                              reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CAudConfigDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CAudConfigDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_INITDIALOG:
            g_configDialogCurrent.store(window);
            self = reinterpret_cast<CAudConfigDialog*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
            if (!self) return 0;
            self->m_window = window;
            ConfigDialogCentre(window);
            self->OnInitDialog();
            return 0;
        case WM_COMMAND:
            if (!self) return 0;
            if (LOWORD(wParam) == kHelpCommand) self->OnHelp();
            else self->OnCommand(LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
            return 0;
        case WM_DESTROY: {
            // F1 must not go to a window that is gone.
            HWND current = window;
            g_configDialogCurrent.compare_exchange_strong(current, nullptr);
            return self ? self->OnMessage(window, message, wParam, lParam) : 0;
        }
        case WM_ENTERIDLE:
            if (self && self->m_parent)
                PostMessageW(self->m_parent, WM_ENTERIDLE, wParam, reinterpret_cast<LPARAM>(window));
            return 0;
        default:
            return self ? self->OnMessage(window, message, wParam, lParam) : 0;
    }
}

LRESULT CALLBACK CAudConfigDialog::F1Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code < 0) return CallNextHookEx(g_configDialogHook.load(), code, wParam, lParam);
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && msg && msg->message == WM_KEYDOWN && msg->wParam == VK_F1 &&
        !(GetKeyState(VK_CONTROL) & 0x8000) && !(GetKeyState(VK_SHIFT) & 0x8000)) {
        if (HWND dialog = g_configDialogCurrent.load()) PostMessageW(dialog, WM_COMMAND, kHelpCommand, 0);
        return 1;
    }
    return 0;
}

void CAudConfigDialog::SetItemText(int id, LPCWSTR text) { SetDlgItemTextW(m_window, id, text); }

void CAudConfigDialog::GetItemText(int id, LPWSTR buffer, int length) { GetDlgItemTextW(m_window, id, buffer, length); }

UINT CAudConfigDialog::GetCheck(int id) { return IsDlgButtonChecked(m_window, id); }

void CAudConfigDialog::SetItemLong(int id, LONG value) {
    std::u16string text;
    for (char c : std::to_string(value)) text += char16_t(c);
    SetItemText(id, text.c_str());
}

void CAudConfigDialog::SetItemInt(int id, int value) { SetItemLong(id, LONG(value)); }

void CAudConfigDialog::FillBox(int id, LPWSTR list, UINT reset, UINT add) {
    SendDlgItemMessageW(m_window, id, reset, 0, 0);
    if (!list || !list[0]) return;
    const char16_t sep = list[0];
    WCHAR* p = list + 1;
    while (*p) {
        WCHAR* end = p;
        while (*end && *end != sep) ++end;
        const bool last = *end == 0;
        *end = 0;
        if (end != p) SendDlgItemMessageW(m_window, id, add, 0, reinterpret_cast<LPARAM>(p));
        if (last) break;
        p = end + 1;
    }
}

void CAudConfigDialog::FillComboBox(int id, LPWSTR list) { FillBox(id, list, CB_RESETCONTENT, CB_ADDSTRING); }
void CAudConfigDialog::FillListBox(int id, LPWSTR list) { FillBox(id, list, LB_RESETCONTENT, LB_ADDSTRING); }

int CAudConfigDialog::GetCheckedRadio(int first, int last) {
    if (first > last) return -1;
    for (int id = first; id <= last; ++id)
        if (IsDlgButtonChecked(m_window, id) == BST_CHECKED) return id - first;
    return -1;
}

BOOL CAudConfigDialog::RejectField(int id) {
    MessageBeep(UINT(-1));
    HWND control = GetDlgItem(m_window, id);
    PostMessageW(m_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    SendDlgItemMessageW(m_window, id, EM_SETSEL, 0, 32767);
    return 0;
}

BOOL IsIntegerText(LPCWSTR text) {
    if (!text) return FALSE;
    while (*text == u' ' || *text == u'\t' || *text == u'\n' || *text == u'\r' || *text == u'\v' || *text == u'\f')
        ++text;
    if (!*text) return FALSE;
    if (*text == u'+' || *text == u'-') ++text;
    for (; *text; ++text)
        if (*text < u'0' || *text > u'9') return FALSE;
    return TRUE;
}

namespace {

// The text's value; a lone sign is 0. Values beyond the int range are clamped.
int ConfigDialogParse(const char16_t* text) {
    while (*text == u' ' || *text == u'\t' || *text == u'\n' || *text == u'\r' || *text == u'\v' || *text == u'\f')
        ++text;
    bool negative = false;
    if (*text == u'+' || *text == u'-') negative = *text++ == u'-';
    long long v = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        v = v * 10 + (*text - u'0');
        if (v > 0x7FFFFFFFLL + 1) v = 0x7FFFFFFFLL + 1;
    }
    if (negative) v = -v;
    if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
    return int(v);
}

}  // namespace

BOOL CAudConfigDialog::GetItemIntInRange(int id, int* value, int minimum, int maximum) {
    WCHAR text[33] = {};
    GetItemText(id, text, 33);
    if (IsIntegerText(text)) {
        const int v = ConfigDialogParse(text);
        if (value) *value = v;
        if (minimum <= v && v < maximum) return TRUE;
    }
    return RejectField(id);
}

BOOL CAudConfigDialog::GetItemIntInRangeKeep(int id, int* value, int minimum, int maximum) {
    WCHAR text[33] = {};
    GetItemText(id, text, 33);
    if (IsIntegerText(text)) {
        const int v = ConfigDialogParse(text);
        if (minimum <= v && v < maximum) {
            if (value) *value = v;
            return TRUE;
        }
    }
    return RejectField(id);
}
