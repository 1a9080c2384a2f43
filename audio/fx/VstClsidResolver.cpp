/*
 * Finds an installed substitute for a VST plug-in's class id that this machine does not have.
 * Resolve lets ids outside the adapter's family and ids still installed through unchanged; for the
 * rest it looks in its cache, then searches the registry inventory for ids with the same
 * beginning. Several matches are put to the locator, and a substitute is remembered for later
 * calls.
 */
#include "audio/fx/VstClsidResolver.h"

#include <cstring>

#include "platform/user/Dialog.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

namespace {

constexpr const char16_t* kAdapterPrefix = u"{141AC902-";
// Twenty characters of the id's text cover the opening brace and the first three groups with their
// dashes.
constexpr size_t kSharedPrefix = 20;

// A string value of an open key into text (at most 128 wide characters); FALSE when unreadable.
BOOL ReadText(HKEY key, LPCWSTR value, CString* text) {
    WCHAR buffer[128] = {};
    DWORD bytes = sizeof(buffer);
    DWORD type = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return FALSE;
    // A registry string may be stored without its closing zero. A value too long for the buffer
    // has already failed in the query.
    buffer[127] = 0;
    *text = buffer;
    return TRUE;
}

}  // namespace

BOOL LookupVstInventoryEntry(LPCWSTR subkey, CString* clsidText, CString* fullName) {
    HKEY inventory = nullptr;
    if (!subkey || RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVstInventoryKey, 0, KEY_READ, &inventory) != ERROR_SUCCESS)
        return FALSE;
    HKEY entry = nullptr;
    // Read only: the inventory is the adapter's, and a user without write access must still see it.
    const LONG opened = RegOpenKeyExW(inventory, subkey, 0, KEY_READ, &entry);
    RegCloseKey(inventory);
    if (opened != ERROR_SUCCESS) return FALSE;
    // An unreadable value leaves the caller's text as it was; the result says only that the entry
    // exists.
    if (clsidText) ReadText(entry, u"clsidPlug", clsidText);
    if (fullName) ReadText(entry, u"FullName", fullName);
    RegCloseKey(entry);
    return TRUE;
}

// Matches are appended to names, which is not cleared. A missing inventory gives S_FALSE, a
// success without matches.
HRESULT CollectVstInventoryKeys(LPCWSTR prefix, size_t length, std::vector<std::u16string>* names) {
    if (!prefix || !names || length > std::char_traits<char16_t>::length(prefix)) return E_INVALIDARG;
    HKEY inventory = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVstInventoryKey, 0, KEY_READ, &inventory) != ERROR_SUCCESS) return S_FALSE;
    HRESULT result = S_OK;
    for (DWORD index = 0;; ++index) {
        WCHAR name[1024];
        // Reset on each pass, because the call replaces it with the length of the name it
        // returned.
        DWORD chars = 1024;
        if (RegEnumKeyExW(inventory, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY entry = nullptr;
        if (RegOpenKeyExW(inventory, name, 0, KEY_READ, &entry) != ERROR_SUCCESS) {
            // The names gathered before the failure stay in the list.
            result = E_ACCESSDENIED;
            break;
        }
        CString clsid;
        const BOOL read = ReadText(entry, u"clsidPlug", &clsid);
        RegCloseKey(entry);
        if (read && _wcsnicmp(clsid.GetString(), prefix, length) == 0) names->emplace_back(name);
    }
    RegCloseKey(inventory);
    return result;
}

// True only when the class is registered and an inventory entry names it; either one alone is not
// enough.
BOOL IsVstClsidInventoried(LPCWSTR clsidText) {
    if (!clsidText) return FALSE;
    HKEY key = nullptr;
    const std::u16string path = u"CLSID\\" + std::u16string(clsidText);
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    RegCloseKey(key);
    std::vector<std::u16string> names;
    return SUCCEEDED(CollectVstInventoryKeys(clsidText, std::char_traits<char16_t>::length(clsidText), &names)) &&
           !names.empty();
}

// Orders ids by their bytes in memory, which serves as a map key order but is not the order of
// their text.
bool CVstClsidResolver::Less::operator()(const CLSID& a, const CLSID& b) const {
    return std::memcmp(&a, &b, sizeof(CLSID)) < 0;
}

void CVstClsidResolver::Resolve(CLSID* resolved, REFCLSID requested, LPCWSTR plugInName) {
    if (!resolved) return;
    *resolved = requested;
    WCHAR text[128] = {};
    StringFromGUID2(requested, text, 128);
    if (_wcsnicmp(text, kAdapterPrefix, 10) != 0 || IsVstClsidInventoried(text)) return;
    if (auto it = m_cache.find(requested); it != m_cache.end()) {
        *resolved = it->second;
        return;
    }
    std::vector<std::u16string> candidates;
    // The result is not tested: whatever was found before an error still counts as a candidate.
    CollectVstInventoryKeys(text, kSharedPrefix, &candidates);
    if (candidates.empty()) return;
    size_t taken = 0;
    if (candidates.size() > 1) {
        LONG selected = -1;
        // Giving up the choice keeps the requested id and caches nothing, so the next call asks
        // again.
        if (!m_locator || m_locator->Choose(text, plugInName ? plugInName : u"", candidates, &selected) != IDOK)
            return;
        if (selected < 0 || size_t(selected) >= candidates.size()) return;
        taken = size_t(selected);
    }
    CString clsidText;
    if (!LookupVstInventoryEntry(candidates[taken].c_str(), &clsidText, nullptr)) return;
    WCHAR buffer[128] = {};
    // Copying at most 127 characters leaves the last zero of the cleared buffer in place.
    std::char_traits<char16_t>::copy(buffer, clsidText.GetString(), std::min<size_t>(size_t(clsidText.GetLength()), 127));
    CLSID found = requested;
    if (FAILED(CLSIDFromString(buffer, &found))) return;
    *resolved = found;
    if (!(found == requested)) m_cache[requested] = found;
}
