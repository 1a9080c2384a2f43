// A small test synth on the streaming DXi framework, and the filters and host objects around it:
// a source that pushes float buffers, a sink that keeps what reaches it, a host context with a
// tempo map of one tempo, and the host's event and message queues. Nothing here allocates per
// buffer once set up, so the real-time test can count.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "loopdeck/dxi/Filter.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/com/Stream.h"
#include "platform/win/Memory.h"

namespace dxitest {

using loopdeck::AudioBufferDesc;
using loopdeck::SynthEvent;

// Counted by hand from the fields of WAVEFORMATEX, ending with cbSize: 2 + 2 + 4 + 4 + 2 + 2 + 2 =
// 18. Copies and compares use this count rather than sizeof, so no trailing padding can enter a
// format block.
inline constexpr ULONG kWaveBytes = 18;

// The returned type owns a format block from CoTaskMemAlloc, so the caller has to give it to
// FreeMediaType once. Block align and byte rate are derived: 2 channels of 32 bits at 44100 give 2
// * 32 / 8 = 8 bytes a frame and 352800 bytes a second. The subtype is the same for every tag; the
// pins below look at the major type and the sink also at the tag.
inline AM_MEDIA_TYPE AudioType(WORD tag, WORD channels, DWORD rate, WORD bits) {
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_IEEE_FLOAT;
    type.formattype = FORMAT_WaveFormatEx;
    type.bFixedSizeSamples = TRUE;
    type.cbFormat = kWaveBytes;
    type.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(kWaveBytes));
    WAVEFORMATEX format{};
    format.wFormatTag = tag;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    format.nBlockAlign = WORD(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    std::memcpy(type.pbFormat, &format, kWaveBytes);
    return type;
}

// Needs a type whose pbFormat holds at least kWaveBytes. The copy has no tie to the type, so it
// may be used after the type is freed.
inline WAVEFORMATEX FormatOf(const AM_MEDIA_TYPE& type) {
    WAVEFORMATEX format{};
    std::memcpy(&format, type.pbFormat, kWaveBytes);
    return format;
}

// What one Process call saw: the events' frames inside the slice, by key.
struct ProcessCall {
    // Left at its default of 0 until Process fills it in; a call without outputs or input also
    // reports 0 frames.
    LONGLONG position = 0;
    LONGLONG renderPosition = 0;
    LONG frames = 0;
    bool hadInput = false;
    DWORD outputs = 0;
    // The full number of events the call was given, which may exceed the eight that the array
    // below keeps.
    DWORD eventCount = 0;
    // A fixed array, so recording a call takes no heap memory. Entries past eventCount stay
    // default-made.
    std::array<SynthEvent, 8> events{};
};

// {3D2F7A10-5B6C-4E8D-9A1B-2C3D4E5F6071}: the test synth's own interface.
inline constexpr IID IID_ITestSynthFace = {0x3D2F7A10, 0x5B6C, 0x4E8D, {0x9A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71}};
struct ITestSynthFace : IUnknown {
    STDMETHOD_(LONG, TailLeft)() PURE;
};

// Writes velocity / 127 at the frame of every note that starts in the slice (on every channel),
// passes its input through, and after the input ends renders a tail of 0.25 for tailFrames
// frames, then ends the stream.
class TestSynth final : public loopdeck::CDXi, public ITestSynthFace {
public:
    // Both bases bring in IUnknown, so these three overrides serve both and forward to Outer().
    // Every face of the plug-in then shares one identity and one reference count.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override { return Outer()->QueryInterface(riid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return Outer()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return Outer()->Release(); }
    STDMETHODIMP_(LONG) TailLeft() override { return m_tailLeft; }
    // The synth's own interface is answered here, not in QueryInterface, which only forwards. The
    // reference handed out is counted on Outer(), and any other IID goes on to the base class.
    HRESULT QueryPlugInInterface(REFIID riid, void** object) override {
        if (riid != IID_ITestSynthFace) return loopdeck::CDXi::QueryPlugInInterface(riid, object);
        *object = static_cast<ITestSynthFace*>(this);
        AddRef();
        return S_OK;
    }

