/*
 * Keeps the process's application object, runs its message loop, stores its settings and shows its
 * message boxes. The constructor registers the object, and the free functions find it through
 * g_app. Each profile call tests m_pszRegistryKey anew to choose between the registry and the INI
 * file, and registry entries are reached through GetSectionKey, which opens the application's key
 * and then the section below it. SetRegistryKey therefore belongs before the first setting is
 * read: a value written earlier stays in the INI file and is not looked up there again.
 */
#include "platform/mfc/WinApp.h"

#include <vector>

#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Errors.h"
#include "platform/win/Module.h"
#include "platform/win/Profile.h"
#include "platform/win/Registry.h"
#include "platform/win/Resource.h"

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

namespace {
CWinApp* g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() {
    CWinThread* t = AfxGetThread();
    return t ? t->GetMainWnd() : nullptr;
}

CWinApp::CWinApp(LPCWSTR name) {
    // A second application object does not displace the first one here, though the next line still
    // makes it the thread's object.
    if (!g_app) g_app = this;
    AfxSetThread(this);
    m_bAutoDelete = FALSE;
    m_nThreadID = GetCurrentThreadId();
    m_hInstance = GetModuleHandleW(nullptr);
    SetAppName(name ? name : u"Application");
}

CWinApp::~CWinApp() {
    // Templates and the recent-file list go first, while AfxGetApp still returns this object to
    // their destructors.
    FreeDocumentState();
    if (g_app == this) g_app = nullptr;
    if (AfxGetThread() == this) AfxSetThread(nullptr);
}

void CWinApp::SetAppName(LPCWSTR name) {
    m_appName = name ? name : u"";
    m_pszAppName = m_appName.c_str();
    // The INI name follows the application name, so "Editor" gives "Editor.INI". Once a registry
    // key is set, the profile name is a key name and stays as it is.
    if (!m_pszRegistryKey) {
        m_profileName = m_appName + u".INI";
        m_pszProfileName = m_profileName.c_str();
    }
}

void CWinApp::SetProfileName(LPCWSTR name) {
    m_profileName = name ? name : u"";
    // Assigning may move the string's buffer, so the public pointer has to be taken again.
    m_pszProfileName = m_profileName.c_str();
}

BOOL CWinApp::InitApplication() { return TRUE; }
BOOL CWinApp::InitInstance() { return TRUE; }
// The loop ends on WM_QUIT, whose wParam is the code given to PostQuitMessage.
int CWinApp::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

int CWinApp::Run() {
    // Without a main window nothing would ever end the loop.
    if (!m_pMainWnd) ::PostQuitMessage(0);
    return CWinThread::Run();
}

BOOL CWinApp::OnIdle(LONG lCount) {
    if (lCount <= 0) {
        CWinThread::OnIdle(lCount);
        return TRUE;  // once more, to free the temporary objects
    }
    return CWinThread::OnIdle(lCount);
}

void CWinApp::SetRegistryKey(LPCWSTR key) {
    m_registryKey = key ? key : u"";
    m_pszRegistryKey = m_registryKey.c_str();
    // This drops the ".INI" name and also one given to SetProfileName, so a profile name that
    // differs from the application name must be set after this call.
    m_profileName = m_appName;
    m_pszProfileName = m_profileName.c_str();
}

void CWinApp::SetRegistryKey(UINT id) {
    CString s;
    if (s.LoadString(id)) SetRegistryKey(s.GetString());
}

HKEY CWinApp::GetAppRegistryKey() {
    if (!m_pszRegistryKey || !m_pszProfileName) return nullptr;
    std::u16string path = u"Software\\";
    path += m_pszRegistryKey;
    path += u"\\";
    path += m_pszProfileName;
    HKEY key = nullptr;
    DWORD disp = 0;
    // Opens the key or creates it, so even reading a setting makes the key and needs write access.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, &disp) !=
        ERROR_SUCCESS)
        return nullptr;
    return key;
}

HKEY CWinApp::GetSectionKey(LPCWSTR section) {
    if (!section) return nullptr;
    HKEY app = GetAppRegistryKey();
    if (!app) return nullptr;
    HKEY key = nullptr;
    DWORD disp = 0;
    LONG r = RegCreateKeyExW(app, section, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, &disp);
    // The section's handle stays valid without its parent's, so the parent is closed on success
    // and failure alike.
    RegCloseKey(app);
    return r == ERROR_SUCCESS ? key : nullptr;
}

