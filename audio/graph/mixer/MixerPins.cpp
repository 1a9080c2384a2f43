// The mixer's pins: gain computation from the stream's parameters, the input queue and the
// per-buffer mixing of an input and of the output stage.
#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "audio/engine/EngineError.h"
#include "audio/engine/Silence.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "audio/graph/mixer/FrameDelayLine.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/mixer/MixerSampleFaces.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "foundation/props/PanLaw.h"
#include "platform/dshow/TimeFormats.h"

namespace {

// Stands in for the next automation change on a pin without parameters. Being far ahead of the
// block, it lets PinSubBlock hand out the whole block as one piece.
constexpr LONGLONG kPinNoChange = 0x7FFFFFFF;

// The modes that address speakers one by one: CMixerInput::ComputeGains sends them to
// SurroundGains, which fills speakerGains instead of the left and right gain.
bool PinIsSurroundMode(DWORD mode) { return mode == 3 || mode == 7 || mode == 10 || mode == 11 || mode == 12; }

HRESULT PinMakeMeter(const MixerServices& services, CVUMeterServer** meter) {
    return CVUMeterServer::CreateNodeMeter(services.meterFrameSizeMs, meter);
}

// Takes the pointer by reference and clears it, so releasing the same member twice does no harm.
// CreateMeters relies on that when just one of its two meters exists.
void PinReleaseMeter(CVUMeterServer*& meter) {
    if (meter) meter->NonDelegatingRelease();
    meter = nullptr;
}

// A missing meter counts as success, so a pin can be started before its meters are made. The
// format is set before the engine gets the meter, and the first failure ends the sequence.
HRESULT PinStartMeter(CMixer* owner, CVUMeterServer* meter, DWORD channels) {
    if (!meter) return S_OK;
    HRESULT hr = meter->SetMixFormat(MixSampleBits(owner->Services().mixWidth), channels, owner->SampleRate());
    if (SUCCEEDED(hr)) hr = owner->Services().engine->AttachMeter(meter);
    if (SUCCEEDED(hr)) hr = meter->SetFixedCapacity(FALSE);
    return hr;
}

// Times are copied only when the source has both and neither is negative; otherwise the target
// keeps what it had.
void PinCopyMediaTimes(IMediaSample* from, IMediaSample* to) {
    LONGLONG a = -1, b = -1;
    if (from->GetMediaTime(&a, &b) == S_OK && a >= 0 && b >= 0) to->SetMediaTime(&a, &b);
}

// Sets a start time without a stop time. GetSampleFrameRange accepts VFW_S_NO_STOP_TIME for such
// samples.
void PinSetStart(IMediaSample* sample, LONGLONG frame, DWORD rate) {
    REFERENCE_TIME t = MixerFramesToTime(frame, rate);
    sample->SetTime(&t, nullptr);
}

// Sub-block length between automation change points.
LONGLONG PinSubBlock(LONGLONG pos, LONGLONG end, LONGLONG change) {
    // With pos 100, end 612 and change 300 this gives min(512, 200) = 200 frames. A change already
    // passed, say at 50, makes the minimum negative, and the maximum then yields the 512 frames
    // left. At pos == end the result is zero or less, which ends the callers' loops.
    LONGLONG n = std::min(end - pos, change - pos);
    if (n < 0) n = std::max(end - pos, change - pos);
    return n;
}

}  // namespace

// ---- CMixerPin -------------------------------------------------------------------------------

CMixerPin::CMixerPin(CMixer* owner, LONG streamId) : m_owner(owner), m_streamId(streamId) {}

CMixerPin::~CMixerPin() {
    PinReleaseMeter(m_meter);
    if (m_params) m_params->Release();
}

// Puts the pin back to a state with no history: the next range lookup seeks the parameters
// whatever the position, and the next block starts at its gain without a ramp. m_nextPosition
// stays, so a sample without a discontinuity still continues from there.
HRESULT CMixerPin::Reset() {
    if (m_params) m_params->Flush();
    std::memset(m_previous, 0, sizeof m_previous);
    m_paramPosition = -1;
    m_reset = TRUE;
    return S_OK;
}

void CMixerPin::GetSampleFrameRange(IMediaSample* sample, DWORD frames, LONGLONG* start, LONGLONG* end, LONG* mark,
                                    BOOL* discontinuity) {
    // The expected position is where the previous sample ended, so continuous audio ignores its
    // own time stamps and cannot drift by rounding between media time and frames.
    LONGLONG s = m_nextPosition;
    *discontinuity = sample->IsDiscontinuity() == S_OK;
    // At 48000 Hz a discontinuous sample stamped 10,000,000 (one second) with 512 frames covers
    // 48000 to 48512. When its time cannot be read, the expected position stands.
    if (*discontinuity) {
        REFERENCE_TIME t0 = 0, t1 = 0;
        HRESULT hr = sample->GetTime(&t0, &t1);
        if (hr == S_OK || hr == VFW_S_NO_STOP_TIME) s = MixerTimeToFrames(t0, m_owner->SampleRate());
    }
    *mark = MixGetMark(sample) != 0 ? 1 : 0;
    *start = s;
    *end = s + LONGLONG(frames);
    // The parameters are sought only when they are not already at the start, or after a reset. In
    // a continuous stream the previous mix left them there, so this costs nothing.
    if (s != m_paramPosition || m_reset) {
        if (m_params) m_params->Seek(s, FALSE);
        m_paramPosition = s;
    }
    // Advances by the frames the caller will mix, which MixInto may have cut below the sample's
    // own length.
    m_nextPosition = *end;
}

// Moves the parameters to the end of the block on paths that skipped the sub-block loop. It goes
// forward only: after a full loop the position has already reached the end and nothing happens.
void CMixerPin::BringAutomationTo(LONGLONG end) {
    if (m_paramPosition < end) {
        if (m_params) m_params->Seek(end, FALSE);
        m_paramPosition = end;
    }
}

// ---- CMixerInput: creation, meters, queue ---------------------------------------------------

CMixerInput::CMixerInput(CMixer* owner, LONG streamId) : CMixerPin(owner, streamId) {}

HRESULT CMixerInput::Create(CMixer* owner, LONG streamId, CMixerInput** pin) {
    if (!pin) return EngineFail(E_POINTER);
    CMixerInput* p = new (std::nothrow) CMixerInput(owner, streamId);
    if (!p) return EngineFail(E_OUTOFMEMORY);
    // Without a host, or when the collection cannot be made, the pin is still created. m_params
    // stays null, and ComputeGains then answers unity.
    if (owner->AutomationHost()) {
        IAudParamCollection* params = nullptr;
        if (SUCCEEDED(owner->Services().engine->CreateAudParamCollection(&params, owner->AutomationHost())))
            p->m_params = params;
    }
    *pin = p;
    return S_OK;
}

// Flush comes first and may call ResizeMeterBuf, which asks the owner for its channels, so the
// owning mixer must still be alive here. No mix may be using the pin, since the delay line is
// deleted without the wait that SetFrameDelay makes.
CMixerInput::~CMixerInput() {
    Flush();
    delete m_line.exchange(nullptr);
    PinReleaseMeter(m_postMeter);
    if (m_meterBuffer) m_meterBuffer->Release();
}

