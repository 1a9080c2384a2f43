#include "audio/engine/AudConfig.h"

#include <algorithm>
#include <cmath>

#include "audio/engine/EngineError.h"
#include "platform/user/CommDlg.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/win/File.h"
#include "platform/win/Registry.h"
#include "platform/win/Resource.h"
#include "platform/win/Module.h"

std::u16string AudIniPath(HMODULE module) {
    WCHAR path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return u"AUD.INI";
    std::u16string p(path, n);
    size_t slash = p.find_last_of(u"\\/");
    p.resize(slash == std::u16string::npos ? 0 : slash + 1);
    return p + u"AUD.INI";
}

CAudConfig::CAudConfig(HMODULE module) : CIniFile(module), m_module(module) { m_path = AudIniPath(module); }

namespace {

const char16_t kAudSection[] = u"Aud";

bool AudFolderIsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The separator a folder is written with: '/' for a folder in this system's form, else '\\'.
char16_t AudFolderSeparatorOf(const std::u16string& folder) {
    return folder.find(u'\\') == std::u16string::npos && folder.find(u'/') != std::u16string::npos ? u'/' : u'\\';
}

bool AudFolderExists(LPCWSTR path) {
    DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates the folder with every missing parent, without asking.
bool AudCreateFolderTree(const std::u16string& path) {
    if (path.empty()) return false;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && !AudFolderIsSeparator(path[i])) continue;
        std::u16string part = path.substr(0, i);
        if (part.empty() || (part.size() == 2 && part[1] == u':')) continue;
        if (AudFolderExists(part.c_str())) continue;
        if (!CreateDirectoryW(part.c_str(), nullptr) && !AudFolderExists(part.c_str())) return false;
    }
    return AudFolderExists(path.c_str());
}

// The folder of a module's file (without its trailing separator); empty when unknown.
std::u16string AudModuleFolder(HMODULE module) {
    WCHAR path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    std::u16string p(path, n);
    size_t slash = p.find_last_of(u"\\/");
    if (slash == std::u16string::npos) return {};
    p.resize(slash);
    return p;
}

std::u16string AudLoadString(UINT id) {
    WCHAR text[256] = {};
    int n = LoadStringW(AfxGetResourceHandle(), id, text, 256);
    return std::u16string(text, n > 0 ? size_t(n) : 0);
}

bool AudIsBareDrive(const std::u16string& s) { return s.size() == 2 && s[1] == u':'; }

void AudCopyFolder(WCHAR* buffer, const std::u16string& value) {
    size_t n = std::min(value.size(), size_t(MAX_PATH - 1));
    std::copy(value.begin(), value.begin() + n, buffer);
    buffer[n] = 0;
}

}  // namespace

int CAudConfig::EnsureFolder(BOOL write, UINT promptId, LPCWSTR key, WCHAR* buffer, LPCWSTR defaultSub) {
    bool changed = false;
    std::u16string folder(buffer);
    const std::u16string sub(defaultSub);
    if (folder.empty()) {
        std::u16string base = AudModuleFolder(m_module);
        if (base.empty()) {
            SetLastEngineErrorWord(E_FAIL);
            return 0;
        }
        HKEY hk = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Fenwirth Music Software", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &hk, nullptr) == ERROR_SUCCESS) {
            WCHAR value[MAX_PATH] = {};
            DWORD bytes = sizeof value - sizeof(WCHAR);
            DWORD type = 0;
            if (RegQueryValueExW(hk, u"ProjectDir", nullptr, &type, reinterpret_cast<LPBYTE>(value), &bytes) ==
                    ERROR_SUCCESS &&
                type == REG_SZ && value[0])
                base = value;
            RegCloseKey(hk);
        }
        if (!base.empty() && AudFolderIsSeparator(base.back())) base.pop_back();
        folder = base + AudFolderSeparatorOf(base) + sub;
        changed = true;
    }
    if (!AudFolderExists(folder.c_str()) && !AudCreateFolderTree(folder)) {
        std::u16string prompt = AudLoadString(promptId);
        WCHAR chosen[MAX_PATH] = {};
        BROWSEINFOW info{};
        info.pszDisplayName = chosen;
        info.lpszTitle = prompt.c_str();
        info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
        PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
        WCHAR path[MAX_PATH] = {};
        if (list && SHGetPathFromIDListW(list, path) && path[0]) {
            folder = path;
        } else {
            std::u16string base = AudModuleFolder(m_module);
            folder = base.empty() ? std::u16string() : base + AudFolderSeparatorOf(base) + sub;
            if (folder.empty() || (!AudFolderExists(folder.c_str()) && !AudCreateFolderTree(folder))) {
                if (list) CoTaskMemFree(list);
                SetLastEngineErrorWord(E_FAIL);
                return 0;
            }
            std::u16string text = AudLoadString(27065);
            size_t at = text.find(u"%s");
            if (at != std::u16string::npos) text.replace(at, 2, folder);
            else text += u" " + folder;
            MessageBoxW(GetActiveWindow(), text.c_str(), prompt.c_str(), MB_OK | MB_ICONINFORMATION);
        }
        if (list) CoTaskMemFree(list);
        changed = true;
    }
    if (folder.size() > 1 && AudFolderIsSeparator(folder.back()) && !(folder.size() == 3 && folder[1] == u':'))
        folder.pop_back();
    if (AudIsBareDrive(folder)) folder += u"\\";
    AudCopyFolder(buffer, folder);
    if (changed) Access(TRUE, kAudSection, key, MAX_PATH, buffer, u"");
    Access(write, kAudSection, key, MAX_PATH, buffer, u"");
    if (!write && AudIsBareDrive(std::u16string(buffer))) AudCopyFolder(buffer, std::u16string(buffer) + u"\\");
    return 1;
}

