/*
 * Runs one audio plug-in as a filter with an input and an output pin. Offered formats are put to
 * the plug-in, and the block sizes and input rate of the accepted ones are kept in the adapter,
 * where buffer sizing and processing read them. Pause starts the plug-in and Stop ends it; in
 * between, samples go from the input pin's Receive to ProcessSample, and the end of the stream
 * goes to EndOfInput, which drains what the plug-in still holds. A flush stops and restarts the
 * plug-in on the way. A method that needs both locks takes the filter lock before the stream lock;
 * the reverse order could deadlock.
 */
#include "fxruntime/PlugInAdapter.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/MemAllocator.h"
#include "platform/com/ClassRegistry.h"
#include "platform/dshow/StreamingSource.h"
#include "platform/win/FloatControl.h"
#include "platform/win/Time.h"

namespace {

// Adapters built and not yet destroyed. It is atomic because objects may be made and released on
// different threads.
std::atomic<LONG> g_liveAdapters{0};

// The null subtype stands for any kind of audio. The real choice is made later, in the pins'
// CheckMediaType.
const AMOVIESETUP_MEDIATYPE kAdapterPinType = {&MEDIATYPE_Audio, &GUID_NULL};
const AMOVIESETUP_PIN kAdapterPins[2] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAdapterPinType},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAdapterPinType},
};

// The wave format of an audio type with a block of at least 16 bytes, else null.
const WAVEFORMATEX* AdapterWaveOf(const AM_MEDIA_TYPE* type) {
    // Sixteen bytes reach to the end of wBitsPerSample. Only cbSize, the last two bytes of the
    // record, may lie outside the block, so callers read through AdapterWaveCopy and use this
    // pointer as a test.
    if (!type || type->majortype != MEDIATYPE_Audio || !type->pbFormat || type->cbFormat < 16) return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
}

// The format block may be 16 bytes long: the plug-in always reads a whole record.
WAVEFORMATEX AdapterWaveCopy(const AM_MEDIA_TYPE* type) {
    WAVEFORMATEX f{};
    // The type must have passed AdapterWaveOf, since the block is read here without a check. A
    // 16-byte block leaves cbSize at zero; of a 40-byte block only the first 18 bytes are taken.
    std::memcpy(&f, type->pbFormat, std::min<size_t>(type->cbFormat, sizeof f));
    if (type->cbFormat < sizeof f) f.cbSize = 0;
    return f;
}

LONGLONG AdapterCounter() {
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

}  // namespace

// Maps 0 to 15 onto a fixed grid: each group of four runs through the rates, and the groups are
// stereo 16-bit, mono 16-bit, stereo float, mono float. Candidate 6 is 44100 Hz mono 16-bit with a
// block of 2 bytes and 88200 bytes a second; candidate 9 is 22050 Hz stereo float with a block of
// 8 and 176400 bytes a second.
WAVEFORMATEX PlugInOutputCandidate(int n) {
    static const DWORD rates[4] = {11025, 22050, 44100, 48000};
    WAVEFORMATEX f{};
    // The second eight offer 32-bit float where the first offer 16-bit integers.
    const bool isFloat = n >= 8;
    f.wFormatTag = WORD(isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
    f.nChannels = WORD((n <= 3 || (n >= 8 && n <= 11)) ? 2 : 1);
    f.nSamplesPerSec = rates[n % 4];
    f.wBitsPerSample = WORD(isFloat ? 32 : 16);
    f.nBlockAlign = WORD(f.wBitsPerSample / 8 * f.nChannels);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.cbSize = 0;
    return f;
}

// ---- pins --------------------------------------------------------------------------------------

CPlugInAdapterInput::CPlugInAdapterInput(CPlugInAdapter* filter, HRESULT* hr, LPCWSTR name)
    : CBaseInputPin("PlugInInput", filter, &filter->m_filterLock, hr, name), m_adapter(filter) {}

// The plug-in is asked about a full local copy, never about the caller's block, which may be too
// short for it. An adapter whose plug-in could not be made refuses every type.
HRESULT CPlugInAdapterInput::CheckMediaType(const AM_MEDIA_TYPE* type) {
    const WAVEFORMATEX* f = AdapterWaveOf(type);
    if (!f || type->bTemporalCompression || !m_adapter->m_plugIn) return E_INVALIDARG;
    const WAVEFORMATEX copy = AdapterWaveCopy(type);
    return m_adapter->m_plugIn->IsInputFormatSupported(&copy) ? S_OK : E_INVALIDARG;
}

// The base class records the type first, then the plug-in is told. If the plug-in refuses, block
// size and rate keep their former values. The type must already have passed CheckMediaType.
HRESULT CPlugInAdapterInput::SetMediaType(const AM_MEDIA_TYPE* type) {
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    const WAVEFORMATEX copy = AdapterWaveCopy(type);
    if (!m_adapter->m_plugIn->SetInputFormat(&copy)) return E_INVALIDARG;
    m_adapter->m_inAlign = copy.nBlockAlign;
    m_adapter->m_inRate = int(copy.nSamplesPerSec);
    return S_OK;
}

STDMETHODIMP CPlugInAdapterInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // The test is for S_OK and not for failure: the base pin answers S_FALSE, a success code,
    // during a flush, and such a sample must not reach the plug-in.
    if (hr != S_OK) return hr;
    return m_adapter->ProcessSample(sample);
}

