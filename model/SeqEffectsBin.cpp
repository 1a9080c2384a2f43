/*
 * Wraps an audio effects bin or a MIDI chain in one counted object, so that naming, project
 * binding and copying use the same methods for both. CreateAudio and CreateMidi get the raw object
 * from the project's engine, prepare it and pass it to a Wrap method, which fills the members and
 * calls AttachToProject. The project and chain pointers are borrowed; the raw object dies with the
 * wrapper only when m_owns is set. Copying runs from this object into dst: CopyTo checks the
 * destination, CopyFrom walks the chain, and CopyPlugIn inserts one plug-in and carries its state
 * over.
 */
#include "model/SeqEffectsBin.h"

#include <atomic>
#include <new>

#include "model/Seq.h"
#include "model/TalvoTrackContext.h"
#include "model/engine/ClipEffects.h"
#include "model/engine/ProjectServices.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/win/Errors.h"
#include "platform/win/Memory.h"

namespace {

// The clip container the MIDI chains of clips belong to (the clip's automation targets too).
constexpr GUID kClipContainer = {0x6fa5c1cc, 0x1c8d, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
// The cast turns the bit pattern into the lowest LONG, -2147483648.
constexpr LONG kClipContainerNumber = static_cast<LONG>(0x80000000u);

// The chains keep the project's document without a reference (the project holds it): the one the
// project's answer carries is given back here.
IUnknown* DocumentOf(CSeq* project) {
    IUnknown* doc = project ? project->GetAudioDocumentInterface() : nullptr;
    // The pointer returned stays usable only while the project itself holds the document.
    if (doc) doc->Release();
    return doc;
}

// Moves one object's IPersistStream state into another's through a zero-filled movable block:
// the size is told first when the target asks for it. The first failure is returned.
HRESULT CopyPersistState(IUnknown* from, IUnknown* to) {
    if (!from || !to) return E_POINTER;
    IPersistStream* source = nullptr;
    IPersistStream* target = nullptr;
    HRESULT hr = from->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&source));
    // A plug-in that keeps no state has none to carry over.
    if (hr == E_NOINTERFACE) return S_OK;
    if (SUCCEEDED(hr)) hr = to->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&target));
    HGLOBAL block = nullptr;
    if (SUCCEEDED(hr)) {
        // CreateStreamOnHGlobal needs movable memory; the stream enlarges the empty block as Save
        // writes to it.
        block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
        if (!block) hr = E_OUTOFMEMORY;
    }
    IStream* out = nullptr;
    // FALSE keeps the block alive when the stream is released; it is read again below and freed
    // once at the end.
    if (SUCCEEDED(hr)) hr = CreateStreamOnHGlobal(block, FALSE, &out);
    if (SUCCEEDED(hr)) hr = source->Save(out, FALSE);
    if (out) out->Release();
    if (SUCCEEDED(hr)) {
        IPlugInStateSize* size = nullptr;
        if (SUCCEEDED(to->QueryInterface(IID_IPlugInStateSize, reinterpret_cast<void**>(&size))) && size) {
            // GlobalSize gives the size of the allocation, which can be larger than the number of
            // bytes saved.
            size->SetStateSize(static_cast<DWORD>(GlobalSize(block)));
            size->Release();
        }
        IStream* in = nullptr;
        // A new stream over the same block starts at offset 0, whereas the first one was left at
        // the end of what it wrote.
        hr = CreateStreamOnHGlobal(block, FALSE, &in);
        if (SUCCEEDED(hr)) hr = target->Load(in);
        if (in) in->Release();
    }
    if (block) GlobalFree(block);
    if (target) target->Release();
    if (source) source->Release();
    return hr;
}

}  // namespace

IClipEffectsEngine* CSeqEffectsBin::Engine() const { return ProjectServicesOf(m_project).clipEffects; }

CSeqEffectsBin::~CSeqEffectsBin() {
    if (m_context) {
        // Others may still hold references to the context, so it is cut off from the project
        // before this one is given up.
        m_context->SetProject(nullptr);
        m_context->SetFlags(0);
        m_context->Release();
        m_context = nullptr;
    }
    // An owning wrapper passes m_project to the engine here, so the project has to outlive it. The
    // chain is not destroyed separately: it was obtained from the bin or MIDI chain.
    if (m_owns) {
        if (m_audioBin) Engine()->DeleteEffectsBin(m_project, m_audioBin);
        else if (m_midiChain) Engine()->DestroyMidiChain(m_midiChain);
    }
    m_chain = nullptr;
}

