#include "app/documents/TopoConfig.h"

#include <algorithm>

#include "audio/graph/topology/LegacyBuses.h"

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "platform/win/Errors.h"

namespace {

constexpr LONG kRackWarning = 11;
constexpr ULONGLONG kChunkHeader = 12;
// The legacy bus list is applied only to files older than this.
constexpr LONG kLegacyBusVersion = 12;

// Stands in for a project without a synth rack: an empty chunk under the rack's id. A loaded
// chunk that holds data tells the project that its rack could not be restored.
class CNoRack final : public COVKPersistObject {
public:
    CNoRack() : COVKPersistObject(PERSIST_CSynthRack.Tag()) {}
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override {
        if (!ar->IsStoring() && SUCCEEDED(ar->CheckRemaining(1, 1))) hadData = TRUE;
        return S_OK;
    }
    BOOL hadData = FALSE;
};

}  // namespace

CTopoConfig::CTopoConfig(const Links& links) : COVKPersistObject(PERSIST_CTopoConfig.Tag()), m_links(links) {
    if (m_links.legacyBuses) m_links.legacyBuses->BeginTopology(m_links.legacyBusCount);
}

STDMETHODIMP CTopoConfig::Serialize(DWORD tag, CPersistArchive* ar) {
    if (!ar) return E_POINTER;
    if (!m_links.project) return E_FAIL;
    switch (PersistTagVersion(tag)) {
    case 0: return SerializeLegacyBuses(ar);
    case 1: return SerializeRackTopology(ar);
    case 2: return SerializeTopology(ar);
    case 3: return SerializeRack(ar);
    default: return S_OK;  // newer than this program: the chunk reader passes over it
    }
}

// count entries of u32 port, u32 channels and the name; written by no current file.
HRESULT CTopoConfig::SerializeLegacyBuses(CPersistArchive* ar) {
    if (ar->IsStoring() || m_links.legacyBusCount <= 0) return S_OK;
    HRESULT hr = ar->CheckRemaining(static_cast<ULONGLONG>(m_links.legacyBusCount), 4 + 4 + 4);
    if (FAILED(hr)) return hr;
    const BOOL apply = m_links.project->IsOldFile();
    for (LONG i = 0; i < m_links.legacyBusCount; ++i) {
        DWORD port = 0, channels = 0;
        CString name;
        if (FAILED(hr = ar->SerializeDWord(&port))) return hr;
        if (FAILED(hr = ar->SerializeDWord(&channels))) return hr;
        if (FAILED(hr = ar->SerializeString(&name))) return hr;
        if (!apply) continue;
        // Old files make their buses from this list; without a graph there is nowhere to make them.
        if (!m_links.legacyBuses) return E_NOTIMPL;
        const LONG at = static_cast<LONG>(std::min<DWORD>(port, 0x7FFFFFFF));
        hr = m_links.legacyBuses->SetTopologyBus(i, name.GetString(), channels, at);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// The rack's topology records where the rack itself writes them.
HRESULT CTopoConfig::SerializeRackTopology(CPersistArchive* ar) {
    CSynthRack* rack = m_links.rack;
    const BOOL storing = ar->IsStoring();
    if (!rack) {
        if (!storing && SUCCEEDED(ar->CheckRemaining(1, 1))) m_links.project->AddFileResult(kRackWarning);
        return S_OK;
    }
    HRESULT hr = rack->SerializeTopology(ar);
    if (SUCCEEDED(hr) && !storing) {
        hr = rack->AfterSerialize(ar);
        if (SUCCEEDED(hr)) {
            const LONG code = static_cast<LONG>(hr & 0xFFFF);
            if (hr != S_OK && code >= 9 && code <= 21) m_links.project->AddFileResult(code);
            return S_OK;
        }
    }
    if (SUCCEEDED(hr)) return hr;
    if (!storing) {
        m_links.project->AddFileResult(kRackWarning);
        return S_OK;
    }
    SetSeqLastError(hr);
    return hr;
}

HRESULT CTopoConfig::SerializeTopology(CPersistArchive* ar) {
    if (m_links.topology) return ar->SerializeChild(m_links.topology);
    std::vector<BYTE>* kept = m_links.keptTopology;
    if (ar->IsStoring()) {
        if (!kept || kept->empty()) return S_OK;
        return ar->SerializeBytes(static_cast<DWORD>(kept->size()), kept->data());
    }
    if (kept) kept->clear();
    if (FAILED(ar->CheckRemaining(1, kChunkHeader))) return S_OK;
    std::vector<BYTE> bytes;
    const HRESULT hr = ReadWholeChunk(ar, &bytes);
    if (SUCCEEDED(hr) && kept) *kept = std::move(bytes);
    return hr;
}

HRESULT ReadWholeChunk(CPersistArchive* ar, std::vector<BYTE>* bytes) {
    ULONGLONG length = 0;
    DWORD tag = 0;
    HRESULT hr = ar->SerializeInt64(&length);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&tag);
    if (FAILED(hr)) return hr;
    if (length < kChunkHeader || length > 0xFFFFFFFFull) return STG_E_READFAULT;
    if (FAILED(hr = ar->CheckRemaining(length - kChunkHeader, 1))) return hr;
    bytes->assign(static_cast<size_t>(length), 0);
    for (size_t i = 0; i < 8; ++i) (*bytes)[i] = static_cast<BYTE>(length >> (8 * i));
    for (size_t i = 0; i < 4; ++i) (*bytes)[8 + i] = static_cast<BYTE>(tag >> (8 * i));
    if (length > kChunkHeader) hr = ar->SerializeBytes(static_cast<DWORD>(length - kChunkHeader), bytes->data() + kChunkHeader);
    return hr;
}

// The rack's own chunk; a project without a rack writes an empty one.
HRESULT CTopoConfig::SerializeRack(CPersistArchive* ar) {
    if (m_links.rack) return ar->SerializeChild(m_links.rack->GetPersistStreamInitFace());
    if (!ar->IsStoring() && FAILED(ar->CheckRemaining(1, kChunkHeader))) return S_OK;
    CNoRack none;
    HRESULT hr = ar->SerializeChild(none.GetPersistStreamInitFace());
    if (SUCCEEDED(hr) && none.hadData) m_links.project->AddFileResult(kRackWarning);
    return hr;
}