UINT CWinApp::GetProfileInt(LPCWSTR section, LPCWSTR entry, int def) {
    if (!section || !entry) return static_cast<UINT>(def);
    if (m_pszRegistryKey) {
        HKEY key = GetSectionKey(section);
        if (!key) return static_cast<UINT>(def);
        DWORD type = 0, value = 0, size = sizeof value;
        LONG r = RegQueryValueExW(key, entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        // An entry of another type or size counts as absent. A negative default comes back as
        // UINT: -1 is 4294967295 until the caller casts it.
        if (r != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return static_cast<UINT>(def);
        return value;
    }
    return GetPrivateProfileIntW(section, entry, def, m_pszProfileName);
}

CString CWinApp::GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR def) {
    CString fallback = def ? def : u"";
    if (!section || !entry) return fallback;
    if (m_pszRegistryKey) {
        HKEY key = GetSectionKey(section);
        if (!key) return fallback;
        DWORD type = 0, size = 0;
        // The first query asks only for the type and the size in bytes; the second fetches the
        // text.
        LONG r = RegQueryValueExW(key, entry, nullptr, &type, nullptr, &size);
        if (r != ERROR_SUCCESS || type != REG_SZ) {
            RegCloseKey(key);
            return fallback;
        }
        std::vector<BYTE> data(size + sizeof(WCHAR));
        r = RegQueryValueExW(key, entry, nullptr, &type, data.data(), &size);
        RegCloseKey(key);
        if (r != ERROR_SUCCESS) return fallback;
        std::u16string text;
        // Registry text need not end in a null, so the loop stops at a null or after the last
        // whole pair of bytes. Each pair is joined low byte first: 41 00 gives 0x0041, the letter
        // A.
        for (DWORD i = 0; i + 1 < size; i += 2) {
            char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
            if (!c) break;
            text.push_back(c);
        }
        return CString(text.c_str());
    }
    // INI text beyond 4095 characters is cut, as the buffer also holds the terminator.
    std::vector<WCHAR> buf(4096);
    DWORD n = GetPrivateProfileStringW(section, entry, fallback.GetString(), buf.data(), static_cast<DWORD>(buf.size()),
                                       m_pszProfileName);
    return CString(buf.data(), static_cast<int>(n));
}

BOOL CWinApp::WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value) {
    if (!section || !entry) return FALSE;
    if (m_pszRegistryKey) {
        HKEY key = GetSectionKey(section);
        if (!key) return FALSE;
        DWORD v = static_cast<DWORD>(value);
        // Lowest byte first: 258 is stored as 02 01 00 00.
        BYTE bytes[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
        LONG r = RegSetValueExW(key, entry, 0, REG_DWORD, bytes, sizeof bytes);
        RegCloseKey(key);
        return r == ERROR_SUCCESS;
    }
    CString s;
    s.Format(u"%d", value);
    return WritePrivateProfileStringW(section, entry, s, m_pszProfileName);
}

BOOL CWinApp::WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) {
    if (!section) return FALSE;
    if (m_pszRegistryKey) {
        if (!entry) {
            HKEY app = GetAppRegistryKey();
            if (!app) return FALSE;
            LONG r = RegDeleteTreeW(app, section);
            RegCloseKey(app);
            // A section that was not there counts as removed.
            return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
        }
        HKEY key = GetSectionKey(section);
        if (!key) return FALSE;
        LONG r;
        if (!value) {
            r = RegDeleteValueW(key, entry);
            if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
        } else {
            std::vector<BYTE> bytes;
            // The bytes go in before the test, so the terminator is stored and counted too: "Hi"
            // becomes the six bytes 48 00 69 00 00 00.
            for (const WCHAR* p = value;; ++p) {
                bytes.push_back(static_cast<BYTE>(*p));
                bytes.push_back(static_cast<BYTE>(*p >> 8));
                if (!*p) break;
            }
            r = RegSetValueExW(key, entry, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
        }
        RegCloseKey(key);
        return r == ERROR_SUCCESS;
    }
    return WritePrivateProfileStringW(section, entry, value, m_pszProfileName);
}

int CWinApp::DoMessageBox(LPCWSTR prompt, UINT type, UINT) {
    CWnd* main = AfxGetMainWnd();
    // While a modal dialog keeps the main window disabled, the active window owns the box instead,
    // so that the box comes up over the dialog.
    HWND owner = main && ::IsWindowEnabled(main->m_hWnd) ? main->m_hWnd : ::GetActiveWindow();
    return ::MessageBoxW(owner, prompt, m_pszAppName, type);
}

int AfxMessageBox(LPCWSTR text, UINT type, UINT help) {
    if (CWinApp* app = AfxGetApp()) return app->DoMessageBox(text, type, help);
    return ::MessageBoxW(::GetActiveWindow(), text, nullptr, type);
}

int AfxMessageBox(UINT id, UINT type, UINT help) {
    CString s;
    // A warning under a wrong id still shows, with the id to find it by, and still gets its answer.
    if (!s.LoadString(id)) s.Format(u"Message %u is missing.", id);
    // UINT(-1) stands for no help id, and the prompt's own id is passed on in its place.
    return AfxMessageBox(s.GetString(), type, help == UINT(-1) ? id : help);
}