STDMETHODIMP CSeqEffectsBin::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CSeqEffectsBin::AddRef() {
    // fetch_add returns the count before the change, hence the + 1. A new object starts at 0,
    // which is why the Wrap methods call AddRef first.
    return static_cast<ULONG>(std::atomic_ref<volatile LONG>(m_refCount).fetch_add(1) + 1);
}

STDMETHODIMP_(ULONG) CSeqEffectsBin::Release() {
    // The count is kept in a local because the members are gone after the delete.
    const LONG n = std::atomic_ref<volatile LONG>(m_refCount).fetch_sub(1) - 1;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

LONG CSeqEffectsBin::GetKind() const { return m_audioBin ? 1 : m_midiChain ? 2 : 0; }

HRESULT CSeqEffectsBin::GetTrackContext(CTalvoTrackContext** out) {
    if (!out || !m_context) return E_FAIL;
    *out = m_context;
    return S_OK;
}

HRESULT CSeqEffectsBin::AttachToProject(CSeq* project) {
    if (!project) return E_INVALIDARG;
    m_project = project;
    // The chain must already be set when this runs, or it never learns the document; the Wrap
    // methods fill m_chain first.
    if (m_chain) m_chain->SetDocument(DocumentOf(project));
    // A context is made only for an audio bin and only once. Attaching again reuses it with the
    // new project and clears its flags.
    if (!m_context && m_audioBin) {
        m_context = CTalvoTrackContext::Create(project);
        if (!m_context) return E_OUTOFMEMORY;
    } else if (m_context) {
        m_context->SetProject(project);
        m_context->SetFlags(0);
    }
    return S_OK;
}

HRESULT CSeqEffectsBin::WrapAudioBin(CSeq* project, IAudEffectsBin* bin, BOOL owns, CSeqEffectsBin** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!project || !bin) return E_INVALIDARG;
    CSeqEffectsBin* w = new (std::nothrow) CSeqEffectsBin;
    if (!w) return E_OUTOFMEMORY;
    w->AddRef();
    IClipEffectsEngine* engine = ProjectServicesOf(project).clipEffects;
    w->m_project = project;
    w->m_audioBin = bin;
    IEditableFxChain* chain = nullptr;
    HRESULT hr = engine->GetEffectsBinChain(project, bin, &chain);
    if (SUCCEEDED(hr) && !chain) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        w->m_chain = chain;
        hr = w->AttachToProject(project);
    }
    if (FAILED(hr)) {
        engine->SetLastError(hr);
        // m_owns is still FALSE here, so the Release destroys the wrapper and its context but
        // leaves the bin alone.
        w->m_audioBin = nullptr;  // the caller keeps what it handed in
        w->Release();
        return hr;
    }
    // Ownership is taken last, when nothing can fail any more; on an error the bin therefore has
    // one owner, the caller.
    w->m_owns = owns ? TRUE : FALSE;
    *out = w;
    return S_OK;
}

HRESULT CSeqEffectsBin::WrapMidiChain(CSeq* project, IClipMidiChain* chain, BOOL owns, CSeqEffectsBin** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!project || !chain) return E_INVALIDARG;
    CSeqEffectsBin* w = new (std::nothrow) CSeqEffectsBin;
    if (!w) return E_OUTOFMEMORY;
    w->AddRef();
    w->m_chain = chain->GetChain();
    // With m_audioBin null this makes no track context; it only stores the project and gives the
    // chain its document.
    const HRESULT hr = w->AttachToProject(project);
    if (FAILED(hr)) ProjectServicesOf(project).clipEffects->SetLastError(hr);
    w->m_midiChain = chain;
    w->m_owns = owns ? TRUE : FALSE;
    *out = w;
    return S_OK;
}

