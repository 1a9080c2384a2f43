// The saved form of the surround linker: the layout it was made for, its groups, the parameters
// its instances unlinked and each instance with its plug-in's own state.
#include <new>

#include "audio/dxframework/linker/LinkerScopes.h"
#include "audio/dxframework/linker/PluginLinkerFilterData.h"
#include "audio/dxframework/linker/SurroundLinker.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "foundation/persist/PersistArchive.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Stream.h"
#include "platform/win/FloatControl.h"

namespace {

// Two words as one child chunk: a group's channel bits, or a per-instance parameter's owner and
// plug-in parameter index.
class CWordPair final : public COVKPersistObject {
public:
    // The id goes into the high word of the chunk tag, so 2 becomes 0x20000. The plug-in instances
    // use 1 << 16 the same way, which keeps the three kinds of child chunk apart.
    explicit CWordPair(WORD persistId) : COVKPersistObject(DWORD(persistId) << 16) {}
    STDMETHOD(Serialize)(DWORD, CPersistArchive* archive) override {
        HRESULT hr = archive->SerializeDWord(&first);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&second);
        return hr;
    }
    DWORD first = 0;
    DWORD second = 0;
};

// These ids are part of the saved format: changing one makes chunks already on disk carry a
// different tag from the one the loader builds.
constexpr WORD kGroupPersistId = 2;
constexpr WORD kParamPersistId = 3;

}  // namespace

// The linker's IPersistStream face; its IUnknown is the filter's.
class CSurroundLinker::PersistFaceObject final : public COVKPersistObject {
public:
    // The pointer to the linker is not counted. The linker owns this object through m_persist, so
    // a counted reference back would keep both alive for good.
    explicit PersistFaceObject(CSurroundLinker* linker) : COVKPersistObject(0), m_linker(linker) {}
    // The persist faces are answered here because they belong to this helper object, while any
    // other interface is asked of the linker. AddRef goes to the linker's count, so a client
    // holding just the persist face still keeps the whole filter alive.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IPersistStream || riid == IID_IPersist) {
            *object = GetPersistStreamFace();
            AddRef();
            return S_OK;
        }
        if (riid == IID_IPersistStreamInit) {
            *object = GetPersistStreamInitFace();
            AddRef();
            return S_OK;
        }
        return m_linker->QueryInterface(riid, object);
    }
    STDMETHOD_(ULONG, AddRef)() override { return m_linker->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return m_linker->Release(); }
    STDMETHOD(Serialize)(DWORD, CPersistArchive* archive) override { return m_linker->Serialize(archive); }

private:
    CSurroundLinker* m_linker;
};

// The face is made on first use and then kept, so repeated calls return the same pointer. It is
// null when the allocation fails, and no reference is added for the caller.
IPersistStream* CSurroundLinker::PersistFace() {
    if (!m_persist) m_persist.reset(new (std::nothrow) PersistFaceObject(this));
    return m_persist ? m_persist->GetPersistStreamFace() : nullptr;
}

HRESULT CSurroundLinker::Serialize(CPersistArchive* archive) {
    return archive->IsStoring() ? SaveLinker(archive) : LoadLinker(archive);
}

