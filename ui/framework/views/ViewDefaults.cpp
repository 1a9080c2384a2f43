/*
 * Keeps defaults per view type in the registry, under a key the caller supplies: a view's state as
 * binary data in "View Data" and the preferred host as GUID text in "Views". The view type's GUID
 * names the value in both, so views of one type share an entry and the last save wins. State
 * passes through a memory file, which lets the views use their ordinary SaveState and LoadState. A
 * missing or unusable entry is not an error; the view or factory keeps what it has.
 */
#include "ui/framework/views/ViewDefaults.h"

#include <vector>

#include "platform/com/Guid.h"
#include "platform/win/Errors.h"
#include "platform/mfc/MemFile.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"

namespace {

// The braced upper-case form of the view type's GUID, as a value name.
bool ViewTypeName(CBaseAppViewFactory* factory, GUID* type, WCHAR (&name)[40]) {
    if (!factory) return false;
    factory->GetViewType(type);
    // The count includes the terminating null: 38 characters and the null make 39.
    return StringFromGUID2(*type, name, 40) == 39;
}

HKEY OpenViewSubkey(HKEY appKey, LPCWSTR subkey, bool create) {
    HKEY key = nullptr;
    // Creating also opens a key that exists already, while a plain read never adds one. The caller
    // closes the key it gets.
    const LONG rc = create ? RegCreateKeyExW(appKey, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
                           : RegOpenKeyExW(appKey, subkey, 0, KEY_READ, &key);
    return rc == ERROR_SUCCESS ? key : nullptr;
}

// The value's bytes, or empty when it is missing, empty or not binary.
std::vector<BYTE> ReadViewData(CBaseAppView* view, HKEY appKey, GUID* type) {
    WCHAR name[40];
    if (!ViewTypeName(view->GetFactory(), type, name)) return {};
    HKEY key = OpenViewSubkey(appKey, u"View Data", false);
    if (!key) return {};
    DWORD kind = 0, bytes = 0;
    std::vector<BYTE> data;
    // The first query asks only for the kind and size, the second fetches the bytes.
    if (RegQueryValueExW(key, name, nullptr, &kind, nullptr, &bytes) == ERROR_SUCCESS && kind == REG_BINARY &&
        bytes > 0) {
        data.resize(bytes);
        if (RegQueryValueExW(key, name, nullptr, &kind, data.data(), &bytes) != ERROR_SUCCESS) data.clear();
        // The second query stores the count it really delivered, so the vector is cut to that, or
        // stays empty after a failure.
        data.resize(data.empty() ? 0 : bytes);
    }
    RegCloseKey(key);
    return data;
}

}  // namespace

BOOL HasDefaultState(CBaseAppView* view, HKEY appKey) {
    GUID type;
    return ReadViewData(view, appKey, &type).empty() ? FALSE : TRUE;
}

void SaveDefaultState(CBaseAppView* view, HKEY appKey) {
    GUID type;
    WCHAR name[40];
    if (!ViewTypeName(view->GetFactory(), &type, name)) return;
    CMemFile file(1024);
    // A view that fails to save or writes nothing leaves the earlier default in place.
    if (!view->SaveState(&file, 1) || file.GetLength() == 0 || file.Failed()) return;
    const UINT length = UINT(file.GetLength());
    std::vector<BYTE> data(length);
    file.SeekToBegin();
    if (file.Read(data.data(), length) != length) return;
    if (HKEY key = OpenViewSubkey(appKey, u"View Data", true)) {
        RegSetValueExW(key, name, 0, REG_BINARY, data.data(), length);
        RegCloseKey(key);
    }
}

void LoadDefaultState(CBaseAppView* view, HKEY appKey) {
    GUID type;
    std::vector<BYTE> data = ReadViewData(view, appKey, &type);
    if (data.empty()) return;
    // The file may work directly on this buffer, so data has to live until LoadState returns.
    CMemFile file(data.data(), UINT(data.size()));
    view->LoadState(&file, &type, DWORD(data.size()), 2);
}

// Each path returns TRUE, since having no stored host is normal.
BOOL LoadFactorySettings(CBaseAppViewFactory* factory, HKEY appKey) {
    GUID type;
    WCHAR name[40];
    if (!ViewTypeName(factory, &type, name)) return TRUE;
    HKEY key = OpenViewSubkey(appKey, u"Views", false);
    if (!key) return TRUE;
    WCHAR text[64] = {};
    // One character is held back for the terminator: 128 - 2 = 126 bytes. Text in the registry
    // need not end in a null.
    DWORD kind = 0, bytes = sizeof text - sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &kind, reinterpret_cast<BYTE*>(text), &bytes) == ERROR_SUCCESS &&
        kind == REG_SZ) {
        // The query has set bytes to the stored length. A GUID with its null has 78 bytes, so
        // text[39] is cleared; the index never passes 63.
        text[bytes / sizeof(WCHAR) < 63 ? bytes / sizeof(WCHAR) : 63] = 0;
        GUID host;
        // Text that is empty or not a GUID leaves the preferred host unchanged.
        if (text[0] && SUCCEEDED(CLSIDFromString(text, &host))) factory->SetPreferredHost(host);
    }
    RegCloseKey(key);
    return TRUE;
}

BOOL SaveFactorySettings(CBaseAppViewFactory* factory, HKEY appKey) {
    GUID type;
    WCHAR name[40], host[40];
    if (!ViewTypeName(factory, &type, name) || StringFromGUID2(factory->GetPreferredHost(), host, 40) != 39)
        return TRUE;
    if (HKEY key = OpenViewSubkey(appKey, u"Views", true)) {
        // The 39 characters include the null, which the size of a REG_SZ value has to count.
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(host), 39 * sizeof(WCHAR));
        RegCloseKey(key);
    }
    return TRUE;
}

void RegisterViewInstance(CBaseAppView* view, CBaseDocument* doc) {
    if (CBaseAppViewFactory* factory = view->GetFactory()) factory->RegisterInstance(doc, view);
}

void UnregisterViewInstance(CBaseAppView* view, CBaseDocument* doc, HKEY appKey) {
    // A view without a factory has no value name, so nothing is saved for it and there is nothing
    // to unregister from.
    SaveDefaultState(view, appKey);
    if (CBaseAppViewFactory* factory = view->GetFactory()) factory->UnregisterInstance(doc, view);
}
