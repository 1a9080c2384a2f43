/*
 * Shows a modal list of the device set's bad outputs and inputs by name, and simple message boxes
 * built from string resources. The dialog object travels through the dialog's creation parameter
 * to the procedure, which fills the list once, before the dialog appears.
 */
#include "audio/engine/BadFormatDlg.h"

#include <string>

#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/WaveCore.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"

namespace {

constexpr int kBadFormatList = 9450;
constexpr UINT kBadFormatTemplate = 10351;

// With unique set, the whole list is searched (-1 starts at the top), ignoring case, so an input
// named like a listed output adds no second row.
void BadFormatAddName(HWND dialog, const std::u16string& name, bool unique) {
    if (unique && SendDlgItemMessageW(dialog, kBadFormatList, LB_FINDSTRINGEXACT, WPARAM(-1),
                                      reinterpret_cast<LPARAM>(name.c_str())) != LB_ERR)
        return;
    SendDlgItemMessageW(dialog, kBadFormatList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
}

}  // namespace

INT_PTR CBadFormatDlg::DoModal() {
    return DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kBadFormatTemplate), nullptr, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

void CBadFormatDlg::OnInitDialog(HWND dialog) {
    CWaveCore* core = m_set.Driver().Core();
    // Without a core the dialog still opens, with an empty list.
    if (!core) return;
    DriverDeviceCaps caps;
    // An id whose caps query fails is left out; outputs sharing a name each get a row.
    for (LONG id : m_set.m_badOutputs)
        if (core->GetOutputCaps(id, &caps) == 0) BadFormatAddName(dialog, caps.name, false);
    for (LONG id : m_set.m_badInputs)
        if (core->GetInputCaps(id, &caps) == 0) BadFormatAddName(dialog, caps.name, true);
}

INT_PTR CALLBACK CBadFormatDlg::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        if (auto* self = reinterpret_cast<CBadFormatDlg*>(lParam)) self->OnInitDialog(dialog);
        return TRUE;
    }
    if (message == WM_COMMAND) {
        WORD id = LOWORD(wParam);
        if (id == IDOK || id == IDCANCEL) {
            // The button's id becomes DoModal's result.
            EndDialog(dialog, id);
            return TRUE;
        }
    }
    return FALSE;
}

void ShowDeviceSetMessage(UINT stringId, LONG insert1, LONG insert2) {
    WCHAR format[256] = {};
    if (LoadStringW(AfxGetResourceHandle(), stringId, format, 256) <= 0) return;
    WCHAR text[512] = {};
    // Only 27501 takes the two numbers; other strings are copied verbatim, so a percent sign in
    // them stays literal. The 256 units copied include the terminator.
    if (stringId == 27501)
        swprintf(text, 512, format, int(insert1), int(insert2));
    else
        std::char_traits<char16_t>::copy(text, format, 256);
    MessageBoxW(nullptr, text, nullptr, MB_OK);
}