STDMETHODIMP CPlugInAdapterInput::EndOfStream() {
    const HRESULT hr = CheckStreaming();
    // As in Receive, an end of stream that arrives during a flush stops here with S_FALSE and
    // drains nothing.
    if (hr != S_OK) return hr;
    return m_adapter->EndOfInput();
}

STDMETHODIMP CPlugInAdapterInput::BeginFlush() {
    CDsAutoLock filterLock(&m_adapter->m_filterLock);
    // The base pin is put into its flushing state first, so that it turns new samples away before
    // the plug-in is stopped. StopStreaming takes the filter lock again, which a critical section
    // allows on the same thread.
    CBaseInputPin::BeginFlush();
    // A flush restarts the plug-in: stopped at its start, started again at its end.
    HRESULT hr = S_OK;
    if (!m_adapter->IsStopped()) hr = m_adapter->StopStreaming();
    if (IPin* peer = m_adapter->m_output->GetConnected()) {
        const HRESULT down = peer->BeginFlush();
        // A failure downstream is reported to the graph in any case, but the return value keeps
        // the earliest error.
        if (FAILED(down)) {
            m_adapter->Abort(down);
            if (SUCCEEDED(hr)) hr = down;
        }
    }
    return hr;
}

STDMETHODIMP CPlugInAdapterInput::EndFlush() {
    CDsAutoLock filterLock(&m_adapter->m_filterLock);
    HRESULT hr = S_OK;
    // The order mirrors BeginFlush: the plug-in runs again and downstream has left its flush
    // before the base pin accepts samples. Reopening the pin first could let a sample reach a
    // stopped plug-in.
    if (!m_adapter->IsStopped()) hr = m_adapter->StartStreaming();
    if (IPin* peer = m_adapter->m_output->GetConnected()) {
        const HRESULT down = peer->EndFlush();
        if (FAILED(down)) {
            m_adapter->Abort(down);
            if (SUCCEEDED(hr)) hr = down;
        }
    }
    CBaseInputPin::EndFlush();
    return hr;
}

CPlugInAdapterOutput::CPlugInAdapterOutput(CPlugInAdapter* filter, HRESULT* hr, LPCWSTR name)
    : CBaseOutputPin("PlugInOutput", filter, &filter->m_filterLock, hr, name), m_adapter(filter) {}

