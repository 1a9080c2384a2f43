// A bus's effects bin as far as the program hosts plug-ins: the chain is empty, so every buffer
// passes through unchanged (the bin is as wide as its input) and the buffer matcher is not used.
// Its saved form is the bin's own (node state, bypass, reserved word, plug-in count; the EQ and
// pitch-head words); a saved chain that holds plug-ins cannot be loaded and says so. Inserting a
// plug-in answers E_NOTIMPL until plug-in hosting exists; the chain grows here.
#pragma once

#include <atomic>
#include <memory>

#include "audio/graph/bus/BusServices.h"
#include "audio/graph/nodes/AudioProcessor.h"
#include "foundation/persist/PersistStream.h"
#include "model/engine/FxChain.h"

struct IAudioBus;

class CEffectsBin final : public IBusEffectsBin {
public:
    // ownerBus: the bus that owns the bin (null for a track's bin); not owned.
    explicit CEffectsBin(IAudioBus* ownerBus);
    ~CEffectsBin() override;
    CEffectsBin(const CEffectsBin&) = delete;
    CEffectsBin& operator=(const CEffectsBin&) = delete;

    // ---- IBusEffectsBin
    IAudioProcessor* Processor() override;
    IPersistStreamInit* GetPersistObject() override;
    IFxChain* GetFxChain() override;
    LONG GetPlugInCount() override { return 0; }
    // An empty chain delays nothing.
    HRESULT GetPlugInLatency(DWORD* frames) override {
        if (!frames) return E_POINTER;
        *frames = 0;
        return S_OK;
    }
    HRESULT SetDocument(IUnknown* document) override;
    HRESULT RebuildFromLoadedState() override { return S_OK; }
    // Lets go of the buffer waiting for its output request.
    HRESULT DropBufferedState() override;
    // Nothing in an empty chain takes a surround layout.
    HRESULT ApplySurroundConfig(CSurroundConfig*) override { return S_OK; }
    // No plug-in to hand events to.
    HRESULT QueueFxEvent(LONGLONG, DWORD, DWORD) override { return S_OK; }
    // No plug-in and no built-in EQ to connect.
    HRESULT ConnectAutomation(IBusAutomationDoc*, BOOL) override { return S_OK; }

    // ---- the chain
    // Plug-in hosting is not part of the program: E_NOTIMPL, logged once.
    HRESULT InsertPlugIn(LONG index, const GUID& classId, DWORD flags);
    BOOL GetChainBypass() const { return m_bypass; }
    void SetChainBypass(BOOL bypass) { m_bypass = bypass ? TRUE : FALSE; }
    IAudioBus* OwnerBus() const { return m_owner; }
    IUnknown* Document() const { return m_document; }

private:
    class Node;
    class Chain;
    class Persist;

    IAudioBus* m_owner;
    IUnknown* m_document = nullptr;  // not owned
    BOOL m_bypass = FALSE;
    DWORD m_reserved = 0;
    DWORD m_eqPlacement = 0;
    std::unique_ptr<Node> m_node;
    std::unique_ptr<Chain> m_chain;
    std::unique_ptr<Persist> m_persist;
};

// The bins the program gives its buses.
class CEffectsBinFactory final : public IBusEffectsBinFactory {
public:
    HRESULT CreateEffectsBin(void* owner, IBusEffectsBin** bin) override;
};
