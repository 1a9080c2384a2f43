#include "app/views/strips/PlugInMenus.h"

#include <algorithm>

#include "platform/com/ClassRegistry.h"
#include "platform/mfc/Menu.h"
#include "platform/win/Registry.h"

namespace {

constexpr UINT kAudioFirst = 56448, kAudioLast = 57118;
constexpr UINT kSynthFirst = 56128, kSynthLast = 56382;
constexpr UINT kMidiFirst = 56384, kMidiLast = 56446;
// The audio list's title has an id of its own: the table's 17224 is another text.
constexpr UINT kAudioTitle = 18599, kSynthTitle = 18201, kMidiTitle = 18598;
const char16_t kExcludedKey[] = u"Software\\Fenwirth Music Software\\Talvo\\Excluded Plug-ins";
const char16_t kMidiFiltersKey[] = u"Software\\Fenwirth Music Software\\MIDI Filters";

CString PlugMenuText(HKEY key, LPCWSTR value) {
    WCHAR text[512] = {};
    DWORD bytes = sizeof(text) - sizeof(WCHAR), type = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return CString();
    text[511] = 0;
    return CString(text);
}

std::vector<CString> PlugMenuSubkeys(HKEY key) {
    std::vector<CString> names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256] = {};
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name);
    }
    return names;
}

BOOL PlugMenuExcluded(const GUID& clsid) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kExcludedKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    WCHAR text[39] = {};
    StringFromGUID2(clsid, text, 39);
    DWORD type = 0, bytes = 0;
    const BOOL found = RegQueryValueExW(key, text, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

}  // namespace

UINT CPlugInManager::FirstCommand() const {
    return m_kind == kAudio ? kAudioFirst : m_kind == kMidiEffect ? kMidiFirst : kSynthFirst;
}
UINT CPlugInManager::LastCommand() const {
    return m_kind == kAudio ? kAudioLast : m_kind == kMidiEffect ? kMidiLast : kSynthLast;
}
UINT CPlugInManager::GetTitleStringId() const {
    return m_kind == kAudio ? kAudioTitle : m_kind == kMidiEffect ? kMidiTitle : kSynthTitle;
}

CString CPlugInManager::GetTitle() const {
    CString t;
    if (!t.LoadString(GetTitleStringId()) || t.IsEmpty())
        t = m_kind == kAudio ? u"Audio FX" : m_kind == kMidiEffect ? u"MIDI FX" : u"Soft Synths";
    return t;
}

std::vector<PlugInEntry> CPlugInManager::List() const {
    std::vector<PlugInEntry> list;
    HKEY root = nullptr;
    if (m_kind == kAudio) {
        // Plug-ins whose scan waits for its first use are entered before they are listed.
        TalvoEnterDeferredClasses();
        WCHAR category[39] = {};
        StringFromGUID2(kAudioPlugInCategory, category, 39);
        const CString path = CString(u"CLSID\\") + category + u"\\Instance";
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.GetString(), 0, KEY_READ, &root) != ERROR_SUCCESS) return list;
        for (const CString& sub : PlugMenuSubkeys(root)) {
            HKEY k = nullptr;
            if (RegOpenKeyExW(root, sub.GetString(), 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
            PlugInEntry e{GUID_NULL, PlugMenuText(k, u"FriendlyName")};
            CString id = PlugMenuText(k, u"CLSID");
            if (id.IsEmpty()) id = sub;
            RegCloseKey(k);
            if (FAILED(CLSIDFromString(id.GetString(), &e.clsid)) || e.name.IsEmpty()) continue;
            list.push_back(e);
        }
    } else if (m_kind == kMidiEffect) {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMidiFiltersKey, 0, KEY_READ, &root) != ERROR_SUCCESS) return list;
        for (const CString& sub : PlugMenuSubkeys(root)) {
            PlugInEntry e{GUID_NULL, CString()};
            if (FAILED(CLSIDFromString(sub.GetString(), &e.clsid))) continue;
            HKEY k = nullptr;
            if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (CString(u"CLSID\\") + sub).GetString(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
                e.name = PlugMenuText(k, nullptr);
                RegCloseKey(k);
            }
            if (e.name.IsEmpty()) e.name = sub;
            list.push_back(e);
        }
    } else {
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"MfxSoftSynths", 0, KEY_READ, &root) != ERROR_SUCCESS) return list;
        for (const CString& sub : PlugMenuSubkeys(root)) {
            HKEY k = nullptr;
            if (RegOpenKeyExW(root, sub.GetString(), 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
            PlugInEntry e{GUID_NULL, PlugMenuText(k, nullptr)};
            RegCloseKey(k);
            if (FAILED(CLSIDFromString(sub.GetString(), &e.clsid))) continue;
            if (e.name.IsEmpty()) e.name = sub;
            list.push_back(e);
        }
    }
    RegCloseKey(root);
    list.erase(std::remove_if(list.begin(), list.end(), [](const PlugInEntry& e) { return PlugMenuExcluded(e.clsid); }),
               list.end());
    std::stable_sort(list.begin(), list.end(),
                     [](const PlugInEntry& a, const PlugInEntry& b) { return a.name.CompareNoCase(b.name.GetString()) < 0; });
    const size_t room = LastCommand() - FirstCommand() + 1;
    if (list.size() > room) list.resize(room);
    return list;
}

BOOL CPlugInManager::AppendMenu(CMenu* menu, BOOL enabled) {
    m_offered = List();
    if (!menu || m_offered.empty()) return FALSE;
    CMenu popup;
    if (!popup.CreatePopupMenu()) return FALSE;
    for (size_t i = 0; i < m_offered.size(); ++i)
        popup.AppendMenu(MF_STRING | (enabled ? 0 : MF_GRAYED), FirstCommand() + UINT(i), m_offered[i].name.GetString());
    return menu->AppendMenu(MF_POPUP | (enabled ? 0 : MF_GRAYED), UINT_PTR(popup.Detach()), GetTitle().GetString());
}

BOOL CPlugInManager::GetPlugInByCommand(UINT command, PlugInEntry* out) const {
    if (command < FirstCommand() || command > LastCommand()) return FALSE;
    const size_t i = command - FirstCommand();
    if (i >= m_offered.size()) return FALSE;
    if (out) *out = m_offered[i];
    return TRUE;
}

BOOL CPlugInManager::Knows(const GUID& clsid) const {
    for (const PlugInEntry& e : List())
        if (IsEqualGUID(e.clsid, clsid)) return TRUE;
    return FALSE;
}

HRESULT ExcludePlugInClass(const GUID& clsid, const CString& name) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kExcludedKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return E_FAIL;
    WCHAR text[39] = {};
    StringFromGUID2(clsid, text, 39);
    const LONG r = RegSetValueExW(key, text, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.GetString()),
                                  DWORD((name.GetLength() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? S_OK : E_FAIL;
}
