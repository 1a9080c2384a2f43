#include "app/documents/MissingPlugInsDlg.h"

#include <string>

#include "app/AppText.h"
#include "foundation/ModuleVersion.h"
#include "platform/user/Controls.h"
#include "platform/user/ShellExecute.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"

namespace {

constexpr size_t kMostLookedUp = 25;

// A query value: UTF-8, every byte but the unreserved ones as %XX.
CString Escaped(const CString& value) {
    const std::string bytes = Utf16ToUtf8(value.GetString());
    static const char kHex[] = "0123456789ABCDEF";
    std::u16string out;
    for (unsigned char b : bytes) {
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~') {
            out += char16_t(b);
        } else {
            out += u'%';
            out += char16_t(kHex[b >> 4]);
            out += char16_t(kHex[b & 15]);
        }
    }
    return CString(out.c_str());
}

}  // namespace

CString MissingPlugInsAddress(const MissingPlugIns& plugIns, const CString& product, const CString& version,
                              const CString& fileVersion) {
    if (plugIns.empty()) return CString();
    CString address = LoadAppText(17839);
    address += LoadAppText(17851) + Escaped(product) + u"&" + LoadAppText(17852) + Escaped(version) + u"&" + LoadAppText(17853) + Escaped(fileVersion);
    size_t n = 0;
    for (const auto& [classId, name] : plugIns) {
        if (n == kMostLookedUp) break;
        ++n;
        WCHAR braced[40] = {};
        StringFromGUID2(classId, braced, 40);
        std::u16string id(braced);
        if (id.size() >= 2 && id.front() == u'{' && id.back() == u'}') id = id.substr(1, id.size() - 2);
        CString key, label;
        key.Format(LoadAppText(17849).GetString(), int(n));
        label.Format(LoadAppText(17850).GetString(), int(n));
        address += u"&" + key + CString(id.c_str()) + u"&" + label + Escaped(name);
    }
    return address;
}

CMissingPlugInsDlg::CMissingPlugInsDlg(const CString& message, const MissingPlugIns* plugIns, CWnd* parent)
    : CDialog(kMissingPlugInsDialog, parent), m_message(message), m_plugIns(plugIns) {}

BOOL CMissingPlugInsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(kMissingPlugInsMessage, m_message.GetString());
    if (HWND edit = ::GetDlgItem(m_hWnd, kMissingPlugInsMessage)) {
        // Nothing selected, the caret where the text shows.
        ::SendMessageW(edit, EM_SETSEL, WPARAM(-1), 0);
        ::SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    }
    return TRUE;
}

BOOL CMissingPlugInsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kMissingPlugInsLookUp && HIWORD(wParam) == BN_CLICKED) {
        OnLookUp();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CMissingPlugInsDlg::OnLookUp() {
    if (!m_plugIns || m_plugIns->empty()) return;
    CString product, version, fileVersion;
    GetModuleVersionString(nullptr, u"ProductName", &product);
    GetModuleVersionString(nullptr, u"ProductVersion", &version);
    GetModuleVersionString(nullptr, u"FileVersion", &fileVersion);
    const CString address = MissingPlugInsAddress(*m_plugIns, product, version, fileVersion);
    if (address.IsEmpty()) return;
    SHELLEXECUTEINFOW run{};
    run.cbSize = sizeof run;
    CWnd* main = AfxGetMainWnd();
    run.hwnd = main ? main->GetSafeHwnd() : nullptr;
    run.lpFile = address.GetString();
    run.nShow = 0;
    // A failure is not told: the page is a convenience.
    ShellExecuteExW(&run);
}
