/*
 * Puts a COM interface over a handle table: a caller gets a 32-bit handle and turns it into a
 * pointer through the same factory. The strict flag, fixed at construction, decides whether a bad
 * copy source or a missing size output is an error.
 */
#include "model/MfxBufferFactory.h"

#include <algorithm>
#include <cstring>

STDMETHODIMP CMfxHandleFactory::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMfxBufferFactory) {
        *object = static_cast<IMfxBufferFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CMfxHandleFactory::CreateBuffer(DWORD size, DWORD* handle) { return m_table.Create(size, handle); }

STDMETHODIMP CMfxHandleFactory::CopyBuffer(DWORD source, DWORD size, DWORD* handle) {
    if (!handle) return E_POINTER;
    *handle = 0;
    BYTE* from = nullptr;
    DWORD fromSize = 0;
    // Handle 0 is refused without asking the table.
    const HRESULT found = source ? m_table.Resolve(source, &from, &fromSize) : E_INVALIDARG;
    if (m_strict && FAILED(found)) return found;
    DWORD made = 0;
    HRESULT hr = m_table.Create(size, &made);
    if (FAILED(hr)) return hr;
    BYTE* to = nullptr;
    // The shorter length wins: a 10-byte copy of a 4-byte source takes 4 bytes, and a 2-byte copy
    // takes the first 2.
    if (SUCCEEDED(found) && SUCCEEDED(m_table.Resolve(made, &to, nullptr))) std::memcpy(to, from, std::min(size, fromSize));
    *handle = made;
    return S_OK;
}

STDMETHODIMP CMfxHandleFactory::GetBufferPointer(DWORD handle, void** data, DWORD* size) {
    if (!data || (m_strict && !size)) return E_POINTER;
    BYTE* bytes = nullptr;
    const HRESULT hr = m_table.Resolve(handle, &bytes, size);
    if (FAILED(hr)) return hr;
    *data = bytes;
    return S_OK;
}

CMfxBufferFactory& CMfxBufferFactory::Instance() {
    static CMfxBufferFactory* factory = new CMfxBufferFactory;  // lives past every static record
    return *factory;
}
