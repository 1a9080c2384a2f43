/*
 * Cuts incoming audio into fixed-length frames, measures peak and sum of squares per channel, and
 * keeps the frames in a ring until the clock passes them. The audio thread enters through
 * MeterSample or MeterBuffer, runs a kernel up to each frame boundary, then CompleteFrame hands
 * the result to the clients, the history and the ring. View threads read the ring through
 * LookupFrame, which also passes heard frames on to the clients. Locks are taken in the order
 * state, frame, client. The audio thread and the polls only try their locks, so neither waits for
 * a control call.
 */
#include "audio/graph/meters/VUMeterServer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "audio/engine/EngineError.h"
#include "audio/engine/MixKernels.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/engine/Silence.h"
#include "audio/graph/meters/MeterLocks.h"
#include "audio/graph/meters/VUMeterClient.h"
#include "platform/dshow/TimeFormats.h"

DEFINE_GUID_VALUE(IID_IVUMeterHistory, 0x9a10447b, 0x37c8, 0x40f3, 0xb2, 0xce, 0xf1, 0x03, 0xc5, 0x07, 0x45, 0xef);
DEFINE_GUID_VALUE(IID_IVUMeter, 0xaa37cd47, 0xe0aa, 0x4ba3, 0xa9, 0x92, 0x2d, 0xc5, 0x88, 0x86, 0x0d, 0xe0);

namespace {

constexpr LONGLONG kOneDay100ns = 864000000000LL;
// Times here count units of 100 ns, so 10000 of them make 1 ms.
constexpr LONGLONG kOneMs100ns = 10000;
// Integer samples above 16 bits go through float in runs of this many frames.
constexpr int kConvertFrames = 256;

// The smallest normal float lies far below the 1e-30 limit of AmplitudeToDb, so an untouched peak
// reads as minus infinity instead of reaching the logarithm as a usable level.
float TinyFloat() { return std::numeric_limits<float>::min(); }

}  // namespace

MeterChannelValue EmptyMeterChannelValue() { return MeterChannelValue{TinyFloat(), 0.0f, TinyFloat()}; }

float AmplitudeToDb(float x) {
    float a = std::fabs(x);
    // The negated comparison also catches NaN, for which every ordered comparison is false; a
    // plain a < 1e-30f would let it through to log10.
    if (!(a >= 1e-30f)) return kMeterMinusInfinityDb;
    return 20.0f * std::log10(a);
}

// Zero and negative settings become 1 ms. The cast comes before the multiplication because 300000
// ms times 10000 no longer fits 32 bits.
LONGLONG CVUMeterServer::FrameLengthFromSetting(LONG meterFrameSizeMs) {
    return static_cast<LONGLONG>(std::max<LONG>(meterFrameSizeMs, 1)) * kOneMs100ns;
}

// The caller receives the one reference taken here. The meter starts without clock or format, and
// it measures nothing until both have been set.
HRESULT CVUMeterServer::CreateNodeMeter(LONG meterFrameSizeMs, CVUMeterServer** meter) {
    *meter = nullptr;
    auto* server = new (std::nothrow)
        CVUMeterServer(FrameLengthFromSetting(meterFrameSizeMs), &TIME_FORMAT_MEDIA_TIME, nullptr, nullptr);
    if (!server) return EngineFail(E_OUTOFMEMORY);
    server->NonDelegatingAddRef();
    *meter = server;
    return S_OK;
}

HRESULT CVUMeterServer::SetMixFormat(WORD bits, DWORD channels, DWORD sampleRate) {
    WAVEFORMATEX f = {};
    // Only float mixes are described: 64 bits stays 64 and any other width becomes 32. A channel
    // count of zero is taken as stereo.
    InitWaveFormat(&f, WAVE_FORMAT_IEEE_FLOAT, bits == 64 ? 64 : 32, WORD(channels ? channels : 2), sampleRate);
    return SetFormat(&f);
}

// With media time the frame's duration is fixed and SetFormat derives its sample count; with
// sample time the count is fixed and the duration is derived. The locks must exist before SetClock
// at the end, which takes two of them.
CVUMeterServer::CVUMeterServer(LONGLONG frameLength, const GUID* timeFormat, IReferenceClock* clock, IUnknown* outer)
    : CUnknown("CVUMeterServer", outer), m_timeFormat(timeFormat) {
    m_stateLock.Create();
    m_clientLock.Create();
    m_frameLock.Create();
    m_clockLock.Create();
    if (timeFormat && *timeFormat == TIME_FORMAT_MEDIA_TIME) {
        // A frame below 1 ms would make frames of no samples: never ending chunks.
        m_frameDuration = std::max(frameLength, kOneMs100ns);
    } else if (timeFormat && *timeFormat == TIME_FORMAT_SAMPLE) {
        m_samplesPerFrame = std::max<LONG>(static_cast<LONG>(frameLength & 0xFFFFFFFF), 1);
    }
    m_clients.reserve(16);
    if (clock) SetClock(clock);
}

// Recording is stopped first, while the buffers and the clock still exist. The client list holds
// plain pointers without references, so clearing it releases nobody.
CVUMeterServer::~CVUMeterServer() {
    StopRecording();
    FreeFormatBuffers();
    if (m_clock) m_clock->Release();
    m_clients.clear();
}

HRESULT STDMETHODCALLTYPE CVUMeterServer::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IVUMeterHistory || riid == IID_IUnknown) {
        *object = static_cast<IVUMeterHistory*>(this);
        NonDelegatingAddRef();
        return S_OK;
    }
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// ---- Format ------------------------------------------------------------------------------

