#include "audio/fx/EffectsBin.h"

#include <new>

#include "audio/engine/EngineError.h"
#include "audio/graph/bus/AudioBus.h"
#include "foundation/DebugLog.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"

namespace {
std::atomic<bool> g_plugInsLogged{false};
std::atomic<bool> g_loadedPlugInsLogged{false};
}  // namespace

// The bin as a graph node: with no plug-in in the chain each buffer waits, one reference held,
// for the output request that follows it. Render threads only: no lock, nothing allocated.
class CEffectsBin::Node final : public CAudioProcessor {
public:
    ~Node() override { Drop(); }
    HRESULT ProcessInput(LONG, IMediaSample* sample) override {
        if (!sample) return EngineFail(E_POINTER);
        sample->AddRef();
        Drop();
        m_pending = sample;
        return S_OK;
    }
    HRESULT ProcessOutput(LONG, IMediaSample** out) override {
        if (!out) return EngineFail(E_POINTER);
        *out = m_pending;
        m_pending = nullptr;
        return *out ? S_OK : S_FALSE;
    }
    // A pass-through bin is as wide as its input.
    HRESULT GetOutputStreamChannels(LONG position, DWORD* channels) override {
        if (!channels) return EngineFail(E_POINTER);
        if (!ValidOutput(position)) return EngineFail(E_INVALIDARG);
        return CAudioProcessor::GetInputStreamChannels(0, channels);
    }
    // Accepted; an empty chain has nothing to switch.
    HRESULT EnableInputStream(LONG, BOOL) override { return S_OK; }
    HRESULT EnableOutputStream(LONG, BOOL) override { return S_OK; }
    HRESULT Pause() override {
        Drop();
        return CAudioProcessor::Pause();
    }
    HRESULT Stop() override {
        Drop();
        return CAudioProcessor::Stop();
    }
    void Drop() {
        if (m_pending) m_pending->Release();
        m_pending = nullptr;
    }

private:
    IMediaSample* m_pending = nullptr;
};

// The model's read-only view of the chain: no entries.
class CEffectsBin::Chain final : public IFxChain {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = IsEqualGUID(riid, IID_IUnknown) ? static_cast<IUnknown*>(this) : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // Owned by the bin: the count never destroys.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    LONG GetCount() override { return 0; }
    BOOL GetEntryInfo(LONG, FxEntryInfo*) override { return FALSE; }
    BOOL GetPlugIn(LONG, IUnknown** plugIn) override {
        if (plugIn) *plugIn = nullptr;
        return FALSE;
    }
};

// The bin's saved form: version 0 the chain (node state, bypass, reserved, plug-in count and
// the plug-ins), 1 the built-in EQ (in the chain, placement), 2 the pitch head's flag.
class CEffectsBin::Persist final : public COVKPersistObject {
public:
    explicit Persist(CEffectsBin& owner)
        : COVKPersistObject(PERSIST_CEffectsBin_CEffectsBinPersist.Tag()), m_owner(owner) {}
    BOOL IsInlineOnly() override { return !PERSIST_CEffectsBin_CEffectsBinPersist.indexed; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        if (!ar) return E_POINTER;
        switch (PersistTagVersion(tag)) {
        case 0: return Chain(ar);
        case 1: {
            DWORD eqInChain = 0, placement = m_owner.m_eqPlacement;
            HRESULT hr = ar->SerializeDWord(&eqInChain);
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&placement);
            if (FAILED(hr)) return hr;
            if (!ar->IsStoring()) {
                if (eqInChain) return Refuse("the saved bin holds the built-in EQ, which is not part of this program");
                m_owner.m_eqPlacement = placement;
            }
            return S_OK;
        }
        case 2: {
            DWORD head = 0;
            HRESULT hr = ar->SerializeDWord(&head);
            if (FAILED(hr)) return hr;
            if (!ar->IsStoring() && head) return Refuse("the saved bin holds a pitch head, which is not part of this program");
            return S_OK;
        }
        default: return E_INVALIDARG;
        }
    }

private:
    HRESULT Chain(CPersistArchive* ar) {
        HRESULT hr = ar->SerializeChild(m_owner.m_node->GetPersistObject());
        DWORD bypass = m_owner.m_bypass, reserved = m_owner.m_reserved, count = 0;
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&bypass);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&reserved);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&count);
        if (FAILED(hr)) return hr;
        if (ar->IsStoring()) return S_OK;
        // Plug-ins cannot be made here: the load fails rather than drop them silently.
        if (count != 0) return Refuse("the saved bin holds plug-ins, which this program cannot host yet");
        m_owner.m_bypass = bypass ? TRUE : FALSE;
        m_owner.m_reserved = reserved;
        return S_OK;
    }
    static HRESULT Refuse(const char* why) {
        LogAbsentOnce(g_loadedPlugInsLogged, g_audioEngineLog, why);
        return EngineFail(E_NOTIMPL);
    }
    CEffectsBin& m_owner;
};

CEffectsBin::CEffectsBin(IAudioBus* ownerBus)
    : m_owner(ownerBus),
      m_node(std::make_unique<Node>()),
      m_chain(std::make_unique<Chain>()),
      m_persist(std::make_unique<Persist>(*this)) {}

CEffectsBin::~CEffectsBin() = default;

IAudioProcessor* CEffectsBin::Processor() { return m_node.get(); }

IPersistStreamInit* CEffectsBin::GetPersistObject() { return m_persist->GetPersistStreamInitFace(); }

IFxChain* CEffectsBin::GetFxChain() { return m_chain.get(); }

HRESULT CEffectsBin::SetDocument(IUnknown* document) {
    m_document = document;
    return S_OK;
}

HRESULT CEffectsBin::DropBufferedState() {
    m_node->Drop();
    return S_OK;
}

HRESULT CEffectsBin::InsertPlugIn(LONG, const GUID&, DWORD) {
    LogAbsentOnce(g_plugInsLogged, g_audioEngineLog, "plug-in hosting absent: no plug-in can be put into an effects bin");
    return EngineFail(E_NOTIMPL);
}

HRESULT CEffectsBinFactory::CreateEffectsBin(void* owner, IBusEffectsBin** bin) {
    if (!bin) return EngineFail(E_POINTER);
    *bin = nullptr;
    try {
        *bin = new CEffectsBin(static_cast<IAudioBus*>(owner));
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }
    return S_OK;
}
