// The media-graph filter that ends a graph in audio files: one input pin that takes PCM or float
// audio and feeds it, converted to the engine's mixing width and split into stereo pairs, to one
// of the export renderers (WAV, MP3 or Windows Media), which writes the files. It tells the graph
// when its stream has ended, once per run.
#pragma once

#include <atomic>
#include <memory>

#include "audio/files/export/BaseAudioFileRenderer.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/PosPassThru.h"
#include "platform/mfc/String.h"

class CAudMemAllocator;
class CAudioFileRenderer;
class CSurroundConfig;

// {6F0E2B91-3C7A-4B2D-8E5F-1A9D4C7B2E60}
inline constexpr CLSID CLSID_AudioFileRenderer = {0x6F0E2B91, 0x3C7A, 0x4B2D, {0x8E, 0x5F, 0x1A, 0x9D, 0x4C, 0x7B, 0x2E, 0x60}};

// Stream bits of the filter.
constexpr DWORD kFileRendererRunning = 0x20;
constexpr DWORD kFileRendererEndOfStream = 0x40;
constexpr DWORD kFileRendererCompleted = 0x80;

class CAudioFileRenderPin final : public CBaseInputPin {
public:
    CAudioFileRenderPin(CAudioFileRenderer* filter, CRITICAL_SECTION* lock, HRESULT* hr);

    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT BreakConnect() override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    CAudioFileRenderer* m_renderer;
};

class CAudioFileRenderer final : public CBaseFilter {
public:
    // kind 2 WAV, 3 MP3, 4 Windows Media through factory; another kind leaves the filter without
    // a renderer and *hr E_NOTIMPL.
    CAudioFileRenderer(IFileRendererFactory* factory, LONG kind, HRESULT* hr);
    ~CAudioFileRenderer() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    // IMediaSeeking is the position pass-through, made on the first request: the upstream
    // answers, and the current position from the samples written.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;

    // ---- what the bounce and import code sets and reads
    HRESULT SetFormat(const WAVEFORMATEX* format, BOOL split);
    HRESULT SetFileName(LONG index, LPCWSTR path);
    HRESULT GetFileName(LONG index, CString* path);
    // deleteFiles: the files written (or being written) are removed.
    void Reset(BOOL deleteFiles);
    HRESULT SetSurroundConfig(CSurroundConfig* config);
    HRESULT GetPosition(LONGLONG* position);
    // 0 while the renderer is in error.
    HRESULT GetFileCount(LONG* count);
    void SetAllowMultichannel(BOOL allow) { m_allowMultichannel = allow; }
    BOOL IsMultichannelRefused() const { return !m_allowMultichannel; }
    // The wave format the pin agreed (with its speaker mask); VFW_E_NOT_CONNECTED.
    HRESULT GetConnectedFormat(WAVEFORMATEXTENSIBLE* format);

    CBaseAudioFileRenderer* Renderer() const { return m_renderer; }
    DWORD StreamFlags() const { return m_flags.load(); }
    // Pair samples not yet back with their allocator (0 between buffers).
    LONG PairSamplesOut() const;

private:
    friend class CAudioFileRenderPin;
    HRESULT ApplyInputType(const AM_MEDIA_TYPE* type);
    HRESULT Deliver(IMediaSample* sample);
    HRESULT EnsurePairs(DWORD pairs, LONG bytes);
    void SignalCompletion();

    CRITICAL_SECTION m_filterLock;
    CRITICAL_SECTION m_receiveLock;
    CBaseAudioFileRenderer* m_renderer = nullptr;  // owned
    BOOL m_allowMultichannel = FALSE;
    WAVEFORMATEXTENSIBLE m_request{};  // the file format asked for; 0 fields come from the input
    BOOL m_split = FALSE;
    WAVEFORMATEXTENSIBLE m_input{};
    std::atomic<CRendererPosPassThru*> m_position{nullptr};  // owned; made on demand
    LONGLONG m_stopAtEnd = -1;  // the upstream stop position, asked before the locks at the end
    CAudMemAllocator* m_pairs = nullptr;
    LONG m_pairBytes = 0;
    DWORD m_pairCount = 0;
    std::atomic<DWORD> m_flags{0};
    CAudioFileRenderPin m_pin;
};

// The text for a media graph's result into buffer of length characters (its first character
// cleared first); the characters written, 0 when the result has no text.
DWORD GetMediaErrorText(HRESULT error, WCHAR* buffer, DWORD length);

// The filter for kind with one reference: E_POINTER, E_OUTOFMEMORY, or the construction's error.
HRESULT CreateAudioFileRenderer(IFileRendererFactory* factory, LONG kind, CAudioFileRenderer** filter);