HRESULT CVUMeterServer::SetFormat(const WAVEFORMATEX* format) {
    // There are three outcomes: the same format restarts the sample countdown, one with the same
    // rate, channels, tag and sample kind keeps the buffers, and any other rebuilds them and
    // passes the format on to the clients.
    if (!format) return E_POINTER;
    MeterLockHold state(m_stateLock);
    auto same = [&](const WAVEFORMATEX& a) {
        return a.wFormatTag == format->wFormatTag && a.nChannels == format->nChannels &&
               a.nSamplesPerSec == format->nSamplesPerSec && a.nAvgBytesPerSec == format->nAvgBytesPerSec &&
               a.nBlockAlign == format->nBlockAlign && a.wBitsPerSample == format->wBitsPerSample &&
               a.cbSize == format->cbSize;
    };
    if (same(m_format) && m_buffersReady) {
        m_samplesLeft = m_samplesPerFrame;
        return S_OK;
    }
    LONG kind = kMeterPcm16;
    // In the standard subformat GUIDs the first field equals the classic tag, 1 for PCM and 3 for
    // float. The extensible structure adds 22 bytes after WAVEFORMATEX, so the subformat is read
    // only when cbSize covers it.
    WORD tag = format->wFormatTag;
    // An extensible format says in its subformat whether its samples are float.
    if (tag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22)
        tag = static_cast<WORD>(reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format)->SubFormat.Data1);
    // The float tests must come first: a 32-bit float format would otherwise match the plain
    // 32-bit test below and be read as integers.
    if (tag == WAVE_FORMAT_IEEE_FLOAT && format->wBitsPerSample == 32) kind = kMeterFloat32;
    else if (tag == WAVE_FORMAT_IEEE_FLOAT && format->wBitsPerSample == 64) kind = kMeterFloat64;
    else if (format->wBitsPerSample == 24) kind = kMeterPcm24;
    else if (format->wBitsPerSample == 32) kind = kMeterPcm32;
    // Buffer sizes depend on rate, channel count and frame length alone, so the ring and the
    // levels in it can stay when these match.
    if (m_buffersReady && static_cast<LONG>(format->nSamplesPerSec) == m_sampleRate &&
        static_cast<LONG>(format->nChannels) == m_channels && format->wFormatTag == m_format.wFormatTag &&
        kind == m_sampleKind) {
        m_format = *format;
        // One buffer carries at most two channels; wider formats arrive as a chain of stereo
        // pairs. Six channels of 32-bit float therefore give 4 * 2 = 8 bytes here, not 24.
        m_bytesPerSampleFrame = (format->wBitsPerSample / 8) * std::min<LONG>(m_channels, 2);
        m_bytesPerFrameSeen.store(m_bytesPerSampleFrame);
        m_samplesLeft = m_samplesPerFrame;
        return S_OK;
    }
    // Keeps LookupFrame out while the arrays it reads are freed and replaced. The state lock alone
    // would not do, since polls do not take it.
    MeterLockHold frames(m_frameLock);
    FreeFormatBuffers();
    m_format = *format;
    m_channels = format->nChannels;
    m_sampleRate = static_cast<LONG>(format->nSamplesPerSec);
    m_sampleKind = kind;
    m_bytesPerSampleFrame = (format->wBitsPerSample / 8) * std::min<LONG>(m_channels, 2);
    // This atomic copy is for MeterSample, which needs the size just when it could not get the
    // state lock and so may not read the plain field.
    m_bytesPerFrameSeen.store(m_bytesPerSampleFrame);
    if (m_timeFormat && *m_timeFormat == TIME_FORMAT_MEDIA_TIME) {
        LONGLONG spf = 2147483647;
        // The limit keeps the product within 64 bits at usual rates: one day at 192000 Hz gives
        // about 1.7e17. A frame of 10 ms at 48000 Hz gives 100000 * 48000 / 10000000 = 480
        // samples.
        if (m_frameDuration < kOneDay100ns) {
            spf = m_frameDuration * m_sampleRate / 10000000;
            if (spf > 2147483647) spf = 2147483647;
        }
        // A rate so low that a frame holds no sample: one sample per frame.
        m_samplesPerFrame = static_cast<LONG>(std::max<LONGLONG>(spf, 1));
    } else if (m_sampleRate > 0) {
        // The reverse derivation: 480 samples at 48000 Hz last 480 * 10000000 / 48000 = 100000
        // units, or 10 ms.
        m_frameDuration = static_cast<LONGLONG>(m_samplesPerFrame) * 10000000 / m_sampleRate;
    }
    HRESULT hr = AllocFormatBuffers();
    // m_buffersReady is false after a failure, so metering stays off, and a second call with the
    // same format misses both shortcuts above and tries the full rebuild again.
    if (FAILED(hr)) return E_OUTOFMEMORY;
    ResetRecording();
    HRESULT result = S_OK;
    {
        MeterLockHold clients(m_clientLock);
        // One client's failure does not keep the format from the others; the first error is
        // remembered and returned at the end.
        for (CVUMeterClient* c : m_clients) {
            HRESULT h = c->SetFormat(&m_format);
            if (FAILED(h) && SUCCEEDED(result)) result = h;
        }
    }
    m_samplesLeft = m_samplesPerFrame;
    return result;
}

