// A node of the engine's audio graph that runs one plug-in filter (an effect or a soft synth) in
// a private graph: the engine's sample goes in through the null source, the plug-in writes its
// output into a sample of the engine's allocator, and the buffer renderer hands it back. Streams
// of more than two channels are split by speaker over the plug-in's inputs and joined again.
#pragma once

#include <atomic>
#include <vector>

#include "audio/dxframework/graph/DxFilterGraph.h"
#include "model/engine/TopologyManager.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/mfc/String.h"

class CDxBufRendererPin;
class CDxFilterGraph;
class CDxNullSourcePin;
class CMixWidth;
class CSurroundConfig;
struct IPluginLinker;

class CDxFilterCapsule : public IAudioProcessor {
public:
    CDxFilterCapsule();
    ~CDxFilterCapsule() override;
    CDxFilterCapsule(const CDxFilterCapsule&) = delete;
    CDxFilterCapsule& operator=(const CDxFilterCapsule&) = delete;

    // ---- IAudioProcessor -------------------------------------------------------------------
    HRESULT SetName(LPCWSTR name) override;
    HRESULT GetName(CString* out) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;
    HRESULT GetState(DWORD* state) override;
    HRESULT GetSampleRate(DWORD* rate) override;
    HRESULT SetSampleRate(DWORD rate) override;
    HRESULT GetBufferSizeRange(DWORD* minimum, DWORD* maximum) override;
    HRESULT SetBufferSizeRange(DWORD minimum, DWORD maximum) override;
    HRESULT GetInputStreamCount(DWORD* count) override;
    HRESULT GetOutputStreamCount(DWORD* count) override;
    // Ids equal positions.
    HRESULT GetInputStreamId(LONG position, LONG* id) override;
    HRESULT GetInputStreamIndex(LONG id, LONG* position) override;
    HRESULT GetOutputStreamId(LONG position, LONG* id) override;
    HRESULT GetOutputStreamIndex(LONG id, LONG* position) override;
    // The stream set follows the plug-in's pins: these are always E_FAIL.
    HRESULT AddInputStream(LONG* id) override;
    HRESULT AddInputStreamWithId(LONG id) override;
    HRESULT RemoveInputStream(LONG id) override;
    HRESULT AddOutputStream(LONG* id) override;
    HRESULT RemoveOutputStream(LONG id) override;
    HRESULT GetInputStreamChannels(LONG position, DWORD* channels) override;
    HRESULT SetInputStreamChannels(LONG position, DWORD channels) override;
    HRESULT GetOutputStreamChannels(LONG position, DWORD* channels) override;
    HRESULT SetOutputStreamChannels(LONG position, DWORD channels) override;
    HRESULT IsInputStreamEnabled(LONG position) override;
    HRESULT IsOutputStreamEnabled(LONG position) override;
    HRESULT SetModeFlag(BOOL mode) override;
    HRESULT GetStreamProperty(LONG position, DWORD* bits) override;
    HRESULT EnableInputStream(LONG position, BOOL enable) override;
    HRESULT EnableOutputStream(LONG position, BOOL enable) override;
    HRESULT ProcessInput(LONG position, IMediaSample* sample) override;
    HRESULT ProcessOutput(LONG position, IMediaSample** sample) override;
    HRESULT SetNodeSuspended(LONG nodeId, LONG flag) override;
    HRESULT GetEffectsBin(LONG which, IFxChain** bin) override;

    // The configuration is not owned; its channel mask goes into the media types.
    virtual HRESULT SetSurroundConfig(CSurroundConfig* config);

    // ---- The owner's set-up ----------------------------------------------------------------
    // Gives the capsule its private graph, once: E_UNEXPECTED when it has one (whatever the first
    // call gave), E_OUTOFMEMORY, or the graph's initialisation failure, each also stored as the
    // engine's last error. A graph whose initialisation failed stays until the capsule goes.
    HRESULT CreateFilterGraph();
    // S_OK once the graph is made and initialised, its initialisation's failure, E_FAIL before.
    HRESULT GetFilterGraphStatus() const { return m_graphStatus; }
    HRESULT SetPlugIn(IBaseFilter* filter);
    HRESULT GetPlugIn(IBaseFilter** filter);
    HRESULT SetAllocator(IMemAllocator* allocator);
    HRESULT GetAllocator(IMemAllocator** allocator);
    HRESULT Disconnect();
    BOOL IsConnected() const;
    HRESULT GetOutputStreamBits(LONG position, DWORD* bits);
    HRESULT ConnectInputs();
    HRESULT ConnectOutputs(BOOL strict);
    HRESULT Reconnect();
    HRESULT SetAllocatorLimits(DWORD poolValue, DWORD poolCount);
    // E_INVALIDARG for null; the graph's linker face without a reference, S_FALSE when none.
    HRESULT GetLinker(IPluginLinker** linker);

