// A MIDI clip's own chain of MIDI effects: the clip's events go through it before its track's
// chain. It keeps a track chain's insert for its effects and their host context, is edited as the
// clip effects bins are (an editable chain), and is stored in the clip as a track's chain is, one
// chain chunk holding an effect chunk each.
#pragma once

#include <atomic>

#include "midiplugins/events/MidiFxChain.h"
#include "model/engine/ClipEffects.h"
#include "platform/com/Persist.h"

class CClipMidiFxChain final : public IClipMidiChain, public IEditableFxChain {
public:
    // Takes the insert's reference; null is refused by Create.
    static CClipMidiFxChain* Create(CMidiFxInsert* insert);
    // The clip lets go of it (UI thread: the insert's count is the UI thread's).
    void Destroy();
    // Who is told of an effect a load could not make (null: nobody); it outlives the chain.
    void SetLoadReporter(IMidiFxSafeMode* reporter) { m_reporter = reporter; }

    // IClipMidiChain
    IEditableFxChain* GetChain() override { return this; }
    void SetContainer(const GUID& containerId, LONG containerNumber) override;
    void SetName(LPCWSTR name) override;
    CString GetName() override;
    IPersistStreamInit* GetPersistObject() override { return &m_persist; }
    CMidiFxChain* GetPlayedChain() override { return Chain(); }
    void AddPlayRef() override { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void ReleasePlayRef() override;

    // IUnknown: the chain lives as long as its clip's effects, which own it.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    // IFxChain
    LONG GetCount() override { return Chain()->GetCount(); }
    BOOL GetEntryInfo(LONG index, FxEntryInfo* info) override { return Chain()->GetEntryInfo(index, info); }
    BOOL GetPlugIn(LONG index, IUnknown** plugIn) override { return Chain()->GetPlugIn(index, plugIn); }
    // IEditableFxChain
    BOOL IsBypassed() override { return Chain()->GetChainBypass() ? TRUE : FALSE; }
    HRESULT SetBypassed(BOOL bypassed) override;
    HRESULT SetDocument(IUnknown*) override { return S_OK; }
    // A new effect of info's class (its instance id kept, a null one made new) at index, which
    // runs from the next window played; E_FAIL outside 0..count, the class's creation error else.
    HRESULT InsertPlugIn(LONG index, const FxEntryInfo& info, LONG mode, IUnknown** plugIn) override;
    // The effect at index out of the chain; FALSE outside it.
    BOOL RemovePlugIn(LONG index) { return Chain()->RemovePlugIn(static_cast<int>(index)); }

private:
    explicit CClipMidiFxChain(CMidiFxInsert* insert) : m_insert(insert) {}
    ~CClipMidiFxChain() = default;
    CMidiFxChain* Chain() const { return m_insert->GetChain(); }

    // The chain's chunk in and out of the clip's stream.
    class CPersist final : public IPersistStreamInit {
    public:
        explicit CPersist(CClipMidiFxChain* owner) : m_owner(owner) {}
        STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
        STDMETHOD_(ULONG, AddRef)() override { return 2; }
        STDMETHOD_(ULONG, Release)() override { return 1; }
        STDMETHOD(GetClassID)(CLSID* classId) override;
        STDMETHOD(IsDirty)() override { return S_OK; }
        STDMETHOD(Load)(IStream* stream) override;
        STDMETHOD(Save)(IStream* stream, BOOL clearDirty) override;
        STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;
        STDMETHOD(InitNew)() override;

    private:
        CClipMidiFxChain* m_owner;
    };

    CMidiFxInsert* m_insert;
    IMidiFxSafeMode* m_reporter = nullptr;
    std::atomic<LONG> m_refs{1};  // the clip's, and one per table listing the chain
    CPersist m_persist{this};
};