    // The room for calls is taken up front, because Process records into this vector and must not
    // make it grow.
    explicit TestSynth(LONG tailFrames = 1000) : m_tailLeft(tailFrames) { m_calls.reserve(4096); }
    const char* PlugInName() const override { return "TestSynth"; }

    HRESULT Initialize() override { return m_initialize; }
    HRESULT CheckInputFormat(const WAVEFORMATEX*) override { return S_OK; }
    HRESULT CheckOutputFormat(const WAVEFORMATEX* f) override {
        // The output is float.
        return f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? S_OK : S_FALSE;
    }
    // The channel rule applies only when the input under test is byte for byte the stored one. A
    // new input is thus not held against the old output while it is still a candidate; the
    // mismatch shows only after it has been stored. Outside that case the answer is whatever the
    // test put in m_transform.
    HRESULT CheckTransform(const WAVEFORMATEX* in, const WAVEFORMATEX* out) override {
        // Once it has taken an input, the output must have that input's channels.
        if (m_outputFollowsInput && std::memcmp(in, &StoredInputFormat(), kWaveBytes) == 0 &&
            out->nChannels != in->nChannels)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return m_transform;
    }
    // The format arrives filled in, and its sample rate is kept. An m_outputChannels of 0 keeps
    // its channel count too. The channels must be settled before the block align, and that before
    // the byte rate: mono at 44100 becomes 4 bytes a frame and 176400 bytes a second.
    HRESULT SuggestOutputFormat(WAVEFORMATEX* f) override {
        f->wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        f->wBitsPerSample = 32;
        f->nChannels = m_outputChannels ? m_outputChannels : f->nChannels;
        f->nBlockAlign = WORD(f->nChannels * 4);
        f->nAvgBytesPerSec = f->nSamplesPerSec * f->nBlockAlign;
        return S_OK;
    }
    HRESULT Process(LONGLONG position, const AudioBufferDesc* input, AudioBufferDesc* outputs, DWORD outputCount,
                    LONGLONG renderPosition, const SynthEvent* events, DWORD eventCount) override {
        // The call is recorded before any early return, so calls answered with S_FALSE or a forced
        // result also show up in Calls().
        ProcessCall call;
        call.position = position;
        call.renderPosition = renderPosition;
        // The first output gives the slice length; the input's length counts only when there are
        // no outputs.
        call.frames = outputCount ? outputs[0].frames : (input ? input->frames : 0);
        call.hadInput = input != nullptr;
        call.outputs = outputCount;
        call.eventCount = eventCount;
        for (DWORD i = 0; i < eventCount && i < call.events.size(); ++i) call.events[i] = events[i];
        // Once the reserved room is full, later calls are dropped from the record rather than
        // letting push_back reallocate.
        if (m_calls.size() < m_calls.capacity()) m_calls.push_back(call);
        // No input and no tail left means the stream is over. This test comes before the forced
        // answer, so m_processAnswer cannot hide the end of the stream.
        if (!input && m_tailLeft == 0) return S_FALSE;
        // A forced answer leaves before the buffers and the tail are touched, so the same tail is
        // still there on the next call.
        if (m_processAnswer != S_OK) return m_processAnswer;
        const WAVEFORMATEX& out = StoredOutputFormat();
        const WAVEFORMATEX& in = StoredInputFormat();
        for (DWORD o = 0; o < outputCount; ++o) {
            const LONG frames = outputs[o].frames;
            const int channels = out.nChannels;
            BYTE* data = nullptr;
            outputs[o].sample->GetPointer(&data);
            // The slice may begin inside the sample, so byteOffset is added while the pointer
            // still counts bytes.
            auto* samples = reinterpret_cast<float*>(data + outputs[o].byteOffset);
            // Clearing comes first because the input copy may be skipped, the tail may cover only
            // part of the slice, and notes are added on top with +=.
            std::fill(samples, samples + frames * channels, 0.0f);
            // An input marked zeroFillPending is not read, and one that is not float is not
            // converted; in both cases the output keeps its zeros.
            if (input && !input->zeroFillPending && in.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
                BYTE* source = nullptr;
                input->sample->GetPointer(&source);
                const auto* from = reinterpret_cast<const float*>(source + input->byteOffset);
                // The modulo maps channels when the counts differ. Mono into stereo: c % 1 is 0,
                // so both sides get the one channel. Stereo into mono: only c = 0 exists, so the
                // left channel is taken and the right is left out.
                for (LONG f = 0; f < frames; ++f)
                    for (int c = 0; c < channels; ++c) samples[f * channels + c] = from[f * in.nChannels + c % in.nChannels];
            }
            if (!input) {
                // The last tail slice may be partial. With 1000 tail frames and slices of 441, the
                // calls render 441, 441 and 118 frames of 0.25; the rest of the third slice stays
                // zero.
                const LONG tail = std::min(m_tailLeft, frames);
                for (LONG f = 0; f < tail * channels; ++f) samples[f] = 0.25f;
            }
            for (DWORD e = 0; e < eventCount; ++e) {
                const SynthEvent& ev = events[e];
                // Event times are on the render clock, so the slice's renderPosition is
                // subtracted, not position. With renderPosition 882, an event at 1000 lands on
                // frame 118.
                const LONGLONG frame = ev.sampleTime - renderPosition;
                // Skips events that are not notes, notes of zero duration, and times outside this
                // output's frames; the range test also keeps the write below inside the buffer.
                if (ev.type != loopdeck::kSynthNote || ev.Duration() == 0 || frame < 0 || frame >= frames) continue;
                // Notes on the same frame add up, along with any input or tail already there.
                // Velocity 127 adds 1.0 to every channel.
                for (int c = 0; c < channels; ++c) samples[frame * channels + c] += ev.Velocity() / 127.0f;
            }
            // The samples are written now; with the flag still set they would count as a buffer
            // yet to be cleared.
            outputs[o].zeroFillPending = FALSE;
        }
        // Taken off once per call and after the loop, so several outputs all render the same
        // stretch of tail. A call without outputs uses up none of it.
        if (!input) m_tailLeft -= std::min(m_tailLeft, outputCount ? outputs[0].frames : 0);
        return S_OK;
    }
    HRESULT FilterEvent(SynthEvent*) override { return S_OK; }
    // Only counts; the event is left as it came.
    HRESULT OnNoteStart(SynthEvent*) override {
        ++noteStarts;
        return S_OK;
    }
    HRESULT KeepNote(SynthEvent*, BOOL) override { return m_keepNotes; }
    HRESULT OnTransportStart() override { return S_OK; }
    HRESULT OnTransportStop() override { return S_OK; }
    HRESULT OnActivate() override {
        ++activations;
        return S_OK;
    }
    HRESULT OnDeactivate() override { return S_OK; }
    DWORD GetPersistSize() override { return sizeof state; }
    // Counts every attempt, failed ones included. A stream that succeeds but gives fewer bytes
    // than GetPersistSize announced is turned into E_FAIL.
    HRESULT ReadState(IStream* stream) override {
        ++reads;
        ULONG read = 0;
        const HRESULT hr = stream->Read(&state, sizeof state, &read);
        return FAILED(hr) ? hr : read == sizeof state ? S_OK : E_FAIL;
    }
    HRESULT WriteState(IStream* stream) override { return stream->Write(&state, sizeof state, nullptr); }
    HRESULT SetMaxBufferLength(LONG length) override {
        maxBufferLength = length;
        return S_OK;
    }