    CDxFilterGraph* Graph() const { return m_graph; }
    // The width the engine mixes at (null: 32), given before the graph is made.
    void SetMixWidth(const CMixWidth* width) { m_mixWidth = width; }
    const CMixWidth* MixWidth() const { return m_mixWidth; }
    // The plug-in's soft-synth face; null for an effect.
    IUnknown* SoftSynth() const { return m_softSynth; }
    // The renderer's count of what the plug-in delivered.
    void AddBytesOut(LONG bytes) { m_bytesOut.fetch_add(bytes, std::memory_order_relaxed); }
    LONGLONG BytesIn() const { return m_bytesIn; }
    LONGLONG BytesOut() const { return m_bytesOut.load(std::memory_order_relaxed); }
    LONGLONG SamplePosition() const { return m_samplePosition; }

protected:
    // The graph object CreateFilterGraph initialises; null when it cannot be had.
    virtual CDxFilterGraph* NewFilterGraph();
    // What a buffer in and one out do to the capsule's count, time and the sample's marks, for an
    // owner that runs the plug-in on the buffer itself (the sample out is the sample in).
    HRESULT NoteInput(LONG position, IMediaSample* sample);
    void NoteOutput(IMediaSample* sample);
    // The same for a sample that a row of such owners runs through in place, one after another:
    // its discontinuity mark is carried in *discontinuity from one to the next (the row reads it
    // once and sets it once), and the length is the sample's. Only the thread that processes
    // counts, so the count out is added without a locked instruction.
    HRESULT NoteInput(LONG position, IMediaSample* sample, LONG length, bool* discontinuity) {
        // A row's common buffer (an effect's, no mark, the graph running) only counts, here
        // without calls: a row makes this step for every effect of every buffer.
        if (!m_softSynth && !*discontinuity && m_graphState.load(std::memory_order_acquire) != State_Stopped) {
            m_bytesIn += length;
            return S_OK;
        }
        return NoteAnyInput(position, sample, length, discontinuity);
    }
    // NoteInput at the first stream for an owner known to hold an effect, no soft synth.
    HRESULT NoteEffectInput(IMediaSample* sample, LONG length, bool* discontinuity) {
        if (!*discontinuity && m_graphState.load(std::memory_order_acquire) != State_Stopped) {
            m_bytesIn += length;
            return S_OK;
        }
        return NoteAnyInput(0, sample, length, discontinuity);
    }
    void NoteOutput(IMediaSample* sample, LONG length, bool* discontinuity) {
        m_bytesOut.store(m_bytesOut.load(std::memory_order_relaxed) + length, std::memory_order_relaxed);
        *discontinuity = m_timePending;
        if (m_timePending) {
            REFERENCE_TIME start = m_startTime;
            sample->SetTime(&start, nullptr);
            m_timePending = FALSE;
        }
    }
    void NoteFramesIn(LONG frames) { m_samplePosition += frames; }

private:
    // NoteInput of any buffer: a mark or a soft synth flushes and restarts the time, a stopped
    // graph is run again.
    HRESULT NoteAnyInput(LONG position, IMediaSample* sample, LONG length, bool* discontinuity);
    // E_FAIL without a graph or pin, E_INVALIDARG for a position past the streams.
    HRESULT SourcePin(LONG position, CDxNullSourcePin** pin);
    HRESULT RendererPin(LONG position, CDxBufRendererPin** pin);
    HRESULT InputLayoutChannels(DWORD* channels);
    // Behind a linker: the layout's channel count (true), else false.
    bool LinkerChannels(DWORD* channels);
    // The linker's channels per instance; E_FAIL without a linker.
    HRESULT PerInstanceChannels(DWORD* channels);
    DWORD ChannelMask();
    HRESULT DeliverAtWidth(LONG position, IMediaSample* sample, DWORD bits);
    HRESULT ProcessInputPairs(LONG position);
    HRESULT ProcessOutputPairs(LONG position, IMediaSample** out);
    void ReleasePairSamples();
    HRESULT ReconnectAfterLayout(DWORD state);
    // Offers modeFlag to a plug-in that answers the VST wrapper's second face.
    void OfferModeFlag();
    HRESULT ConnectOutput(DWORD index, DWORD channels, DWORD mask, DWORD* used, DWORD* bits);

    // What every buffer reads and counts, first: with the object's table pointer one cache line.
    const CMixWidth* m_mixWidth = nullptr;
    IUnknown* m_softSynth = nullptr;
    CDxFilterGraph* m_graph = nullptr;
    LONGLONG m_bytesIn = 0;
    std::atomic<LONGLONG> m_bytesOut{0};
    LONGLONG m_samplePosition = 0;
    BOOL m_timePending = FALSE;
    // The graph's state as its last change left it (stopped until a graph is made and run).
    std::atomic<DWORD> m_graphState{0};
    HRESULT m_graphStatus = E_FAIL;
    REFERENCE_TIME m_startTime = 0;
    CSurroundConfig* m_surroundConfig = nullptr;
    std::vector<IMediaSample*> m_pairSamples;
    CString m_name;
    DWORD m_modeFlag = 0;
};
