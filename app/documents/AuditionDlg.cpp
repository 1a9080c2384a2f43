/*
 * Finds the dialog's controls by id and changes them around a blocking call to play, restoring
 * them once it returns.
 */
#include "app/documents/AuditionDlg.h"

#include "platform/user/Dialog.h"
#include "platform/user/Window.h"

void EnableAuditionButton(CDialog* dialog, BOOL enable) {
    ::EnableWindow(::GetDlgItem(dialog->GetSafeHwnd(), kAuditionButtonId), enable ? TRUE : FALSE);
}

void PlayAuditionTrial(CDialog* dialog, const std::function<void()>& play) {
    HWND hwnd = dialog->GetSafeHwnd();
    HWND button = ::GetDlgItem(hwnd, kAuditionButtonId);
    // The button gets its own caption back, mnemonic and all.
    WCHAR caption[64] = {};
    ::GetWindowTextW(button, caption, 64);
    // The Audition button itself stays enabled: a press during play() is what reaches the stopping
    // branch of CAuditionDlg::OnCommand.
    for (int id : {IDOK, IDCANCEL}) ::EnableWindow(::GetDlgItem(hwnd, id), FALSE);
    ::SetWindowTextW(button, u"Stop");
    play();
    ::SetWindowTextW(button, caption);
    for (int id : {IDOK, IDCANCEL}) ::EnableWindow(::GetDlgItem(hwnd, id), TRUE);
}
