/*
 * Ends a media graph by turning each arriving sample into stereo pair buffers and handing them to
 * an export renderer that writes the files. The pin negotiates the wave type and passes it to
 * ApplyInputType, which sets up the renderer and keeps the layout in m_input; Receive then runs
 * Deliver against that layout. Stream state lives in the atomic m_flags, where end of stream
 * blocks further samples and the completed bit keeps EC_COMPLETE from being sent twice. Where both
 * locks are held, the filter lock is taken before the receive lock.
 */
#include "audio/mediagraph/AudioFileRenderer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/EngineError.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/streams/AudMemAllocator.h"
#include "foundation/DebugLog.h"
#include "platform/dshow/ErrorText.h"
#include "platform/dshow/MediaFileSource.h"

namespace {

bool IsFloatWave(const WAVEFORMATEX& w) {
    // The cast below is valid because the extensible tag promises the longer structure, so the tag
    // is tested before SubFormat is read. A caller that copies a format must copy the full
    // structure for this to hold.
    if (w.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
    return w.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
           reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(w).SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
}

bool IsPcmWave(const WAVEFORMATEX& w) {
    if (w.wFormatTag == WAVE_FORMAT_PCM) return true;
    return w.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
           reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(w).SubFormat == KSDATAFORMAT_SUBTYPE_PCM;
}

// The widths a sample's values may have.
DWORD BytesForBits(WORD bits) {
    // Zero marks a width that cannot be unpacked, such as 12 or 20 bits. Deliver tests for it
    // before dividing by the result.
    switch (bits) {
        case 8: return 1;
        case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        case 64: return 8;
        default: return 0;
    }
}

void Recompute(WAVEFORMATEX* w) {
    // Channels, bits and rate must be filled in first, and the block size is computed before the
    // byte rate that uses it. Bits round up to whole bytes: 6 channels of 24 bits give 6 * 3 = 18
    // bytes a frame, and at 48000 Hz 864000 bytes a second.
    w->nBlockAlign = WORD(w->nChannels * ((w->wBitsPerSample + 7) / 8));
    w->nAvgBytesPerSec = w->nBlockAlign * w->nSamplesPerSec;
}

}  // namespace

// ---- The pin --------------------------------------------------------------------------------

CAudioFileRenderPin::CAudioFileRenderPin(CAudioFileRenderer* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseInputPin("CAudioFileRenderPin", filter, lock, hr, u"FileRenderer_IPin"), m_renderer(filter) {}

HRESULT CAudioFileRenderPin::GetMediaType(int position, AM_MEDIA_TYPE* type) {
    // Offers run from position 0 to 7 in order of preference, with 32-bit float first; a later
    // position ends the enumeration with a success code, not an error.
    if (position < 0 || !type) return E_INVALIDARG;
    if (position > 7) return VFW_S_NO_MORE_ITEMS;
    static const struct {
        WORD tag;
        WORD bits;
        bool isFloat;
    } kOffers[8] = {{WAVE_FORMAT_IEEE_FLOAT, 32, true}, {WAVE_FORMAT_IEEE_FLOAT, 64, true},
                    {WAVE_FORMAT_PCM, 16, false},        {WAVE_FORMAT_PCM, 24, false},
                    {WAVE_FORMAT_EXTENSIBLE, 16, false}, {WAVE_FORMAT_EXTENSIBLE, 24, false},
                    {WAVE_FORMAT_EXTENSIBLE, 32, false}, {WAVE_FORMAT_EXTENSIBLE, 64, true}};
    const auto& o = kOffers[position];
    const WAVEFORMATEX& file = m_renderer->m_request.Format;
    WAVEFORMATEXTENSIBLE w{};
    w.Format.wFormatTag = o.tag;
    // The channel count and rate follow the requested file format. Fields it leaves open become
    // stereo and 48000 Hz, so the offer is a complete type even before SetFormat is called.
    w.Format.nChannels = file.nChannels ? file.nChannels : 2;
    w.Format.nSamplesPerSec = file.nSamplesPerSec ? file.nSamplesPerSec : 48000;
    w.Format.wBitsPerSample = o.bits;
    Recompute(&w.Format);
    if (o.tag == WAVE_FORMAT_EXTENSIBLE) {
        // The extensible structure adds 22 bytes to WAVEFORMATEX, and cbSize must say so for the
        // extra fields to be read.
        w.Format.cbSize = 22;
        w.Samples.wValidBitsPerSample = o.bits;
        // Mask 3 is front left plus front right, 4 is front centre. Other channel counts get 0,
        // which names no speakers.
        w.dwChannelMask = w.Format.nChannels == 2 ? 3 : w.Format.nChannels == 1 ? 4 : 0;
        w.SubFormat = o.isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    }
    return SetWaveMediaType(type, &w.Format);
}

// Accepts float of 32 or 64 bits and PCM of 8, 16, 24 or 32 bits with tightly packed frames.
// S_FALSE means the type is refused; without a renderer every type is refused.
HRESULT CAudioFileRenderPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
    if (!type || !type->pbFormat) return E_INVALIDARG;
    const WAVEFORMATEX* w = WaveFormatOf(type);
    if (!w || w->nChannels == 0 || w->nSamplesPerSec == 0) return S_FALSE;
    CBaseAudioFileRenderer* r = m_renderer->m_renderer;
    if (!r) return S_FALSE;
    // More than two channels are turned down when multichannel input is refused and the files are
    // not split by channel. The test applies while the renderer's error bits are clear.
    if (w->nChannels > 2 && m_renderer->IsMultichannelRefused() && !(r->GetFlags() & kExportErrorMask) &&
        !m_renderer->m_split)
        return VFW_E_INVALIDMEDIATYPE;
    bool accepted = false;
    if (IsFloatWave(*w)) accepted = w->wBitsPerSample == 32 || w->wBitsPerSample == 64;
    else if (IsPcmWave(*w)) accepted = w->wBitsPerSample == 8 || w->wBitsPerSample == 16 || w->wBitsPerSample == 24 || w->wBitsPerSample == 32;
    // Deliver steps through the data by channels times bytes per value, so padded frames would be
    // misread. Stereo 24-bit must have a block of 2 * 3 = 6 bytes; one of 8 is refused.
    if (accepted && w->nBlockAlign != w->nChannels * BytesForBits(w->wBitsPerSample)) accepted = false;
    if (!accepted) return S_FALSE;
    // On a running filter the check has a side effect: an accepted type is applied at once,
    // changing the renderer's settings and m_input in the middle of the stream.
    if (m_pFilter->State() == State_Running && FAILED(m_renderer->ApplyInputType(type))) return S_FALSE;
    return S_OK;
}

HRESULT CAudioFileRenderPin::SetMediaType(const AM_MEDIA_TYPE* type) {
    // The base class stores the type first, then the renderer is configured from it. Either
    // failure reaches the caller as plain E_FAIL, without the detailed code.
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr)) return E_FAIL;
    return FAILED(m_renderer->ApplyInputType(type)) ? E_FAIL : S_OK;
}

