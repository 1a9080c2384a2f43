// What the synth rack tells its listeners, the plug-in faces it asks for, and the audio-engine
// services it wires an audio synth's node with. The engine implements the node services; until
// it does, the rack is given the absent ones (AbsentSynthNodes), which refuse every call.
#pragma once

#include "model/engine/MfxInterfaces.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

class CDxFilterCapsule;
struct IBaseFilter;
struct IMemAllocator;

// Entries of this kind have an audio node and audio outputs.
// {BE42EDAB-A455-4F0A-AF85-AF2768590CAA}
inline constexpr GUID AUDIO_SYNTH_KIND = {0xBE42EDAB, 0xA455, 0x4F0A, {0xAF, 0x85, 0xAF, 0x27, 0x68, 0x59, 0x0C, 0xAA}};
// {A56FBF5D-144B-4CD7-A866-088565F4851A}
inline constexpr IID IID_IReWireDevice = {0xA56FBF5D, 0x144B, 0x4CD7, {0xA8, 0x66, 0x08, 0x85, 0x65, 0xF4, 0x85, 0x1A}};
// {4D950390-FFD4-4593-B773-CA99A58E1D7D}
inline constexpr IID IID_IReWireDeviceControl = {0x4D950390, 0xFFD4, 0x4593, {0xB7, 0x73, 0xCA, 0x99, 0xA5, 0x8E, 0x1D, 0x7D}};

// A device of the ReWire family: opened by name, started, stopped and closed with timeouts.
struct IReWireDevice : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Open)(const char* name) PURE;
    STDMETHOD(Start)() PURE;
    STDMETHOD(QueryState)(DWORD which, DWORD* state) PURE;
    STDMETHOD(Close)(DWORD timeoutMs) PURE;
    STDMETHOD(Reserved9)() PURE;
    STDMETHOD(IsRunning)() PURE;
    STDMETHOD(WaitIdle)(DWORD timeoutMs) PURE;
    STDMETHOD(SetRunningAtSave)(BOOL running) PURE;
};

struct IReWireDeviceControl : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(Reserved6)() PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(Reserved8)() PURE;
    STDMETHOD(Reserved9)() PURE;
    STDMETHOD(Reserved10)() PURE;
    STDMETHOD(Reserved11)() PURE;
    STDMETHOD(Reserved12)() PURE;
    STDMETHOD(Reserved13)() PURE;
    STDMETHOD(Reserved14)() PURE;
    STDMETHOD(SetSuspended)(BOOL suspended) PURE;
};

// The rack's listeners (the project, the document, the rack view). No references are counted:
// a sink removes itself before it dies. Failures of the Query calls refuse the change.
struct ISoftSynthAdvise {
    virtual HRESULT OnSynthInserted(const GUID* classId, IUnknown* plugIn, CDxFilterCapsule* node, int index,
                                    LPCWSTR name, const GUID* instanceId, const GUID* kind, DWORD kindParam,
                                    BOOL rackFlag) = 0;
    virtual HRESULT OnSynthRemoved(const GUID* instanceId, int index, int firstOutputId, int lastOutputId) = 0;
    virtual HRESULT OnSynthChanged(const GUID* classId, IUnknown* plugIn, CDxFilterCapsule* node, int index,
                                   LPCWSTR name, const GUID* instanceId, BOOL connected) = 0;
    virtual HRESULT OnSynthMuteChanged(const GUID* instanceId) = 0;
    virtual HRESULT OnSynthSoloChanged(const GUID* instanceId) = 0;
    virtual HRESULT QueryDisconnect(const GUID* instanceId) = 0;
    virtual HRESULT QueryOutputsChange(const GUID* instanceId, int oldFirst, int oldLast, int newFirst,
                                       int newLast) = 0;
    virtual HRESULT OnSynthConnectChanged(const GUID* instanceId, BOOL connected) = 0;

protected:
    ~ISoftSynthAdvise() = default;
};

// The audio engine's node operations for an audio synth: the filter capsule, its sample
// allocator and the hook of that allocator to the project's topology manager. Every failure is
// also stored as the engine's last error by the implementation.
struct ISynthNodeServices {
    virtual HRESULT CreateNode(CDxFilterCapsule** node) = 0;
    // Takes the filter out of the node and destroys it.
    virtual void DestroyNode(CDxFilterCapsule* node) = 0;
    // S_FALSE when the node already has a whole graph; a failure when its graph cannot be made
    // or its initialisation failed (then or before): such a synth is not run.
    virtual HRESULT CreateGraph(CDxFilterCapsule* node) = 0;
    // Null takes the filter out.
    virtual HRESULT SetFilter(CDxFilterCapsule* node, IBaseFilter* filter) = 0;
    virtual HRESULT CreateSampleAllocator(IMemAllocator** allocator, LPCWSTR name) = 0;
    virtual HRESULT SetSampleAllocator(CDxFilterCapsule* node, IMemAllocator* allocator) = 0;
    // Hooks the node's allocator to the project's topology manager, or unhooks it.
    virtual HRESULT HookNodeAllocator(CDxFilterCapsule* node, BOOL hook) = 0;
    virtual int GetOutputStreamCount(CDxFilterCapsule* node) = 0;
    virtual HRESULT EnableOutputStream(CDxFilterCapsule* node, int stream, BOOL enable) = 0;
    virtual HRESULT SetInputChannels(CDxFilterCapsule* node, int stream, int channels) = 0;
    virtual void SetLastEngineError(HRESULT hr) = 0;

protected:
    ~ISynthNodeServices() = default;
};

// Node services for a program whose audio engine does not host synth nodes yet: every call
// fails with E_NOTIMPL and the first one logs that the service is absent.
ISynthNodeServices& AbsentSynthNodes();
