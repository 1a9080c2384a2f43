#include "app/documents/LegacyAuxConfig.h"

#include "audio/graph/topology/LegacyBuses.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/Seq.h"

CLegacyAuxConfig::CLegacyAuxConfig(CSeq* project, CLegacyBuses* buses, LONG count)
    : COVKPersistObject(PERSIST_CLegacyAuxConfig.Tag()), m_project(project), m_buses(buses), m_count(count) {
    if (m_buses) m_buses->BeginAux(count);
}

// Every version holds the one list.
STDMETHODIMP CLegacyAuxConfig::Serialize(DWORD, CPersistArchive* ar) {
    if (!ar) return E_POINTER;
    if (!m_project) return E_FAIL;
    if (!m_buses) return E_OUTOFMEMORY;
    if (m_count <= 0) return S_OK;
    const BOOL storing = ar->IsStoring();
    // Each name is at least its length word.
    HRESULT hr = storing ? S_OK : ar->CheckRemaining(static_cast<ULONGLONG>(m_count), 4);
    if (FAILED(hr)) return hr;
    // Like the output bus list, the names make buses only in files before version 12; an empty
    // name keeps the name the bus has.
    const BOOL apply = !storing && m_project->IsOldFile();
    for (LONG i = 0; i < m_count; ++i) {
        CString name;
        if (FAILED(hr = ar->SerializeString(&name))) return hr;
        if (apply && FAILED(hr = m_buses->SetAuxBus(i, name.IsEmpty() ? nullptr : name.GetString(), 0))) return hr;
    }
    return S_OK;
}
