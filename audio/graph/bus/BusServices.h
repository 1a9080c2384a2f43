// What an audio bus uses of its neighbours, handed in when it is created: the mixer's services,
// the maker of effects bins and the engine settings it reads.
#pragma once

#include "audio/graph/TopologyManager.h"
#include "audio/graph/bus/BusAutomation.h"
#include "audio/graph/mixer/MixerServices.h"
#include "platform/com/Persist.h"

class CSurroundConfig;

// An effects bin as its bus drives it: one node of the bus's chain with one input and one output.
struct IBusEffectsBin {
    virtual ~IBusEffectsBin() = default;
    virtual IAudioProcessor* Processor() = 0;
    // The bin's persisted state (a child object of the bus's chunk).
    virtual IPersistStreamInit* GetPersistObject() = 0;
    virtual IFxChain* GetFxChain() = 0;
    virtual LONG GetPlugInCount() = 0;
    // The total latency of the plug-ins that process now, in frames (0 for an empty or bypassed
    // chain).
    virtual HRESULT GetPlugInLatency(DWORD* frames) = 0;
    virtual HRESULT SetDocument(IUnknown* document) = 0;
    // Re-forms the plug-in chain from what was just loaded.
    virtual HRESULT RebuildFromLoadedState() = 0;
    // Drops what the plug-ins hold between buffers (on stop).
    virtual HRESULT DropBufferedState() = 0;
    virtual HRESULT ApplySurroundConfig(CSurroundConfig* config) = 0;
    virtual HRESULT QueueFxEvent(LONGLONG position, DWORD frames, DWORD flags) = 0;
    // Enable: the built-in EQ connects its parameters and refreshes them, then every plug-in
    // connects to the document and refreshes its automation state. Off: every plug-in
    // disconnects; the EQ keeps its connections. The first failure is returned.
    virtual HRESULT ConnectAutomation(IBusAutomationDoc* document, BOOL enable) = 0;
    // The owner bus took another kind or id (read from a save, or moved to another graph): what
    // the bin files its plug-ins under follows. The first failure is returned.
    virtual HRESULT FollowOwner() = 0;
};

struct IBusEffectsBinFactory {
    // owner: the bus's IUnknown-less identity, passed through for the bin's own use.
    virtual HRESULT CreateEffectsBin(void* owner, IBusEffectsBin** bin) = 0;

protected:
    ~IBusEffectsBinFactory() = default;
};

struct AudioBusServices {
    MixerServices mixer;
    IBusEffectsBinFactory* effectsBins = nullptr;  // required for bus kinds 0 and 1
    // The engine settings; absent before the engine has been opened.
    bool haveSettings = false;
    DWORD linkSendPan = 0;    // "LinkSendPan"
    DWORD linkPFSendMute = 0;  // "LinkPFSendMute"
};