// Sizes the ring for about four seconds, with at least five frames: 480 samples per frame at 48000
// Hz give 4 * 100 = 400 frames in 800 slots. Frames longer than a second make the quotient 0, and
// the minimum applies.
HRESULT CVUMeterServer::AllocFormatBuffers() {
    if (m_sampleRate <= 0 || m_channels <= 0 || m_samplesPerFrame <= 0) return E_OUTOFMEMORY;
    LONG capacity = std::max<LONG>(4 * (m_sampleRate / m_samplesPerFrame), 5);
    // An odd count above two is rounded up, because the kernel writes a whole stereo pair: five
    // channels get six entries. Mono keeps a single entry, as it is measured with a channel count
    // of one.
    m_entries = m_channels + ((m_channels & 1) && m_channels > 2 ? 1 : 0);
    try {
        // Twice the first capacity: the ring grows into it without reallocating.
        LONG slots = capacity * 2;
        m_slots.reset(new RingSlot[slots]);
        // Three floats per entry, in the order peak, sumSquares, reserved; PushFrame and ReadSlot
        // use the same layout. They are atomics because a reader may look at a slot while the
        // audio thread overwrites it.
        m_slotValues.reset(new std::atomic<float>[static_cast<size_t>(slots) * m_entries * 3]);
        m_slotCount = slots;
        for (size_t i = 0; i < static_cast<size_t>(slots) * m_entries; ++i) {
            m_slotValues[i * 3].store(TinyFloat(), std::memory_order_relaxed);
            m_slotValues[i * 3 + 1].store(0.0f, std::memory_order_relaxed);
            m_slotValues[i * 3 + 2].store(TinyFloat(), std::memory_order_relaxed);
        }
        m_current.assign(m_entries, EmptyMeterChannelValue());
        m_display.assign(m_entries, EmptyMeterChannelValue());
        m_scratch.assign(m_entries, EmptyMeterChannelValue());
        m_history.accumulators.assign(m_entries, 0.0f);
        // One place per stereo pair, odd counts rounded up: five channels need (5 + 1) / 2 = 3.
        // Allocated here so that the audio thread needs no memory of its own for the chain.
        m_pairSlots.assign((m_channels + 1) / 2, nullptr);
    } catch (const std::bad_alloc&) {
        // Drops whatever was allocated before the exception, so that the buffers exist either
        // together or not at all.
        FreeFormatBuffers();
        return E_OUTOFMEMORY;
    }
    m_initialCapacity = capacity;
    // The usable capacity starts at half the slots; PushFrame raises it by one at a time when
    // frames not heard yet fill it.
    m_ringCapacity.store(capacity);
    m_written.store(0);
    m_read.store(0);
    m_buffersReady = true;
    // Raised last, after arrays and counters are in place, since CanMeter reads this flag without
    // a lock.
    m_hasFormat.store(true);
    return S_OK;
}

// Lowers both readiness flags before the arrays go. SetFormat calls this holding the state and
// frame locks, which keeps the audio thread and the polls off the arrays.
void CVUMeterServer::FreeFormatBuffers() {
    m_buffersReady = false;
    m_hasFormat.store(false);
    m_slots.reset();
    m_slotValues.reset();
    m_slotCount = 0;
    m_ringCapacity.store(0);
    m_written.store(0);
    m_read.store(0);
    m_current.clear();
    m_display.clear();
    m_scratch.clear();
    m_pairSlots.clear();
}

// Changing the clock needs both locks: the audio thread reads m_clock under the state lock, polls
// under the clock lock. Holding either one is therefore enough to read it.
HRESULT CVUMeterServer::SetClock(IReferenceClock* clock) {
    MeterLockHold state(m_stateLock);
    MeterLockHold lock(m_clockLock);
    if (clock == m_clock) return S_OK;
    // The new clock is referenced before the old one is released, and m_hasClock mirrors the
    // pointer for checks made without a lock.
    if (clock) clock->AddRef();
    if (m_clock) m_clock->Release();
    m_clock = clock;
    m_hasClock.store(clock != nullptr);
    return S_OK;
}

// Mode 0 lets polls follow the clock. In mode 1 a poll consumes the stored frames without regard
// to the clock and reports the time of the last one.
HRESULT CVUMeterServer::SetTimeMode(LONG mode) {
    if (mode != 0 && mode != 1) return E_INVALIDARG;
    m_timeMode.store(mode);
    return S_OK;
}

HRESULT CVUMeterServer::SetFixedCapacity(BOOL fixed) {
    // When fixed, a ring full of unheard frames drops the new frame instead of growing.
    m_fixedCapacity.store(fixed ? TRUE : FALSE);
    return S_OK;
}

bool CVUMeterServer::HasCapture() const {
    return m_history.recording.load(std::memory_order_acquire) &&
           m_history.captureNesting.load(std::memory_order_acquire) > 0;
}

// Reads atomics only, so it can be called without the state lock; the last two mirror whether
// buffers and a clock exist. The answer may be out of date as soon as it is returned.
bool CVUMeterServer::CanMeter() {
    return (m_clientCount.load() > 0 || HasCapture()) && m_hasFormat.load() && m_hasClock.load();
}

// Call with the state and frame locks held, so that neither PushFrame nor LookupFrame is at work.
// Slot contents may stay, since readers look only at indices below m_written.
void CVUMeterServer::ResetRing() {
    m_written.store(0);
    m_read.store(0);
    m_ringCapacity.store(m_initialCapacity);
}

HRESULT CVUMeterServer::ResetMeters(BOOL keepHeldPeaks) {
    MeterLockHold state(m_stateLock);
    MeterLockHold frames(m_frameLock);
    if (m_format.wFormatTag == 0) return E_FAIL;
    ResetRing();
    m_framesAdded.store(0);
    // -1 makes the next buffer set a new origin from its own start time. The missed samples are
    // cleared along with it, as they belong to the old timeline.
    m_streamOrigin = -1;
    m_mediaTime = 0;
    m_samplesMetered = 0;
    m_missedSamples.store(0);
    m_samplesLeft = m_samplesPerFrame;
    HRESULT result = S_OK;
    {
        MeterLockHold clients(m_clientLock);
        for (CVUMeterClient* c : m_clients) {
            // As in SetFormat, the remaining clients are still reset after a failure, and the
            // first error is returned.
            HRESULT h = c->ResetLevels(keepHeldPeaks);
            if (FAILED(h) && SUCCEEDED(result)) result = h;
        }
    }
    m_currentTime = -1;
    for (auto& v : m_current) v.peak = TinyFloat(), v.sumSquares = 0.0f;
    for (auto& v : m_display) v.peak = TinyFloat(), v.sumSquares = 0.0f;
    return result;
}

