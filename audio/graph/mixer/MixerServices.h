// What the mixer uses of its neighbours, handed in at creation: the render engine's sample
// allocator and meter attachment, the parameter collections of the automation layer, the scrub
// and gap switches and the engine settings it reads.
#pragma once

#include <atomic>

#include "platform/com/Unknown.h"
#include "platform/dshow/MediaSample.h"

class CMixWidth;
class CVUMeterServer;

// A parameter as the mixer defines it in a stream's collection.
struct AudParamDefinition {
    GUID parameterType;
    float minimum;
    float maximum;
    float neutral;
    // The automation connection that carries the parameter (not counted: its list holds it), or
    // null: the parameter keeps its neutral value.
    IUnknown* connection = nullptr;
};

// The surround values of one block; the caller fills in the defaults.
struct SurroundParamValues {
    double volume;
    double pan[5];  // angle, focus, LFE level, width, balance
    double mute;
    DWORD shape;
};

// The automatable parameters of one mixer stream (volume, pan, mute, send levels ...), positioned
// at a frame of the automation. Serves the render thread: no call may allocate or block.
struct IAudParamCollection : public IUnknown {
    // Index -1: parameter not used. balance: the pan is a balance (stereo), else the pan law.
    STDMETHOD(GetGains)(LONG volume, LONG pan, LONG mute, BOOL balance, double* left, double* right) PURE;
    // Per-frame increments and their steps along the automation over frames; S_FALSE when 0.
    STDMETHOD(GetGainRamps)(LONG volume, LONG pan, LONG mute, BOOL balance, double* leftIncrement,
                            double* rightIncrement, double* leftStep, double* rightStep, DWORD frames) PURE;
    // Fills only the values whose index is not -1.
    STDMETHOD(GetSurroundParams)(LONG volume, LONG firstPan, LONG mute, LONG shape, SurroundParamValues* values) PURE;
    STDMETHOD(GetParam)(DWORD index, float* value) PURE;
    STDMETHOD_(void, Seek)(LONGLONG frame, BOOL relative) PURE;
    // Frame position of the next automation change; 0x7FFFFFFF for none.
    STDMETHOD_(LONGLONG, GetNextChange)() PURE;
    STDMETHOD_(void, Flush)() PURE;
    STDMETHOD(AddParam)(const AudParamDefinition& definition) PURE;
    STDMETHOD(RedefineParam)(DWORD index, const AudParamDefinition& definition) PURE;
    STDMETHOD(RemoveParam)(DWORD index) PURE;
    STDMETHOD_(void, SetAutomationHost)(IUnknown* host) PURE;
};

// The render engine as the mixer reaches it.
struct IMixRenderEngine {
    // A sample of that many chained channel-pair buffers at the engine's mix width; failures are
    // recorded. label serves tracing only.
    virtual HRESULT AllocMediaSample(IMediaSample** sample, LONG buffers, const char* label) = 0;
    // Resets the server and gives it the engine's clock when it has none; null is S_OK.
    virtual HRESULT AttachMeter(CVUMeterServer* meter) = 0;
    // One reference for the caller; E_OUTOFMEMORY (recorded) when it cannot be made.
    virtual HRESULT CreateAudParamCollection(IAudParamCollection** collection, IUnknown* host) = 0;
    // The output fades in from silence after a discontinuity while this is on.
    virtual BOOL IsGapFadeOn() = 0;
    // Scrubbing with the Alt key held: pins play at unity.
    virtual BOOL IsScrubbingWithAlt() = 0;
    // Meter resets keep the held peaks while this is on (a restart around an edit).
    virtual BOOL IsMeterHoldOn() = 0;

protected:
    ~IMixRenderEngine() = default;
};

// Makes the parameter collections of the mixers' pins over their automation host.
struct IMixParamCollectionMaker {
    // One reference for the caller.
    virtual HRESULT CreateAudParamCollection(IAudParamCollection** collection, IUnknown* host) = 0;

protected:
    ~IMixParamCollectionMaker() = default;
};

struct MixerServices {
    IMixRenderEngine* engine = nullptr;
    LONG mixDezipperUsec = 50;   // "MixDezipperUsec"
    LONG gapDezipperUsec = 500;  // "GapDezipperUsec"
    LONG meterFrameSizeMs = 40;  // "MeterFrameSizeMS"
    // "EnableSSEMixing" as the engine's device set has it, which the mixers' kernels read (null: on).
    const std::atomic<bool>* vectorMixing = nullptr;
    // The width the engine mixes at, from its device set (null: 32).
    const CMixWidth* mixWidth = nullptr;
};
