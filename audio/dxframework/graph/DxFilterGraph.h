// The private graph of one capsule: a builder holding the null source ("NullSrc"), the plug-in
// ("Xform") and the buffer renderer ("BufRender"); it gives source and renderer a pin per plug-in
// input and output, builds the engine's float media types, connects pins and keeps the sample
// rate, buffer range and the engine allocator. Any change of these leaves every pin disconnected.
#pragma once

#include <atomic>

#include "platform/dshow/BaseFilter.h"

class CDxFilterCapsule;
class CMixWidth;
class CDxNullSource;
class CDxBufRenderer;
class CDxGraphBuilder;
struct IPluginLinker;

class CDxFilterGraph {
public:
    CDxFilterGraph();
    virtual ~CDxFilterGraph();
    CDxFilterGraph(const CDxFilterGraph&) = delete;
    CDxFilterGraph& operator=(const CDxFilterGraph&) = delete;

    // The builder, a buffer renderer bound to the capsule and a null source, both filters added.
    virtual HRESULT Init(CDxFilterCapsule* capsule);
    // Null removes the plug-in; the same filter again does nothing.
    HRESULT SetPlugIn(IBaseFilter* filter);
    // E_POINTER (not recorded) when none is installed.
    HRESULT GetPlugIn(IBaseFilter** filter);
    DWORD GetInputCount() const;
    DWORD GetOutputCount() const;
    HRESULT CountPlugInPins(PIN_DIRECTION direction, DWORD* count);
    // No reference added; null when there is no such pin.
    IPin* FindPlugInPin(PIN_DIRECTION direction, DWORD index);

    HRESULT Pause();
    HRESULT Run();
    HRESULT Stop();
    // The state as the last Pause, Run or Stop left it: every change goes through this object,
    // so the buffers' question is answered without a call into the graph's manager.
    HRESULT GetState(DWORD* state);
    // The same state where the caller knows it has the graph: 0 (stopped) without a manager.
    DWORD StateNow() const { return m_control ? m_state.load(std::memory_order_acquire) : 0; }
    // Every later change of the state is also stored in copy (not owned, outlives the graph's
    // changes), where an owner's buffers read it without touching the graph.
    void KeepStateIn(std::atomic<DWORD>* copy) {
        m_stateCopy = copy;
        copy->store(StateNow(), std::memory_order_release);
    }
    HRESULT FlushOutput();

    // 1 or 2 channels a plain 18-byte float format, more an extensible 40-byte one with mask.
    HRESULT BuildFloatMediaType(AM_MEDIA_TYPE* type, DWORD bits, DWORD channels, DWORD mask);
    // Audio, wave format block, fixed-size samples, no temporal compression: S_OK, else E_INVALIDARG.
    static HRESULT CheckAudioMediaType(const AM_MEDIA_TYPE* type);
    // S_OK when the plug-in's first input takes 32 or 64 bits at 1 or 2 channels (or it has none).
    HRESULT ProbeInputFormat();
    // The engine width first, the other once more; bits gets the width used.
    HRESULT ConnectPins(IPin* output, IPin* input, DWORD* bits, DWORD channels, DWORD mask);
    HRESULT ConnectInputs(DWORD channels, DWORD mask);
    HRESULT DisconnectAll();

    HRESULT SetAllocator(IMemAllocator* allocator);
    HRESULT GetAllocator(IMemAllocator** allocator);
    HRESULT SetBufferSizeRange(DWORD minimum, DWORD maximum);
    void GetBufferSizeRange(DWORD* minimum, DWORD* maximum) const;
    HRESULT SetSampleRate(DWORD rate);
    DWORD GetSampleRate() const { return m_sampleRate; }
    DWORD MaxBuffer() const { return m_maxBuffer; }
    // The width the engine mixes at, its capsule's (null: 32).
    const CMixWidth* MixWidth() const { return m_mixWidth; }

    BOOL IsConnected() const { return m_connected; }
    void SetConnected(BOOL connected) { m_connected = connected; }
    CDxNullSource* NullSource() const { return m_nullSource; }
    CDxBufRenderer* Renderer() const { return m_renderer; }
    IFilterGraph* Builder() const { return m_builder; }
    // The plug-in's linker face, no reference added; null for an ordinary plug-in.
    IPluginLinker* Linker() const { return m_linker; }

    static HRESULT CreateGraphBuilder(IFilterGraph** graph);

private:
    BOOL m_connected = FALSE;
    IBaseFilter* m_plugIn = nullptr;
    IPluginLinker* m_linker = nullptr;
    IFilterGraph* m_builder = nullptr;
    IMediaControl* m_control = nullptr;
    std::atomic<DWORD> m_state{0};  // the manager's state after the last change through m_control
    std::atomic<DWORD>* m_stateCopy = nullptr;
    // m_state refreshed from the manager, after hr from a change.
    HRESULT Noted(HRESULT hr);
    DWORD m_minBuffer = 441;
    DWORD m_maxBuffer = 441;
    const CMixWidth* m_mixWidth = nullptr;
    DWORD m_sampleRate = 44100;
    CDxNullSource* m_nullSource = nullptr;
    CDxBufRenderer* m_renderer = nullptr;
    IMemAllocator* m_allocator = nullptr;
};
