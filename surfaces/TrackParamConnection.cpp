/*
 * Builds the connection in stages: create, register with the document, set the name and neutral
 * value, then write the labels inside a lock. Once one step fails the later ones are skipped,
 * apart from the unlock. The caller's pointer is filled only at the very end, and each failure
 * after AddRef gives back the one reference.
 */
#include "surfaces/TrackParamConnection.h"

#include <new>
#include <string>

#include "model/AutomationIds.h"

HRESULT CreateTrackParamConnection(LPCWSTR name, double neutral, LONG containerNumber, const GUID* type,
                                   DWORD number, IUnknown* automationDoc, IParamConnection** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!type) return E_POINTER;
    auto* c = new (std::nothrow) CTrackParamConnection;
    if (!c) return E_OUTOFMEMORY;
    // A constructor returns no code, so IsUsable reports its failure; delete is right here because
    // no reference has been counted yet.
    if (!c->IsUsable()) {
        delete c;
        return E_OUTOFMEMORY;
    }
    c->AddRef();
    HRESULT hr = automationDoc ? c->CParamConnection<IParamConnection>::Initialize(GUID_NULL, automationDoc) : E_FAIL;
    if (SUCCEEDED(hr)) hr = c->Initialize();
    if (FAILED(hr)) {
        c->Release();
        return hr;
    }

    static constexpr size_t kMaxName = 256;
    std::u16string text(name ? name : u"");
    if (text.size() > kMaxName) text.resize(kMaxName);
    hr = c->SetName(text.data());
    if (SUCCEEDED(hr)) hr = c->SetNeutralValue(neutral);
    // The lock's own result is kept apart from hr, so the unlock below runs exactly when the lock
    // was taken.
    const HRESULT locked = c->Lock(TRUE);
    if (SUCCEEDED(hr)) hr = locked;
    GUID connectionType = CONN_TYPE_TRACK_AUDIO, container = CONTAINER_TRACK, category = CATEGORY_TRACK;
    GUID none = GUID_NULL, parameter = *type;
    if (SUCCEEDED(hr)) hr = c->SetConnectionType(&connectionType);
    if (SUCCEEDED(hr)) hr = c->SetContainerAttributes(&container, containerNumber, &none);
    if (SUCCEEDED(hr)) hr = c->SetCategoryAttributes(&category, &none);
    if (SUCCEEDED(hr)) hr = c->SetParameterAttributes(&parameter, number);
    // Unlocking hands the new attributes to the document's collection, whatever happened above.
    if (SUCCEEDED(locked)) {
        const HRESULT unlocked = c->Lock(FALSE);
        if (SUCCEEDED(hr)) hr = unlocked;
    }
    if (FAILED(hr)) {
        c->Release();
        return hr;
    }
    *out = c;
    return S_OK;
}
