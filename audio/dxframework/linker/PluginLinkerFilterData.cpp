/*
 * Holds one plug-in filter for the linker, passes its parameter gestures on and saves or restores
 * its state. Attach takes the filter, asks it for its parameter faces and registers this object as
 * its callback; Detach undoes that. Gestures then arrive in BeginCapture, ValuesChanged and
 * EndCapture and go to the linker with this object as their source. A state read by Serialize is
 * kept in pending and loaded at once or, while the linker defers states, by a later ApplyPending.
 */
#include "audio/dxframework/linker/PluginLinkerFilterData.h"

#include "audio/dxframework/linker/SurroundLinker.h"
#include "foundation/persist/PersistArchive.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/win/Memory.h"

// The persist id 1 sits in the high word, next to the linker's own child ids 2 and 3.
CPluginLinkerFilterData::CPluginLinkerFilterData(CSurroundLinker* owner, DWORD position)
    : COVKPersistObject(1u << 16), linker(owner), index(position) {}

CPluginLinkerFilterData::~CPluginLinkerFilterData() {
    Detach();
    DropPending();
}

// The callback face is handed out without AddRef because this object is not counted; a plug-in
// releasing it changes nothing. Registration must therefore end before the object is deleted,
// which Detach sees to.
STDMETHODIMP CPluginLinkerFilterData::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaParamsUICallback) {
        *object = static_cast<IMediaParamsUICallback*>(this);
        return S_OK;
    }
    return COVKPersistObject::QueryInterface(riid, object);
}

// The three notifications differ for the linker by the kind number alone: 0 begins a gesture, 1
// carries values, 2 ends it.
STDMETHODIMP CPluginLinkerFilterData::BeginCapture(DWORD* indices, DWORD count) {
    if (!linker) return E_FAIL;
    return linker->OnInstanceCapture(this, 0, indices, count, nullptr);
}

STDMETHODIMP CPluginLinkerFilterData::ValuesChanged(DWORD* indices, DWORD count, MP_DATA* values) {
    if (!linker) return E_FAIL;
    return linker->OnInstanceCapture(this, 1, indices, count, values);
}

STDMETHODIMP CPluginLinkerFilterData::EndCapture(DWORD* indices, DWORD count) {
    if (!linker) return E_FAIL;
    return linker->OnInstanceCapture(this, 2, indices, count, nullptr);
}

// A filter held from before is let go first. The filter gets a reference of its own here, so the
// caller can release its pointer afterwards. A missing parameter face is no error: the pointer
// stays null and users of it test for that.
HRESULT CPluginLinkerFilterData::Attach(REFCLSID id, IBaseFilter* plugIn) {
    Detach();
    clsid = id;
    filter = plugIn;
    filter->AddRef();
    filter->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params));
    filter->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&info));
    filter->QueryInterface(IID_IMediaParamsCapture, reinterpret_cast<void**>(&capture));
    IMediaParamsSetUICallback* set = nullptr;
    if (SUCCEEDED(filter->QueryInterface(IID_IMediaParamsSetUICallback, reinterpret_cast<void**>(&set))) && set) {
        callbackRegistered = SUCCEEDED(set->SetUICallback(this));
        set->Release();
    }
    linkFlags.clear();
    DWORD count = 0;
    // Flags start at 1, meaning linked. Without both parameter faces the list stays empty, and the
    // linker then reports the instance as not linked.
    if (params && info && SUCCEEDED(info->GetParamCount(&count))) linkFlags.assign(count, 1);
    return S_OK;
}

void CPluginLinkerFilterData::Detach() {
    // The callback is withdrawn while the filter is still held, and only if registering it had
    // succeeded.
    if (filter && callbackRegistered) {
        IMediaParamsSetUICallback* set = nullptr;
        if (SUCCEEDED(filter->QueryInterface(IID_IMediaParamsSetUICallback, reinterpret_cast<void**>(&set))) && set) {
            set->SetUICallback(nullptr);
            set->Release();
        }
    }
    callbackRegistered = FALSE;
    for (IUnknown** face : {reinterpret_cast<IUnknown**>(&params), reinterpret_cast<IUnknown**>(&info),
                            reinterpret_cast<IUnknown**>(&capture), reinterpret_cast<IUnknown**>(&filter)}) {
        if (*face) (*face)->Release();
        *face = nullptr;
    }
    linkFlags.clear();
}

void CPluginLinkerFilterData::DropPending() {
    if (pending) GlobalFree(pending);
    pending = nullptr;
}