    const std::vector<ProcessCall>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }

    // Answer of Initialize. It has to be set before the synth is handed to CFilter::Create, as the
    // module test does with E_FAIL.
    HRESULT m_initialize = S_OK;
    HRESULT m_transform = S_OK;
    // Turns on the channel rule in CheckTransform. It is off by default, so tests that do not ask
    // for it can mix channel counts.
    bool m_outputFollowsInput = false;
    HRESULT m_processAnswer = S_OK;
    HRESULT m_keepNotes = S_OK;
    WORD m_outputChannels = 0;
    // Frames of tail still to render. Process lowers it only in calls without input, and at 0 such
    // calls return S_FALSE.
    LONG m_tailLeft;
    int noteStarts = 0;
    int activations = 0;
    LONG maxBufferLength = 0;
    DWORD state = 0;
    int reads = 0;

private:
    std::vector<ProcessCall> m_calls;
};

// A filter with one output pin that pushes buffers of its format; it seeks over ten seconds.
class SourceFilter final : public CBaseFilter, public IMediaSeeking {
public:
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        // CBaseFilter knows nothing of this extra base, so the seeking face is answered here
        // before the rest is passed on.
        if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }
    STDMETHODIMP GetCapabilities(DWORD* capabilities) override {
        *capabilities = AM_SEEKING_CanGetDuration | AM_SEEKING_AbsolutePositioning;
        return S_OK;
    }
    // In units of 100 ns, so 100000000 is ten seconds; seekStop starts at the same value.
    STDMETHODIMP GetDuration(LONGLONG* duration) override {
        *duration = 100000000;
        return S_OK;
    }
    STDMETHODIMP GetStopPosition(LONGLONG* stop) override {
        *stop = seekStop;
        return S_OK;
    }
    STDMETHODIMP GetCurrentPosition(LONGLONG* current) override {
        *current = seekCurrent;
        return S_OK;
    }
    // A null pointer leaves that position as it was. The flags are ignored and the values stored
    // as absolute positions, in line with the one positioning capability reported above.
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD, LONGLONG* stop, DWORD) override {
        if (current) seekCurrent = *current;
        if (stop) seekStop = *stop;
        return S_OK;
    }
    // Public so that a test can read here what a seek made on another filter's pin has brought
    // upstream.
    LONGLONG seekCurrent = 0;
    LONGLONG seekStop = 100000000;

    class Pin final : public CBaseOutputPin {
    public:
        // The pin shares its filter's lock and keeps a plain pointer back to it, so it must not
        // outlive the filter.
        Pin(SourceFilter* filter, HRESULT* hr) : CBaseOutputPin("Src", filter, &filter->m_lock, hr, u"Out"), m_owner(filter) {}
        HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
            return type && type->majortype == MEDIATYPE_Audio ? S_OK : S_FALSE;
        }
        // One type is offered, at position 0, and it is read from the filter at each call. A
        // changed m_type is therefore offered at the next connection. The caller owns the copy.
        HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override {
            if (position < 0) return E_INVALIDARG;
            if (position > 0) return VFW_S_NO_MORE_ITEMS;
            return CopyMediaType(type, &m_owner->m_type);
        }
        // Sized from the filter's frame count and offered type, whatever was proposed: 441 frames
        // of 8 bytes give four buffers of 3528 bytes. This sets the limit for Push.
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
            properties->cBuffers = 4;
            properties->cbBuffer = m_owner->m_frames * LONG(FormatOf(m_owner->m_type).nBlockAlign);
            properties->cbAlign = 1;
            ALLOCATOR_PROPERTIES actual{};
            return allocator->SetProperties(properties, &actual);
        }

    private:
        SourceFilter* m_owner;
    };

    SourceFilter(const AM_MEDIA_TYPE& type, LONG frames)
        : CBaseFilter("Src", nullptr, &m_lock, GUID_NULL), m_frames(frames) {
        // A deep copy, so the caller still owns and frees its own type. It is made before the pin,
        // which reads m_type.
        CopyMediaType(&m_type, &type);
        HRESULT hr = S_OK;
        m_pin = std::make_unique<Pin>(this, &hr);
    }
    ~SourceFilter() override {
        // The pin goes before the type it offers is freed, and while the filter and the lock it
        // points to still exist.
        m_pin.reset();
        FreeMediaType(m_type);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin.get() : nullptr; }
    Pin* OutPin() { return m_pin.get(); }

    // One buffer of frames frames of value (0: silence), optionally stamped as a discontinuity.
    HRESULT Push(LONG frames, float value, const REFERENCE_TIME* stamp = nullptr) {
        // The caller must have connected the pin, and frames must not exceed m_frames, which fixed
        // the size of the buffers.
        IMediaSample* sample = nullptr;
        HRESULT hr = m_pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const WAVEFORMATEX format = FormatOf(m_type);
        const LONG bytes = frames * format.nBlockAlign;
        if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
            auto* f = reinterpret_cast<float*>(data);
            // The value goes into every channel: bytes / 4 counts floats, not frames, so 441
            // stereo frames fill 882 floats.
            std::fill(f, f + bytes / 4, value);
        } else {
            // Formats other than float get zero bytes, and value is not used for them.
            std::memset(data, 0, size_t(bytes));
        }
        // Buffers are reused and sized for m_frames; the receiver needs this length to know how
        // much of one belongs to this push.
        sample->SetActualDataLength(bytes);
        if (stamp) {
            REFERENCE_TIME start = *stamp;
            // Only a start time is set. SetTime takes a pointer to non-const, hence the local copy
            // of the stamp.
            sample->SetTime(&start, nullptr);
            sample->SetDiscontinuity(TRUE);
        }
        hr = m_pin->Deliver(sample);
        // Released whether or not delivery worked. With only four buffers, references kept here
        // would leave GetDeliveryBuffer waiting for a free one.
        sample->Release();
        return hr;
    }

    CRITICAL_SECTION m_lock = [] {
        CRITICAL_SECTION lock;
        InitializeCriticalSection(&lock);
        return lock;
    }();
    AM_MEDIA_TYPE m_type{};
    LONG m_frames;