HRESULT CAudioFileRenderPin::BreakConnect() {
    // Receive refuses data while the end-of-stream bit is set, so a new connection must start with
    // both bits clear.
    m_renderer->m_flags &= ~(kFileRendererEndOfStream | kFileRendererCompleted);
    return CBaseInputPin::BreakConnect();
}

STDMETHODIMP CAudioFileRenderPin::Disconnect() {
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    return CBaseInputPin::Disconnect();
}

STDMETHODIMP CAudioFileRenderPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    // Both locks are held until the renderer has taken the sample. Stop and Pause need the filter
    // lock, so they wait for a delivery in progress and cannot change the state underneath it.
    CDsAutoLock filter(&m_renderer->m_filterLock);
    CDsAutoLock receive(&m_renderer->m_receiveLock);
    const HRESULT check = CheckStreaming();
    // A sample that arrives after the end of the stream is an error here, while a flush in
    // progress falls through to the next test and returns its own success code.
    if (FAILED(check) || (m_renderer->m_flags & kFileRendererEndOfStream)) return E_UNEXPECTED;
    if (check != S_OK) return check;  // flushing
    // The pass-through exists once someone has asked for IMediaSeeking; until then the pointer is
    // null and no media time is recorded.
    if (CRendererPosPassThru* position = m_renderer->m_position.load()) position->RegisterMediaTime(sample);
    const HRESULT hr = m_renderer->Deliver(sample);
    if (FAILED(hr)) {
        // In the DirectShow base classes this flag makes CheckStreaming fail, so after one failed
        // delivery the following samples are refused before they reach the renderer.
        m_bRunTimeError = TRUE;
        return EngineFail(hr);
    }
    return S_OK;
}