// The order written is format, linked class, channel mask, lock, group count, groups, unlinked
// count, unlinked parameters, instances. LoadLinker reads in exactly this order, so a field added
// or moved here must change there too. With neither a layout holder nor a configuration there is
// no format number to write, and the save fails.
HRESULT CSurroundLinker::SaveLinker(CPersistArchive* archive) {
    LONG format = -1;
    if (m_private) format = LONG(m_private->presetId);
    else if (m_config) m_config->GetPresetId(&format);
    else return E_FAIL;
    DWORD f = DWORD(format);
    HRESULT hr = archive->SerializeDWord(&f);
    if (SUCCEEDED(hr)) hr = archive->SerializeGuid(&m_linkedClsid);
    DWORD mask = m_channelMask, locked = m_locked.load(), groups = GroupCount();
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&mask);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&locked);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&groups);
    for (DWORD i = 0; i < groups && SUCCEEDED(hr); ++i) {
        CWordPair group(kGroupPersistId);
        group.first = m_groups[i].left.load();
        group.second = m_groups[i].right.load();
        hr = archive->SerializeChild(group.GetPersistStreamInitFace());
    }
    // Only the records after the shared ones are stored, since the shared ones are rebuilt from
    // the plug-in itself. With 10 shared parameters and 13 records, unlinked is 3 and records 10
    // to 12 are written.
    const DWORD base = BaseParamCount();
    DWORD unlinked = m_params.size() > base ? DWORD(m_params.size()) - base : 0;
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&unlinked);
    for (DWORD k = base; k < m_params.size() && SUCCEEDED(hr); ++k) {
        CWordPair param(kParamPersistId);
        param.first = m_params[k].owner;
        param.second = m_params[k].index;
        hr = archive->SerializeChild(param.GetPersistStreamInitFace());
    }
    // No instance count is written. The loader reads one child for each instance it has after the
    // groups are restored, so the list order is the only link between a chunk and its instance.
    for (CPluginLinkerFilterData* instance : m_instances) {
        if (FAILED(hr)) break;
        hr = archive->SerializeChild(instance->GetPersistStreamInitFace());
    }
    return hr;
}

HRESULT CSurroundLinker::LoadLinker(CPersistArchive* archive) {
    if (!m_private && !m_config) return E_FAIL;
    DWORD format = 0;
    CLSID read{};
    HRESULT hr = archive->SerializeDWord(&format);
    if (SUCCEEDED(hr)) hr = archive->SerializeGuid(&read);
    if (FAILED(hr)) return hr;
    // A check reads the format and the class, leaves its findings in m_readClsid and
    // m_checkVerdict, and returns before groups, parameters or instances are touched. S_FALSE is
    // the verdict for a state that fits; a linker with no linked class yet accepts any class of
    // the same format.
    if (m_checkMode) {
        m_readClsid = read;
        if (!m_private || format != m_private->presetId) m_checkVerdict = E_INVALIDARG;
        else m_checkVerdict = m_linkedClsid == CLSID_NULL || m_linkedClsid == read ? S_FALSE : E_INVALIDARG;
        // The rest of the chunk is passed over by the chunk reader.
        return S_OK;
    }
    // An empty linker takes the class from the stream and builds its instances first, because the
    // parameter and instance records below need something to land in. The deferred mark is set
    // before any instance chunk is read.
    if (!m_initialized) {
        // A linker saved before it linked anything restores nothing (and stays open to linking).
        if (read == CLSID_NULL) return S_FALSE;
        if (FAILED(Initialize(read, m_config))) return E_UNEXPECTED;
        m_deferredState = TRUE;
    }
    // A state of another plug-in or another layout changes nothing.
    if (read != m_linkedClsid || !m_private || format != m_private->presetId) {
        m_deferredState = FALSE;
        return S_FALSE;
    }
    DWORD mask = 0, locked = 0, groups = 0;
    hr = archive->SerializeDWord(&mask);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&locked);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&groups);
    if (FAILED(hr)) return hr;
    m_channelMask = mask;
    m_locked.store(locked);
    // Every stored group may add an instance: no more than the layout has speakers.
    DWORD channels = 0;
    m_private->GetChannelCount(&channels);
    // Each stored group is read even when it is then skipped, since the unlinked count follows the
    // last group in the stream. Stopping early would make the next read start inside a group.
    for (DWORD i = 0; i < groups; ++i) {
        CWordPair group(kGroupPersistId);
        hr = archive->SerializeChild(group.GetPersistStreamInitFace());
        if (FAILED(hr)) return hr;
        if (i >= channels || !m_config) continue;
        for (DWORD side = 0; side < 2; ++side) {
            const DWORD bit = side == 0 ? group.first : group.second;
            // Zero marks a side without a speaker. A bit that the present layout has no channel
            // for is passed over as well, and the side keeps what it had.
            if (!bit) continue;
            DWORD channel = 0;
            if (FAILED(m_private->config.GetSpeakerChannel(ChannelMaskToSpeaker(bit, FALSE), &channel))) continue;
            AssignChannel(i, side, channel);
        }
    }
    RefreshUI(TRUE);
    DWORD unlinked = 0;
    hr = archive->SerializeDWord(&unlinked);
    if (FAILED(hr)) return hr;
    {
        // Parameters unlinked before the load are linked again first, so the list holds just the
        // shared records when the stored ones are appended. The scope ends before UnlinkParam
        // opens its own.
        WriteScope write(this);
        for (DWORD i = 0; i < m_instances.size(); ++i) RelinkInstanceLocked(i);
    }
    for (DWORD k = 0; k < unlinked; ++k) {
        CWordPair param(kParamPersistId);
        hr = archive->SerializeChild(param.GetPersistStreamInitFace());
        if (FAILED(hr)) return hr;
        // Records the current instances cannot take are passed over.
        UnlinkParam(param.first, param.second);
    }
    for (CPluginLinkerFilterData* instance : m_instances) {
        hr = archive->SerializeChild(instance->GetPersistStreamInitFace());
        if (FAILED(hr)) return hr;
    }
    // The mark is cleared only after the instances have been read, so states met during the loop
    // could be held back. The host is then told of the new plug-in, and its result becomes the
    // result of the load.
    if (m_deferredState) {
        m_deferredState = FALSE;
        if (m_hostCallback) return m_hostCallback->OnLinkedPlugInChanged();
    }
    SendInstanceStates();
    return S_OK;
}