HRESULT CPlugInAdapterOutput::CheckMediaType(const AM_MEDIA_TYPE* type) {
    const WAVEFORMATEX* f = AdapterWaveOf(type);
    if (!f || !m_adapter->m_plugIn) return E_INVALIDARG;
    const WAVEFORMATEX out = AdapterWaveCopy(type);
    if (m_adapter->m_style == CPlugInAdapter::kInPlace) {
        // The buffer passes on as it came: the output carries the input's format.
        return m_adapter->m_plugIn->IsInputFormatSupported(&out) ? S_OK : E_INVALIDARG;
    }
    const CPlugInAdapterInput* input = m_adapter->m_input;
    // A converting plug-in judges input and output as a pair, so the output pin cannot be settled
    // until the input is connected.
    if (!input->IsConnected()) return E_UNEXPECTED;
    const WAVEFORMATEX* in = AdapterWaveOf(&input->CurrentMediaType());
    if (!in) return E_INVALIDARG;
    const WAVEFORMATEX inCopy = AdapterWaveCopy(&input->CurrentMediaType());
    return m_adapter->Transform()->CheckTransform(&inCopy, &out) ? S_OK : E_INVALIDARG;
}

// Offers the candidates that the plug-in supports, one per position. An in-place plug-in has no
// list of its own, as its output follows the input.
HRESULT CPlugInAdapterOutput::GetMediaType(int position, AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    if (m_adapter->m_style == CPlugInAdapter::kInPlace) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    if (position >= 16) return VFW_S_NO_MORE_ITEMS;
    HRESULT hr = m_adapter->BuildCandidates();
    if (FAILED(hr)) return hr;
    if (position >= m_adapter->m_candidateCount) return VFW_S_NO_MORE_ITEMS;
    // A position counts within the filtered list and is not a candidate number. If the plug-in
    // supports only candidates 2 and 10, position 1 yields candidate 10 and position 2 ends the
    // list.
    const WAVEFORMATEX f = PlugInOutputCandidate(m_adapter->m_candidates[position]);
    *type = AM_MEDIA_TYPE{};
    // The caller owns this block and frees it with the task allocator. The type was cleared just
    // before, so a failed allocation leaves it empty and not half filled.
    type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof f));
    if (!type->pbFormat) return E_OUTOFMEMORY;
    std::memcpy(type->pbFormat, &f, sizeof f);
    type->cbFormat = sizeof f;
    type->majortype = MEDIATYPE_Audio;
    type->subtype = GUID_NULL;
    type->formattype = FORMAT_WaveFormatEx;
    type->bTemporalCompression = FALSE;
    return S_OK;
}

HRESULT CPlugInAdapterOutput::SetMediaType(const AM_MEDIA_TYPE* type) {
    HRESULT hr = CBaseOutputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    const WAVEFORMATEX copy = AdapterWaveCopy(type);
    // An in-place plug-in has no separate output format to be told; Transform() would be null for
    // it.
    if (m_adapter->m_style != CPlugInAdapter::kInPlace) {
        if (!m_adapter->Transform()->SetOutputFormat(&copy)) return E_INVALIDARG;
    }
    m_adapter->m_outAlign = copy.nBlockAlign;
    CPlugInAdapterInput* input = m_adapter->m_input;
    if (input->IsConnected() && m_adapter->Graph()) {
        const AM_MEDIA_TYPE& in = input->CurrentMediaType();
        // Sizes are compared before bytes, so memcmp stays inside both blocks, and the test for
        // zero keeps it away from empty ones.
        const bool same = in.cbFormat == type->cbFormat && in.majortype == type->majortype &&
                          (in.cbFormat == 0 || std::memcmp(in.pbFormat, type->pbFormat, in.cbFormat) == 0);
        // Upstream must be offered the type again once the output differs from it.
        if (!same && m_adapter->m_style == CPlugInAdapter::kInPlace) m_adapter->Graph()->Reconnect(input);
    }
    return S_OK;
}

