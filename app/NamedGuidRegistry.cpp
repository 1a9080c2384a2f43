/*
 * Holds one COM reference to the automation server's registry in a file-wide pointer and looks
 * names up through it. The CreateNamedGuids step fills the pointer and the ReleaseNamedGuids step
 * empties it; a lookup outside that span gives an empty name.
 */
#include "app/NamedGuidRegistry.h"

#include "model/engine/NamedGuids.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Malloc.h"
#include "platform/win/Errors.h"

namespace {

INamedGuids* g_registry = nullptr;  // UI thread only

}  // namespace

HRESULT CreateNamedGuidRegistry() {
    if (g_registry) return S_OK;
    INamedGuids* made = nullptr;
    const HRESULT hr =
        CoCreateInstance(CLSID_NamedGuids, nullptr, CLSCTX_INPROC_SERVER, IID_INamedGuids, reinterpret_cast<void**>(&made));
    if (FAILED(hr)) return hr;
    if (!made) return E_NOINTERFACE;
    g_registry = made;
    return S_OK;
}

HRESULT ReleaseNamedGuidRegistry() {
    if (g_registry) g_registry->Release();
    g_registry = nullptr;
    return S_OK;
}

INamedGuids* GetNamedGuidRegistry() { return g_registry; }

CString GetRegisteredName(const GUID& id) {
    CString name;
    if (!g_registry) return name;
    GUID key = id;
    INamedGuid* entry = nullptr;
    if (FAILED(g_registry->Find(&key, &entry)) || !entry) return name;
    LPWSTR text = nullptr;
    if (SUCCEEDED(entry->GetName(&text)) && text) name = text;
    // The CString has taken its own copy by now, and CoTaskMemFree ignores null, so a failed
    // GetName needs no branch of its own.
    CoTaskMemFree(text);
    entry->Release();
    return name;
}

HRESULT CNamedGuidStartup::Step(AppStep step) {
    switch (step) {
    case AppStep::CreateNamedGuids: {
        // Without the automation server beside it the program runs with no automation: the
        // registry is absent, not a reason to stop.
        const HRESULT hr = CreateNamedGuidRegistry();
        // Just the unregistered class becomes the absent answer; other failures, E_NOINTERFACE
        // included, reach the caller unchanged.
        return hr == REGDB_E_CLASSNOTREG ? E_NOTIMPL : hr;
    }
    case AppStep::ReleaseNamedGuids: return ReleaseNamedGuidRegistry();
    default: return m_rest->Step(step);
    }
}