// CreateMeters returns early when both meters exist, so StartMeters is called again here to give
// existing meters the current format.
HRESULT CMixerInput::Reset() {
    CMixerPin::Reset();
    HRESULT hr = CreateMeters();
    m_effectiveChannels = GetEffectiveChannels();
    if (SUCCEEDED(hr)) hr = StartMeters();
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

// A pin linked to a bus takes the width declared on that bus's first input. It reads the declared
// value and not that pin's effective one, so the lookup is a single step and buses linked to each
// other cannot make it recurse.
DWORD CMixerInput::GetEffectiveChannels() {
    if (CMixer* linked = LinkedBus()) {
        CMixerInput* first = linked->FirstPin();
        // A linked bus without inputs: the pin's own channels.
        return first ? first->m_declaredChannels : m_declaredChannels;
    }
    return m_declaredChannels;
}

// The pin whose trim, phase and format ComputeGains applies: the linked bus's first input, or this
// pin when there is no link or the bus is empty.
CMixerInput* CMixerInput::TrimSource() {
    if (CMixer* linked = LinkedBus())
        if (CMixerInput* first = linked->FirstPin()) return first;
    return this;
}

HRESULT CMixerInput::CreateMeters() {
    if (m_meter && m_postMeter) return S_OK;
    // One of the two missing: both are made anew, so they share a format history.
    PinReleaseMeter(m_meter);
    PinReleaseMeter(m_postMeter);
    HRESULT hr = PinMakeMeter(m_owner->Services(), &m_meter);
    if (SUCCEEDED(hr)) hr = PinMakeMeter(m_owner->Services(), &m_postMeter);
    // Neither meter is kept after a failure, so a later call starts from nothing instead of
    // finding half a pair.
    if (FAILED(hr)) {
        PinReleaseMeter(m_meter);
        PinReleaseMeter(m_postMeter);
        return EngineFail(E_OUTOFMEMORY);
    }
    return StartMeters();
}

// The first meter hears the input before its gains and so has the input's width; the second hears
// the result and has the output's. Both are started even when the first fails, and the first error
// is the one reported.
HRESULT CMixerInput::StartMeters() {
    HRESULT hr = PinStartMeter(m_owner, m_meter, GetEffectiveChannels());
    HRESULT h2 = PinStartMeter(m_owner, m_postMeter, m_owner->OutputChannels());
    if (SUCCEEDED(hr)) hr = h2;
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

// The queue takes its own reference, so the caller keeps and releases its own whatever the answer.
// A full ring refuses the sample with an error.
HRESULT CMixerInput::Deliver(IMediaSample* sample) {
    if (!sample) return EngineFail(E_POINTER);
    m_queueLock.Acquire();
    LONG count = m_queueCount.load(std::memory_order_relaxed);
    if (count >= kQueueCapacity) {
        m_queueLock.Release();
        // Refused, not dropped silently: the producer keeps its sample.
        return EngineFail(E_OUTOFMEMORY);
    }
    // A delay given back while the queue stood empty goes with the samples that come.
    if (count == 0 && m_dropFrames.load(std::memory_order_acquire) != 0 && TakeOwed(FramesOf(sample))) {
        // The sample paid off owed frames: it counts as accepted, but no reference is taken and
        // nothing is queued.
        m_queueLock.Release();
        return S_OK;
    }
    sample->AddRef();
    // The slot wraps around the ring: with head 250 and 10 samples queued, the next goes to 260 %
    // 256 = 4. The slot is filled before the count is raised with release order, so a thread that
    // sees the new count also sees the sample.
    m_queue[(m_queueHead + count) % kQueueCapacity] = sample;
    m_queueCount.store(count + 1, std::memory_order_release);
    m_queueLock.Release();
    return S_OK;
}

// The pointer comes without a reference of its own. It holds as long as the sample stays queued,
// so whoever uses it must be the one that decides when it is popped, dropped or flushed.
IMediaSample* CMixerInput::Peek() {
    m_queueLock.Acquire();
    IMediaSample* head = m_queueCount.load(std::memory_order_relaxed) ? m_queue[m_queueHead] : nullptr;
    m_queueLock.Release();
    return head;
}

BOOL CMixerInput::Pop() {
    m_queueLock.Acquire();
    LONG count = m_queueCount.load(std::memory_order_relaxed);
    if (count == 0) {
        m_queueLock.Release();
        return FALSE;
    }
    IMediaSample* head = m_queue[m_queueHead];
    m_queue[m_queueHead] = nullptr;
    m_queueHead = (m_queueHead + 1) % kQueueCapacity;
    m_queueCount.store(count - 1, std::memory_order_release);
    head->Release();
    m_queueLock.Release();
    // The count was read before the removal, so more than one then means at least one is left now.
    return count > 1;
}

// Width and channel count follow the format the queue is in now. Channels are capped at two
// because wider streams are chained buffers of pairs: 4096 bytes of stereo float are 4096 / (4 *
// 2) = 512 frames, for a six-channel input as well.
DWORD CMixerInput::FramesOf(IMediaSample* sample) {
    const DWORD width = (m_flags & kMixInMixFormat) ? MixSampleBytes(m_owner->Services().mixWidth) : 2;
    const DWORD channels = std::max<DWORD>(1, std::min<DWORD>(GetEffectiveChannels(), 2));
    return DWORD(std::max<LONG>(sample->GetActualDataLength(), 0)) / (width * channels);
}

// All or nothing: with 1000 owed, a 512-frame sample is taken and leaves 488, and the next 512 are
// refused. A failed exchange reloads owed, so a debt changed by another thread is checked again.
// Zero frames are never taken, so an empty sample is not dropped on this account.
bool CMixerInput::TakeOwed(DWORD frames) {
    DWORD owed = m_dropFrames.load(std::memory_order_acquire);
    while (frames > 0 && owed >= frames)
        if (m_dropFrames.compare_exchange_weak(owed, owed - frames, std::memory_order_acq_rel)) return true;
    return false;
}

HRESULT CMixerInput::SetFrameDelay(DWORD frames) {
    if (frames == m_lineFrames.load(std::memory_order_acquire)) return S_OK;
    CFrameDelayLine* line = nullptr;
    if (frames > 0) {
        // One line channel pair per two channels, rounded up: mono needs 1 and six channels need
        // 3.
        const DWORD pairs = (std::max<DWORD>(1, GetEffectiveChannels()) + 1) / 2;
        // The new line is built before the old one is touched, so when it cannot be made the delay
        // in use goes on unchanged.
        HRESULT hr = CFrameDelayLine::Create(m_owner->Services().engine, frames, pairs, &line);
        if (FAILED(hr)) return hr;
    }
    // MixInto raises m_inLine and then loads m_line; here the line is swapped and then the flag is
    // read. With sequential consistency on both sides, either the mix sees the new line or this
    // thread sees the flag. Weaker ordering would allow the old line to be deleted while it is
    // read. Called from within a mix of this pin, the wait would never end.
    CFrameDelayLine* old = m_line.exchange(line, std::memory_order_seq_cst);
    m_lineFrames.store(frames, std::memory_order_release);
    // A mix that took the old line before the exchange has said so first: wait for it to end.
    while (m_inLine.load(std::memory_order_seq_cst)) std::this_thread::yield();
    delete old;
    return S_OK;
}

bool CMixerInput::DropOwedFrames() {
    // The usual case, nothing owed, is answered without taking the queue's lock.
    if (m_dropFrames.load(std::memory_order_acquire) == 0) return false;
    bool dropped = false;
    m_queueLock.Acquire();
    LONG count = m_queueCount.load(std::memory_order_relaxed);
    while (count > 0) {
        IMediaSample* head = m_queue[m_queueHead];
        // Samples go whole from the head. The first one larger than the remaining debt stops the
        // loop, and the rest of the debt waits for a later call.
        if (!TakeOwed(FramesOf(head))) break;
        m_queue[m_queueHead] = nullptr;
        m_queueHead = (m_queueHead + 1) % kQueueCapacity;
        --count;
        head->Release();
        dropped = true;
    }
    m_queueCount.store(count, std::memory_order_release);
    m_queueLock.Release();
    // TRUE only when this call removed the last sample; a queue that was empty before gives FALSE.
    return dropped && count == 0;
}

// Releases each queued sample and empties the ring, then cancels the delay bookkeeping that
// belonged to it.
void CMixerInput::Flush() {
    m_queueLock.Acquire();
    LONG count = m_queueCount.load(std::memory_order_relaxed);
    for (LONG i = 0; i < count; ++i) {
        IMediaSample*& s = m_queue[(m_queueHead + i) % kQueueCapacity];
        s->Release();
        s = nullptr;
    }
    m_queueHead = 0;
    m_queueCount.store(0, std::memory_order_release);
    m_queueLock.Release();
    // The standing delay went with the queue; the line's audio goes before the next mix.
    m_padFrames.store(0, std::memory_order_release);
    // Only a flag is set because a mix may be reading the line now; MixInto clears the line itself
    // before its next use.
    m_clearLine.store(true, std::memory_order_release);
    // A debt left standing would swallow the first samples delivered after the flush.
    m_dropFrames.store(0, std::memory_order_release);
    if (m_meterBuffer) ResizeMeterBuf(0);
}

// Adds up the byte lengths under the lock and divides once, using the same width and channel rule
// as FramesOf. For chained samples the length of the first buffer stands for the whole sample.
HRESULT CMixerInput::GetQueuedFrames(DWORD* frames) {
    if (!frames) return EngineFail(E_POINTER);
    ULONGLONG bytes = 0;
    m_queueLock.Acquire();
    LONG count = m_queueCount.load(std::memory_order_relaxed);
    for (LONG i = 0; i < count; ++i) bytes += ULONGLONG(m_queue[(m_queueHead + i) % kQueueCapacity]->GetActualDataLength());
    m_queueLock.Release();
    const DWORD width = (m_flags & kMixInMixFormat) ? MixSampleBytes(m_owner->Services().mixWidth) : 2;
    const DWORD channels = std::max<DWORD>(1, std::min<DWORD>(GetEffectiveChannels(), 2));
    *frames = DWORD(bytes / (width * channels));
    return S_OK;
}

// The declared count is stored at once either way. Under a plan the queued audio waits for
// ApplyPendingFormat, because render threads may be reading it.
HRESULT CMixerInput::SetDeclaredChannels(DWORD channels) {
    m_declaredChannels.store(channels);
    return m_owner->IsPlanned() ? S_OK : ApplyChannels();
}

// The sample format goes first because ApplyChannels takes its bit depth from the format flag.
// Channels are applied even when the format step failed, and the earlier error is the one
// returned.
HRESULT CMixerInput::ApplyPendingFormat() {
    HRESULT hr = ConvertToFormat(m_wantMixFormat.load());
    HRESULT channels = ApplyChannels();
    return FAILED(hr) ? hr : channels;
}

// Compares the effective width in use with the one now declared, here or on the linked bus, and
// rewrites the queue when the width of its first buffers differs.
HRESULT CMixerInput::ApplyChannels() {
    const DWORD before = m_effectiveChannels;
    m_effectiveChannels = GetEffectiveChannels();
    if (m_effectiveChannels == before || before == 0 || m_effectiveChannels == 0) return S_OK;
    // Each buffer holds at most a pair, so 2 to 6 leaves the queue alone while 1 to 2 or 6 to 1
    // converts it.
    const int from = int(std::min<DWORD>(before, 2)), to = int(std::min<DWORD>(m_effectiveChannels, 2));
    if (from == to) return S_OK;
    const int bits = (m_flags & kMixInMixFormat) ? int(MixSampleBits(m_owner->Services().mixWidth)) : 16;
    m_queueLock.Acquire();
    HRESULT hr = S_OK;
    LONG count = m_queueCount.load(std::memory_order_relaxed);
    for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
        MixChainBuffers view(m_queue[(m_queueHead + i) % kQueueCapacity]);
        // The bit depth is the same on both sides: only the channel count changes here.
        hr = ConvertSampleBuffer(&view, from, to, bits, bits);
    }
    m_queueLock.Release();
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

HRESULT CMixerInput::SetMixFormatData(BOOL mixFormat) {
    m_wantMixFormat.store(mixFormat ? TRUE : FALSE);
    return m_owner->IsPlanned() ? S_OK : ConvertToFormat(mixFormat);
}

// Rewrites the queued samples in place between 16-bit integers and the mix format. Nothing is
// allocated, so a buffer too small for the wider data is an error.
HRESULT CMixerInput::ConvertToFormat(BOOL mixFormat) {
    const bool want = mixFormat != FALSE;
    if (want == ((m_flags & kMixInMixFormat) != 0)) return S_OK;
    SetFlag(kMixInMixFormat, want);
    const DWORD mb = MixSampleBytes(m_owner->Services().mixWidth);
    m_queueLock.Acquire();
    HRESULT hr = S_OK;
    LONG count = m_queueCount.load(std::memory_order_relaxed);
    for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
        MixSampleBuffers b;
        MixGatherBuffers(m_queue[(m_queueHead + i) % kQueueCapacity], &b);
        for (LONG k = 0; k < b.count; ++k) {
            if (b.deferred[k]) continue;
            IMediaSample* s = b.samples[k];
            BYTE* data = nullptr;
            if (FAILED(s->GetPointer(&data)) || !data) continue;
            const LONG length = s->GetActualDataLength();
            if (want) {
                const LONG n = length / 2;
                // Widening in place must fit the buffer.
                if (LONGLONG(n) * mb > s->GetSize()) {
                    hr = E_INVALIDARG;
                    break;
                }
                const int16_t* src = reinterpret_cast<const int16_t*>(data);
                // Widening runs from the last value to the first. Going forward, the float written
                // for value 0 at bytes 0 to 3 would destroy value 1, still unread at bytes 2 and
                // 3.
                for (LONG j = n; j-- > 0;) {
                    int16_t v;
                    std::memcpy(&v, src + j, 2);
                    if (mb == 8) {
                        // 16-bit full scale maps to one: -32768 becomes -1.0 and 16384 becomes
                        // 0.5.
                        double d = double(v) / 32768.0;
                        std::memcpy(data + size_t(j) * 8, &d, 8);
                    } else {
                        float f = float(v) / 32768.0f;
                        std::memcpy(data + size_t(j) * 4, &f, 4);
                    }
                }
                s->SetActualDataLength(LONG(n * LONG(mb)));
            } else {
                const LONG n = length / LONG(mb);
                // Narrowing can run forward, since value j is written at byte 2 * j, never beyond
                // the bytes just read for it.
                for (LONG j = 0; j < n; ++j) {
                    double d = 0;
                    if (mb == 8) std::memcpy(&d, data + size_t(j) * 8, 8);
                    else {
                        float f;
                        std::memcpy(&f, data + size_t(j) * 4, 4);
                        d = f;
                    }
                    double r = std::nearbyint(d * 32768.0);
                    // A level of 1.0 scales to 32768, one more than 16 bits can hold, so it is
                    // held at 32767; louder audio is clipped the same way instead of overflowing
                    // the cast.
                    r = std::clamp(r, -32768.0, 32767.0);
                    int16_t v = int16_t(r);
                    std::memcpy(data + size_t(j) * 2, &v, 2);
                }
                s->SetActualDataLength(n * 2);
            }
        }
    }
    m_queueLock.Release();
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

// Keeps the post-fader meter's buffer when frames and width are unchanged, so steady mixing does
// not allocate. Zero frames gives the buffer up.
HRESULT CMixerInput::ResizeMeterBuf(DWORD frames) {
    const DWORD o = m_owner->OutputChannels();
    const DWORD c = std::min<DWORD>(o, 2);
    if (frames == m_meterBufferFrames && c == m_meterBufferChannels && (frames == 0 || m_meterBuffer)) return S_OK;
    if (m_meterBuffer) m_meterBuffer->Release();
    m_meterBuffer = nullptr;
    // The recorded size is cleared along with the buffer, so if the allocation below fails the
    // next call does not take the old size as still valid.
    m_meterBufferFrames = m_meterBufferChannels = 0;
    if (frames == 0) return S_OK;
    IMediaSample* s = nullptr;
    // One chained buffer per channel pair: six output channels need (6 + 1) / 2 = 3. The byte
    // count below is for each of them, for example 4 * 2 * 512 = 4096 for float.
    HRESULT hr = m_owner->Services().engine->AllocMediaSample(&s, LONG((o + 1) / 2), "CMixerInput::ResizeMeterBuf");
    if (FAILED(hr)) return EngineFail(hr);
    const LONG bytes = LONG(MixSampleBytes(m_owner->Services().mixWidth) * c * frames);
    if (s->GetSize() < bytes) {
        s->Release();
        return EngineFail(E_UNEXPECTED);
    }
    MixSetLength(s, bytes);
    MixPrepareSilent(s);
    m_meterBuffer = s;
    m_meterBufferFrames = frames;
    m_meterBufferChannels = c;
    return S_OK;
}

// ---- Gains -----------------------------------------------------------------------------------

void CMixerInput::SurroundGains(MixParams* r, DWORD, double angleOffset) {
    // Set before the early returns, so a missing configuration or an active mute leaves a
    // multichannel record with no speaker gains, which the caller reads as silent.
    r->multichannel = TRUE;
    CSurroundConfig* cfg = m_owner->SurroundConfig();
    if (!cfg || cfg->m_channelCount == 0) return;
    const DWORD mode = m_paramMode;
    const bool pre = (m_flags & kMixInPreFader) != 0;
    const bool linked = (m_flags & kMixInSendPanLinked) != 0;
    // A negative P skips the pan stage below and leaves each speaker at 1. M normally picks the
    // last parameter, index 7 when there are 8, but pre-fader inputs in modes 11 and 12 pass -1.
    LONG P = (mode == 3 || mode == 7) ? -1 : (mode == 12 && linked && !pre) ? 8 : 1;
    LONG M = ((mode == 11 || mode == 12) && pre) ? -1 : LONG(m_paramCount) - 1;
    LONG K = (mode >= 10) ? 6 : -1;
    // These values stand when the gain is bypassed or there are no parameters: full volume, no
    // mute, and a pan of 0.5 that gives an angle of 0.
    SurroundParamValues v = {1.0, {0.5, 0.0, 1.0, 0.0, 0.5}, 0.0, 0};
    if (!m_gainBypass && m_params) m_params->GetSurroundParams(0, P, M, K, &v);
    if (v.mute >= 0.5) return;
    // pan[0] = 0.25 gives 90 degrees. In the left pass of a stereo input (offset -180) with pan[3]
    // = 1 this becomes -90 and is wrapped to 270, while the right pass gets 270 directly. A pan[3]
    // of 0 puts both passes at the same angle.
    double angle = (0.5 - v.pan[0]) * 360.0 + v.pan[3] * angleOffset;
    while (angle < 0.0) angle += 360.0;
    while (angle > 360.0) angle -= 360.0;
    double gains[kSurroundMaxChannels];
    const DWORD mains = std::min<DWORD>(cfg->m_mainChannelCount, kSurroundMaxChannels);
    if (P >= 0) {
        float rear = 0, front = 0;
        ComputePanGains(float(v.pan[4]), &rear, &front, int(cfg->m_panLaw.load()));
        cfg->ComputeSpeakerGainsForBalance(angle, v.pan[1], front, rear, v.shape, gains, angleOffset != 0.0);
    } else {
        std::fill(gains, gains + kSurroundMaxChannels, 1.0);
    }
    double level = 1.0;
    // Post-fader inputs in these modes are multiplied by one more level parameter. If it cannot be
    // read the factor stays 1.
    if (!pre && (mode == 7 || mode == 11 || mode == 12) && m_params) {
        float value = 1.0f;
        if (SUCCEEDED(m_params->GetParam(mode == 7 ? 1 : 7, &value))) level = value;
    }
    // The gains come in the configuration's sorted speaker order, so each is written to the
    // channel number that entry names. Numbers from 10 up have no place in the record and are
    // skipped.
    for (DWORD k = 0; k < mains; ++k) {
        DWORD ch = cfg->m_sorted[k].channel;
        if (ch < 10) r->speakerGains[ch] = level * gains[k] * v.volume;
    }
    // The low-frequency channel takes no part in the balance; its share comes straight from
    // pan[2].
    if (cfg->m_lfeChannel >= 0 && cfg->m_lfeChannel < 10) r->speakerGains[cfg->m_lfeChannel] = level * v.pan[2] * v.volume;
}

// Fills the record in steps: mute, then the gains the parameter mode asks for, then trim, phase
// and sample scale on top. An early return after Reset means a silent record, which is also what
// an unknown mode gives.
void CMixerInput::ComputeGains(MixParams* r, DWORD o, DWORD frames, double angleOffset) {
    r->Reset();
    r->frameCount = frames;
    if (m_flags & kMixInMuted) return;
    CMixerInput* trim = TrimSource();
    const DWORD mode = m_paramMode;
    IMixRenderEngine* engine = m_owner->Services().engine;
    // Without usable parameters the input plays at unity, but trim and phase below still apply.
    if (mode == 0 || m_paramCount == 0 || !m_params || engine->IsScrubbingWithAlt()) {
        r->leftGain = r->rightGain = 1.0;
    } else if (PinIsSurroundMode(mode)) {
        SurroundGains(r, o, angleOffset);
        if (r->IsSilent()) return;
    } else if (mode == 6 || mode == 8 || mode == 9) {
        const BOOL b = (GetEffectiveChannels() == 2 && o <= 2) ? TRUE : FALSE;
        const bool pre = (m_flags & kMixInPreFader) != 0;
        r->leftGain = r->rightGain = 1.0;
        if (mode == 6 || pre) {
            // The pan parameter is used only with a two-channel output; for other widths -1 leaves
            // it out.
            LONG p = o == 2 ? 1 : -1;
            LONG m = mode == 6 ? LONG(m_paramCount) - 1 : -1;
            if (!m_gainBypass) {
                m_params->GetGains(0, p, m, b, &r->leftGain, &r->rightGain);
                m_params->GetGainRamps(0, p, m, b, &r->leftIncrement, &r->rightIncrement, &r->leftIncrementStep,
                                       &r->rightIncrementStep, frames);
            }
        } else if (!m_gainBypass) {
            LONG x = 1;
            if (mode == 8 && (m_flags & kMixInSendPanLinked)) x = o == 2 ? 3 : -1;
            double li = 0, ri = 0, ls = 0, rs = 0;
            // S_FALSE selects parameter 0 as the ramped one and 2 as the factor; any other answer
            // swaps them.
            HRESULT moving = m_params->GetGainRamps(2, -1, -1, b, &li, &ri, &ls, &rs, frames);
            double g = 1.0, unused = 1.0;
            // Only one of the two level parameters ramps within a block; the other is a factor.
            LONG ramped = moving == S_FALSE ? 0 : 2, other = moving == S_FALSE ? 2 : 0;
            // Pan and mute go into the ramped call alone, so they count once. The other parameter
            // is read as a plain gain and multiplied in: 0.5 and 0.8 give 0.4.
            m_params->GetGains(ramped, x, 4, b, &r->leftGain, &r->rightGain);
            m_params->GetGainRamps(ramped, x, 4, b, &r->leftIncrement, &r->rightIncrement, &r->leftIncrementStep,
                                   &r->rightIncrementStep, frames);
            m_params->GetGains(other, -1, -1, FALSE, &g, &unused);
            r->ScaleGains(g);
        }
    } else {
        return;
    }
    r->unity = (!r->multichannel && r->IsUnityGain()) ? TRUE : FALSE;
    // Trim and phase act at every sample width: an input in the mix format (the usual case) would
    // otherwise ignore both. 16-bit data is also brought to the mix format's scale.
    const bool mixFormat = (trim->m_flags & kMixInMixFormat) != 0;
    // For 16-bit input a trim of 1.0 becomes 1 / 32768, so the integer 16384 is mixed as 0.5. A
    // reversed phase is a negative factor.
    double f = trim->m_trim;
    if (!mixFormat) f /= 32768.0;
    if (!(trim->m_flags & kMixInPhaseNormal)) f = -f;
    if (f != 1.0) {
        if (r->multichannel) {
            for (double& g : r->speakerGains) g *= f;
        } else {
            r->ScaleGains(f);
        }
        // A mix-format input passes through only when its gains are still exactly unity.
        if (mixFormat) r->unity = (!r->multichannel && r->IsUnityGain()) ? TRUE : FALSE;
    }
}

// The output stage has neither trim nor phase, and its data is already in the mix format, so the
// parameter gains are the whole result.
void CMixerOutput::ComputeGains(MixParams* r, DWORD, DWORD frames, double) {
    r->Reset();
    r->frameCount = frames;
    const DWORD mode = m_paramMode;
    if (mode == 0 || m_paramCount == 0 || !m_params || m_owner->Services().engine->IsScrubbingWithAlt()) {
        r->leftGain = r->rightGain = 1.0;
        return;
    }
    if (mode == 1 || mode == 2 || mode == 3 || mode == 6) {
        // Modes 2 and 6 read a pan at index 1; modes 3 and 6 read their mute from the last
        // parameter. An index of -1 leaves that part out.
        LONG pan = (mode == 2 || mode == 6) ? 1 : -1;
        LONG mute = (mode == 3 || mode == 6) ? LONG(m_paramCount) - 1 : -1;
        r->leftGain = r->rightGain = 1.0;
        if (!m_gainBypass) {
            m_params->GetGains(0, pan, mute, TRUE, &r->leftGain, &r->rightGain);
            m_params->GetGainRamps(0, pan, mute, TRUE, &r->leftIncrement, &r->rightIncrement, &r->leftIncrementStep,
                                   &r->rightIncrementStep, frames);
        }
    } else if (mode == 4) {
        r->leftGain = r->rightGain = 1.0;
        float v = 0;
        // Mode 4 keeps separate levels for left and right in parameters 0 and 1, and their mutes
        // in 2 and 3. The bypass skips the levels only: a mute still silences its side.
        if (!m_gainBypass) {
            if (SUCCEEDED(m_params->GetParam(0, &v))) r->leftGain = v;
            if (SUCCEEDED(m_params->GetParam(1, &v))) r->rightGain = v;
        }
        if (SUCCEEDED(m_params->GetParam(2, &v)) && v >= 0.5f) r->leftGain = 0.0;
        if (SUCCEEDED(m_params->GetParam(3, &v)) && v >= 0.5f) r->rightGain = 0.0;
    } else if (mode == 5) {
        r->multichannel = TRUE;
        CSurroundConfig* cfg = m_owner->SurroundConfig();
        // Without a configuration the output has no speakers to address: silent.
        if (!cfg) return;
        // Mode 5 stores a gain and a mute for each channel, so 12 parameters serve 6 channels,
        // with channel 2 at indices 4 and 5. Channels beyond the limit get no gain.
        DWORD n = std::min<DWORD>(m_paramCount / 2, std::min<DWORD>(cfg->m_channelCount, 10));
        for (DWORD i = 0; i < n; ++i) {
            float mute = 0, gain = 0;
            m_params->GetParam(2 * i + 1, &mute);
            m_params->GetParam(2 * i, &gain);
            r->speakerGains[i] = mute >= 0.5f ? 0.0 : gain;
        }
    }
}

// ---- Mixing one input ------------------------------------------------------------------------

HRESULT CMixerInput::MixInto(IMediaSample** output, BOOL first) {
    // Mixes the oldest queued sample into the output without removing it; popping is left to the
    // caller. first says that the output holds no audio yet and is to be written, not added to.
    // *output may come back as a different sample when the input is forwarded.
    if (!output || !*output) return EngineFail(E_POINTER);
    const MixerServices& services = m_owner->Services();
    const DWORD o = m_owner->OutputChannels(), oc = std::min<DWORD>(o, 2);
    const DWORD e = m_effectiveChannels, ec = std::max<DWORD>(1, std::min<DWORD>(e, 2));
    const bool mixFormat = (m_flags & kMixInMixFormat) != 0;
    const DWORD mb = MixSampleBytes(services.mixWidth), b = mixFormat ? mb : 2;
    // The factor between stored values and mix level. m_previous keeps gains divided by it, so a
    // gain remembered from 16-bit data compares directly with one from mix-format data.
    const double s = mixFormat ? 1.0 : 1.0 / 32768.0;
    const DWORD rate = m_owner->SampleRate();

    IMediaSample* in = Peek();
    if (!in) return S_FALSE;
    // Through the frame delay line, when compensation gave this input one: the mix reads its
    // delayed copy, and the editing thread keeps the line until the mix is done.
    struct LineUse {
        std::atomic<bool>& flag;
        ~LineUse() { flag.store(false, std::memory_order_release); }
    } lineUse{m_inLine};
    // The flag must be up before the line is loaded, because SetFrameDelay swaps the line and then
    // waits on this flag. LineUse lowers it on each way out of the method.
    m_inLine.store(true, std::memory_order_seq_cst);
    bool delayed = false;
    if (CFrameDelayLine* line = m_line.load(std::memory_order_seq_cst)) {
        if (m_clearLine.exchange(false, std::memory_order_acq_rel)) line->Clear();
        if (IMediaSample* late = line->Pass(in, b * ec)) {
            in = late;
            delayed = true;
        }
    }
    const LONG inLength = std::max<LONG>(in->GetActualDataLength(), 0);
    DWORD frames = DWORD(inLength) / (b * ec);
    // Never past what the output holds: its buffers, and after the first input the frames the
    // first one set.
    DWORD room = DWORD(std::max<LONG>(first ? (*output)->GetSize() : (*output)->GetActualDataLength(), 0)) / (mb * oc);
    // A fold-down's scratch, a sample like the output, holds channel pairs.
    if (e > o && e >= 3) room = std::min(room, DWORD(std::max<LONG>((*output)->GetSize(), 0)) / (mb * 2));
    // If the first input set 512 frames and this one holds 600, only 512 are mixed.
    if (frames > room) frames = room;
    LONGLONG start = 0, end = 0;
    LONG mark = 0;
    BOOL disc = FALSE;
    GetSampleFrameRange(in, frames, &start, &end, &mark, &disc);

    // A stereo input on a surround output is mixed as two mono passes, left then right, each
    // placed by its own angle offset.
    const DWORD passes = (o > 2 && e == 2) ? 2 : 1;
    const double offsets[2] = {passes == 2 ? -180.0 : 0.0, passes == 2 ? 180.0 : 0.0};

    const bool preLive = m_meter && m_meter->CanMeter();
    bool postLive = m_postMeter && m_postMeter->CanMeter();
    if (preLive) {
        HRESULT hr = m_meter->MeterSample(in);
        if (FAILED(hr)) return hr;
    }
    if (postLive) {
        // Sized for the mixer's largest buffer, so blocks of changing length reuse it. The length
        // set below then covers just this block.
        HRESULT hr = ResizeMeterBuf(std::max<DWORD>(m_owner->MaxBufferSize(), frames));
        if (FAILED(hr)) return hr;
        MixSetLength(m_meterBuffer, LONG(frames * mb * oc));
        MixPrepareSilent(m_meterBuffer);
        PinSetStart(m_meterBuffer, start, rate);
        PinCopyMediaTimes(in, m_meterBuffer);
        m_meterBuffer->SetDiscontinuity(disc);
        m_meterBuffer->SetSyncPoint(FALSE);
        MixSetMark(m_meterBuffer, mark);
    }

    MixSampleBuffers inB;
    MixGatherBuffers(in, &inB);
    const BOOL silent = MixAllDeferred(inB);
    MixParams rec[2] = {};
    for (DWORD k = 0; k < 2; ++k) {
        rec[k].vectorMixing = services.vectorMixing;
        rec[k].mixWidth = services.mixWidth;
        rec[k].sourceSampleWidth = b;
        rec[k].sourceChannels = passes == 1 ? ec : 1;
        rec[k].destinationChannels = oc;
    }
    // Computes the gains at the start of the block to find out whether anything will be heard. It
    // stops at the first audible pass; the sub-block loop computes each pass again for itself.
    bool allSilent = true;
    if (!silent)
        for (DWORD k = 0; k < passes; ++k) {
            ComputeGains(&rec[k], o, frames, offsets[k]);
            if (!rec[k].IsSilent()) {
                allSilent = false;
                break;
            }
        }
    const bool downmix = e > o && e >= 3;
    // An automation change inside the block rules out the short cuts below: gains that are zero or
    // unity at the start may not stay so.
    const bool changing = m_params && m_params->GetNextChange() < end;

    MixSampleBuffers outB;
    MixGatherBuffers(*output, &outB);
    // The first input gives the mix its length, times and mark; later ones must fit into that
    // length.
    if (first) {
        MixSetLength(outB, LONG(frames * mb * oc));
        PinCopyMediaTimes(in, *output);
        if (disc) {
            PinSetStart(*output, start, rate);
            (*output)->SetDiscontinuity(TRUE);
        }
        MixSetMark(outB, mark);
    }
    // Forwarding the input itself is only safe when nothing else is added to it and it already
    // has the output's shape.
    // The delay line's sample is its own, written again next mix: never forwarded.
    const bool passThrough = first && !delayed && m_owner->ActiveCount() == 1 && !silent && !downmix && e == o &&
                             rec[0].CanPassThrough() && !changing;

    // No mixing is needed when the input holds no audio, is forwarded whole, or has zero gain
    // throughout. The post-fader meter is still fed, and the position and automation still move
    // on.
    if (silent || passThrough || (allSilent && !changing)) {
        if (postLive) m_postMeter->MeterSample(passThrough ? in : m_meterBuffer);
        if (!silent) {
            std::memset(m_previous, 0, sizeof m_previous);
            // A forwarded input was heard at unity, so the next block ramps from 1.0 and not from
            // 0.
            if (passThrough) m_previous[0][0][0] = m_previous[0][0][1] = m_previous[1][0][0] = m_previous[1][0][1] = 1.0;
        }
        if (first && passThrough) {
            // The input stays in the queue with its own reference, so the output pointer needs
            // another before it replaces the allocated sample.
            in->AddRef();
            (*output)->Release();
            *output = in;
        }
        m_reset = FALSE;
        BringAutomationTo(end);
        if (silent) {
            // Gains are taken at the end of the silent block, so audio that follows ramps from
            // where the automation now stands and not from the gain before the silence.
            ComputeGains(&rec[0], o, frames, offsets[0]);
            m_previous[0][0][0] = rec[0].leftGain / s;
            m_previous[0][0][1] = rec[0].rightGain / s;
        }
        return S_OK;
    }

    IMediaSample* scratch = nullptr;
    // An input wider than the output is first mixed at its full width into a scratch sample, then
    // folded down after the loop.
    if (downmix) {
        HRESULT hr = m_owner->AllocOutputSample(&scratch, e);
        if (FAILED(hr)) return hr;
        MixSetLength(scratch, LONG(frames * mb * 2));
    }
    MixSampleBuffers dstB;
    BYTE* inD[kMixMaxBuffers] = {};
    BYTE* outD[kMixMaxBuffers] = {};
    BYTE* dstD[kMixMaxBuffers] = {};
    HRESULT hr = MixMaterialise(inB, inD);
    if (SUCCEEDED(hr)) hr = MixMaterialise(outB, outD);
    // The post-fader meter's shortcut: an input that would be copied into the meter buffer
    // unchanged (whole, at unity over the block with no ramp from other gains) is metered and
    // added itself.
    bool noRamp = m_reset || disc;
    if (!noRamp) {
        noRamp = true;
        for (LONG j = 0; j < inB.count; ++j)
            if (m_previous[0][j][0] * s != 1.0 || m_previous[0][j][1] * s != 1.0) noRamp = false;
    }
    // The input can stand in for the meter buffer only when gain, length and layout would leave it
    // unchanged, and when no ramp from an earlier gain is due.
    const bool inputAsMeter = postLive && passes == 1 && !downmix && !changing && inB.count == outB.count &&
                              DWORD(inLength) == frames * b * ec && rec[0].CanPassThrough() && noRamp;
    // The order matters: a fold-down needs the scratch first, an unchanged input needs no copy, a
    // live meter needs the gained signal on its own, and only without these is the output written
    // directly.
    IMediaSample* destination = downmix ? scratch : inputAsMeter ? in : postLive ? m_meterBuffer : *output;
    if (destination == in) {
        dstB = inB;
        for (LONG j = 0; j < inB.count; ++j) dstD[j] = inD[j];
    } else if (destination == *output) {
        dstB = outB;
        for (LONG j = 0; j < outB.count; ++j) dstD[j] = outD[j];
    } else {
        MixGatherBuffers(destination, &dstB);
        if (SUCCEEDED(hr)) hr = MixMaterialise(dstB, dstD);
    }
    if (FAILED(hr)) {
        if (scratch) scratch->Release();
        return hr;
    }
    const DWORD dstChannels = downmix ? 2 : oc;

    const BOOL startReset = m_reset;
    // The loop below is skipped for this case, so the unity gain it would have recorded is stored
    // here.
    if (inputAsMeter)
        for (LONG j = 0; j < inB.count; ++j) m_previous[0][j][0] = m_previous[0][j][1] = 1.0 / s;
    for (DWORD k = 0; k < (inputAsMeter ? 0 : passes); ++k) {
        // The loop clears m_reset after its first sub-block. Restoring it lets the second pass
        // start under the same rule as the first.
        m_reset = startReset;
        BOOL pendingDisc = disc;
        // The first pass overwrites when it opens the output or works in the meter buffer. The
        // second pass adds, or it would wipe out the left channel's part.
        const BOOL accumulate = ((!first && !postLive) || k == 1) ? TRUE : FALSE;
        const BYTE* passSource = inD[0];
        if (passes == 2) {
            // The scratch holds 32768 bytes: 4096 frames of 8-byte samples or 8192 of 4-byte ones.
            if (size_t(frames) * b > sizeof m_passScratch - 16) {
                hr = EngineFail(E_UNEXPECTED);
                break;
            }
            BYTE* block = m_passScratch;
            // Picks one channel out of the interleaved pair: frame i of pass k is value 2 * i + k.
            for (DWORD i = 0; i < frames; ++i) std::memcpy(block + size_t(i) * b, inD[0] + (size_t(i) * 2 + k) * b, b);
            passSource = block;
            // The first pass moved the parameters to the end of the block, so each pass goes back
            // to the start to follow the same automation.
            if (m_params) m_params->Seek(start, FALSE);
            m_paramPosition = start;
        }
        const DWORD srcChannels = passes == 1 ? ec : 1;
        LONGLONG pos = start;
        LONGLONG change = m_params ? m_params->GetNextChange() : kPinNoChange;
        for (;;) {
            if (m_params && pos >= change) change = m_params->GetNextChange();
            // The block is cut at the automation's change points: 512 frames from 1000 with a
            // change at 1200 are mixed as 200 and then 312 frames, each with its own gains.
            const LONGLONG n = PinSubBlock(pos, end, change);
            if (n <= 0) break;
            MixParams block = rec[k];
            block.destinationChannels = dstChannels;
            ComputeGains(&block, o, DWORD(n), offsets[k]);
            // ComputeGains resets the record, so the sample layout is written again afterwards.
            block.sourceSampleWidth = b;
            block.sourceChannels = srcChannels;
            block.destinationChannels = dstChannels;
            for (LONG j = 0; j < dstB.count; ++j) {
                MixParams r = block;
                r.destination = dstD[j] + size_t(pos - start) * mb * dstChannels;
                // With equal buffer counts, pair feeds pair. Otherwise each destination pair is
                // fed from one source, the split channel or the input's first buffer.
                const BYTE* src = inB.count == dstB.count ? inD[j] : passSource;
                r.source = src + size_t(pos - start) * srcChannels * b;
                // A speaker record is turned into an ordinary left and right one for this buffer:
                // buffer 1 takes the gains of channels 2 and 3. These gains are constant over the
                // sub-block.
                if (r.multichannel) {
                    r.leftGain = r.speakerGains[2 * j];
                    r.rightGain = 2 * j + 1 < 10 ? r.speakerGains[2 * j + 1] : 0.0;
                    r.leftIncrement = r.rightIncrement = r.leftIncrementStep = r.rightIncrementStep = 0.0;
                    r.multichannel = FALSE;
                }
                // When adding, a silent part needs no work. When overwriting, silence must be
                // written, since nothing else fills that stretch. The stored zero lets a later
                // gain fade in.
                if (r.IsSilent()) {
                    if (!accumulate)
                        FillSilenceBuffer(services.mixWidth, r.destination, int(DWORD(n) * dstChannels * mb), int(mb * 8));
                    m_previous[k][j][0] = m_previous[k][j][1] = 0.0;
                    continue;
                }
                // In continuous audio a jump between gains would click, so SplitRamp puts a short
                // ramp from the previous gain into its own record, mixed first; r covers what is
                // left, possibly no frames. After a reset or discontinuity there is nothing to
                // join up with.
                if (!m_reset && !pendingDisc) {
                    MixParams ramp;
                    if (r.SplitRamp(&ramp, services.mixDezipperUsec, m_previous[k][j][0] * s, m_previous[k][j][1] * s, rate))
                        ramp.Mix(accumulate, nullptr, int(mb * 8));
                }
                if (r.frameCount) r.Mix(accumulate, nullptr, int(mb * 8));
                m_previous[k][j][0] = r.leftGain / s;
                m_previous[k][j][1] = r.rightGain / s;
            }
            // A relative seek, unlike the absolute ones above, so m_paramPosition is advanced by
            // the same amount.
            if (m_params) m_params->Seek(n, TRUE);
            m_paramPosition += n;
            m_reset = FALSE;
            pendingDisc = FALSE;
            pos += n;
        }
    }

    if (SUCCEEDED(hr) && downmix) {
        const double* left = nullptr;
        const double* right = nullptr;
        CSurroundConfig* cfg = m_owner->SurroundConfig();
        // The tables hold a left and a right coefficient for each input channel; without them the
        // fold-down fails, as there is no default.
        if (!cfg || FAILED(cfg->GetDownmixTables(&left, &right)) || !left || !right) {
            hr = EngineFail(E_UNEXPECTED);
        } else {
            BYTE* target = postLive ? [&] {
                MixSampleBuffers mb2;
                MixGatherBuffers(m_meterBuffer, &mb2);
                BYTE* d[kMixMaxBuffers] = {};
                MixMaterialise(mb2, d);
                return d[0];
            }()
                                    : outD[0];
            const LONG pairs = dstB.count;
            for (DWORD i = 0; i < frames; ++i) {
                double l = 0, rr = 0;
                for (LONG u = 0; u < pairs; ++u) {
                    double L, R;
                    if (mb == 8) {
                        L = reinterpret_cast<const double*>(dstD[u])[2 * i];
                        R = reinterpret_cast<const double*>(dstD[u])[2 * i + 1];
                    } else {
                        L = reinterpret_cast<const float*>(dstD[u])[2 * i];
                        R = reinterpret_cast<const float*>(dstD[u])[2 * i + 1];
                    }
                    // Pair u holds channels 2 * u and 2 * u + 1, so six channels are summed from
                    // three buffers into one left and one right value.
                    l += left[2 * u] * L + left[2 * u + 1] * R;
                    rr += right[2 * u] * L + right[2 * u + 1] * R;
                }
                if (mb == 8) {
                    double* t = reinterpret_cast<double*>(target);
                    if (oc == 2) {
                        t[2 * i] = (first ? 0.0 : t[2 * i]) + l;
                        t[2 * i + 1] = (first ? 0.0 : t[2 * i + 1]) + rr;
                    } else {
                        // A mono output takes the mean of the two sides: 0.6 and 0.2 give 0.4.
                        t[i] = (first ? 0.0 : t[i]) + 0.5 * (l + rr);
                    }
                } else {
                    float* t = reinterpret_cast<float*>(target);
                    if (oc == 2) {
                        t[2 * i] = float((first ? 0.0 : double(t[2 * i])) + l);
                        t[2 * i + 1] = float((first ? 0.0 : double(t[2 * i + 1])) + rr);
                    } else {
                        t[i] = float((first ? 0.0 : double(t[i])) + 0.5 * (l + rr));
                    }
                }
            }
        }
    }
    if (scratch) scratch->Release();

    if (SUCCEEDED(hr) && postLive) {
        IMediaSample* metered = inputAsMeter ? in : m_meterBuffer;
        // The metered signal is added to the output only after it has been measured by itself, so
        // the meter shows this input and not the running mix.
        m_postMeter->MeterSample(metered);
        MixSampleBuffers meterB;
        BYTE* meterD[kMixMaxBuffers] = {};
        MixGatherBuffers(metered, &meterB);
        hr = MixMaterialise(meterB, meterD);
        if (SUCCEEDED(hr) && meterB.count != outB.count) hr = EngineFail(E_UNEXPECTED);
        for (LONG j = 0; SUCCEEDED(hr) && j < meterB.count; ++j) {
            MixParams add = {};
            add.vectorMixing = services.vectorMixing;
            add.mixWidth = services.mixWidth;
            add.destination = outD[j];
            add.source = meterD[j];
            // At unity gain the channels need no telling apart, so interleaved audio is added as
            // one mono run: 512 stereo frames are 1024 values.
            add.frameCount = frames * oc;
            add.leftGain = add.rightGain = 1.0;
            add.sourceSampleWidth = mb;
            add.sourceChannels = add.destinationChannels = 1;
            add.Mix(first ? FALSE : TRUE, nullptr, int(mb * 8));
        }
    }
    m_reset = FALSE;
    BringAutomationTo(end);
    return hr;
}

// ---- Output pin ------------------------------------------------------------------------------

CMixerOutput::CMixerOutput(CMixer* owner, LONG streamId) : CMixerPin(owner, streamId) {}

// No parameters are made here, unlike for an input; until m_params is set the output plays at
// unity.
HRESULT CMixerOutput::Create(CMixer* owner, LONG streamId, CMixerOutput** pin) {
    if (!pin) return EngineFail(E_POINTER);
    CMixerOutput* p = new (std::nothrow) CMixerOutput(owner, streamId);
    if (!p) return EngineFail(E_OUTOFMEMORY);
    *pin = p;
    return S_OK;
}

CMixerOutput::~CMixerOutput() = default;

HRESULT CMixerOutput::Reset() {
    CMixerPin::Reset();
    HRESULT hr = CreateMeters();
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

HRESULT CMixerOutput::CreateMeters() {
    if (m_meter) return S_OK;
    HRESULT hr = PinMakeMeter(m_owner->Services(), &m_meter);
    if (FAILED(hr)) return hr;
    return StartMeters();
}

HRESULT CMixerOutput::StartMeters() { return PinStartMeter(m_owner, m_meter, m_owner->OutputChannels()); }

// Applies the output gain to the finished mix in place, then meters it. It is to run after the
// last input has been mixed in, and once for each buffer, because it advances the output's
// position.
HRESULT CMixerOutput::Process(IMediaSample* out) {
    if (!out) return EngineFail(E_POINTER);
    const MixerServices& services = m_owner->Services();
    const DWORD o = m_owner->OutputChannels(), oc = std::min<DWORD>(o, 2);
    const DWORD mb = MixSampleBytes(services.mixWidth);
    const DWORD rate = m_owner->SampleRate();
    const DWORD frames = DWORD(std::max<LONG>(out->GetActualDataLength(), 0)) / (mb * oc);
    // Saved now because GetSampleFrameRange moves m_nextPosition to the end of this buffer.
    const LONGLONG before = m_nextPosition;
    LONGLONG start = 0, end = 0;
    LONG mark = 0;
    BOOL disc = FALSE;
    GetSampleFrameRange(out, frames, &start, &end, &mark, &disc);
    PinSetStart(out, disc ? start : before, rate);
    out->SetSyncPoint(FALSE);
    const bool meterLive = m_meter && m_meter->CanMeter();

    bool computeAfter = true;
    MixParams rec = {};
    rec.vectorMixing = services.vectorMixing;
    rec.mixWidth = services.mixWidth;
    rec.sourceSampleWidth = mb;
    rec.sourceChannels = rec.destinationChannels = oc;
    MixSampleBuffers outB;
    MixGatherBuffers(out, &outB);
    // A mix whose buffers are all deferred has no audio to scale; it goes straight to the meter
    // and the position update.
    if (!MixAllDeferred(outB)) {
        ComputeGains(&rec, o, frames, 0.0);
        rec.sourceSampleWidth = mb;
        rec.sourceChannels = rec.destinationChannels = oc;
        if (rec.IsSilent()) {
            MixPrepareSilent(out);
        } else {
            computeAfter = false;
            BYTE* outD[kMixMaxBuffers] = {};
            HRESULT hr = MixMaterialise(outB, outD);
            if (FAILED(hr)) return hr;
            // After a gap the engine can ask for a fade-in, which starts from zero and uses its
            // own duration instead of the usual smoothing time.
            const bool fade = disc && services.engine->IsGapFadeOn();
            LONGLONG pos = start;
            LONGLONG change = m_params ? m_params->GetNextChange() : kPinNoChange;
            for (;;) {
                if (m_params && pos >= change) change = m_params->GetNextChange();
                const LONGLONG n = PinSubBlock(pos, end, change);
                if (n <= 0) break;
                MixParams block = rec;
                // A sub-block as long as the buffer reuses the gains computed above; a shorter one
                // needs its own, because levels and ramps depend on its position and length.
                if (DWORD(n) < frames) {
                    ComputeGains(&block, o, DWORD(n), 0.0);
                    block.sourceSampleWidth = mb;
                    block.sourceChannels = block.destinationChannels = oc;
                }
                block.frameCount = DWORD(n);
                for (LONG j = 0; j < outB.count; ++j) {
                    MixParams r = block;
                    r.destination = outD[j] + size_t(pos - start) * mb * oc;
                    // Source and destination are the same memory, so the mixes below overwrite and
                    // do not add.
                    r.source = r.destination;
                    if (r.multichannel) {
                        r.leftGain = r.speakerGains[2 * j];
                        r.rightGain = 2 * j + 1 < 10 ? r.speakerGains[2 * j + 1] : 0.0;
                        r.leftIncrement = r.rightIncrement = r.leftIncrementStep = r.rightIncrementStep = 0.0;
                        r.multichannel = FALSE;
                    }
                    if (r.IsSilent()) {
                        // The buffer still holds the unscaled mix, so silence must be written over
                        // it; skipping the stretch would let it through at full level.
                        FillSilenceBuffer(services.mixWidth, r.destination, int(DWORD(n) * oc * mb), int(mb * 8));
                        m_previous[0][j][0] = m_previous[0][j][1] = 0.0;
                        continue;
                    }
                    const bool fadeNow = fade && pos == start;
                    // The fade runs even right after a reset, where an ordinary ramp is left out.
                    // Later sub-blocks of the same buffer ramp from the gain just stored.
                    if (!m_reset || fadeNow) {
                        MixParams ramp;
                        DWORD got = fadeNow ? r.SplitRamp(&ramp, services.gapDezipperUsec, 0.0, 0.0, rate)
                                            : r.SplitRamp(&ramp, services.mixDezipperUsec, m_previous[0][j][0],
                                                          m_previous[0][j][1], rate);
                        if (got) ramp.Mix(FALSE, nullptr, int(mb * 8));
                    }
                    if (r.frameCount) r.Mix(FALSE, nullptr, int(mb * 8));
                    // Stored without a scale factor, unlike the inputs' gains, because the output
                    // data is in the mix format.
                    m_previous[0][j][0] = r.leftGain;
                    m_previous[0][j][1] = r.rightGain;
                }
                if (m_params) m_params->Seek(n, TRUE);
                m_paramPosition += n;
                m_reset = FALSE;
                pos += n;
            }
        }
    }
    if (meterLive) {
        HRESULT hr = m_meter->MeterSample(out);
        if (FAILED(hr)) return hr;
    }
    m_reset = FALSE;
    BringAutomationTo(end);
    // When no gain was applied to audio, the gain at the end of the block is remembered so that
    // the next buffer ramps from it.
    if (computeAfter) {
        ComputeGains(&rec, o, frames, 0.0);
        m_previous[0][0][0] = rec.leftGain;
        m_previous[0][0][1] = rec.rightGain;
    }
    return S_OK;
}
