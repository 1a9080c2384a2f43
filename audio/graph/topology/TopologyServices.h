// What the topology manager uses of its neighbours, handed in when it is created: the bus
// services, the engine's output ports, the owning audio document, the audio source's maker and
// the file renderers' maker. An empty slot makes the operations that need it answer an error.
#pragma once

#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/bus/HwRenderer.h"

struct IAudConfig;
class CTopologyManager;
struct ITopologyEditHost;
struct ISynthRack;

// The audio source node as the graph uses it: one output stream per track stream.
struct ITopologySource {
    virtual ~ITopologySource() = default;
    virtual CAudioProcessor* Processor() = 0;
    virtual LONG GetNodeId() = 0;
    virtual void SetNodeId(LONG id) = 0;
    // The output stream that carries a track; E_INVALIDARG when the track has no stream.
    virtual HRESULT GetTrackStreamId(LONG trackId, LONG* streamId) = 0;
    // Hands the position to every stream (under the graph lock, which the caller holds).
    virtual HRESULT SetPosition(LONGLONG frame) = 0;
    // The frame the streams stand at.
    virtual LONGLONG GetPosition() = 0;
    // Samples read ahead of the engine position.
    virtual LONG GetLead() = 0;
    // Non-zero while the source plays.
    virtual LONG GetPlayState() = 0;
    virtual HRESULT ReleaseHeldSamples() = 0;
    // The disk read-ahead reads its window again from the position the streams stand at, before
    // the call returns where it can (the render threads never wait for it).
    virtual void ResyncReadAhead() = 0;
    // TRUE while the read-ahead is moving to a new position (a repositioning pass is asked for
    // or runs).
    virtual BOOL IsReadAheadRelocating() = 0;
    // FALSE while a count-in runs or its pre-roll is still to pass (read on the audio thread).
    virtual BOOL IsCountInDone() = 0;
};

struct ITopologySourceFactory {
    // graph: the manager the source is made for (its connections and render plans).
    virtual HRESULT CreateAudioSource(CTopologyManager* graph, ITopologySource** source) = 0;

protected:
    ~ITopologySourceFactory() = default;
};

// An export renderer (types 2 WAV, 3 MP3, 4 Windows Media) as the graph registers it.
struct IGraphFileRenderer : public IAudioRenderer {
    virtual CAudioProcessor* Processor() = 0;
    virtual void SetRendererId(DWORD id) = 0;
    // Keeps a pointer to the graph's configuration.
    virtual HRESULT SetSurroundConfig(CSurroundConfig* config) = 0;
};

struct IFileRendererFactory {
    virtual HRESULT CreateFileRenderer(LONG type, IGraphFileRenderer** renderer) = 0;

protected:
    ~IFileRendererFactory() = default;
};

// What the rebuild asks of the track whose bus a track stream feeds.
struct TopologyTrackState {
    BOOL archived = FALSE;
    BOOL midi = FALSE;            // its output is a MIDI port: it carries no audio
    BOOL inputEcho = FALSE;
    BOOL liveInput = FALSE;       // the track reports a live input
    BOOL inputAvailable = FALSE;  // its input port is among the document's input devices
    BOOL instrument = FALSE;      // its effects bin holds a soft synth that is not a MIDI effect
    LONG clipCount = 0;
    DWORD clipChannels = 0;       // the largest channel count of its clips
    DWORD inputChannels = 0;      // the stream's input channel count
    BOOL floatSamples = FALSE;    // the stream delivers float samples
    LONG inputPort = -1;          // the track's input port (-1: none)
    BOOL soloMuted = FALSE;       // solo is active and the track is not soloed
    float inputGain = 1.0f;       // the track's input trim
    LONG phase = 1;               // 0: the input's phase is inverted
};

// The audio document that owns the graph.
struct ITopologyDocument {
    // Handed to buses and their mixers as their host.
    virtual IUnknown* Identity() = 0;
    virtual LONG GetSurroundPanLaw() = 0;
    virtual void SetSurroundPanLaw(LONG law) = 0;
    // The display name of an engine output port.
    virtual HRESULT GetOutputPortName(LONG port, CString* name) = 0;
    // The track whose bus has this id: S_FALSE when the document has no such track.
    virtual HRESULT GetTrackState(LONG busId, TopologyTrackState* state) = 0;
    virtual DWORD GetSampleRate() = 0;
    // The engine's buffer length and maximum buffer length, in frames.
    virtual void GetBufferLengths(DWORD* frames, DWORD* maximum) = 0;
    // The project's synth rack, where effects bins register the soft synths they host; null when
    // the project has none or makes plug-ins without that registration.
    virtual ISynthRack* GetSynthRack() = 0;

protected:
    ~ITopologyDocument() = default;
};

// The owning document's audio input devices, as the rebuild switches them.
struct ITopologyInputDevices {
    virtual LONG GetDeviceCount() = 0;
    // Usable and not excluded.
    virtual BOOL IsDeviceUsable(LONG device) = 0;
    // The device's node: one output stream per channel stream.
    virtual CAudioProcessor* GetInputNode(LONG device) = 0;
    // The (device, channel stream) that carries an input port; S_FALSE when no device does.
    virtual HRESULT MapInputPort(LONG port, LONG* device, LONG* stream) = 0;
    virtual BOOL IsDeviceActive(LONG device) = 0;
    virtual HRESULT SetDeviceActive(LONG device, BOOL active) = 0;

protected:
    ~ITopologyInputDevices() = default;
};

// What the rebuild tells the render engine: which devices of its port set are in use, and that
// its output setting follows the driver's current device.
struct ITopologyEngineLink {
    virtual HRESULT ClearPortsInUse() = 0;
    // The device of the port set that holds the input port is in use.
    virtual HRESULT MarkPortDeviceInUse(LONG port) = 0;
    virtual HRESULT RefreshOutputSetting() = 0;

protected:
    ~ITopologyEngineLink() = default;
};

struct TopologyServices {
    AudioBusServices buses;
    IEngineOutputPorts* ports = nullptr;     // required for the hardware renderer
    ITopologyDocument* document = nullptr;   // required for buses
    ITopologySourceFactory* sources = nullptr;
    IFileRendererFactory* fileRenderers = nullptr;
    IAudConfig* settings = nullptr;          // counts the ports for the surround configuration
    ITopologyInputDevices* inputs = nullptr;  // absent: the graph has no hardware inputs
    ITopologyEngineLink* engineLink = nullptr;  // absent: no port marks, no output refresh
    // The document side of the edit guard; absent: guards only count and ask for rebuilds.
    ITopologyEditHost* editHost = nullptr;
    // The document's automation as the buses make their connections; absent: buses asked to
    // connect automation are refused.
    IBusAutomationDoc* automation = nullptr;
};