HRESULT CVUMeterServer::ResetAccumulatedLevels() {
    // A poll holds its client's lock and then waits for the client set: keep polls out first.
    MeterLockHold frames(m_frameLock);
    MeterLockHold clients(m_clientLock);
    for (CVUMeterClient* c : m_clients) {
        HRESULT h = c->ResetAccumulated();
        // Unlike ResetMeters, this stops at the first failure, and clients later in the list keep
        // their accumulated levels.
        if (FAILED(h)) return h;
    }
    return S_OK;
}

// ---- Metering (audio thread) ----------------------------------------------------------------

HRESULT CVUMeterServer::MeterSample(IMediaSample* sample) {
    if (!sample) return E_INVALIDARG;
    MeterLockTry state(m_stateLock);
    if (!state.Held()) {
        // A control operation holds the state: the buffer counts as silence once the lock is
        // free again, so later frames keep their times.
        LONG bytes = m_bytesPerFrameSeen.load(std::memory_order_relaxed);
        // Buffers of 3840 bytes with 8 bytes per sample frame add 480 here. The next call that
        // gets the lock books them as skipped samples.
        if (bytes > 0) m_missedSamples.fetch_add(sample->GetActualDataLength() / bytes, std::memory_order_relaxed);
        m_missedBuffers.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
    if ((m_clientCount.load(std::memory_order_relaxed) == 0 && !HasCapture()) || m_format.wFormatTag == 0 ||
        !m_clock || !m_buffersReady)
        return S_OK;
    // The exchange takes the count and clears it in one step, so that nothing is counted twice.
    // Without an origin there is no timeline to keep, and the count is discarded.
    LONGLONG missed = m_missedSamples.exchange(0, std::memory_order_relaxed);
    if (missed > 0 && m_streamOrigin != -1) {
        m_samplesMetered += static_cast<ULONGLONG>(missed);
        if (m_meterFlags.load(std::memory_order_relaxed) != 0) {
            HRESULT hr = SkipSamples(missed);
            if (FAILED(hr)) return hr;
        }
    }

    IPolyMediaSample* poly = nullptr;
    if (SUCCEEDED(sample->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly))) && poly) {
        LONG n = static_cast<LONG>(m_pairSlots.size()) - 1;
        LONG got = 0;
        if (n > 0) {
            ULONG capacity = static_cast<ULONG>(n);
            // Entry 0 is kept for the sample itself, so the chain is written from entry 1 on and
            // may hold one fewer than the number of pairs. On return the capacity is read as the
            // number delivered.
            if (SUCCEEDED(poly->GetChain(m_pairSlots.data() + 1, &capacity))) got = static_cast<LONG>(capacity);
        }
        m_pairSlots[0] = sample;  // the query's reference
        HRESULT hr = S_OK;
        if (got > 0) hr = MeterSamples(m_pairSlots.data(), got + 1);
        poly->Release();
        // The chained samples carry references of their own and are released even if metering
        // failed. Entry 0 is borrowed from the caller, so it is only cleared.
        for (LONG i = 1; i <= got; ++i) {
            m_pairSlots[i]->Release();
            m_pairSlots[i] = nullptr;
        }
        m_pairSlots[0] = nullptr;
        // Without further pairs the sample is metered below as an ordinary mono or stereo buffer.
        if (got > 0) return hr;
    }

    const BYTE* data = nullptr;
    IDeferZeroFill* defer = nullptr;
    bool silent = false;
    if (SUCCEEDED(sample->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer))) && defer) {
        // While the zero fill is pending the memory is not read at all: data stays null, and
        // MeterLocked takes that as silence.
        silent = defer->IsZeroFillPending() != FALSE;
        defer->Release();
    }
    if (!silent) {
        BYTE* p = nullptr;
        HRESULT hr = sample->GetPointer(&p);
        if (FAILED(hr)) return hr;
        data = p;
    }
    REFERENCE_TIME start = 0, end = 0;
    // The start time matters only for the first buffer after a reset; later frame times are
    // counted on from the origin.
    if (m_streamOrigin == -1 && FAILED(sample->GetTime(&start, &end))) start = 0;
    LONGLONG ms = 0, me = 0;
    // The media time is taken anew from each buffer, first from its media time, then from its
    // stream time, else 0.
    if (SUCCEEDED(sample->GetMediaTime(&ms, &me))) m_mediaTime = ms;
    else if (SUCCEEDED(sample->GetTime(&ms, &me))) m_mediaTime = ms;
    else m_mediaTime = 0;
    LONGLONG frames = m_bytesPerSampleFrame > 0 ? sample->GetActualDataLength() / m_bytesPerSampleFrame : 0;
    return MeterLocked(data, frames, start);
}