// The normal load path is run in check mode, so the chunk header is parsed by the same code as a
// real load. The return value tells whether a stream could be opened; what was found goes to
// verdict. FALSE leaves the block with the caller.
HRESULT CSurroundLinker::CheckState(HGLOBAL block, HRESULT* verdict) {
    IStream* stream = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(block, FALSE, &stream);
    if (FAILED(hr)) return hr;
    IPersistStream* persist = PersistFace();
    m_checkMode = TRUE;
    // Both results are reset so that nothing from an earlier check shows through when the load
    // ends before LoadLinker reaches its check.
    m_readClsid = CLSID_NULL;
    m_checkVerdict = E_FAIL;
    const HRESULT loaded = persist ? persist->Load(stream) : E_OUTOFMEMORY;
    m_checkMode = FALSE;
    *verdict = FAILED(loaded) ? loaded : m_checkVerdict;
    stream->Release();
    return S_OK;
}

STDMETHODIMP CSurroundLinker::CanLoadState(HGLOBAL block, BOOL* canLoad) {
    if (!canLoad) return E_FAIL;
    *canLoad = FALSE;
    if (!block) return E_POINTER;
    HRESULT verdict = E_FAIL;
    const HRESULT hr = CheckState(block, &verdict);
    if (FAILED(hr)) return hr;
    *canLoad = verdict == S_FALSE;
    return S_OK;
}

STDMETHODIMP CSurroundLinker::IsLinkedPlugInMissing(HGLOBAL block, BOOL* missing) {
    if (!missing) return E_FAIL;
    *missing = FALSE;
    if (!block) return E_POINTER;
    HRESULT verdict = E_FAIL;
    const HRESULT hr = CheckState(block, &verdict);
    if (FAILED(hr)) return hr;
    // A null class means that the block names no plug-in or could not be read that far; neither
    // counts as missing.
    if (m_readClsid == CLSID_NULL) return S_OK;
    // The test really creates the plug-in and releases it again. Its code runs on this thread and
    // can alter the floating-point control word, so exceptions are masked before and after.
    MaskAllFloatExceptions();
    IBaseFilter* filter = nullptr;
    const HRESULT made =
        CoCreateInstance(m_readClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    MaskAllFloatExceptions();
    *missing = FAILED(made) || !filter;
    if (filter) filter->Release();
    return S_OK;
}