int CAudConfig::Exchange(BOOL save) {
    struct IntKey {
        LPCWSTR key;
        LONG* value;
        LONG def;
    };
    const IntKey before[] = {
        {u"PicCacheMB", &m_picCacheMB, 500},
        {u"PicCacheZoom", &m_picCacheZoom, 128},
        {u"PicCacheLevels", &m_picCacheLevels, 2},
    };
    const IntKey after[] = {
        {u"CopyOnImport", &m_copyOnImport, 1},
        {u"ReadCache", &m_readCache, 0},
        {u"WriteCache", &m_writeCache, 0},
        {u"VolMethod", &m_volMethod, 1},
        {u"PanMethod", &m_panMethod, 1},
        {u"DiskBufSize", &m_diskBufSize, 128},
        {u"DiskRecBufSize", &m_diskRecBufSize, 128},
        {u"ExtraDiskBuffers", &m_extraDiskBuffers, 2},
        {u"DitherAlgorithm", &m_ditherAlgorithm, 4},
        {u"ZeroFillMethod", &m_zeroFillMethod, 2},
        {u"RecPreAllocSeconds", &m_recPreAllocSeconds, 240},
        {u"ZeroFillDB", &m_zeroFillDB, 300},
        {u"FlushWriteBeforeRead", &m_flushWriteBeforeRead, 0},
        {u"FlushMultiple", &m_flushMultiple, 1},
        {u"DefaultEqPosition", &m_defaultEqPosition, 0},
    };
    for (const IntKey& k : before) Access(save, kAudSection, k.key, kInt, k.value, &k.def);
    Access(save, kAudSection, u"PictureDir", MAX_PATH, m_pictureDir, u"");
    Access(save, kAudSection, u"DataDir", MAX_PATH, m_dataDir, u"");
    for (const IntKey& k : after) Access(save, kAudSection, k.key, kInt, k.value, &k.def);

    m_zeroFillDB = std::clamp<LONG>(m_zeroFillDB, 60, 300);
    m_zeroFillFactor = std::pow(10.0, -double(m_zeroFillDB) * 0.05);
    if (m_defaultEqPosition != 0 && m_defaultEqPosition != 1) m_defaultEqPosition = 0;

    if (!EnsureFolder(save, 27057, u"DataDir", m_dataDir, u"Audio Data")) return 0;
    if (!EnsureFolder(save, 27064, u"PictureDir", m_pictureDir, u"Picture Cache")) return 0;

    if (!save) {
        if (m_diskBufSize < 1) m_diskBufSize = 64;
        if (m_diskRecBufSize < 1) m_diskRecBufSize = 64;
        if (m_picCacheZoom < 1) m_picCacheZoom = 128;
        if (m_picCacheLevels < 1) m_picCacheLevels = 2;
        if (m_recPreAllocSeconds < 0) m_recPreAllocSeconds = 240;
    }
    return 1;
}
