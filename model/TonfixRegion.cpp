/*
 * Moves the saved state of a pitch-editing plug-in between its COM faces and plain bytes, and
 * holds on to that state when no plug-in can take it. The two free functions talk to the plug-in
 * through a memory stream over a global block, and the host wraps them with byte vectors.
 * SaveState asks a held plug-in first, then a kept state, and has nothing to give otherwise.
 * LoadState wants a host without a plug-in, since it makes its own.
 */
#include "model/TonfixRegion.h"

#include <cstring>
#include <new>

#include "platform/com/ClassRegistry.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/win/Errors.h"
#include "platform/win/Memory.h"

// The first failure stays in hr and later steps run only while it is good, so every path reaches
// the releases below.
HRESULT SaveTonfixState(IUnknown* plugIn, LONGLONG* start, LONGLONG* length, HGLOBAL* block) {
    *block = nullptr;
    ITonfixRegion* region = TonfixFaceOf<ITonfixRegion>(plugIn, IID_ITonfixRegion);
    IPersistStream* persist = region ? TonfixFaceOf<IPersistStream>(plugIn, IID_IPersistStream) : nullptr;
    HRESULT hr = persist ? GuardedTonfixCall([&] { return region->GetRange(start, length); }) : E_NOINTERFACE;
    // The block starts empty and the stream grows it while the plug-in writes. It is moveable, so
    // the handle stays the same when the memory is resized.
    HGLOBAL made = SUCCEEDED(hr) ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0) : nullptr;
    if (SUCCEEDED(hr) && !made) hr = E_OUTOFMEMORY;
    IStream* stream = nullptr;
    // FALSE keeps the block alive when the stream is released, because it is handed to the caller.
    if (SUCCEEDED(hr)) hr = CreateStreamOnHGlobal(made, FALSE, &stream);
    if (SUCCEEDED(hr)) hr = GuardedTonfixCall([&] { return persist->Save(stream, TRUE); });
    if (stream) stream->Release();
    if (persist) persist->Release();
    if (region) region->Release();
    if (FAILED(hr)) {
        if (made) GlobalFree(made);
        return hr;
    }
    *block = made;
    return S_OK;
}

HRESULT LoadTonfixState(IUnknown* plugIn, LONGLONG start, LONGLONG length, HGLOBAL* block) {
    ITonfixRegion* region = TonfixFaceOf<ITonfixRegion>(plugIn, IID_ITonfixRegion);
    IPersistStream* persist = region ? TonfixFaceOf<IPersistStream>(plugIn, IID_IPersistStream) : nullptr;
    ITonfixStateSize* size = persist ? TonfixFaceOf<ITonfixStateSize>(plugIn, IID_ITonfixStateSize) : nullptr;
    // A region is saved as start and length but set as start and end: a start of 1000 with a
    // length of 500 becomes SetRange(1000, 1500).
    HRESULT hr = persist ? GuardedTonfixCall([&] { return region->SetRange(start, start + length); }) : E_NOINTERFACE;
    // The size face is optional. A plug-in without it still gets its state, only without being
    // told the size first.
    if (SUCCEEDED(hr) && size) size->SetStateSize(static_cast<DWORD>(GlobalSize(*block)));
    IStream* stream = nullptr;
    // TRUE makes the stream's last release free the block. If no stream can be made, *block stays
    // set and the caller still has to free it.
    if (SUCCEEDED(hr)) hr = CreateStreamOnHGlobal(*block, TRUE, &stream);
    if (SUCCEEDED(hr)) {
        // The stream owns the block from here on, whatever the load answers.
        *block = nullptr;
        hr = GuardedTonfixCall([&] { return persist->Load(stream); });
        stream->Release();
    }
    if (size) size->Release();
    if (persist) persist->Release();
    if (region) region->Release();
    return hr;
}


CClipFxHost* CClipFxHost::Create() { return new (std::nothrow) CClipFxHost(); }

CClipFxHost::~CClipFxHost() {
    if (m_plugIn) m_plugIn->Release();
}

ULONG CClipFxHost::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT CClipFxHost::CreatePlugIn() {
    if (m_plugIn) return S_FALSE;
    IUnknown* made = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_TonfixPlugIn, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                        reinterpret_cast<void**>(&made));
    if (FAILED(hr)) return hr;
    if (!made) return E_FAIL;
    m_plugIn = made;
    return S_OK;
}

HRESULT CClipFxHost::RemovePlugIn() {
    if (!m_plugIn) return S_FALSE;
    // The member is cleared before the release, so code reached from the plug-in's teardown finds
    // no plug-in here.
    IUnknown* gone = m_plugIn;
    m_plugIn = nullptr;
    gone->Release();
    return S_OK;
}

HRESULT CClipFxHost::GetPlugIn(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = m_plugIn;
    if (!m_plugIn) return S_FALSE;
    m_plugIn->AddRef();
    return S_OK;
}

HRESULT CClipFxHost::SaveState(LONGLONG* start, LONGLONG* length, std::vector<BYTE>* bytes) {
    if (!m_plugIn) {
        if (!m_kept) return S_FALSE;
        *start = m_keptStart;
        *length = m_keptLength;
        try {
            *bytes = m_keptState;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HGLOBAL block = nullptr;
    HRESULT hr = SaveTonfixState(m_plugIn, start, length, &block);
    if (FAILED(hr)) return hr;
    const SIZE_T size = GlobalSize(block);
    const void* at = size ? GlobalLock(block) : nullptr;
    try {
        bytes->assign(static_cast<const BYTE*>(at), static_cast<const BYTE*>(at) + (at ? size : 0));
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (at) GlobalUnlock(block);
    GlobalFree(block);
    return hr;
}

HRESULT CClipFxHost::LoadState(LONGLONG start, LONGLONG length, std::vector<BYTE> bytes) {
    if (m_plugIn) return E_UNEXPECTED;
    m_kept = true;
    m_keptStart = start;
    m_keptLength = length;
    // The state is kept before the plug-in is tried, so an early return after a failed creation
    // already leaves it for SaveState.
    m_keptState.swap(bytes);
    HRESULT hr = CreatePlugIn();
    if (FAILED(hr)) return hr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, m_keptState.size());
    if (!block) hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr) && !m_keptState.empty()) {
        void* at = GlobalLock(block);
        if (at) {
            std::memcpy(at, m_keptState.data(), m_keptState.size());
            GlobalUnlock(block);
        } else {
            hr = E_OUTOFMEMORY;
        }
    }
    if (SUCCEEDED(hr)) hr = LoadTonfixState(m_plugIn, start, length, &block);
    // LoadTonfixState nulls the handle once a stream owns the block, so this frees only a block
    // that no stream took.
    if (block) GlobalFree(block);
    if (FAILED(hr)) {
        // A plug-in that could not take its state back is not left half made; the state stays.
        RemovePlugIn();
        return hr;
    }
    // The plug-in now holds the state and SaveState reads it from there, so the kept copy is
    // dropped.
    m_kept = false;
    m_keptState.clear();
    return S_OK;
}
