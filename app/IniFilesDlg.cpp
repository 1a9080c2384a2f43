/*
 * Shows the application's ini entries as "key=value" rows and edits them through two fields.
 * ShowSelection splits the selected row back into the fields, and SelectKey finds the row for a
 * key. OnSet and OnDelete write through the application object, then refill the list from it and
 * select a row again, because refilling loses the selection. The row's text is the only link
 * between list and fields, which is why a key must not contain '='.
 */
#include "app/IniFilesDlg.h"

#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "ui/framework/BaseApp.h"

std::vector<std::u16string> ReadAllKeyNames(int (*readNames)(void* context, WCHAR* buffer, int size), void* context) {
    // The names come as zero-ended strings ending with an empty one; a full buffer means some did
    // not fit, so it grows until they all do.
    std::vector<WCHAR> buffer(8192);
    int length = 0;
    for (;;) {
        length = readNames(context, buffer.data(), static_cast<int>(buffer.size()));
        // A list that did not fit is reported as the size less 2: with 8192 characters, 8190 means
        // cut off, and the buffer doubles to 16384. At 2^26 characters the growth stops and the
        // names that fitted are used.
        if (length < static_cast<int>(buffer.size()) - 2 || buffer.size() >= (size_t(1) << 26)) break;
        buffer.assign(buffer.size() * 2, 0);
    }
    std::vector<std::u16string> names;
    // For the names "A" and "Bc" the length is 5 and the position goes 0, 2, 5, where the loop
    // ends. A length of 0 gives no names.
    for (int at = 0; at < length && buffer[static_cast<size_t>(at)] != 0;) {
        std::u16string name(buffer.data() + at);
        at += static_cast<int>(name.size()) + 1;
        names.push_back(std::move(name));
    }
    return names;
}

namespace {
int AppKeyNames(void* context, WCHAR* buffer, int size) {
    return static_cast<CBaseApp*>(context)->GetIniKeyNames(nullptr, buffer, size);
}
}  // namespace

CIniFilesDlg::CIniFilesDlg(CWnd* parent) : CGenDialog(kIniFilesTemplate, parent) {}

BOOL CIniFilesDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    FillList();
    // On an empty list this selects nothing, and ShowSelection then clears both fields.
    SendDlgItemMessage(kIniFilesList, LB_SETCURSEL, 0);
    ShowSelection(true);
    return TRUE;
}

void CIniFilesDlg::FillList() {
    CBaseApp* app = GetBaseApp();
    HWND list = ::GetDlgItem(m_hWnd, kIniFilesList);
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    if (app)
        for (const std::u16string& name : ReadAllKeyNames(AppKeyNames, app)) {
            CString value;
            app->GetIniString(value, name.c_str(), u"");
            const CString row = CString(name.c_str()) + u"=" + value;
            // A negative answer is LB_ERR or LB_ERRSPACE. The rows added so far stay, and leaving
            // by break still reaches the lines that turn drawing on again.
            if (::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.GetString())) < 0) break;
        }
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

// Without a selection the value is shown empty. withKey is false when the lookup came from the key
// field itself, so that the user's typing is not overwritten.
void CIniFilesDlg::ShowSelection(bool withKey) {
    CString key, value;
    const LRESULT at = SendDlgItemMessage(kIniFilesList, LB_GETCURSEL);
    if (at >= 0) {
        const LRESULT length = SendDlgItemMessage(kIniFilesList, LB_GETTEXTLEN, static_cast<WPARAM>(at));
        // LB_GETTEXT also writes a terminating zero, so a row of 7 characters needs 8; the extra
        // one is cut off afterwards. An LB_ERR length of -1 counts as 0.
        std::u16string row(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, u'\0');
        SendDlgItemMessage(kIniFilesList, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(row.data()));
        row.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
        // The first '=' divides the row, so "a=b=c" gives the key "a" and the value "b=c".
        const size_t equals = row.find(u'=');
        if (equals != std::u16string::npos) {
            key = row.substr(0, equals).c_str();
            value = row.substr(equals + 1).c_str();
        }
    }
    if (withKey) ::SetDlgItemTextW(m_hWnd, kIniFilesKey, key.GetString());
    ::SetDlgItemTextW(m_hWnd, kIniFilesValue, value.GetString());
}

// The '=' makes the prefix search match whole keys: "Pan" does not find the row "PanLaw=1". The
// search ignores case and starts at the top. A key that is not found clears the selection and
// gives -1.
int CIniFilesDlg::SelectKey(const CString& key) {
    const CString prefix = key + u"=";
    const LRESULT at = SendDlgItemMessage(kIniFilesList, LB_FINDSTRING, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(prefix.GetString()));
    SendDlgItemMessage(kIniFilesList, LB_SETCURSEL, static_cast<WPARAM>(at < 0 ? -1 : at));
    return at < 0 ? -1 : static_cast<int>(at);
}

void CIniFilesDlg::OnSet() {
    CString key, value;
    GetDlgItemText(kIniFilesKey, key);
    GetDlgItemText(kIniFilesValue, value);
    // Blanks around the key are dropped, while the value is written just as typed.
    key.Trim();
    // A key the file cannot hold as typed (empty, with '=' or a line end in it) would read back
    // as another key or none.
    CBaseApp* app = GetBaseApp();
    if (!app || key.IsEmpty() || key.FindOneOf(u"=\r\n") >= 0 || value.FindOneOf(u"\r\n") >= 0) {
        MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    app->WriteIniString(key.GetString(), value.GetString());
    FillList();
    SelectKey(key);
    // The fields are filled from the new row, so the user sees what was read back and not what was
    // typed.
    ShowSelection(true);
    ::SetFocus(::GetDlgItem(m_hWnd, kIniFilesList));
}

void CIniFilesDlg::OnDelete() {
    const LRESULT at = SendDlgItemMessage(kIniFilesList, LB_GETCURSEL);
    CBaseApp* app = GetBaseApp();
    if (at < 0 || !app) {
        MessageBeep(MB_OK);
    } else {
        CString key;
        GetDlgItemText(kIniFilesKey, key);
        key.Trim();
        // The key comes from the field, not from the selected row. One that OnSet would refuse is
        // passed over without a sound, and the list is refilled all the same.
        if (!key.IsEmpty() && key.FindOneOf(u"=\r\n") < 0) app->WriteIniString(key.GetString(), nullptr);
        FillList();
        // The row above is selected next: after row 3, row 2. After row 0 the index is -1, which
        // clears the selection and, through ShowSelection, both fields.
        SendDlgItemMessage(kIniFilesList, LB_SETCURSEL, static_cast<WPARAM>(at - 1));
        ShowSelection(true);
    }
    ::SetFocus(::GetDlgItem(m_hWnd, kIniFilesList));
}

BOOL CIniFilesDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kIniFilesList && code == LBN_SELCHANGE) {
        ShowSelection(true);
        return TRUE;
    }
    // Leaving the key field looks the key up and replaces the value field, with nothing if the key
    // is unknown. A new entry's value is therefore typed after its key.
    if (id == kIniFilesKey && code == EN_KILLFOCUS) {
        CString key;
        GetDlgItemText(kIniFilesKey, key);
        SelectKey(key);
        ShowSelection(false);
        return TRUE;
    }
    if (code == BN_CLICKED && id == kIniFilesSet) {
        OnSet();
        return TRUE;
    }
    if (code == BN_CLICKED && id == kIniFilesDelete) {
        OnDelete();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void ShowIniFilesDialog(CWnd* parent) {
    CIniFilesDlg dlg(parent);
    dlg.DoModal();
}