HRESULT CSeqEffectsBin::CreateAudio(CSeq* project, LPCWSTR name, CSeqEffectsBin** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!project) return E_INVALIDARG;
    IClipEffectsEngine* engine = ProjectServicesOf(project).clipEffects;
    IAudEffectsBin* bin = nullptr;
    HRESULT hr = engine->CreateEffectsBin(project, &bin);
    if (SUCCEEDED(hr) && !bin) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = bin->AddInputStream(nullptr);
    if (SUCCEEDED(hr)) hr = bin->AddOutputStream(nullptr);
    IEditableFxChain* chain = nullptr;
    if (SUCCEEDED(hr)) hr = engine->GetEffectsBinChain(project, bin, &chain);
    if (SUCCEEDED(hr) && !chain) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = chain->SetDocument(DocumentOf(project));
    if (SUCCEEDED(hr)) hr = bin->SetName(name ? name : u"");
    // WrapAudioBin sets *out, and only on success, so every failure above leaves it null.
    if (SUCCEEDED(hr)) hr = WrapAudioBin(project, bin, TRUE, out);
    if (FAILED(hr)) {
        // Correct for a failed wrap too, since WrapAudioBin does not keep the bin then; the bin is
        // deleted exactly once.
        if (bin) engine->DeleteEffectsBin(project, bin);
        engine->SetLastError(hr);
    }
    return hr;
}

HRESULT CSeqEffectsBin::CreateMidi(CSeq* project, LPCWSTR name, CSeqEffectsBin** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!project) return E_INVALIDARG;
    IClipEffectsEngine* engine = ProjectServicesOf(project).clipEffects;
    IClipMidiChain* chain = nullptr;
    // Whatever the engine's failure code was, and also for a null chain, the caller sees
    // E_OUTOFMEMORY.
    if (FAILED(engine->CreateMidiChain(project, &chain)) || !chain) return E_OUTOFMEMORY;
    chain->SetContainer(kClipContainer, kClipContainerNumber);
    if (IEditableFxChain* c = chain->GetChain()) c->SetDocument(DocumentOf(project));
    chain->SetName(name ? name : u"");
    const HRESULT hr = WrapMidiChain(project, chain, TRUE, out);
    if (FAILED(hr)) engine->DestroyMidiChain(chain);
    return hr;
}

HRESULT CSeqEffectsBin::SetName(LPCWSTR name) {
    if (m_audioBin) m_audioBin->SetName(name ? name : u"");
    else if (m_midiChain) m_midiChain->SetName(name ? name : u"");
    return S_OK;
}

HRESULT CSeqEffectsBin::GetName(CString* out) {
    if (!out) return E_POINTER;
    // Emptied first, so a wrapper that holds neither bin nor chain answers S_OK with an empty
    // name.
    out->Empty();
    if (m_audioBin) m_audioBin->GetName(out);
    else if (m_midiChain) *out = m_midiChain->GetName();
    return S_OK;
}

HRESULT CSeqEffectsBin::SetRenderFlags(DWORD flags) {
    if (!m_audioBin || !m_audioBin->IsClipRenderBin()) return S_FALSE;
    // Pairs are looked up one by one because the two numberings differ: a request of 0x06 gives
    // 0x08 | 0x04 = 0x0C, and 0x18 gives 0x60.
    static constexpr struct {
        DWORD request, filter;
    } kBits[] = {{0x01, 0x01}, {0x04, 0x08}, {0x02, 0x04}, {0x08, 0x20}, {0x10, 0x40}};
    DWORD bits = 0;
    for (const auto& b : kBits)
        if (flags & b.request) bits |= b.filter;
    // Unknown bits are dropped silently as long as one known bit is present: 0x21 acts as 0x01,
    // while 0x20 alone fails.
    if (!bits) return E_INVALIDARG;
    if (!m_context || m_context->GetOwner() == GUID_NULL) return S_FALSE;
    IUnknown* filter = nullptr;
    HRESULT hr = m_audioBin->GetRenderFilter(&filter);
    if (FAILED(hr)) return hr;
    if (!filter) return E_UNEXPECTED;
    IClipFxRender* render = nullptr;
    hr = filter->QueryInterface(IID_IClipFxRender, reinterpret_cast<void**>(&render));
    // The render interface carries its own reference, so the filter can be let go before the
    // result is tested.
    filter->Release();
    if (FAILED(hr) || !render) return E_UNEXPECTED;
    hr = render->SetFlags(bits);
    render->Release();
    return hr;
}