namespace {

// Expects a live stream positioned at the state; a filter that is null or cannot persist itself
// gives E_NOINTERFACE.
HRESULT LoadFrom(IBaseFilter* filter, IStream* stream) {
    IPersistStream* persist = nullptr;
    if (!filter || FAILED(filter->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) || !persist)
        return E_NOINTERFACE;
    const HRESULT hr = persist->Load(stream);
    persist->Release();
    return hr;
}

}  // namespace

HRESULT CPluginLinkerFilterData::LoadState(HGLOBAL block) {
    IStream* stream = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(block, FALSE, &stream);
    if (FAILED(hr)) return hr;
    hr = LoadFrom(filter, stream);
    stream->Release();
    return hr;
}

// The pointer is cleared before loading, so a state is tried once even if the plug-in refuses it.
// TRUE hands the block to the stream, which frees it on its last release; when no stream could be
// made, the block is freed here instead.
HRESULT CPluginLinkerFilterData::ApplyPending() {
    if (!pending) return S_OK;
    HGLOBAL block = pending;
    pending = nullptr;
    IStream* stream = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(block, TRUE, &stream);
    if (FAILED(hr)) {
        GlobalFree(block);
        return hr;
    }
    hr = LoadFrom(filter, stream);
    stream->Release();
    return hr;
}

STDMETHODIMP CPluginLinkerFilterData::Serialize(DWORD, CPersistArchive* archive) {
    HRESULT hr = archive->SerializeGuid(&clsid);
    DWORD off = disabled.load();
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&off);
    if (FAILED(hr)) return hr;
    if (!archive->IsStoring()) disabled.store(off);
    DWORD count = DWORD(linkFlags.size());
    hr = archive->SerializeDWord(&count);
    if (FAILED(hr)) return hr;
    if (archive->IsStoring()) {
        for (DWORD& flag : linkFlags)
            if (FAILED(hr = archive->SerializeDWord(&flag))) return hr;
    } else {
        // A stored count beyond the plug-in's parameters (a plug-in that changed, or a damaged
        // file) overwrites only the flags there are; the rest is read and dropped.
        hr = archive->CheckRemaining(count, sizeof(DWORD));
        if (FAILED(hr)) return hr;
        // With 12 stored flags and 10 parameters, 12 words are read and the last two dropped; with
        // 8 stored, flags 8 and 9 keep their value. Nonzero values become 1 because the link tests
        // compare with exactly 1.
        for (DWORD i = 0; i < count; ++i) {
            DWORD flag = 0;
            if (FAILED(hr = archive->SerializeDWord(&flag))) return hr;
            if (i < linkFlags.size()) linkFlags[i] = flag ? 1 : 0;
        }
    }
    if (archive->IsStoring()) {
        // The plug-in's own state, saved into a block the stream owns.
        DWORD size = 0;
        HGLOBAL block = nullptr;
        IStream* stream = nullptr;
        IPersistStream* persist = nullptr;
        if (filter && SUCCEEDED(filter->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) && persist) {
            // The block starts empty and grows as the plug-in writes. A filter that cannot persist
            // itself leaves size at 0, which the loader takes as no state.
            block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
            hr = block ? CreateStreamOnHGlobal(block, TRUE, &stream) : E_OUTOFMEMORY;
            if (FAILED(hr) && block) GlobalFree(block);
            if (SUCCEEDED(hr)) hr = persist->Save(stream, TRUE);
            persist->Release();
            if (SUCCEEDED(hr)) size = DWORD(GlobalSize(block));
        }
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&size);
        if (SUCCEEDED(hr) && size) {
            void* data = GlobalLock(block);
            hr = data ? archive->SerializeBytes(size, data) : E_POINTER;
            if (data) GlobalUnlock(block);
        }
        // Releasing the stream frees the block, so this must follow the copy into the archive.
        if (stream) stream->Release();
        return hr;
    }
    DropPending();
    DWORD size = 0;
    hr = archive->SerializeDWord(&size);
    if (FAILED(hr) || size == 0) return hr;
    // The size comes from the file, so it is compared with what is left in the archive before that
    // much memory is allocated.
    hr = archive->CheckRemaining(size, 1);
    if (FAILED(hr)) return hr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block) return E_OUTOFMEMORY;
    void* data = GlobalLock(block);
    if (!data) {
        GlobalFree(block);
        return E_POINTER;
    }
    hr = archive->SerializeBytes(size, data);
    GlobalUnlock(block);
    if (FAILED(hr)) {
        GlobalFree(block);
        return hr;
    }
    pending = block;
    // Held back, the block stays in pending until ApplyPending or DropPending takes it.
    return linker && linker->IsDeferringStates() ? S_OK : ApplyPending();
}