private:
    std::unique_ptr<Pin> m_pin;
};

// A filter with one input pin that keeps every sample value delivered to it.
class SinkFilter final : public CBaseFilter {
public:
    class Pin final : public CBaseInputPin {
    public:
        Pin(SinkFilter* filter, HRESULT* hr) : CBaseInputPin("Dst", filter, &filter->m_lock, hr, u"In"), m_owner(filter) {}
        HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
            // A type without a format block is refused before FormatOf reads from it. S_FALSE is
            // the refusal, so callers must compare with S_OK.
            if (!type || type->majortype != MEDIATYPE_Audio || !type->pbFormat) return S_FALSE;
            return FormatOf(*type).wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? S_OK : S_FALSE;
        }
        STDMETHODIMP Receive(IMediaSample* sample) override {
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            // Bytes to single floats, channels interleaved: 3528 bytes of stereo are 882 values
            // for 441 frames.
            const LONG count = sample->GetActualDataLength() / 4;
            const auto* f = reinterpret_cast<const float*>(data);
            // Stops at the room reserved in the constructor, so receiving never reallocates.
            // Values beyond it are dropped, while buffers below still counts the delivery.
            for (LONG i = 0; i < count && m_owner->values.size() < m_owner->values.capacity(); ++i)
                m_owner->values.push_back(f[i]);
            REFERENCE_TIME start = 0, stop = 0;
            // Compared with the one error, not with S_OK: a sample that has a start but no stop
            // answers VFW_S_NO_STOP_TIME and still counts as timed. For an untimed sample
            // lastStart becomes 0.
            m_owner->lastTimed = sample->GetTime(&start, &stop) != VFW_E_SAMPLE_TIME_NOT_SET;
            m_owner->lastStart = start;
            ++m_owner->buffers;
            return S_OK;
        }
        STDMETHODIMP EndOfStream() override {
            ++m_owner->endOfStreams;
            return S_OK;
        }
        // Begin and end share one counter, so a complete flush adds 2. The base class is still
        // called to keep the pin's own flushing state right.
        STDMETHODIMP BeginFlush() override {
            ++m_owner->flushes;
            return CBaseInputPin::BeginFlush();
        }
        STDMETHODIMP EndFlush() override {
            ++m_owner->flushes;
            return CBaseInputPin::EndFlush();
        }
        // Keeps the latest segment for the test, then lets the base pin store it as well.
        STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
            ++m_owner->segments;
            m_owner->segmentStart = start;
            m_owner->segmentStop = stop;
            m_owner->segmentRate = rate;
            return CBaseInputPin::NewSegment(start, stop, rate);
        }

    private:
        SinkFilter* m_owner;
    };

    SinkFilter() : CBaseFilter("Dst", nullptr, &m_lock, GUID_NULL) {
        HRESULT hr = S_OK;
        m_pin = std::make_unique<Pin>(this, &hr);
        // Room for 1048576 values, which is also the most that Receive will keep.
        values.reserve(1 << 20);
    }
    ~SinkFilter() override { m_pin.reset(); }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin.get() : nullptr; }
    Pin* InPin() { return m_pin.get(); }

    CRITICAL_SECTION m_lock = [] {
        CRITICAL_SECTION lock;
        InitializeCriticalSection(&lock);
        return lock;
    }();
    std::vector<float> values;
    int buffers = 0;
    int endOfStreams = 0;
    int flushes = 0;
    int segments = 0;
    REFERENCE_TIME segmentStart = 0;
    REFERENCE_TIME segmentStop = 0;
    double segmentRate = 0;
    bool lastTimed = false;
    REFERENCE_TIME lastStart = 0;