STDMETHODIMP CAudioFileRenderPin::EndOfStream() {
    // Asked before the locks: the filters upstream take their own, and connecting takes theirs
    // before ours.
    LONGLONG stop = -1;
    if (CRendererPosPassThru* position = m_renderer->m_position.load())
        if (FAILED(position->GetStopPosition(&stop))) stop = -1;
    CDsAutoLock filter(&m_renderer->m_filterLock);
    CDsAutoLock receive(&m_renderer->m_receiveLock);
    // A value of -1 means the stop position is unknown, and SignalCompletion then passes a null
    // pointer in its place.
    m_renderer->m_stopAtEnd = stop;
    const HRESULT check = CheckStreaming();
    if (check != S_OK) return check;
    // A stopped filter neither records the end nor reports completion.
    if (!m_pFilter->IsStopped()) {
        m_renderer->m_flags |= kFileRendererEndOfStream;
        m_renderer->SignalCompletion();
    }
    return CBaseInputPin::EndOfStream();
}

STDMETHODIMP CAudioFileRenderPin::BeginFlush() {
    // With both bits cleared, data is accepted again after a seek and the next end of stream can
    // report completion once more.
    m_renderer->m_flags &= ~(kFileRendererEndOfStream | kFileRendererCompleted);
    return CBaseInputPin::BeginFlush();
}

STDMETHODIMP CAudioFileRenderPin::EndFlush() {
    {
        // The inner block lets go of the filter lock before the base class ends the flush.
        CDsAutoLock filter(&m_renderer->m_filterLock);
        if (CRendererPosPassThru* position = m_renderer->m_position.load()) position->ResetMediaTime();
    }
    return CBaseInputPin::EndFlush();
}

// ---- The filter -----------------------------------------------------------------------------

CAudioFileRenderer::CAudioFileRenderer(IFileRendererFactory* factory, LONG kind, HRESULT* hr)
    : CBaseFilter("AudioFileRenderer", nullptr, &m_filterLock, CLSID_AudioFileRenderer),
      m_pin((InitializeCriticalSection(&m_filterLock), InitializeCriticalSection(&m_receiveLock), this),
            &m_filterLock, hr) {
    if (kind < 2 || kind > 4 || !factory) {
        *hr = E_NOTIMPL;
        return;
    }
    IGraphFileRenderer* made = nullptr;
    HRESULT r = factory->CreateFileRenderer(kind, &made);
    if (FAILED(r)) {
        *hr = r;
        return;
    }
    m_renderer = dynamic_cast<CBaseAudioFileRenderer*>(made);
    if (!m_renderer) {
        *hr = E_UNEXPECTED;
        return;
    }
    LONG id = 0;
    // The filter feeds a single input stream, which later calls address as stream 0.
    r = m_renderer->AddInputStream(&id);
    if (FAILED(r)) {
        *hr = r;
        return;
    }
    LogClientPrintf(g_audioEngineLog.GetClient(), 2, "%hs", "AudioFileRenderer");
}

CAudioFileRenderer::~CAudioFileRenderer() {
    m_flags &= ~kFileRendererRunning;
    if (m_renderer) {
        // The files are kept. The renderer, which consumes the pair buffers, is deleted before
        // their allocator is decommitted and released.
        m_renderer->Reset(FALSE);
        delete m_renderer;
    }
    if (CRendererPosPassThru* position = m_position.load()) position->NonDelegatingRelease();
    if (m_pairs) {
        m_pairs->DecommitBuffers();
        m_pairs->Release();
    }
    DeleteCriticalSection(&m_receiveLock);
    DeleteCriticalSection(&m_filterLock);
}

