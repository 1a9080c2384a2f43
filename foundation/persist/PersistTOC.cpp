#include "foundation/persist/PersistTOC.h"

#include <new>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"

COVKPersistTOC::COVKPersistTOC() : COVKPersistObject(PERSIST_COVKPersistTOC.Tag()) {}

COVKPersistTOC::~COVKPersistTOC() {
    m_entries.clear();
    m_counters.clear();
}

STDMETHODIMP COVKPersistTOC::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IPersistTOC) {
        *object = static_cast<IPersistTOC*>(this);
        AddRef();
        return S_OK;
    }
    return COVKPersistObject::QueryInterface(riid, object);
}

STDMETHODIMP_(ULONG) COVKPersistTOC::AddRef() { return COVKPersistObject::AddRef(); }
STDMETHODIMP_(ULONG) COVKPersistTOC::Release() { return COVKPersistObject::Release(); }

STDMETHODIMP COVKPersistTOC::SetMode(DWORD mode) {
    m_mode = mode;
    return S_OK;
}

STDMETHODIMP COVKPersistTOC::GetMode(DWORD* mode) {
    if (!mode) return E_INVALIDARG;
    *mode = m_mode;
    return S_OK;
}

STDMETHODIMP COVKPersistTOC::Lookup(WORD id, DWORD instance, ULONGLONG* offset) {
    if (!offset) return E_INVALIDARG;
    auto it = m_entries.find(Key{id, instance});
    if (it == m_entries.end()) return E_FAIL;
    *offset = it->second;
    return S_OK;
}

STDMETHODIMP COVKPersistTOC::Add(WORD id, ULONGLONG offset, DWORD* instanceOut) {
    try {
        DWORD& counter = m_counters[id];
        if (!m_entries.emplace(Key{id, counter}, offset).second) return E_FAIL;
        if (instanceOut) *instanceOut = counter;
        ++counter;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP COVKPersistTOC::Remove(WORD id, DWORD instance) {
    return m_entries.erase(Key{id, instance}) ? S_OK : S_FALSE;
}

STDMETHODIMP COVKPersistTOC::Clear() {
    m_entries.clear();
    m_counters.clear();
    return S_OK;
}

STDMETHODIMP COVKPersistTOC::NextInstance(WORD id, DWORD* instance) {
    if (!instance) return E_INVALIDARG;
    try {
        DWORD& counter = m_counters[id];
        *instance = counter++;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
}

STDMETHODIMP COVKPersistTOC::ResetInstances(WORD id) {
    auto it = m_counters.find(id);
    if (it == m_counters.end()) return S_FALSE;
    it->second = 0;
    return S_OK;
}

STDMETHODIMP COVKPersistTOC::Serialize(DWORD tag, CPersistArchive* ar) {
    if (PersistTagVersion(tag) != 0) return S_OK;
    if (ar->m_bStoring) {
        DWORD count = static_cast<DWORD>(m_entries.size());
        HRESULT hr = ar->SerializeDWord(&count);
        for (auto it = m_entries.begin(); SUCCEEDED(hr) && it != m_entries.end(); ++it) {
            WORD id = it->first.id;
            DWORD instance = it->first.instance;
            ULONGLONG offset = it->second;
            hr = ar->SerializeWord(&id);
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&instance);
            if (SUCCEEDED(hr)) hr = ar->SerializeInt64(&offset);
        }
        return hr;
    }
    Clear();
    DWORD count = 0;
    HRESULT hr = ar->SerializeDWord(&count);
    if (SUCCEEDED(hr)) hr = ar->CheckRemaining(count, 14);
    for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
        WORD id = 0;
        DWORD instance = 0;
        ULONGLONG offset = 0;
        hr = ar->SerializeWord(&id);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&instance);
        if (SUCCEEDED(hr)) hr = ar->SerializeInt64(&offset);
        if (FAILED(hr)) break;
        try {
            if (!m_entries.emplace(Key{id, instance}, offset).second) hr = E_FAIL;
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    return hr;
}
