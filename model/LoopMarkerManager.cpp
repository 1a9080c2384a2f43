#include "model/LoopMarkerManager.h"

#include <algorithm>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"

namespace {
constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
constexpr DWORD kMarkerBytes = 29;
}  // namespace

CLoopMarkerManager::CLoopMarkerManager() : COVKPersistObject(PERSIST_CLoopMarkerManager.Tag()) {}

CLoopMarkerManager::CLoopMarkerManager(const CLoopMarkerManager& other) : COVKPersistObject(other), m_markers(other.m_markers) {}

BOOL CLoopMarkerManager::AddMarker(const LoopMarker& marker) {
    auto at = std::upper_bound(m_markers.begin(), m_markers.end(), marker.position,
                               [](LONGLONG p, const LoopMarker& m) { return p < m.position; });
    try {
        m_markers.insert(at, marker);
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

STDMETHODIMP CLoopMarkerManager::Serialize(DWORD tag, CPersistArchive* ar) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    const BOOL storing = ar->IsStoring();
    DWORD n = static_cast<DWORD>(m_markers.size());
    HRESULT hr = ar->SerializeDWord(&n);
    if (SUCCEEDED(hr) && !storing) hr = ar->CheckRemaining(n, kMarkerBytes);
    if (FAILED(hr)) return hr;
    std::vector<LoopMarker> loaded;
    for (DWORD i = 0; i < n && SUCCEEDED(hr); ++i) {
        LoopMarker m = storing ? m_markers[i] : LoopMarker();
        BYTE moved = m.moved ? 1 : 0;
        hr = ar->SerializeDWord(&m.kind);
        if (SUCCEEDED(hr)) hr = ar->SerializeInt64(&m.position);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&m.samplePosition);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&m.disabled);
        if (SUCCEEDED(hr)) hr = ar->SerializeBytes(1, &moved);
        if (SUCCEEDED(hr)) hr = ar->SerializeInt64(&m.movedFromPosition);
        if (SUCCEEDED(hr) && !storing) {
            m.moved = moved ? TRUE : FALSE;
            try {
                loaded.push_back(m);
            } catch (...) {
                return E_OUTOFMEMORY;
            }
        }
    }
    if (FAILED(hr)) return hr;
    if (!storing) m_markers.swap(loaded);
    return S_OK;
}