STDMETHODIMP CAudioFileRenderer::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IMediaSeeking) {
        // The filter lock ensures that two simultaneous requests create one pass-through, not two.
        CDsAutoLock lock(&m_filterLock);
        if (!m_position) {
            HRESULT hr = S_OK;
            auto* p = new (std::nothrow) CRendererPosPassThru("AudioFileRenderer position", static_cast<IBaseFilter*>(this), &hr, &m_pin);
            if (!p) return E_OUTOFMEMORY;
            // The reference is taken before hr is looked at, so that the release on the failure
            // path destroys the object.
            p->NonDelegatingAddRef();
            if (FAILED(hr)) {
                p->NonDelegatingRelease();
                return hr;
            }
            // The pointer is published after construction has succeeded. Streaming code that loads
            // it without the filter lock therefore sees null or a finished object.
            m_position = p;
        }
        return m_position.load()->NonDelegatingQueryInterface(riid, object);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CAudioFileRenderer::Stop() {
    CDsAutoLock lock(&m_filterLock);
    if (m_State == State_Stopped) return S_OK;
    // Shutdown continues past a failure, and the first failing code is the one returned.
    // Decommitting the allocator lets an upstream filter blocked waiting for a buffer return.
    HRESULT result = CBaseFilter::Stop();
    if (CRendererPosPassThru* position = m_position.load()) position->ResetMediaTime();
    if (m_pin.IsConnected() && m_pin.Allocator()) m_pin.Allocator()->Decommit();
    m_flags &= ~(kFileRendererRunning | kFileRendererEndOfStream | kFileRendererCompleted);
    if (m_renderer) {
        const HRESULT hr = m_renderer->Stop();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return FAILED(result) ? EngineFail(result) : result;
}

STDMETHODIMP CAudioFileRenderer::Pause() {
    CDsAutoLock lock(&m_filterLock);
    if (m_State == State_Paused) return S_OK;
    if (!m_renderer) return EngineFail(E_NOTIMPL);
    // The renderer goes first: if it cannot pause, the filter's own state stays as it was. The
    // input allocator is committed last, so upstream can obtain buffers once the filter is paused.
    HRESULT hr = m_renderer->Pause();
    if (FAILED(hr)) return EngineFail(hr);
    hr = CBaseFilter::Pause();
    if (FAILED(hr)) return EngineFail(hr);
    m_flags &= ~kFileRendererRunning;
    if (m_pin.IsConnected() && m_pin.Allocator()) m_pin.Allocator()->Commit();
    return S_OK;
}

STDMETHODIMP CAudioFileRenderer::Run(REFERENCE_TIME start) {
    CDsAutoLock lock(&m_filterLock);
    CDsAutoLock receive(&m_receiveLock);
    if (m_State == State_Running) return S_OK;
    if (!m_renderer) return EngineFail(E_NOTIMPL);
    if (m_State == State_Stopped) {
        // A stopped filter passes through Pause so that the allocator is committed. Pause takes
        // the filter lock again, which is allowed because a critical section can be re-entered by
        // its owner.
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = CBaseFilter::Run(start);
    if (SUCCEEDED(hr)) hr = m_renderer->Run();
    if (FAILED(hr)) return EngineFail(hr);
    // Clearing the completed bit allows a new report for this run, while the end-of-stream bit
    // stays as it was: 0xC0 becomes 0x60.
    m_flags = (m_flags | kFileRendererRunning) & ~kFileRendererCompleted;
    return S_OK;
}

HRESULT CAudioFileRenderer::SetFormat(const WAVEFORMATEX* format, BOOL split) {
    if (!format) return EngineFail(E_POINTER);
    if (!m_renderer) return EngineFail(E_NOTIMPL);
    CDsAutoLock lock(&m_filterLock);
    WAVEFORMATEXTENSIBLE f{};
    // A plain WAVEFORMATEX has no bytes behind it to copy, so the size follows the tag and the
    // remaining fields stay zero.
    std::memcpy(&f, format, format->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof f : sizeof(WAVEFORMATEX));
    // The request is stored before its fields are tested, because ApplyInputType needs it to fill
    // in whatever is still open.
    m_request = f;
    m_split = split;
    // A format with open fields is completed from the pin's type when it connects.
    if (f.Format.nChannels == 0 || f.Format.wBitsPerSample == 0 || f.Format.nSamplesPerSec == 0) return S_OK;
    // The renderer makes its files for the stream's channels: give it the format's until a pin connects.
    HRESULT hr = m_renderer->SetInputStreamChannels(0, f.Format.nChannels);
    if (FAILED(hr)) return hr;
    return m_renderer->SetOutputFormat(format, split, FALSE);
}

HRESULT CAudioFileRenderer::SetFileName(LONG index, LPCWSTR path) {
    if (!m_renderer) return EngineFail(E_NOTIMPL);
    return m_renderer->SetFileName(index, path);
}

HRESULT CAudioFileRenderer::GetFileName(LONG index, CString* path) {
    if (!m_renderer) return EngineFail(E_NOTIMPL);
    return m_renderer->GetFileName(index, path);
}

void CAudioFileRenderer::Reset(BOOL deleteFiles) {
    if (m_renderer) m_renderer->Reset(deleteFiles);
}

HRESULT CAudioFileRenderer::SetSurroundConfig(CSurroundConfig* config) {
    if (!m_renderer) return EngineFail(E_NOTIMPL);
    return m_renderer->SetSurroundConfig(config);
}

HRESULT CAudioFileRenderer::GetPosition(LONGLONG* position) {
    if (!position) return E_POINTER;
    if (!m_renderer) return EngineFail(E_NOTIMPL);
    // Asked while the streaming thread writes.
    CDsAutoLock receive(&m_receiveLock);
    return m_renderer->GetPosition(position);
}

HRESULT CAudioFileRenderer::GetFileCount(LONG* count) {
    // A missing renderer also counts as 0 files, with S_OK, so callers can loop over the count
    // without a special case.
    if (!count) return E_INVALIDARG;
    *count = !m_renderer || (m_renderer->GetFlags() & kExportErrorMask) ? 0 : LONG(m_renderer->GetFileCount());
    return S_OK;
}

HRESULT CAudioFileRenderer::GetConnectedFormat(WAVEFORMATEXTENSIBLE* format) {
    if (!format) return E_INVALIDARG;
    // m_input keeps its last value after a disconnect, so the connection is tested before the
    // format is handed out.
    if (!m_pin.IsConnected()) return VFW_E_NOT_CONNECTED;
    *format = m_input;
    return S_OK;
}

// Sets the renderer up for an input type: sample rate first, then the output format where
// something is still open, then the channel count. It runs when the pin's type is set and, on a
// running filter, from CheckMediaType.
HRESULT CAudioFileRenderer::ApplyInputType(const AM_MEDIA_TYPE* type) {
    const WAVEFORMATEX* w = WaveFormatOf(type);
    if (!w || !m_renderer) return E_FAIL;
    WAVEFORMATEXTENSIBLE in{};
    std::memcpy(&in, w, w->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof in : sizeof(WAVEFORMATEX));
    // The extra bytes of a non-extensible format were not copied, so the copy must not claim to
    // have them.
    if (in.Format.wFormatTag != WAVE_FORMAT_EXTENSIBLE) in.Format.cbSize = 0;
    WAVEFORMATEX current{};
    BOOL split = FALSE;
    // A current width of 0 shows that the renderer has no output format yet, which also leads to
    // one being built below.
    m_renderer->GetOutputFormat(&current, &split);
    HRESULT hr = m_renderer->SetSampleRate(in.Format.nSamplesPerSec);
    if (SUCCEEDED(hr) && (m_request.Format.wBitsPerSample == 0 || m_request.Format.nChannels == 0 ||
                          m_request.Format.nSamplesPerSec == 0 || current.wBitsPerSample == 0)) {
        // The file takes what the request leaves open from the input.
        WAVEFORMATEXTENSIBLE f{};
        const WAVEFORMATEX& r = m_request.Format;
        f.Format.nChannels = r.nChannels ? r.nChannels : in.Format.nChannels;
        f.Format.nSamplesPerSec = r.nSamplesPerSec ? r.nSamplesPerSec : in.Format.nSamplesPerSec;
        // Files hold 16 bits at the least: 8-bit input is written as 16.
        f.Format.wBitsPerSample =
            r.wBitsPerSample ? r.wBitsPerSample : std::clamp<WORD>(in.Format.wBitsPerSample, 16, 32);
        // With the width left open, 32 bits always means float: 32-bit PCM input gives a 32-bit
        // float file, and 64-bit float input is clamped to 32. A requested width of 32 or more is
        // float when the request says so, and narrower files are PCM. r must remain a reference
        // into m_request, because IsFloatWave may read past the WAVEFORMATEX part.
        const bool isFloat = f.Format.wBitsPerSample >= 32 && (r.wBitsPerSample == 0 ? IsFloatWave(in.Format) || f.Format.wBitsPerSample == 32 : IsFloatWave(r));
        f.Format.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
        Recompute(&f.Format);
        // One file with more than two channels needs the extensible form to carry a speaker mask.
        // The mask comes from the input if it has one, otherwise it is 0.
        if (f.Format.nChannels > 2 && !m_split) {
            f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
            f.Format.cbSize = 22;
            f.Samples.wValidBitsPerSample = f.Format.wBitsPerSample;
            f.dwChannelMask = in.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? in.dwChannelMask : 0;
            f.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
        }
        hr = m_renderer->SetOutputFormat(&f.Format, m_split, FALSE);
    }
    if (SUCCEEDED(hr)) hr = m_renderer->SetInputStreamChannels(0, in.Format.nChannels);
    if (FAILED(hr)) return EngineFail(hr);
    // The new layout replaces the old one after the renderer has accepted every setting, so a
    // failure leaves Deliver reading with the previous layout.
    m_input = in;
    return S_OK;
}

// Makes sure there are at least this many pair buffers of at least this size. The set grows and
// never shrinks: after 1 buffer of 8000 bytes, a request for 3 of 4000 yields 3 of 8000.
HRESULT CAudioFileRenderer::EnsurePairs(DWORD pairs, LONG bytes) {
    if (!m_pairs) {
        const HRESULT hr = CAudMemAllocator::Create(u"File renderer pairs", &m_pairs);
        if (FAILED(hr)) return hr;
    }
    if (pairs <= m_pairCount && bytes <= m_pairBytes) return S_OK;
    // Every pair is back between buffers, so the set can be made again larger.
    m_pairs->DecommitBuffers();
    m_pairs->ResetProperties(0);
    const LONG size = std::max(bytes, m_pairBytes);
    LONG limit = 0;
    m_pairs->GetMaxBufferSize(&limit);
    // The allocator's own size limit is raised first, since the properties requested next may
    // exceed it.
    if (limit < size) m_pairs->SetMaxBufferSize(size);
    ALLOCATOR_PROPERTIES want{LONG(std::max(pairs, m_pairCount)), size, 16, 0}, actual{};
    HRESULT hr = m_pairs->SetClientProperties(&GUID_NULL, &want, &actual);
    if (SUCCEEDED(hr)) hr = m_pairs->CommitBuffers();
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES got{};
    m_pairs->GetProperties(&got);
    // An allocator may settle on smaller buffers than requested, and Deliver would then write past
    // their end.
    if (got.cbBuffer < size) return E_OUTOFMEMORY;
    // The new dimensions are recorded after success, so the early return above relies on sizes
    // that were really obtained.
    m_pairCount = std::max(pairs, m_pairCount);
    m_pairBytes = size;
    return S_OK;
}

// Converts one interleaved sample into buffers of up to two channels each, chains them behind the
// first and passes that one to the renderer. Six channels become three pairs; mono stays a single
// one-channel buffer.
HRESULT CAudioFileRenderer::Deliver(IMediaSample* sample) {
    const WAVEFORMATEX& in = m_input.Format;
    const DWORD inBytes = BytesForBits(in.wBitsPerSample);
    const WAVEFORMATEX* target = m_renderer->GetInputFormat();
    if (!inBytes || !in.nChannels || !target) return E_FAIL;
    const bool inFloat = IsFloatWave(in);
    const DWORD outBytes = target->wBitsPerSample / 8;
    const DWORD channels = in.nChannels;
    BYTE* src = nullptr;
    HRESULT hr = sample->GetPointer(&src);
    if (FAILED(hr)) return hr;
    // An incomplete frame at the end is dropped. With 6 channels of 16 bits a frame has 12 bytes,
    // so 1205 bytes hold 100 frames, and each float pair then needs 100 * 2 * 4 = 800 bytes.
    const DWORD frames = DWORD(std::max<LONG>(sample->GetActualDataLength(), 0)) / (inBytes * channels);
    const DWORD width = std::min<DWORD>(channels, 2);
    const DWORD pairs = (channels + 1) / 2;
    const size_t bytes = size_t(frames) * width * outBytes;
    // Keeps the size within a LONG, which the allocator and SetActualDataLength take.
    if (bytes > 0x7FFFFFF0u) return E_OUTOFMEMORY;
    // An empty sample still asks for 16 bytes, so the allocator is never asked for buffers of size
    // zero.
    hr = EnsurePairs(pairs, std::max<LONG>(LONG(bytes), 16));
    if (FAILED(hr)) return hr;
    IMediaSample* out[16] = {};
    // The array holds 16 pairs, enough for 32 channels; the loop below must not run with more.
    if (pairs > 16) return E_INVALIDARG;
    // The loop stops at the first failure, leaving the remaining entries null for the release loop
    // to skip.
    for (DWORD k = 0; k < pairs && SUCCEEDED(hr); ++k) hr = m_pairs->GetBuffer(&out[k], nullptr, nullptr, 0);
    if (SUCCEEDED(hr)) {
        for (DWORD k = 0; k < pairs; ++k) {
            BYTE* dst = nullptr;
            out[k]->GetPointer(&dst);
            for (DWORD f = 0; f < frames; ++f) {
                for (DWORD c = 0; c < width; ++c) {
                    // For pair 1, channel 1 of six 16-bit channels, ch is 3: frame 10 is read at
                    // byte (60 + 3) * 2 = 126 and written as float at (20 + 1) * 4 = 84. With five
                    // channels the last pair has no second channel, and ch = 5 writes silence.
                    const DWORD ch = 2 * k + c;
                    const double v =
                        ch < channels ? ReadWaveSample(src + (size_t(f) * channels + ch) * inBytes, inBytes, inFloat) : 0.0;
                    BYTE* at = dst + (size_t(f) * width + c) * outBytes;
                    if (outBytes == 8) std::memcpy(at, &v, 8);
                    else {
                        const float x = float(v);
                        std::memcpy(at, &x, 4);
                    }
                }
            }
            out[k]->SetActualDataLength(LONG(bytes));
        }
        REFERENCE_TIME start = 0, end = 0;
        // The times are copied when both are valid, which S_OK alone reports. They go on the first
        // pair, as does the discontinuity mark, because that is the sample the renderer receives.
        if (sample->GetTime(&start, &end) == S_OK) out[0]->SetTime(&start, &end);
        out[0]->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
        if (pairs > 1) {
            IPolyMediaSample* poly = nullptr;
            hr = out[0]->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly));
            if (SUCCEEDED(hr)) {
                // The remaining pairs travel as a chain attached to the first, so a single
                // ProcessInput call carries all channels.
                hr = poly->SetChain(out + 1, pairs - 1);
                poly->Release();
            }
        }
    }
    if (SUCCEEDED(hr)) hr = m_renderer->ProcessInput(0, out[0]);
    // The chain holds its own references: every pair goes back, whatever happened.
    for (DWORD k = 0; k < pairs; ++k)
        if (out[k]) out[k]->Release();
    return hr;
}

LONG CAudioFileRenderer::PairSamplesOut() const { return m_pairs ? m_pairs->GetInUseCount() : 0; }

void CAudioFileRenderer::SignalCompletion() {
    // Does nothing before the end of the stream or after completion has been reported, so repeated
    // calls are harmless.
    if (!(m_flags & kFileRendererEndOfStream) || (m_flags & kFileRendererCompleted)) return;
    if (CRendererPosPassThru* position = m_position.load()) position->EOS(m_stopAtEnd >= 0 ? &m_stopAtEnd : nullptr);
    // The bit is set before the graph is notified, and also when the filter is in no graph.
    m_flags |= kFileRendererCompleted;
    IFilterGraph* graph = Graph();
    if (!graph) return;
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
        sink->Notify(EC_COMPLETE, S_OK, LONG_PTR(static_cast<IBaseFilter*>(this)));
        sink->Release();
    }
}

DWORD GetMediaErrorText(HRESULT error, WCHAR* buffer, DWORD length) {
    if (!buffer || length == 0) return 0;
    buffer[0] = 0;
    return AMGetErrorTextW(error, buffer, length);
}

HRESULT CreateAudioFileRenderer(IFileRendererFactory* factory, LONG kind, CAudioFileRenderer** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    HRESULT hr = S_OK;
    auto* f = new (std::nothrow) CAudioFileRenderer(factory, kind, &hr);
    if (!f) return EngineFail(E_OUTOFMEMORY);
    // A constructor cannot return an error, so the outcome comes through hr. The reference is
    // taken first, and releasing it destroys a filter that failed to build.
    f->NonDelegatingAddRef();
    if (FAILED(hr)) {
        f->NonDelegatingRelease();
        return EngineFail(hr);
    }
    *filter = f;
    return S_OK;
}