// Sizes the output buffers so that one full input buffer can be converted into one output buffer.
// The input's allocator must therefore be known first.
HRESULT CPlugInAdapterOutput::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    if (!allocator || !properties) return E_POINTER;
    CPlugInAdapterInput* input = m_adapter->m_input;
    if (!input->IsConnected() || !input->Allocator()) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES in{};
    if (FAILED(input->Allocator()->GetProperties(&in))) return E_UNEXPECTED;
    if (m_adapter->m_inAlign <= 0) return E_UNEXPECTED;
    // Sizes are carried over in frames, not bytes. With 4096 input bytes and a block of 4 there
    // are 1024 frames; if MapFrames turns them into 2048 and the output block is 2, the buffer is
    // again 4096 bytes.
    const int inFrames = in.cbBuffer / m_adapter->m_inAlign;
    int outFrames = inFrames;
    LONG buffers = 1;
    if (m_adapter->m_style != CPlugInAdapter::kInPlace) {
        if (!m_adapter->Transform()->MapFrames(inFrames, &outFrames)) return E_FAIL;
        if (m_adapter->m_style == CPlugInAdapter::kAsync) buffers = 2;
    }
    // The input's block size stands in as long as no output type has been set.
    const int align = m_adapter->m_outAlign > 0 ? m_adapter->m_outAlign : m_adapter->m_inAlign;
    properties->cBuffers = buffers;
    properties->cbBuffer = LONG(outFrames) * align;
    if (properties->cbAlign < 1) properties->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(properties, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may report success and still grant less than was asked, so its actual figures
    // are compared with the request.
    if (actual.cbBuffer < properties->cbBuffer || actual.cBuffers < properties->cBuffers) return E_INVALIDARG;
    return S_OK;
}

// ---- the filter --------------------------------------------------------------------------------

CPlugInAdapter::CPlugInAdapter(Style style, IFilterFactoryBase* factory, IUnknown* outer, HRESULT* hr)
    : CBaseFilter("Plug-In Filter", outer, &m_filterLock, factory ? *factory->GetClassId() : CLSID_NULL),
      m_style(style), m_factory(factory) {
    // Both locks must be ready before the pins are made, because the pins are handed the filter
    // lock.
    InitializeCriticalSection(&m_filterLock);
    InitializeCriticalSection(&m_streamLock);
    ++g_liveAdapters;
    for (int& c : m_candidates) c = -1;
    m_name = u"Plug-In Filter";
    FillSetup(&m_setup, factory ? factory->GetClassId() : &CLSID_NULL, factory ? factory->GetName() : u"");
    // Both pin constructors share this result, which starts as success and records a failure of
    // either one.
    HRESULT made = S_OK;
    const bool transform = style != kInPlace;
    m_input = new (std::nothrow) CPlugInAdapterInput(this, &made, transform ? u"In" : u"Input");
    m_output = new (std::nothrow) CPlugInAdapterOutput(this, &made, transform ? u"Out" : u"Output");
    if (!m_input || !m_output) {
        if (hr) *hr = E_OUTOFMEMORY;
        // An early return is fine for the destructor: the pointers it releases or deletes start
        // out null.
        return;
    }
    IUnknown* made_plugIn = factory ? factory->CreatePlugIn() : nullptr;
    if (!made_plugIn) {
        if (hr) *hr = E_OUTOFMEMORY;
        return;
    }
    // The temporary reference keeps the object alive during the query. After the release the
    // adapter relies on the reference that came with m_plugIn.
    made_plugIn->AddRef();
    const HRESULT asked = made_plugIn->QueryInterface(IID_IPlugIn, reinterpret_cast<void**>(&m_plugIn));
    made_plugIn->Release();
    if (FAILED(asked)) m_plugIn = nullptr;
    // A pin's failure takes precedence over the plug-in's answer.
    if (hr) *hr = FAILED(made) ? made : asked;
}

CPlugInAdapter::~CPlugInAdapter() {
    // This is still set when the adapter goes away without a StopStreaming after its last start.
    // The locks are deleted after the pins, which point to the filter lock.
    if (m_inPlace2) m_inPlace2->Release();
    if (m_plugIn) m_plugIn->Release();
    delete m_input;
    delete m_output;
    DeleteCriticalSection(&m_streamLock);
    DeleteCriticalSection(&m_filterLock);
    --g_liveAdapters;
}

LONG CPlugInAdapter::LiveCount() { return g_liveAdapters.load(); }

