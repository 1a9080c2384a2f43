/*
 * Answers name lookups from a sparse map of value to text, kept beside a nominal size that the map
 * need not match. GetCount and GetName go by that size, while GetDefinedCount and FindName go by
 * the entries present. Release deletes the object when the last reference goes.
 */
#include "midiplugins/host/StringMap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// text cut to cb - 1 bytes and terminated; nothing for cb 0 or below.
void CopyCut(const std::string& text, char* buffer, LONG cb) {
    if (cb <= 0) return;
    // The early return keeps cb - 1 from wrapping to a huge size_t. With cb 4, "Piano" gives n =
    // 3: "Pia" and the NUL.
    const size_t n = std::min(text.size(), size_t(cb - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

HRESULT CStringMap::Create(const std::string& title, LONG size, CStringMap** list) {
    if (!list) return E_POINTER;
    *list = new (std::nothrow) CStringMap(title, size);
    return *list ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CStringMap::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IMfxNameList && riid != IID_IMfxNameList2) return E_NOINTERFACE;
    *object = static_cast<IMfxNameList2*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CStringMap::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) CStringMap::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP CStringMap::GetTitle(char* buffer, LONG cb) {
    if (!buffer) return E_POINTER;
    CopyCut(m_title, buffer, cb);
    return S_OK;
}

STDMETHODIMP CStringMap::GetCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = m_size;
    return S_OK;
}

STDMETHODIMP CStringMap::GetName(LONG value, char* buffer, LONG cb) {
    if (!buffer) return E_POINTER;
    if (value < 0 || value >= m_size) return E_INVALIDARG;
    // A find, not operator[], which would add an empty entry and raise GetDefinedCount.
    auto it = m_names.find(value);
    CopyCut(it == m_names.end() ? std::string() : it->second, buffer, cb);
    return S_OK;
}

STDMETHODIMP CStringMap::GetDefinedCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = LONG(m_names.size());
    return S_OK;
}

STDMETHODIMP CStringMap::FindName(LONG value, char* buffer, LONG cb) {
    if (!buffer) return E_POINTER;
    auto it = m_names.find(value);
    // The buffer stays untouched here. The size is not checked, so a name set outside it is found
    // here but refused by GetName.
    if (it == m_names.end()) return S_FALSE;
    CopyCut(it->second, buffer, cb);
    return S_OK;
}