// Measures a chain in which each buffer holds one interleaved stereo pair; pair i fills entries 2i
// and 2i + 1. The state lock must be held.
HRESULT CVUMeterServer::MeterSamples(IMediaSample** samples, LONG n) {
    if (n < 1 || n > static_cast<LONG>(m_pairSlots.size())) return E_INVALIDARG;
    if (m_streamOrigin == -1) {
        REFERENCE_TIME start = 0, end = 0;
        if (FAILED(samples[0]->GetTime(&start, &end))) start = 0;
        m_streamOrigin = start;
        m_currentTime = start;
    }
    LONGLONG ms = 0, me = 0;
    if (SUCCEEDED(samples[0]->GetMediaTime(&ms, &me))) m_mediaTime = ms;
    else if (SUCCEEDED(samples[0]->GetTime(&ms, &me))) m_mediaTime = ms;
    else m_mediaTime = 0;
    // Gets the bytes of one sample back from the per-buffer size: 8 bytes for two float channels
    // give 4, and a pair takes 8.
    LONG width = m_bytesPerSampleFrame / std::max<LONG>(std::min<LONG>(m_channels, 2), 1);
    LONG pairBytes = width * 2;
    // The first buffer's length is applied to the whole chain, so the others must hold at least as
    // many frames.
    LONGLONG frames = pairBytes > 0 ? samples[0]->GetActualDataLength() / pairBytes : 0;
    m_samplesMetered += static_cast<ULONGLONG>(std::max<LONGLONG>(frames, 0));
    if (m_meterFlags.load(std::memory_order_relaxed) == 0 || frames <= 0) return S_OK;

    const BYTE* data[8] = {};
    // At most eight pairs, or sixteen channels, are measured.
    LONG pairs = std::min<LONG>(n, 8);
    for (LONG i = 0; i < pairs; ++i) {
        data[i] = nullptr;
        IDeferZeroFill* defer = nullptr;
        bool silent = false;
        if (SUCCEEDED(samples[i]->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer))) && defer) {
            silent = defer->IsZeroFillPending() != FALSE;
            defer->Release();
        }
        if (silent) continue;
        BYTE* p = nullptr;
        if (FAILED(samples[i]->GetPointer(&p)) || !p) return E_POINTER;
        data[i] = p;
    }
    LONGLONG done = 0;
    while (done < frames) {
        // A chunk ends at the frame boundary at the latest. With 480 samples per frame and a fresh
        // frame, a buffer of 1000 is cut into 480, 480 and 40, which leaves 440 to go.
        LONGLONG chunk = std::min(frames - done, m_samplesLeft);
        for (LONG i = 0; i < pairs; ++i) {
            // A silent pair is passed over and adds nothing to its entries, while the others
            // advance by the same chunk, so the pairs stay in step.
            if (!data[i] || 2 * i + 1 >= static_cast<LONG>(m_current.size())) continue;
            RunKernel(&m_current[2 * i], 2, data[i] + done * pairBytes, static_cast<int>(chunk));
        }
        done += chunk;
        m_samplesLeft -= chunk;
        if (m_samplesLeft == 0) {
            HRESULT hr = CompleteFrame();
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// The entry for raw memory. A null data pointer is metered as silence, and start is used only
// while no origin is set. The state lock is only tried, as in MeterSample.
HRESULT CVUMeterServer::MeterBuffer(const void* data, LONGLONG frames, REFERENCE_TIME start) {
    MeterLockTry state(m_stateLock);
    if (!state.Held()) {
        m_missedSamples.fetch_add(frames, std::memory_order_relaxed);
        m_missedBuffers.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
    if ((m_clientCount.load() == 0 && !HasCapture()) || m_format.wFormatTag == 0 || !m_clock || !m_buffersReady)
        return S_OK;
    return MeterLocked(data, frames, start);
}

void CVUMeterServer::RunKernel(MeterChannelValue* values, int channels, const void* data, int frames) {
    // Peaks are measured regardless; the sum of squares costs extra and is added only if a
    // client's mode asks for it.
    int flags = kMeterPeaks | (m_meterFlags.load(std::memory_order_relaxed) & kMeterSumSquares);
    switch (m_sampleKind) {
        case kMeterPcm16:
            MeterPcm16Sse(values, channels, flags, data, frames);
            break;
        case kMeterFloat32:
            MeterFloatSse(values, channels, flags, data, frames);
            break;
        case kMeterFloat64:
            MeterDouble(values, channels, flags, data, frames);
            break;
        case kMeterPcm24:
        case kMeterPcm32: {
            // Full-scale float, as the float kinds are measured.
            float scratch[kConvertFrames * 2];
            const BYTE* src = static_cast<const BYTE*>(data);
            const int width = m_sampleKind == kMeterPcm24 ? 3 : 4;
            const float scale = m_sampleKind == kMeterPcm24 ? 1.0f / 8388608.0f : 1.0f / 2147483648.0f;
            // The scratch array holds 256 frames of two channels, so channels must not exceed two;
            // both callers keep to that. Results build up in values from run to run, as they do
            // from chunk to chunk.
            for (int done = 0; done < frames;) {
                int n = std::min(frames - done, kConvertFrames);
                int count = n * channels;
                for (int i = 0; i < count; ++i, src += width) {
                    int32_t v;
                    if (width == 3) {
                        // The three bytes go into the upper part of the word, and the shift back
                        // down extends the sign: FF FF FF becomes FFFFFF00 and then -1. The bytes
                        // 00 00 40 give 4194304, which scales to 0.5.
                        v = static_cast<int32_t>(static_cast<uint32_t>(src[0]) << 8 | static_cast<uint32_t>(src[1]) << 16 |
                                                 static_cast<uint32_t>(src[2]) << 24) >> 8;
                    } else {
                        // Copied by bytes because the source pointer need not be aligned for a
                        // 32-bit read.
                        std::memcpy(&v, src, 4);
                    }
                    scratch[i] = static_cast<float>(v) * scale;
                }
                MeterFloatSse(values, channels, flags, scratch, n);
                done += n;
            }
            break;
        }
        default:
            break;
    }
}

// The common path for a single buffer, with the state lock held by the caller. Even an empty
// buffer sets the origin if none is set yet.
HRESULT CVUMeterServer::MeterLocked(const void* data, LONGLONG frames, REFERENCE_TIME start) {
    if (m_streamOrigin == -1) {
        m_streamOrigin = start;
        m_currentTime = start;
    }
    if (frames <= 0) return S_OK;
    // Counted before the flags are tested, so the total keeps following the stream while nobody
    // wants levels.
    m_samplesMetered += static_cast<ULONGLONG>(frames);
    if (m_meterFlags.load(std::memory_order_relaxed) == 0) return S_OK;
    if (!data) return SkipSamples(frames);
    const int c = std::min<LONG>(m_channels, 2);
    const int width = m_sampleKind == kMeterPcm16 ? 2 : m_sampleKind == kMeterFloat64 ? 8 : m_sampleKind == kMeterPcm24 ? 3 : 4;
    const BYTE* p = static_cast<const BYTE*>(data);
    while (frames > 0) {
        LONGLONG chunk = std::min(frames, m_samplesLeft);
        // The cast cannot cut anything off: a chunk is no longer than the rest of a frame, whose
        // length fits a LONG.
        RunKernel(m_current.data(), c, p, static_cast<int>(chunk));
        p += chunk * c * width;
        frames -= chunk;
        m_samplesLeft -= chunk;
        if (m_samplesLeft == 0) {
            // After an error m_samplesLeft remains 0, so the next chunk is empty and the same
            // frame is offered again before new samples are measured.
            HRESULT hr = CompleteFrame();
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// Frame times advance by the fixed duration, not by buffer times, so they stay evenly spaced. A
// full ring answers S_FALSE, which is no failure: time moves on, and the dropped frame leaves a
// gap.
HRESULT CVUMeterServer::CompleteFrame() {
    HRESULT hr = AddFrame(m_mediaTime, m_currentTime, m_current.data());
    if (FAILED(hr)) return hr;
    m_currentTime += m_frameDuration;
    m_mediaTime += m_frameDuration;
    for (auto& v : m_current) v.peak = TinyFloat(), v.sumSquares = 0.0f;
    m_samplesLeft = m_samplesPerFrame;
    return S_OK;
}

// Steps over n silent samples without running a kernel. The first frame completed still holds what
// was measured before the silence; those after it are empty, as CompleteFrame clears the values.
HRESULT CVUMeterServer::SkipSamples(LONGLONG n) {
    const LONGLONG s = m_samplesPerFrame;
    const LONGLONG l = m_samplesLeft;
    if (n < l) {
        m_samplesLeft = l - n;
        return S_OK;
    }
    // With 480 samples per frame, 100 left and 700 to skip, (700 - 100 + 480) / 480 gives 2
    // boundaries. The remainder of 1080 is 120, so 360 samples are left in the third frame.
    LONGLONG boundaries = (n - l + s) / s;
    for (LONGLONG b = 0; b < boundaries; ++b) {
        HRESULT hr = CompleteFrame();
        if (FAILED(hr)) return hr;
    }
    m_samplesLeft = s - ((n - l + s) % s);
    return S_OK;
}

HRESULT CVUMeterServer::AddFrame(REFERENCE_TIME mediaTime, REFERENCE_TIME frameTime, const MeterChannelValue* values) {
    if (m_meterFlags.load(std::memory_order_relaxed) == 0) return S_FALSE;
    if (!m_clock) return E_FAIL;
    // The clock is read before anything is handed out: if it fails, no client, history record or
    // ring slot has seen the frame, and it can be offered again whole.
    REFERENCE_TIME now = 0;
    HRESULT hr = m_clock->GetTime(&now);
    if (FAILED(hr)) return hr;
    // The client set only changes under the state lock, which this thread holds.
    for (CVUMeterClient* c : m_clients) c->OnFrameAdded(mediaTime, values);
    m_framesAdded.fetch_add(1, std::memory_order_acq_rel);
    if (m_history.recording.load(std::memory_order_acquire)) RecordCapturedFrame(frameTime, values);
    return PushFrame(frameTime, values, now);
}

// Only the thread holding the state lock writes here, so the ring has a single writer. Readers are
// not locked out; the sequence number in each slot tells them whether their copy is whole.
HRESULT CVUMeterServer::PushFrame(REFERENCE_TIME frameTime, const MeterChannelValue* values, REFERENCE_TIME now) {
    if (!m_slots || m_slotCount == 0) return S_FALSE;
    const ULONGLONG w = m_written.load(std::memory_order_relaxed);
    LONG cap = m_ringCapacity.load(std::memory_order_relaxed);
    // Indices count up without wrapping at the ring's size; only the slot is taken modulo. With
    // 1000 written, a capacity of 400 and 300 read, the oldest frame still in the window is 600.
    ULONGLONG oldest = std::max<ULONGLONG>(m_read.load(std::memory_order_acquire), w > static_cast<ULONGLONG>(cap) ? w - cap : 0);
    if (w - oldest >= static_cast<ULONGLONG>(cap)) {
        // Full. A frame not heard yet is kept: the ring grows into its spare slots.
        LONGLONG oldestTime = m_slots[oldest % m_slotCount].time.load(std::memory_order_relaxed);
        if (oldestTime + m_frameDuration >= now) {
            // If the ring may not grow, the new frame is the one dropped; the unheard ones stay.
            // The clients' OnFrameAdded has already run for it by then.
            if (m_fixedCapacity.load(std::memory_order_relaxed) || cap >= m_slotCount) return S_FALSE;
            m_ringCapacity.store(cap + 1, std::memory_order_release);
        }
    }
    RingSlot& slot = m_slots[w % m_slotCount];
    ULONGLONG seq = slot.seq.load(std::memory_order_relaxed);
    // An odd number marks the slot as being written. The fence keeps the stores below from
    // becoming visible ahead of this mark, which would let a reader accept mixed values.
    slot.seq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    slot.index.store(w, std::memory_order_relaxed);
    slot.time.store(frameTime, std::memory_order_relaxed);
    std::atomic<float>* out = &m_slotValues[static_cast<size_t>(w % m_slotCount) * m_entries * 3];
    for (int i = 0; i < m_entries; ++i) {
        out[i * 3].store(values[i].peak, std::memory_order_relaxed);
        out[i * 3 + 1].store(values[i].sumSquares, std::memory_order_relaxed);
        out[i * 3 + 2].store(values[i].reserved, std::memory_order_relaxed);
    }
    // Even again, and released after the data. Only then does m_written announce the index, so a
    // reader that sees the new count also finds the finished slot.
    slot.seq.store(seq + 2, std::memory_order_release);
    m_written.store(w + 1, std::memory_order_release);
    return S_OK;
}

// Copies one frame without locking and returns false if it was being written, has been replaced,
// or changed during the copy. The outputs may then hold mixed values and must be ignored.
bool CVUMeterServer::ReadSlot(ULONGLONG index, LONGLONG* time, MeterChannelValue* values) {
    RingSlot& slot = m_slots[index % m_slotCount];
    ULONGLONG before = slot.seq.load(std::memory_order_acquire);
    if (before & 1) return false;
    // The slot is shared by indices a whole ring apart, so an even sequence number alone does not
    // prove that it holds the wanted frame.
    if (slot.index.load(std::memory_order_relaxed) != index) return false;
    *time = slot.time.load(std::memory_order_relaxed);
    const std::atomic<float>* in = &m_slotValues[static_cast<size_t>(index % m_slotCount) * m_entries * 3];
    for (int i = 0; i < m_entries; ++i) {
        values[i].peak = in[i * 3].load(std::memory_order_relaxed);
        values[i].sumSquares = in[i * 3 + 1].load(std::memory_order_relaxed);
        values[i].reserved = in[i * 3 + 2].load(std::memory_order_relaxed);
    }
    // Keeps the value reads above from moving past the second look at the sequence number; an
    // overwrite in between then shows as a changed number.
    std::atomic_thread_fence(std::memory_order_acquire);
    return slot.seq.load(std::memory_order_relaxed) == before;
}

// ---- Lookup (view threads) ---------------------------------------------------------------

HRESULT CVUMeterServer::LookupFrame(LONGLONG* position, LONG count, MeterChannelValue* values) {
    // In mode 0, with frames of 100000 units starting at 0 and 100000, and both clock and position
    // at 150000, the first frame ended before the clock and goes to the clients; the second spans
    // the position and is returned with S_OK.
    if (!values) return E_POINTER;
    if (!position) return E_POINTER;
    // Its caller holds the frame lock already; a meter tick must not wait for it in any case.
    MeterLockTry frames(m_frameLock);
    if (!frames.Held()) return E_ACCESSDENIED;  // nothing written: the caller keeps its last reading
    HRESULT result = S_FALSE;
    const LONG mode = m_timeMode.load();
    REFERENCE_TIME now = 0;
    bool ok = true;
    if (mode == 0) {
        // A busy or failing clock does not end the call with an error: the last displayed levels
        // are returned with S_FALSE.
        if (!m_clockLock.TryLock()) {
            ok = false;
        } else {
            if (!m_clock || FAILED(m_clock->GetTime(&now))) ok = false;
            m_clockLock.Unlock();
        }
        // -1 asks for the present moment, and the caller gets the time that was used back in
        // position.
        if (ok && *position == -1) *position = now;
    }
    if (ok && (!CanMeter() || m_meterFlags.load() == 0 || !m_buffersReady)) ok = false;
    if (ok) {
        const ULONGLONG w = m_written.load(std::memory_order_acquire);
        const LONG cap = m_ringCapacity.load(std::memory_order_acquire);
        // The window is computed as in PushFrame. Frames that fell out of it before a poll came
        // are skipped, without OnFrameConsumed.
        ULONGLONG i = std::max<ULONGLONG>(m_read.load(std::memory_order_relaxed),
                                          w > static_cast<ULONGLONG>(cap) ? w - cap : 0);
        for (; i < w; ++i) {
            LONGLONG time = 0;
            if (!ReadSlot(i, &time, m_scratch.data())) continue;  // overwritten meanwhile
            const LONGLONG end = time + m_frameDuration;
            if (mode == 1 || end < now) {
                // Polls never wait: with the client set busy the heard frames stay for the next.
                MeterLockTry clients(m_clientLock);
                if (!clients.Held()) break;
                // The read mark moves past the frame for the server as a whole, so one client's
                // poll must deliver it to all clients; a later poll will not see it again.
                m_read.store(i + 1, std::memory_order_release);
                for (CVUMeterClient* c : m_clients) c->OnFrameConsumed(time, m_scratch.data(), m_entries);
                if (mode == 1) *position = time;
                m_display = m_scratch;
            } else if (time <= *position && *position <= end) {
                m_display = m_scratch;
                result = S_OK;
                break;
            } else if (time > *position) {
                // Frames are stored in time order, so once one starts after the position no later
                // one can match. The levels found so far are returned with S_FALSE.
                break;
            } else {
                // Already before the position but not heard yet: it is remembered as the latest
                // reading, and the frame stays in the ring to be consumed later.
                m_display = m_scratch;
            }
        }
    }
    // The output is filled for S_FALSE too, from the latest reading. Places beyond the stream's
    // channels get an empty peak and sum.
    for (LONG i = 0; i < count; ++i) {
        if (i < m_channels && i < static_cast<LONG>(m_display.size())) {
            values[i] = m_display[i];
        } else {
            values[i].peak = TinyFloat();
            values[i].sumSquares = 0.0f;
        }
    }
    return result;
}

// ---- Clients -------------------------------------------------------------------------------

HRESULT CVUMeterServer::CreateMeter(IVUMeter** meter) {
    if (!meter) return E_INVALIDARG;
    *meter = nullptr;
    CVUMeterClient* client = new (std::nothrow) CVUMeterClient(this);
    if (!client) return E_OUTOFMEMORY;
    client->NonDelegatingAddRef();
    {
        // Held from handing over the format to joining the list, so that no format change can fall
        // between the two and miss the new client.
        MeterLockHold state(m_stateLock);
        if (m_format.wFormatTag != 0 && FAILED(client->SetFormat(&m_format))) {
            client->NonDelegatingRelease();
            return E_OUTOFMEMORY;
        }
        MeterLockHold clients(m_clientLock);
        try {
            // The list is sorted by address, which lets RemoveMeter use a binary search. It takes
            // no reference, so a client must be removed before it is destroyed.
            m_clients.insert(std::lower_bound(m_clients.begin(), m_clients.end(), client), client);
        } catch (const std::bad_alloc&) {
            client->NonDelegatingRelease();
            return E_OUTOFMEMORY;
        }
        m_clientCount.store(static_cast<LONG>(m_clients.size()));
    }
    HRESULT hr = client->NonDelegatingQueryInterface(IID_IVUMeter, reinterpret_cast<void**>(meter));
    // Gives up the creation reference. After a successful query the caller's reference keeps the
    // client alive.
    client->NonDelegatingRelease();
    return hr;
}

HRESULT CVUMeterServer::RemoveMeter(CVUMeterClient* client) {
    if (!client) return E_INVALIDARG;
    // UpdateMeterFlags and ResetMeters below take this lock again, so it must allow its owner to
    // re-enter.
    MeterLockHold state(m_stateLock);
    bool found = false;
    {
        MeterLockHold clients(m_clientLock);
        auto it = std::lower_bound(m_clients.begin(), m_clients.end(), client);
        if (it != m_clients.end() && *it == client) {
            m_clients.erase(it);
            found = true;
        }
        m_clientCount.store(static_cast<LONG>(m_clients.size()));
    }
    if (!found) return S_FALSE;
    UpdateMeterFlags();
    if (!CanMeter() || m_meterFlags.load() == 0) {
        // With nobody left to measure for, the ring and the origin are cleared, so that a later
        // client does not start with old frames.
        if (m_format.wFormatTag != 0) ResetMeters();
    }
    return S_OK;
}

// Joins the modes of the clients into the one word the audio thread reads. It must run again when
// a mode or the capture state changes; while the word is 0, no kernel runs.
HRESULT CVUMeterServer::UpdateMeterFlags() {
    MeterLockHold state(m_stateLock);
    // The recorder needs peaks even if no client is there to ask for them.
    DWORD flags = HasCapture() ? static_cast<DWORD>(kVUMeterPeak) : 0u;
    HRESULT result = S_OK;
    {
        MeterLockHold clients(m_clientLock);
        for (CVUMeterClient* c : m_clients) {
            DWORD mode = 0;
            HRESULT hr = c->GetMode(&mode);
            if (FAILED(hr)) {
                result = hr;
                break;
            }
            flags |= mode;
        }
    }
    m_meterFlags.store(flags);
    return result;
}

// ---- Level conversions ----------------------------------------------------------------------

HRESULT CVUMeterServer::ComputeLevels(CVUMeterClient* client, MeterChannelValue* value, BOOL accumulated) {
    // Converts raw levels to decibels in place, so a value must go through only once. The hold and
    // RMS fields are converted only if the client's mode has them; otherwise they stay raw.
    if (!client || !value) return E_INVALIDARG;
    DWORD mode = 0;
    HRESULT hr = client->GetMode(&mode);
    if (FAILED(hr)) return hr;
    const bool pcm16 = m_sampleKind == kMeterPcm16;
    // This is 1 / 32767: 16-bit peaks are in sample units, and 16384 becomes about 0.5, or -6.02
    // dB.
    const float unit = 3.0518509e-5f;
    double n = m_samplesPerFrame;
    // An accumulated sum covers several frames, so the mean must be taken over the samples of them
    // all. With no frames yet n is 0, and the tests below give minus infinity instead of dividing.
    if (accumulated) n *= static_cast<double>(client->AccumulatedFrames());
    // Peaks of the other kinds are taken as squares, and halving 20 log10 gives the 10 log10 that
    // a square needs: 0.25 yields -12.04 * 0.5 = -6.02 dB.
    value->peak = pcm16 ? AmplitudeToDb(value->peak * unit) : AmplitudeToDb(value->peak) * 0.5f;
    if (mode & kVUMeterHold)
        value->reserved = pcm16 ? AmplitudeToDb(value->reserved * unit) : AmplitudeToDb(value->reserved) * 0.5f;
    if (mode & kVUMeterRms) {
        if (pcm16) {
            // The factor is 32767 squared and brings the sum of squared 16-bit samples to full
            // scale. The result is a mean power, so its decibels are halved as well.
            double d = n * 1073676289.0;
            value->sumSquares = d == 0 ? kMeterMinusInfinityDb
                                       : AmplitudeToDb(static_cast<float>(value->sumSquares / d)) * 0.5f;
        } else {
            value->sumSquares = n == 0 ? kMeterMinusInfinityDb
                                       : AmplitudeToDb(static_cast<float>(value->sumSquares / n)) * 0.5f;
        }
    }
    return S_OK;
}

bool CVUMeterServer::IsOverLevel(const MeterChannelValue& value) const {
    const float limit = m_sampleKind == kMeterPcm16 ? 32729.285f : 0.998849f;
    return value.peak > limit || value.sumSquares > limit;
}

// Expects raw values, not yet through ComputeLevels: the sum is divided here by the samples of a
// frame, taken as at least 1 so that the divisor cannot be 0.
bool CVUMeterServer::IsUnchanged(const MeterChannelValue& now, const MeterChannelValue& before, float threshold) const {
    if (threshold == 0.0f) return now.peak == before.peak && now.sumSquares == before.sumSquares;
    const float t = m_sampleKind == kMeterPcm16 ? threshold * 32767.0f : threshold * threshold;
    return std::fabs(now.peak - before.peak) <= t &&
           std::fabs(now.sumSquares - before.sumSquares) / static_cast<float>(std::max<LONG>(m_samplesPerFrame, 1)) <= t;
}