// Only pointers are stored, so the class id and the name must outlive the record. The pin table is
// static and shared by all records.
void CPlugInAdapter::FillSetup(AMOVIESETUP_FILTER* record, const CLSID* clsid, LPCWSTR name) {
    record->clsID = clsid;
    record->strName = name;
    record->dwMerit = MERIT_DO_NOT_USE;
    record->nPins = 2;
    record->lpPin = kAdapterPins;
}

CBasePin* CPlugInAdapter::GetPin(int n) {
    if (n == 0) return m_input;
    if (n == 1) return m_output;
    return nullptr;
}

// Looks in three places in turn: the adapter's own interfaces, the base filter's, then the
// plug-in's.
STDMETHODIMP CPlugInAdapter::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), object);
    if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    if (riid == IID_IPlugInCpuLoad) return GetInterface(static_cast<IPlugInCpuLoad*>(this), object);
    if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), object);
    const HRESULT base = CBaseFilter::NonDelegatingQueryInterface(riid, object);
    // IUnknown is never passed on to the plug-in, whatever the base answers: the filter's identity
    // must stay its own.
    if (SUCCEEDED(base) || riid == IID_IUnknown) return base;
    // Private faces of the plug-in (its own settings interface, say) through the filter.
    if (!m_plugIn) return E_NOINTERFACE;
    return m_plugIn->QueryInterface(riid, object);
}

// Only tells the graph that streaming has failed. It stops nothing here, so callers still return
// their error.
void CPlugInAdapter::Abort(HRESULT hr) { NotifyGraph(this, EC_ERRORABORT, LONG_PTR(hr)); }

// Reached from Pause and from the end of a flush. It prepares what the style needs, starts the
// plug-in, and marks the adapter as streaming only when that worked.
HRESULT CPlugInAdapter::StartStreaming() {
    CDsAutoLock filterLock(&m_filterLock);
    CDsAutoLock streamLock(&m_streamLock);
    if (!m_plugIn) return E_UNEXPECTED;
    // An asynchronous plug-in delivers by itself, so it needs the output pin before it starts.
    if (m_style == kAsync) static_cast<IAsyncPlugIn*>(m_plugIn)->SetOutput(m_output);
    // The second in-place interface is optional. Without it the pointer stays null and
    // ProcessSample uses the plain Process call.
    if (m_style == kInPlace && !m_inPlace2) {
        if (FAILED(m_plugIn->QueryInterface(IID_IInPlacePlugIn2, reinterpret_cast<void**>(&m_inPlace2)))) m_inPlace2 = nullptr;
    }
    BOOL started = FALSE;
    {
        CFloatMaskScope mask;
        started = m_plugIn->Start();
    }
    if (!started) {
        Abort(E_FAIL);
        return E_FAIL;
    }
    m_streaming = true;
    return S_OK;
}