HRESULT CSeqEffectsBin::CopyPlugIn(CSeqEffectsBin* dst, LONG srcIndex, LONG dstIndex, BOOL mapIds) {
    if (!dst) {
        Engine()->SetLastError(E_POINTER);
        return E_POINTER;
    }
    if (!m_chain || !dst->m_chain) return E_FAIL;
    FxEntryInfo info{};
    IUnknown* source = nullptr;
    if (!m_chain->GetEntryInfo(srcIndex, &info) || !m_chain->GetPlugIn(srcIndex, &source) || !source) return E_FAIL;
    GUID mapped = GUID_NULL;
    // Without mapping, or when the engine has no mapping to give, the copy gets a null instance id
    // and never the source's own.
    if (!mapIds || !Engine()->MapPlugInId(m_project, info.instanceId, &mapped)) mapped = GUID_NULL;
    info.instanceId = mapped;
    IUnknown* copy = nullptr;
    HRESULT hr = dst->m_chain->InsertPlugIn(dstIndex, info, 3, &copy);
    if (SUCCEEDED(hr) && !copy) hr = E_FAIL;
    // A plug-in inserted without its state stays, as a fresh one.
    if (SUCCEEDED(hr)) hr = CopyPersistState(source, copy);
    if (copy) copy->Release();
    source->Release();
    return hr;
}

HRESULT CSeqEffectsBin::CopyFrom(CSeqEffectsBin* dst, BOOL mapIds) {
    // A filled destination counts as success here; CopyTo tests for it beforehand to be able to
    // report E_ACCESSDENIED.
    if (!dst || !dst->m_chain || !m_chain || dst->m_chain->GetCount() > 0) return S_OK;
    dst->m_chain->SetBypassed(m_chain->IsBypassed());
    // Every plug-in is tried; the first failure is the answer.
    HRESULT first = S_OK;
    const LONG count = m_chain->GetCount();
    for (LONG i = 0; i < count; ++i) {
        const HRESULT hr = CopyPlugIn(dst, i, i, mapIds);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    // The rest exists only for audio effects, so both sides need an audio bin.
    if (!m_audioBin || !dst->m_audioBin) return first;

    IAuxProcessor* aux = m_audioBin->GetAuxProcessor();
    IUnknown* target = m_audioBin->GetAuxTarget();
    // A source that has a target but is disabled makes the destination go on and then off again;
    // an enabled one just switches it on. Both come before the destination's processor is fetched
    // below.
    if (target && m_audioBin->IsAuxDisabled()) dst->m_audioBin->EnableAux(TRUE);
    dst->m_audioBin->EnableAux(m_audioBin->IsAuxDisabled() ? FALSE : TRUE);
    if (aux && target) {
        IAuxProcessor* into = dst->m_audioBin->GetAuxProcessor();
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
        if (!block) return E_OUTOFMEMORY;
        IStream* stream = nullptr;
        HRESULT hr = CreateStreamOnHGlobal(block, FALSE, &stream);
        if (SUCCEEDED(hr)) hr = aux->SaveState(stream);
        if (stream) stream->Release();
        stream = nullptr;
        // The destination may have no processor even now; that becomes E_FAIL, and into is not
        // touched.
        if (SUCCEEDED(hr)) hr = into ? CreateStreamOnHGlobal(block, FALSE, &stream) : E_FAIL;
        HRESULT loaded = SUCCEEDED(hr) ? into->LoadState(stream) : hr;
        if (stream) stream->Release();
        // 1 is a success code, so the copy goes on, with the block now belonging to the processor.
        // Any other result leaves it to be freed here.
        if (loaded != 1) GlobalFree(block);  // 1: the processor keeps the block
        // Returns at once: the render filter is skipped, and this code takes the place of an
        // earlier plug-in failure.
        if (FAILED(loaded)) return loaded;
    }
    if (m_audioBin->IsClipRenderBin() && m_context && dst->m_context) {
        dst->m_audioBin->PrepareRenderFilter();
        IUnknown* from = nullptr;
        IUnknown* to = nullptr;
        // The result of the state copy is dropped, so a render filter that cannot take the state
        // does not change the answer.
        if (SUCCEEDED(m_audioBin->GetRenderFilter(&from)) && from && SUCCEEDED(dst->m_audioBin->GetRenderFilter(&to)) &&
            to)
            CopyPersistState(from, to);
        if (to) to->Release();
        if (from) from->Release();
    }
    return first;
}

HRESULT CSeqEffectsBin::CopyTo(CSeqEffectsBin* dest, LONG flag) {
    if (!dest) return E_INVALIDARG;
    if (dest->m_chain && dest->m_chain->GetCount() > 0) return E_ACCESSDENIED;
    return CopyFrom(dest, flag ? TRUE : FALSE);
}