private:
    std::unique_ptr<Pin> m_pin;
};

// The host: a tempo map of one tempo (ticks to milliseconds truncated, as a host's map answers),
// a meter map and, when asked for, a marker map whose pitch is 7 from the second quarter on;
// each face can be left out.
class HostContext final : public IMfxTempoMap, public IMfxMeterMap, public IMfxNotifyHost, public IMfxMarkerMap2 {
public:
    // The tempo is in hundredths of a beat per minute, so the default 12000 is 120 bpm.
    explicit HostContext(LONG tempoHundredths = 12000, bool meter = true)
        : m_tempo(tempoHundredths), m_meter(meter) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        // Four bases each carry an IUnknown; always answering with the tempo map's gives the
        // object a single COM identity. The notify and markers flags are read at query time, so
        // they must be set before the host is attached to matter to a query made then.
        if (riid == IID_IUnknown || riid == IID_IMfxTempoMap) *object = static_cast<IMfxTempoMap*>(this);
        else if (riid == IID_IMfxMeterMap && m_meter) *object = static_cast<IMfxMeterMap*>(this);
        else if (riid == IID_IMfxNotifyHost && notify) *object = static_cast<IMfxNotifyHost*>(this);
        else if (riid == IID_IMfxMarkerMap2 && markers) *object = static_cast<IMfxMarkerMap2*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // The count is only kept for tests to read. Reaching 0 deletes nothing, so a host can live on
    // the test's stack.
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--refs); }
    // ms = ticks / 960 quarters x 60000 / bpm.
    STDMETHODIMP_(LONG) TicksToMs(LONG ticks) override {
        // 960 ticks at 12000 give 960 * 6000000 / (960 * 12000) = 500 ms. The product is already
        // 5760000000, more than 32 bits hold, hence LONGLONG.
        return LONG(LONGLONG(ticks) * 6000000 / (960LL * m_tempo));
    }
    // The inverse, also truncated, so a round trip can lose a tick: at 120 bpm 100 ticks become 52
    // ms, and 52 ms become 99 ticks.
    STDMETHODIMP_(LONG) MsToTicks(LONG ms) override { return LONG(LONGLONG(ms) * 960 * m_tempo / 6000000); }
    STDMETHODIMP_(LONG) GetTicksPerQuarter() override { return 960; }
    STDMETHODIMP_(LONG) GetTempoIndexAt(LONG) override { return 0; }
    STDMETHODIMP_(LONG) GetTempoCount() override { return 1; }
    // The single tempo starts at tick 0 and is the answer for every index.
    STDMETHODIMP GetTempoAt(LONG, LONG* tick, LONG* tempo) override {
        *tick = 0;
        *tempo = m_tempo;
        return S_OK;
    }
    STDMETHODIMP TicksToMbt(LONG, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP_(LONG) MbtToTicks(LONG, LONG, LONG) override { return 0; }
    STDMETHODIMP_(LONG) GetMeterIndexAt(LONG) override { return 0; }
    STDMETHODIMP_(LONG) GetMeterCount() override { return 1; }
    STDMETHODIMP GetMeterAt(LONG, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP_(LONG) GetMarkerIndexAt(LONG) override { return 0; }
    STDMETHODIMP_(LONG) GetMarkerCount() override { return 0; }
    STDMETHODIMP GetMarkerAt(LONG, LONG*, LONG*, WCHAR**) override { return E_NOTIMPL; }
    // Before the second quarter the pitch is not written, so the caller keeps the value it passed
    // in. The time format is recorded on every call, whatever the time.
    STDMETHODIMP GetPitchAt(MfxTimeValue* time, LONG* pitch) override {
        lastMarkerFormat = time->format;
        if (time->fixedTicks >= loopdeck::kBeatTimePerQuarter) *pitch = 7;
        return S_OK;
    }
    // Codes and counts are overwritten by each notice; only notices tells how many came.
    STDMETHODIMP OnPlugInNotify(LONG code, IUnknown*, DWORD count) override {
        lastCode = code;
        lastCount = count;
        ++notices;
        return S_OK;
    }

    LONG refs = 0;
    bool notify = false;
    bool markers = false;
    DWORD lastMarkerFormat = 0;
    LONG lastCode = 0;
    DWORD lastCount = 0;
    int notices = 0;

private:
    LONG m_tempo;
    bool m_meter;
};

// Reference counts are constant, so the test that declares the queue owns it and must keep it
// alive while it is in use.
class EventQueue final : public IMfxEventQueue {
public:
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Stores a copy at the end. Nothing sorts by time, so events come back in the order they were
    // inserted.
    STDMETHODIMP InsertEvent(const MfxEvent* event) override {
        events.push_back(*event);
        return S_OK;
    }
    STDMETHODIMP GetEventCount(int* count) override {
        *count = int(events.size());
        return S_OK;
    }
    // The index must lie from 0 to the count less one.
    STDMETHODIMP GetEventAt(int index, MfxEvent* event) override {
        *event = events[size_t(index)];
        return S_OK;
    }
    STDMETHODIMP GetBufferFactory(IMfxBufferFactory**) override { return E_NOTIMPL; }

    // Bytes 0 and 1 carry key and velocity, byte 2 is fixed at 64, and the duration goes into
    // dword 3. The time is in ticks, not samples.
    void AddNote(LONG ticks, int key, int velocity, DWORD duration) {
        MfxEvent e;
        e.time = ticks;
        e.kind = kMfxNote;
        e.SetByte(0, key);
        e.SetByte(1, velocity);
        e.SetByte(2, 64);
        e.SetDword(3, duration);
        events.push_back(e);
    }
    std::vector<MfxEvent> events;
};

// Like EventQueue, owned by the test and not by its reference count.
class DataQueue final : public IMfxDataQueue {
public:
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Add(const MfxData* item) override {
        items.push_back(*item);
        return S_OK;
    }
    STDMETHODIMP GetCount(int* count) override {
        *count = int(items.size());
        return S_OK;
    }
    STDMETHODIMP GetAt(int index, MfxData* item) override {
        *item = items[size_t(index)];
        return S_OK;
    }
    // Packs the message with the status in the lowest byte: 0x90, 60, 100 becomes 0x643C90. Each
    // value must fit in a byte, or it would spill into the next one.
    void AddShort(DWORD ticks, int status, int data1, int data2) {
        items.push_back({ticks, DWORD(status | data1 << 8 | data2 << 16)});
    }
    std::vector<MfxData> items;
};

// The queried reference is given back at once, so the result is borrowed and lasts only as long as
// the caller holds unknown. The casts are unchecked: the object must come from CFilter::Create.
inline loopdeck::CFilter* AsFilter(IUnknown* unknown) {
    IBaseFilter* base = nullptr;
    unknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&base));
    base->Release();
    return static_cast<loopdeck::CFilter*>(static_cast<CBaseFilter*>(base));
}