HRESULT CPlugInAdapter::StopStreaming() {
    CDsAutoLock filterLock(&m_filterLock);
    CDsAutoLock streamLock(&m_streamLock);
    if (!m_plugIn) return E_UNEXPECTED;
    // Cleared before the plug-in is asked, so that even a failed stop is not repeated by a later
    // Stop or Pause.
    m_streaming = false;
    BOOL stopped = FALSE;
    {
        CFloatMaskScope mask;
        stopped = m_plugIn->Stop();
    }
    // Held only from one start to the next stop; StartStreaming asks for it again.
    if (m_inPlace2) {
        m_inPlace2->Release();
        m_inPlace2 = nullptr;
    }
    if (!stopped) {
        Abort(E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}

STDMETHODIMP CPlugInAdapter::Pause() {
    CDsAutoLock lock(&m_filterLock);
    // Only the step from stopped to paused starts the plug-in; going from running to paused leaves
    // it as it is. With no input connected there is nothing to process and it stays idle.
    if (IsStopped() && m_input->IsConnected()) {
        const HRESULT hr = StartStreaming();
        if (FAILED(hr)) return hr;
    }
    const HRESULT hr = CBaseFilter::Pause();
    // If the base class cannot pause, the plug-in must not be left running.
    if (FAILED(hr) && m_streaming) StopStreaming();
    return hr;
}

STDMETHODIMP CPlugInAdapter::Stop() {
    CDsAutoLock lock(&m_filterLock);
    // Read before the base class stops, since IsStopped is true afterwards. During a flush
    // m_streaming is already false, so the plug-in is not stopped twice.
    const bool wasStreaming = !IsStopped() && m_streaming;
    HRESULT hr = CBaseFilter::Stop();
    if (wasStreaming) {
        const HRESULT stopped = StopStreaming();
        if (SUCCEEDED(hr)) hr = stopped;
    }
    return hr;
}

// Hands one input sample to the plug-in in the way its style asks for. An asynchronous plug-in
// takes the sample and the adapter delivers nothing; the other two styles produce a buffer that is
// sent downstream here.
HRESULT CPlugInAdapter::ProcessSample(IMediaSample* sample) {
    if (m_style == kAsync) {
        CDsAutoLock filterLock(&m_filterLock);
        CDsAutoLock streamLock(&m_streamLock);
        const LONGLONG before = m_timing ? AdapterCounter() : 0;
        BOOL ok = FALSE;
        {
            CFloatMaskScope mask;
            ok = static_cast<IAsyncPlugIn*>(m_plugIn)->Receive(sample);
        }
        if (m_timing) {
            m_ticks += AdapterCounter() - before;
            if (m_inAlign > 0) m_frames += sample->GetActualDataLength() / m_inAlign;
        }
        return ok ? S_OK : E_FAIL;
    }
    CDsAutoLock filterLock(&m_filterLock);
    CDsAutoLock streamLock(&m_streamLock);
    if (m_inAlign <= 0) return E_UNEXPECTED;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return E_FAIL;
    // Only whole frames count: 1026 bytes with a block of 4 make 256 frames, and the last 2 bytes
    // are left out.
    const int frames = sample->GetActualDataLength() / m_inAlign;
    const LONGLONG before = m_timing ? AdapterCounter() : 0;
    BOOL ok = FALSE;
    IMediaSample* out = nullptr;
    if (m_style == kInPlace) {
        REFERENCE_TIME start = 0, stop = 0;
        CFloatMaskScope mask;
        // A sample with a time stamp goes to ProcessAt with its start as a frame number. Times are
        // in units of 100 ns, and adding 5000000 before the division rounds to the nearest frame:
        // a start of 200000 (20 ms) at 11025 Hz is 220.5 frames and becomes 221. A sample without
        // a time takes the plain call.
        if (m_inPlace2 && SUCCEEDED(sample->GetTime(&start, &stop)))
            ok = m_inPlace2->ProcessAt((start * m_inRate + 5000000) / 10000000, data, frames);
        else
            ok = static_cast<IInPlacePlugIn*>(m_plugIn)->Process(data, frames);
    } else {
        HRESULT hr = m_output->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr) || !out) return FAILED(hr) ? hr : E_FAIL;
        BYTE* to = nullptr;
        out->GetPointer(&to);
        const int align = m_outAlign > 0 ? m_outAlign : m_inAlign;
        const int capacity = out->GetSize() / align;
        // The plug-in is told the capacity in frames and writes back how many it made. If it
        // writes nothing, the whole buffer counts as filled.
        int produced = capacity;
        {
            CFloatMaskScope mask;
            ok = to && static_cast<IBufToBufPlugIn*>(m_plugIn)->Process(data, frames, to, capacity, &produced);
        }
        if (ok) {
            if (produced < 0 || produced > capacity) produced = capacity;  // never past the buffer
            out->SetActualDataLength(produced * align);
        }
    }
    // The measured span includes fetching the output buffer but not the delivery, so the work of
    // filters downstream is not counted.
    if (m_timing) {
        m_ticks += AdapterCounter() - before;
        m_frames += frames;
    }
    if (!ok) {
        // The buffer must go back even on failure, or the allocator would run short of it.
        if (out) out->Release();
        Abort(E_FAIL);
        return E_FAIL;
    }
    // In place, the input sample itself travels on and its reference stays with the caller. A
    // separate output buffer is released here, after Deliver.
    HRESULT hr = m_output->Deliver(out ? out : sample);
    if (out) out->Release();
    return hr;
}

