/*
 * Wraps a MIDI effect insert so that a clip can own, edit, play and store a chain of effects.
 * Edits are forwarded to the insert's chain, and a nested object does the same for stream loads
 * and saves. Lifetime rests on a play count that starts at one for the clip, while the COM AddRef
 * and Release change nothing. Destroy empties the chain and gives up the clip's count, and the
 * last holder to let go frees the insert and the object.
 */
#include "midiplugins/events/ClipMidiFxChain.h"

#include <algorithm>
#include <new>

#include "platform/win/Errors.h"
#include "platform/win/Text.h"

// The insert's reference passes in on every path: when the allocation fails it is released here,
// so the caller must not release it again.
CClipMidiFxChain* CClipMidiFxChain::Create(CMidiFxInsert* insert) {
    if (!insert) return nullptr;
    auto* chain = new (std::nothrow) CClipMidiFxChain(insert);
    if (!chain) insert->Release();
    return chain;
}

void CClipMidiFxChain::Destroy() {
    // The effects leave the play list (its readers waited for) while the project is there; a
    // table still listing the chain plays the clip dry until it goes.
    Chain()->RemoveAll();
    ReleasePlayRef();
}

void CClipMidiFxChain::ReleasePlayRef() {
    // fetch_sub returns the count before the subtraction. With the clip and one table the count is
    // 2: the first release reads 2 and returns, the second reads 1 and frees.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    m_insert->Release();
    delete this;
}

void CClipMidiFxChain::SetContainer(const GUID& containerId, LONG containerNumber) {
    Chain()->SetContainer(containerId, static_cast<DWORD>(containerNumber));
}

void CClipMidiFxChain::SetName(LPCWSTR name) { Chain()->SetName(name ? std::u16string(name) : std::u16string()); }

CString CClipMidiFxChain::GetName() { return CString(Chain()->GetName().c_str()); }

STDMETHODIMP CClipMidiFxChain::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
        *object = static_cast<IFxChain*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CClipMidiFxChain::SetBypassed(BOOL bypassed) {
    Chain()->SetChainBypass(bypassed ? 1 : 0);
    return S_OK;
}

HRESULT CClipMidiFxChain::InsertPlugIn(LONG index, const FxEntryInfo& info, LONG, IUnknown** plugIn) {
    if (plugIn) *plugIn = nullptr;
    FxPlugInInfo descriptor;
    descriptor.classId = info.classId;
    descriptor.instanceId = info.instanceId;
    descriptor.bypass = info.bypassed ? 1 : 0;
    const HRESULT hr = Chain()->InsertPlugIn(static_cast<int>(index), &descriptor, 0);
    if (FAILED(hr)) return hr;
    // A descriptor name, when there is one, is the entry's (the registry's otherwise).
    CMidiFx* fx = Chain()->GetAt(static_cast<int>(index));
    if (fx && info.name[0]) {
        // The search is bounded, so a name that fills all 64 characters without a terminator is
        // taken whole.
        const WCHAR* end = std::find(info.name, info.name + 64, WCHAR(0));
        fx->name.assign(info.name, end);
    }
    // The caller must release this reference. An effect without a plug-in still counts as
    // inserted, with *plugIn left null.
    if (plugIn && fx && fx->GetPlugIn()) {
        *plugIn = fx->GetPlugIn();
        (*plugIn)->AddRef();
    }
    return hr;
}

// ---- The stored chain ----------------------------------------------------------------------------

STDMETHODIMP CClipMidiFxChain::CPersist::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IPersistStreamInit) {
        *object = static_cast<IPersistStreamInit*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CClipMidiFxChain::CPersist::GetClassID(CLSID* classId) {
    if (!classId) return E_POINTER;
    *classId = GUID_NULL;
    return S_OK;
}

STDMETHODIMP CClipMidiFxChain::CPersist::Load(IStream* stream) {
    // A chain read into a clip that already has effects replaces them.
    m_owner->Chain()->RemoveAll();
    return m_owner->Chain()->Load(stream, m_owner->m_reporter);
}

STDMETHODIMP CClipMidiFxChain::CPersist::Save(IStream* stream, BOOL) { return m_owner->Chain()->Save(stream); }

STDMETHODIMP CClipMidiFxChain::CPersist::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    // The zero comes with a failure code, so it must not be used to size a buffer.
    size->QuadPart = 0;
    return E_NOTIMPL;
}

STDMETHODIMP CClipMidiFxChain::CPersist::InitNew() {
    m_owner->Chain()->RemoveAll();
    return S_OK;
}