// Source, synth filter and sink. The synth's input takes the source's type; its output connects to
// the sink with the type the synth suggests.
struct Rig {
    explicit Rig(const AM_MEDIA_TYPE& type, LONG frames, LONG tailFrames = 1000) {
        auto made = std::make_unique<TestSynth>(tailFrames);
        // The raw pointer is taken before ownership moves into the filter. It is good only while
        // the filter lives.
        synth = made.get();
        EXPECT_EQ(loopdeck::CFilter::Create(std::move(made), GUID_NULL, GUID_NULL, nullptr, &unknown), S_OK);
        filter = AsFilter(unknown);
        source = new SourceFilter(type, frames);
        // The rig's own reference, paired with the release in the destructor, so the filter
        // outlives any references a graph takes and drops.
        source->NonDelegatingAddRef();
        sink = new SinkFilter();
        sink->NonDelegatingAddRef();
    }
    ~Rig() {
        // Everything stops before pins are disconnected, because a pin of a running or paused
        // filter refuses to disconnect.
        sink->Stop();
        filter->Stop();
        source->Stop();
        // Disconnect clears only the pin it is called on, so both ends of each connection get a
        // call.
        source->OutPin()->Disconnect();
        filter->InputPin()->Disconnect();
        // A test may have removed the output, in which case there is no pin 1.
        if (CBasePin* out = filter->GetPin(1)) {
            out->Disconnect();
            sink->InPin()->Disconnect();
        }
        unknown->Release();
        source->NonDelegatingRelease();
        sink->NonDelegatingRelease();
    }
    // With no type given, the two pins agree on one themselves.
    HRESULT ConnectInput() { return source->OutPin()->Connect(filter->InputPin(), nullptr); }
    HRESULT ConnectOutput() { return filter->GetPin(1)->Connect(sink->InPin(), nullptr); }
    // Goes from the sink upstream, so each receiver is ready before anything can send to it. The
    // first failure ends the sequence and is returned.
    HRESULT Start() {
        HRESULT hr = sink->Pause();
        if (SUCCEEDED(hr)) hr = filter->Pause();
        if (SUCCEEDED(hr)) hr = source->Pause();
        return hr;
    }
    HRESULT Attach(HostContext* host) {
        host->AddRef();  // consumed
        // HostContext has several IUnknown bases, so the cast names which one is passed.
        return filter->AttachContext(static_cast<IMfxTempoMap*>(host));
    }

    IUnknown* unknown = nullptr;
    loopdeck::CFilter* filter = nullptr;
    TestSynth* synth = nullptr;
    SourceFilter* source = nullptr;
    SinkFilter* sink = nullptr;
};

}  // namespace dxitest