// An asynchronous plug-in is told of the end and passes it on itself. For the other styles the
// adapter drains the remaining output buffer by buffer, then sends the end of stream.
HRESULT CPlugInAdapter::EndOfInput() {
    if (m_style == kAsync) {
        CDsAutoLock streamLock(&m_streamLock);
        CFloatMaskScope mask;
        return static_cast<IAsyncPlugIn*>(m_plugIn)->EndOfStream() ? S_OK : E_FAIL;
    }
    CDsAutoLock filterLock(&m_filterLock);
    const int align = m_outAlign > 0 ? m_outAlign : m_inAlign;
    for (;;) {
        IMediaSample* out = nullptr;
        if (FAILED(m_output->GetDeliveryBuffer(&out, nullptr, nullptr, 0)) || !out) break;
        BYTE* to = nullptr;
        out->GetPointer(&to);
        const int capacity = align > 0 ? out->GetSize() / align : 0;
        int produced = 0;
        BOOL more = FALSE;
        {
            CFloatMaskScope mask;
            // A false answer from Drain ends the loop, and that buffer is released without being
            // sent. A true answer with no frames sends an empty buffer and asks again.
            more = to && capacity > 0 && m_plugIn->Drain(to, capacity, &produced);
        }
        HRESULT delivered = S_OK;
        if (more) {
            if (produced < 0 || produced > capacity) produced = capacity;
            out->SetActualDataLength(produced * align);
            delivered = m_output->Deliver(out);
        }
        out->Release();
        if (!more || FAILED(delivered)) break;
    }
    // Sent even when draining broke off early, so that downstream is not left waiting for more
    // data.
    return m_output->DeliverEndOfStream();
}

// Asks the plug-in about all sixteen formats once and stores the numbers it accepts, in ascending
// order. A separate flag marks the work as done because an empty list is a valid result. Not for
// in-place plug-ins, whose Transform() is null.
HRESULT CPlugInAdapter::BuildCandidates() {
    if (m_candidatesBuilt) return S_OK;
    m_candidateCount = 0;
    for (int n = 0; n < 16; ++n) {
        const WAVEFORMATEX f = PlugInOutputCandidate(n);
        if (Transform()->IsOutputFormatSupported(&f)) m_candidates[m_candidateCount++] = n;
    }
    m_candidatesBuilt = true;
    return S_OK;
}

// ---- persistence ------------------------------------------------------------------------------

STDMETHODIMP CPlugInAdapter::Save(IStream* stream, BOOL clearDirty) {
    if (!stream) return E_POINTER;
    if (!m_plugIn) return E_UNEXPECTED;
    // The stream starts with twelve UTF-16 units, 24 bytes, that hold eleven digits and a space.
    // The plug-in's raw state follows with no length of its own.
    char16_t version[12];
    char text[16];
    std::snprintf(text, sizeof text, "%011d ", 0);
    for (int i = 0; i < 12; ++i) version[i] = char16_t(text[i]);
    ULONG written = 0;
    HRESULT hr = stream->Write(version, sizeof version, &written);
    if (FAILED(hr)) return hr;
    // A stream can report success after taking only part of the data, so the count is checked as
    // well.
    if (written != sizeof version) return STG_E_MEDIUMFULL;
    const int size = m_plugIn->GetStateSize();
    if (size > 0) {
        std::vector<BYTE> state;
        try {
            state.resize(size_t(size));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (!m_plugIn->GetState(state.data(), size)) return E_FAIL;
        hr = stream->Write(state.data(), ULONG(size), &written);
        if (FAILED(hr)) return hr;
        if (written != ULONG(size)) return STG_E_MEDIUMFULL;
    }
    // Reached only when everything has been written; a failed save leaves the flag alone.
    if (clearDirty) m_dirty = false;
    return S_OK;
}

STDMETHODIMP CPlugInAdapter::Load(IStream* stream) {
    if (!stream) return E_POINTER;
    if (!m_plugIn) return E_UNEXPECTED;
    char16_t version[12] = {};
    ULONG read = 0;
    HRESULT hr = stream->Read(version, sizeof version, &read);
    if (FAILED(hr)) return hr;
    // Eleven digits and a space, or the stream is none of ours.
    bool good = read == sizeof version && version[11] == u' ';
    // The digits are checked for form only; their value is not used.
    for (int i = 0; good && i < 11; ++i) good = version[i] >= u'0' && version[i] <= u'9';
    if (!good) return VFW_E_INVALID_FILE_FORMAT;
    // The length comes from the plug-in, not from the stream, so it must match what the saving
    // side used. A shorter stream is refused before SetState sees any of it.
    const int size = m_plugIn->GetStateSize();
    if (size <= 0) return S_OK;
    std::vector<BYTE> state;
    try {
        state.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    hr = stream->Read(state.data(), ULONG(size), &read);
    if (FAILED(hr)) return hr;
    if (read != ULONG(size)) return VFW_E_INVALID_FILE_FORMAT;
    return m_plugIn->SetState(state.data(), size) ? S_OK : E_FAIL;
}

STDMETHODIMP CPlugInAdapter::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    if (!m_plugIn) return E_UNEXPECTED;
    const int state = m_plugIn->GetStateSize();
    // The 24 bytes are the header that Save writes: a state of 100 bytes gives 124, an empty one
    // 24.
    size->QuadPart = ULONGLONG(state > 0 ? state : 0) + 24;
    return S_OK;
}

STDMETHODIMP CPlugInAdapter::GetPages(CAUUID* pages) {
    if (!m_plugIn) return E_UNEXPECTED;
    return m_plugIn->GetPages(pages);
}

// ---- timing -----------------------------------------------------------------------------------

BOOL CPlugInAdapter::EnableTiming(BOOL enable) {
    CDsAutoLock lock(&m_streamLock);
    // The clock's frequency is read only on the change from off to on. Totals gathered earlier are
    // kept until ResetTiming, and the return value tells whether timing is now on.
    if (enable && !m_timing) {
        LARGE_INTEGER f{};
        if (!QueryPerformanceFrequency(&f) || f.QuadPart <= 0) return FALSE;
        m_frequency = f.QuadPart;
        m_timing = true;
    } else if (!enable) {
        m_timing = false;
    }
    return m_timing ? TRUE : FALSE;
}

void CPlugInAdapter::ResetTiming() {
    CDsAutoLock lock(&m_streamLock);
    m_ticks = 0;
    m_frames = 0;
}

// Divides the time spent processing by the playing time of the frames processed. With 100000 ticks
// at 10000000 a second, 0.01 s were spent; 44100 frames at 44100 Hz last 1 s, so the load is 0.01.
// Zero totals give 0.0 and no division by zero.
double CPlugInAdapter::GetCpuLoad() {
    CDsAutoLock lock(&m_streamLock);
    if (m_frames == 0 || m_inRate == 0 || m_frequency == 0) return 0.0;
    return (double(m_ticks) / double(m_frequency)) / (double(m_frames) / double(m_inRate));
}

// ---- setup -------------------------------------------------------------------------------------

STDMETHODIMP CPlugInAdapter::Register() {
    IFilterMapper2* mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&mapper));
    if (FAILED(hr)) return hr;
    // Version 1 of the record is the one that takes the older pin table used by the setup data.
    const REGFILTER2 record{1, m_setup.dwMerit, m_setup.nPins, m_setup.lpPin};
    // With no category given, the mapper uses its default one, and Unregister leaves it out in the
    // same way. COM must be initialized on the calling thread.
    hr = mapper->RegisterFilter(*m_setup.clsID, m_setup.strName, nullptr, nullptr, nullptr, &record);
    mapper->Release();
    return hr;
}

STDMETHODIMP CPlugInAdapter::Unregister() {
    IFilterMapper2* mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&mapper));
    if (FAILED(hr)) return hr;
    hr = mapper->UnregisterFilter(nullptr, nullptr, *m_setup.clsID);
    mapper->Release();
    return hr;
}
