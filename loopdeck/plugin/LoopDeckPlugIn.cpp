/*
 * Renders a loop player's audio buffer by buffer: Process passes the input through when required,
 * adds a metronome click, then renders clips found by key in a shared pool and clips the player
 * owns itself. The ILoopDeck calls change the play list, the click sounds and the switches under
 * CDXiLock, while the rendering helpers work on the buffer position, frame count and format that
 * Process stores first. The metronome path splits a buffer at meter changes and sounds the accent
 * and the other beats either as a sine tone or as a looped sample clip. A pool must be attached
 * before clips can be created or listed, and Initialize must have made the click clips before a
 * click sample can be loaded.
 */
#include "loopdeck/plugin/LoopDeckPlugIn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/engine/SampleInterfaces.h"
#include "platform/com/Stream.h"
#include "platform/dshow/MediaType.h"

namespace loopdeck {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Fine tick times are ticks with 16 fractional bits, so tick 960 is 62,914,560 fine ticks.
constexpr LONGLONG kFinePerTick = 65536;
// A click sample's loop: four quarter notes.
constexpr LONGLONG kClickLoopLength = 4 * kFineTicksPerQuarter;
constexpr LONG kClickPeakResolution = 500;
// The player's one media parameter.
constexpr DWORD kParamCount = 1;

// Equal temperament with note 81 at 440 Hz: note 93 gives 880 Hz and note 69 gives 220 Hz.
double NoteFrequency(LONG note) { return 440.0 * std::pow(2.0, (note - 81) / 12.0); }

// Shared body of the simple getters: a null target is refused before anything is written, and the
// value is converted to the caller's type.
template <typename T, typename V>
HRESULT Out(T* out, V value) {
    if (!out) return E_POINTER;
    *out = T(value);
    return S_OK;
}

// The null subtype leaves the sample format open at registration; the demand for float samples is
// made later, in CheckInputFormat.
constexpr AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Audio, &GUID_NULL}};
constexpr AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, u"Output", 1, kPinTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, u"Input", 1, kPinTypes},
};
// MERIT_DO_NOT_USE keeps the filter graph manager from choosing this filter by itself when it
// connects pins; a host has to ask for it by class ID.
constexpr AMOVIESETUP_FILTER kSetup = {&CLSID_LoopDeck, u"LoopDeck", MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

const AMOVIESETUP_FILTER* CLoopDeck::SetupRecord() { return &kSetup; }

HRESULT CLoopDeck::CreateFilter(IUnknown* outer, IUnknown** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    // The smart pointer owns the player until the move into CFilter::Create, so the early return
    // has nothing to clean up.
    std::unique_ptr<CDXi> player(new (std::nothrow) CLoopDeck);
    if (!player) return E_OUTOFMEMORY;
    return CFilter::Create(std::move(player), CLSID_LoopDeck, CLSID_LoopDeckPropPage, outer, filter, &kSetup);
}

CLoopDeck::CLoopDeck() {
    m_playList.reserve(32);
    m_privateClips.reserve(32);
}

// The watcher is removed first, so the pool can't call OnPoolClosing on a player that is being
// torn down. The play list goes while m_pool is still set; the private and click clips hold
// references of the player's own and are released apart from the pool.
CLoopDeck::~CLoopDeck() {
    if (m_pool) m_pool->RemoveWatcher(this);
    ReleasePlayList();
    m_pool = nullptr;
    for (CBeatcell* clip : m_privateClips) clip->Release();
    m_privateClips.clear();
    ReleaseClickClips();
}

// Only entries made by AddToPlayList carry a counted pointer in held. An entry made by CreateClip
// has null there and is just dropped from the list.
void CLoopDeck::ReleasePlayList() {
    for (PlayEntry& e : m_playList)
        if (e.held) e.held->Release();
    m_playList.clear();
}

void CLoopDeck::ReleaseClickClips() {
    if (m_accentClip) m_accentClip->Release();
    if (m_beatClip) m_beatClip->Release();
    m_accentClip = m_beatClip = nullptr;
}

// ---- The framework's operations ------------------------------------------------------------------

HRESULT CLoopDeck::Initialize() {
    // Releasing first lets Initialize run again without leaking the earlier pair. The result is
    // both clips or neither: if one allocation fails, the other is released too.
    ReleaseClickClips();
    m_accentClip = new (std::nothrow) CBeatcell(this, nullptr);
    m_beatClip = new (std::nothrow) CBeatcell(this, nullptr);
    if (!m_accentClip || !m_beatClip) {
        ReleaseClickClips();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CLoopDeck::CheckInputFormat(const WAVEFORMATEX* format) {
    // The tag is compared directly, so a float format described through WAVE_FORMAT_EXTENSIBLE is
    // turned down, as is a null format.
    return format && format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CLoopDeck::CheckOutputFormat(const WAVEFORMATEX* format) { return CheckInputFormat(format); }

HRESULT CLoopDeck::CheckTransform(const WAVEFORMATEX* input, const WAVEFORMATEX* output) {
    return CheckInputFormat(input) == S_OK && CheckOutputFormat(output) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CLoopDeck::OnTransportStart() {
    // Makes the next metronome segment lay out the beat slices again, even when the meter is the
    // same as before the transport change.
    m_meterChanged = TRUE;
    return S_OK;
}

HRESULT CLoopDeck::OnTransportStop() {
    m_meterChanged = TRUE;
    return S_OK;
}

// The state is a DWORD count followed by that many pairs of parameter index and float bits. A
// count of zero is valid and changes nothing. A short read fails, but a pair applied before the
// failure stays applied.
HRESULT CLoopDeck::ReadState(IStream* stream) {
    if (!stream) return E_POINTER;
    DWORD count = 0;
    ULONG got = 0;
    HRESULT hr = stream->Read(&count, sizeof count, &got);
    if (FAILED(hr) || got != sizeof count) return E_FAIL;
    // Every pair names a parameter of the player's: more pairs than parameters is no state of it.
    if (count > kParamCount) return E_FAIL;
    CFilter* filter = static_cast<CFilter*>(SynthContext());
    for (DWORD i = 0; i < count; ++i) {
        DWORD pair[2] = {};
        hr = stream->Read(pair, sizeof pair, &got);
        if (FAILED(hr) || got != sizeof pair) return E_FAIL;
        float value;
        // The float travels as its raw 32 bits; memcpy gets it back without breaking the aliasing
        // rules.
        std::memcpy(&value, &pair[1], sizeof value);
        // Without a filter the pairs are still read, so the stream ends up at the same position,
        // but the values are dropped.
        if (filter && FAILED(filter->Parameters().SetParam(pair[0], value))) return E_FAIL;
    }
    return S_OK;
}

HRESULT CLoopDeck::WriteState(IStream* stream) {
    if (!stream) return E_POINTER;
    CFilter* filter = static_cast<CFilter*>(SynthContext());
    MP_DATA value = 0.0f;
    if (filter) filter->Parameters().GetParam(0, &value);
    // Three words, 12 bytes in all: the count 1, parameter index 0 and the value's bits, which is
    // the layout ReadState expects. Without a filter the value written is 0.
    DWORD words[3] = {kParamCount, 0, 0};
    std::memcpy(&words[2], &value, sizeof value);
    ULONG wrote = 0;
    const HRESULT hr = stream->Write(words, sizeof words, &wrote);
    return FAILED(hr) || wrote != sizeof words ? E_FAIL : S_OK;
}

HRESULT CLoopDeck::SetInputFormat(WAVEFORMATEX format) {
    CDXiLock lock(this);
    if (m_pool)
        for (const PlayEntry& e : m_playList)
            if (CBeatcell* clip = m_pool->Find(e.key)) clip->PrepareForFormat(format);
    if (m_metronomeEnabled) {
        if (m_accentClip) m_accentClip->PrepareForFormat(format);
        if (m_beatClip) m_beatClip->PrepareForFormat(format);
    }
    return S_OK;
}

HRESULT CLoopDeck::SetMaxBufferLength(LONG length) {
    CDXiLock lock(this);
    // The swap frees the old buffer before the length is checked, so after a bad length or a
    // failed allocation the scratch is empty. ScratchFor then hands out null instead of a buffer
    // of the wrong size.
    std::vector<float>().swap(m_scratch);
    if (length < 1 || length > kMaxScratch) return E_INVALIDARG;
    try {
        m_scratch.assign(size_t(length), 0.0f);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CLoopDeck::QueryPlugInInterface(REFIID riid, void** object) {
    if (riid == IID_ILoopDeck || riid == IID_IDispatch) {
        *object = static_cast<ILoopDeck*>(this);
        // COM requires a counted reference for an interface handed out, whether the caller asked
        // for ILoopDeck or IDispatch; other IDs go to the base class.
        AddRef();
        return S_OK;
    }
    return CDXi::QueryPlugInInterface(riid, object);
}

// ---- Processing ------------------------------------------------------------------------------------

float* CLoopDeck::Open(AudioBufferDesc* desc) {
    BYTE* data = nullptr;
    // A sample that defers its fill clears itself when its pointer is taken.
    if (!desc->sample || FAILED(desc->sample->GetPointer(&data)) || !data) return nullptr;
    auto* samples = reinterpret_cast<float*>(data + desc->byteOffset);
    // A pending zero fill means the buffer may still hold old data. A sample offering
    // IDeferZeroFill was cleared by GetPointer above, so only other samples need the memset. That
    // covers all of desc->frames, so a tail beyond the rendered frames is silent too. Clearing the
    // flag marks the buffer as holding real audio. The channel count comes from m_renderFormat,
    // which Process must set first.
    if (desc->zeroFillPending) {
        IDeferZeroFill* defer = nullptr;
        if (SUCCEEDED(desc->sample->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer))) && defer)
            defer->Release();
        else
            std::memset(samples, 0, size_t(desc->frames) * m_renderFormat.nChannels * sizeof(float));
        desc->zeroFillPending = FALSE;
    }
    return samples;
}

HRESULT CLoopDeck::Process(LONGLONG position, const AudioBufferDesc* input, AudioBufferDesc* outputs, DWORD outputCount,
                           LONGLONG, const SynthEvent*, DWORD) {
    if (!input) return S_FALSE;
    // The buffer position, frame count and format are kept in members because the metronome
    // helpers, Open and ScratchFor read them from there.
    m_bufferStart = position;
    m_bufferFrames = input->frames;
    if (!outputCount || !outputs || m_bufferFrames <= 0) return S_OK;
    AudioBufferDesc* output = &outputs[0];
    // Never more frames than the output holds.
    m_bufferFrames = std::min(m_bufferFrames, output->frames);
    m_renderFormat = m_outputFormat;
    const WORD outChannels = m_renderFormat.nChannels;
    // Everything below assumes one or two channels, and the envelope and tone code divides by the
    // sample rate, so other formats leave the output untouched.
    if (outChannels < 1 || outChannels > 2 || m_renderFormat.nSamplesPerSec == 0) return S_OK;
    float* out = nullptr;
    // Opens the output only once something is to be written. If nothing sounds, its
    // zeroFillPending flag stays as it was and no memory is touched. After a failed open, out
    // stays null and the next user tries again.
    auto openOutput = [&] {
        if (!out) out = Open(output);
        return out != nullptr;
    };

    // This copy overwrites the output, so it must run before the metronome and the clips or it
    // would erase them. An input with a pending zero fill is silence and is skipped.
    if ((m_metronomeEnabled || m_kind2On) && !input->zeroFillPending && input->sample) {
        BYTE* data = nullptr;
        const WORD inChannels = m_inputFormat.nChannels;
        if (inChannels >= 1 && inChannels <= 2 && SUCCEEDED(input->sample->GetPointer(&data)) && data && openOutput()) {
            const auto* from = reinterpret_cast<const float*>(data + input->byteOffset);
            // Channel by channel: mono input feeds both channels, stereo input into mono is mixed.
            for (LONG f = 0; f < m_bufferFrames; ++f) {
                const float* in = from + size_t(f) * inChannels;
                float* to = out + size_t(f) * outChannels;
                if (inChannels == outChannels) std::memcpy(to, in, outChannels * sizeof(float));
                else if (inChannels == 1) to[0] = to[1] = in[0];
                else to[0] = 0.5f * (in[0] + in[1]);
            }
        }
    }
    if (m_metronomeOn && m_metronomeEnabled && openOutput()) RenderMetronome(out);
    if (m_pool) {
        LONG projectPitch = -1;
        bool pitched = false;
        for (const PlayEntry& e : m_playList) {
            // The list is looked up by key on each buffer, so a key the pool no longer knows is
            // passed over.
            CBeatcell* clip = m_pool->Find(e.key);
            if (!clip) continue;
            const LONG kind = clip->GetKind();
            if (!((kind == 1 && m_kind1On) || (kind == 2 && m_kind2On))) continue;
            // The project pitch is fetched once per buffer, and only when a clip will sound. It is
            // taken at the middle of the buffer: position 48000 with 512 frames asks about sample
            // 48256. Without a context it stays -1.
            if (!pitched) {
                pitched = true;
                if (m_context) projectPitch = m_context->QueryMarkerMap(m_context->SamplesToBeatTime(m_bufferStart + m_bufferFrames / 2));
            }
            if (!openOutput()) break;
            clip->Render(out, m_renderFormat, projectPitch, m_bufferStart, m_bufferFrames, ScratchFor(m_bufferFrames));
        }
    }
    // Private clips follow the kind 2 switch, need no pool, and are rendered with -1 in place of
    // the project pitch.
    if (m_kind2On)
        for (CBeatcell* clip : m_privateClips)
            if (openOutput()) clip->Render(out, m_renderFormat, -1, m_bufferStart, m_bufferFrames, ScratchFor(m_bufferFrames));
    return S_OK;
}

// The size is counted in floats, not frames: 512 stereo frames need 1024 entries.
float* CLoopDeck::ScratchFor(LONG frames) {
    // A fade is left out rather than written past a scratch buffer too short for the buffer.
    return size_t(frames) * m_renderFormat.nChannels <= m_scratch.size() && !m_scratch.empty() ? m_scratch.data()
                                                                                                : nullptr;
}

// Walks the buffer from one meter change to the next and renders accent and beat for each stretch.
// S_FALSE means the transport is stopped; a failure from NextMeterSegment ends the clicks for the
// rest of the buffer.
HRESULT CLoopDeck::RenderMetronome(float* out) {
    if (!m_context || !m_context->IsPlaying()) return S_FALSE;
    const LONGLONG bufferEnd = m_bufferStart + m_bufferFrames;
    const LONGLONG s0 = m_context->SamplesToBeatTime(m_bufferStart);
    const LONGLONG e0 = m_context->SamplesToBeatTime(bufferEnd);
    const WORD ch = m_renderFormat.nChannels;
    LONGLONG s = s0;
    // Each turn narrows [s, e0) to one meter; a meter map of many meters inside one buffer is
    // still bounded by the buffer's frames.
    for (LONG turn = 0; turn <= m_bufferFrames && s < e0; ++turn) {
        LONGLONG e = e0, meterStart = 0, measure = 0, beat = 0;
        const HRESULT hr = NextMeterSegment(&s, &e, &meterStart, &measure, &beat);
        if (FAILED(hr)) return hr;
        // When one meter covers the whole buffer, the exact sample bounds are used, which avoids
        // rounding from converting to beat time and back.
        const bool whole = s == s0 && e == e0;
        LONGLONG a = whole ? m_bufferStart : m_context->BeatTimeToSamples(s);
        LONGLONG b = whole ? bufferEnd : m_context->BeatTimeToSamples(e);
        // Conversion may land slightly outside the buffer. Clamping b against a as well as the end
        // keeps the length from going negative and the writes inside out.
        a = std::clamp(a, m_bufferStart, bufferEnd);
        b = std::clamp(b, a, bufferEnd);
        float* at = out + (a - m_bufferStart) * ch;
        if (m_accentUsesTone) RenderTone(true, out, s, e, a, b, meterStart, measure, beat);
        else if (m_accentClip && b > a) m_accentClip->Render(at, m_renderFormat, -1, a, b - a, ScratchFor(LONG(b - a)));
        if (m_beatUsesTone) RenderTone(false, out, s, e, a, b, meterStart, measure, beat);
        else if (m_beatClip && b > a) m_beatClip->Render(at, m_renderFormat, -1, a, b - a, ScratchFor(LONG(b - a)));
        if (e >= e0) break;
        s = e;
    }
    return S_OK;
}

// Narrows [*s, *e) to the part governed by one meter and returns that meter's start, measure and
// beat length in fine ticks. It also points the sampled clicks at the meter, so it must run before
// they are rendered.
HRESULT CLoopDeck::NextMeterSegment(LONGLONG* s, LONGLONG* e, LONGLONG* meterStart, LONGLONG* measure, LONGLONG* beat) {
    IMfxMeterMap* meters = m_context ? m_context->GetMeterMap() : nullptr;
    if (!meters) return E_FAIL;
    // The meter map works in whole ticks, so the fractional 16 bits are divided away.
    const LONG i = meters->GetMeterIndexAt(LONG(*s / kFinePerTick));
    const LONG j = meters->GetMeterIndexAt(LONG(*e / kFinePerTick));
    LONG tick = 0, n = 0, d = 0;
    // The denominator arrives as a power of two: 3840 ticks make a whole note, so d = 2 gives
    // beats of 960 ticks and 3/4 a measure of 2880. At d = 11 the beat is one tick; at 12 the
    // shift would give zero, and the tone code divides by the beat.
    if (FAILED(meters->GetMeterAt(i, &tick, &n, &d))) return E_FAIL;
    // A meter without beats, or with a beat shorter than a tick, has no clicks to place.
    if (n < 1 || d < 0 || d > 11) return E_FAIL;
    *meterStart = LONGLONG(tick) * kFinePerTick;
    *beat = LONGLONG(3840 >> d) * kFinePerTick;
    *measure = n * *beat;
    if (n != m_lastBeats || d != m_lastExponent) m_meterChanged = TRUE;
    m_lastBeats = n;
    m_lastExponent = d;
    // Loops the clip once per measure with its origin on the meter's first tick, so the loop
    // restarts on each bar line.
    auto setUp = [&](CBeatcell* clip) {
        clip->SetLoopLength(*measure, BTF_FINE_TICKS);
        clip->SetOrigin(tick, BTF_TICKS);
        clip->SetStart(tick, BTF_TICKS);
        clip->SetLength(0x7FFFFFFF, BTF_TICKS);
    };
    if (!m_accentUsesTone && m_accentClip) setUp(m_accentClip);
    if (!m_beatUsesTone && m_beatClip) {
        setUp(m_beatClip);
        // The change flag is cleared only when the layout is really done. While the beat clip has
        // too few slices, the change stays pending.
        if (m_meterChanged && m_beatClip->SliceCount() >= kBeatSlices) {
            m_meterChanged = FALSE;
            LayOutBeatSlices(n, *measure);
        }
    }
    if (i == j) return S_OK;
    LONG nextTick = 0, nextN = 0, nextD = 0;
    // If the next meter can't be read, the rest of the range is played in the current one.
    if (FAILED(meters->GetMeterAt(i + 1, &nextTick, &nextN, &nextD))) return S_OK;
    // The next meter is recorded as the last one seen, so the comparison above will find no
    // difference on the following call. Setting m_meterChanged further down is what makes that
    // call lay the slices out again.
    m_lastBeats = nextN;
    m_lastExponent = nextD;
    const LONGLONG meterFine = *meterStart;
    const LONGLONG nextFine = LONGLONG(nextTick) * kFinePerTick;
    if (*s < meterFine && *e > meterFine) *s = meterFine;
    // Cuts the stretch at the change: for ticks 3800 to 3900 with a new meter at 3840, this call
    // returns 3800 to 3840 and RenderMetronome continues from 3840.
    if (nextFine > *s && nextFine < *e) *e = nextFine;
    m_meterChanged = TRUE;
    return S_OK;
}

// Slice k - 1 takes beat k, because the first beat belongs to the accent. With four beats, slices
// 0, 1 and 2 start at one, two and three quarters of the measure and the rest are parked; with one
// beat all of the first kBeatSlices are parked. The caller guarantees at least one beat, so the
// division is valid.
void CLoopDeck::LayOutBeatSlices(LONG beats, LONGLONG measure) {
    const LONGLONG b = measure / beats;
    const size_t count = m_beatClip->SliceCount();
    for (LONG k = 1; k < beats && size_t(k - 1) < count; ++k) m_beatClip->Slice(size_t(k - 1))->start = k * b;
    for (size_t k = size_t(std::max<LONG>(beats - 1, 0)); k < count && k < kBeatSlices; ++k)
        m_beatClip->Slice(k)->start = kParkedStart;
}

// Moves the envelope by one sample along a straight ramp, up in 0.2 ms and down in 10 ms, so the
// tone starts and stops without a hard step. At 48 kHz the rise takes 10 samples and the fall 480.
void CLoopDeck::StepClickEnvelope(bool on, float* envelope) const {
    const double rate = double(m_renderFormat.nSamplesPerSec);
    if (on) *envelope = float(std::min(1.0, *envelope + 1.0 / (rate * 0.0002)));
    else *envelope = std::max(0.0f, *envelope - float(1.0 / (rate * 0.01)));
}

// Adds a gated sine to the samples from a to b, which correspond to fine ticks s to e. The
// envelope lives in a member for each sound, so a click cut by the end of a buffer or segment goes
// on in the next one.
void CLoopDeck::RenderTone(bool accent, float* out, LONGLONG s, LONGLONG e, LONGLONG a, LONGLONG b, LONGLONG meterStart,
                           LONGLONG measure, LONGLONG beat) {
    const LONGLONG n = b - a;
    if (n <= 0 || measure <= 0 || beat <= 0) return;
    const double rate = double(m_renderFormat.nSamplesPerSec);
    const WORD ch = m_renderFormat.nChannels;
    // The window ends at least one fine tick before the next beat, so a long click setting can't
    // hold the gate open through a whole beat. A click length of zero never opens it.
    const LONGLONG window = std::min(m_clickLength, beat - 1);
    float* envelope = accent ? &m_accentEnvelope : &m_beatEnvelope;
    const double frequency = accent ? m_accentFrequency : m_beatFrequency;
    const float gain = m_metronomeGain * (accent ? m_accentGain : m_beatGain);
    const double span = double(e - s);
    float* at = out + (a - m_bufferStart) * ch;
    for (LONGLONG i = 0; i < n; ++i) {
        // Beat time is interpolated over the segment: with 480 samples, sample 240 lies halfway
        // from s to e. This saves a tempo conversion per sample.
        const LONGLONG t = std::llround(double(i) / double(n) * span);
        LONGLONG phase = (t + s - meterStart) % measure;
        // The C++ remainder takes the sign of the dividend, so a position before the meter's start
        // needs one measure added to fall into 0 to measure - 1.
        if (phase < 0) phase += measure;
        // The accent opens on the first beat of the measure only, and the other sound on each
        // later beat, so the two never open together. In 4/4 the quotient runs from 0 to 3 and
        // beats 1 to 3 pass.
        const bool on = accent ? phase < window : (phase % beat < window && phase / beat >= 1);
        StepClickEnvelope(on, envelope);
        if (*envelope <= 0.0f) continue;
        // The sine is computed from the absolute sample position, not from i, so its phase runs on
        // smoothly across buffers and segments.
        const float value = float(*envelope * gain * std::sin(2.0 * kPi * frequency * double(a + i) / rate));
        for (WORD c = 0; c < ch; ++c) at[i * ch + c] += value;
    }
}

// ---- ILoopDeck: clips --------------------------------------------------------------------------

HRESULT CLoopDeck::CreateClip(const char* name, LONG kind, CBeatcell** clip, CBeatcell* source, const DWORD* sourceKey,
                              DWORD* key, bool reference) {
    if (!clip) return E_POINTER;
    CDXiLock lock(this);
    *clip = nullptr;
    if (!m_pool) return E_FAIL;
    if (!key) return E_INVALIDARG;
    CBeatcell* made = nullptr;
    HRESULT hr = sourceKey ? m_pool->RegisterCopyOfRegistered(name, *sourceKey, key, &made)
                 : reference ? m_pool->RegisterReference(name, source, key, &made)
                             : m_pool->RegisterCopy(name, source, key, &made);
    if (FAILED(hr)) return hr;
    // Names are cut to 255 characters; a null name leaves the one the clip got from the pool.
    if (name) made->SetName(std::string(name).substr(0, 255).c_str());
    made->SetKind(kind);
    made->SetLooping(true);
    made->SetHost(this);
    // A clip already in musical time keeps its own length setting.
    if (!made->GetMusicalTime()) {
        made->SetMusicalTime(true);
        made->SetNaturalLength(true);
    }
    try {
        // The null marks a clip the player made: RemoveFromPlayList gives its reference back
        // through the pool instead of releasing the clip directly. If the entry can't be stored,
        // that registration is undone at once.
        m_playList.push_back({made->GetKey(), nullptr});
    } catch (const std::bad_alloc&) {
        m_pool->Release(made->GetKey());
        return E_OUTOFMEMORY;
    }
    *clip = made;
    return S_OK;
}

STDMETHODIMP CLoopDeck::CreateClipCopy(const char* name, LONG kind, CBeatcell** clip, CBeatcell* source, DWORD* key) {
    return CreateClip(name, kind, clip, source, nullptr, key, false);
}

STDMETHODIMP CLoopDeck::CreateClipCopyFromPool(const char* name, LONG kind, CBeatcell** clip, DWORD sourceKey,
                                               DWORD* key) {
    return CreateClip(name, kind, clip, nullptr, &sourceKey, key, false);
}

STDMETHODIMP CLoopDeck::CreateClipReference(const char* name, LONG kind, CBeatcell** clip, CBeatcell* source,
                                            DWORD* key) {
    return CreateClip(name, kind, clip, source, nullptr, key, true);
}

STDMETHODIMP CLoopDeck::AddToPlayList(DWORD key) {
    CDXiLock lock(this);
    CBeatcell* clip = m_pool ? m_pool->Find(key) : nullptr;
    if (!clip) return E_FAIL;
    // A key is listed once at most. A second entry would render the clip twice and take a second
    // reference.
    for (const PlayEntry& e : m_playList)
        if (e.key == key) return S_FALSE;
    try {
        // The entry is stored before AddRef, so running out of memory leaves the clip's count
        // unchanged.
        m_playList.push_back({key, clip});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    clip->SetHost(this);
    clip->AddRef();
    return S_OK;
}

STDMETHODIMP CLoopDeck::RemoveFromPlayList(DWORD key) {
    CDXiLock lock(this);
    if (!m_pool) return E_FAIL;
    auto it = std::find_if(m_playList.begin(), m_playList.end(), [key](const PlayEntry& e) { return e.key == key; });
    if (it == m_playList.end()) return S_FALSE;
    // The pointer is saved and the entry erased before the release, so the list never holds a
    // pointer to a clip that may be gone.
    CBeatcell* held = it->held;
    m_playList.erase(it);
    // The reference the play list took goes back: the player's own, or the pool's for a clip the
    // player made.
    if (held) {
        held->Release();
        return S_OK;
    }
    return m_pool->Release(key) == 0 ? S_OK : E_FAIL;
}

STDMETHODIMP CLoopDeck::get_ClipPool(CBeatcellPool** pool) { return Out(pool, m_pool); }

// Setting the same pool again does nothing, and null detaches. The new pool accepts the watcher
// before the old one is let go, so a failure leaves the player as it was. The play list is emptied
// on a switch because its keys belong to the old pool.
STDMETHODIMP CLoopDeck::put_ClipPool(CBeatcellPool* pool) {
    CDXiLock lock(this);
    if (pool == m_pool) return S_OK;
    if (pool) {
        const HRESULT hr = pool->AddWatcher(this);
        if (FAILED(hr)) return hr;
    }
    if (m_pool) {
        ReleasePlayList();
        m_pool->RemoveWatcher(this);
    }
    m_pool = pool;
    return S_OK;
}

// Drops the play list and the pool pointer before the pool goes away; a notice from a pool that
// isn't the current one is ignored. Private clips are the player's own copies and stay.
void CLoopDeck::OnPoolClosing(CBeatcellPool* pool) {
    CDXiLock lock(this);
    if (pool != m_pool) return;
    ReleasePlayList();
    m_pool = nullptr;
}

// Adds a copy of a pool clip that the player alone owns, set to kind 2 and looping. The copy is
// configured off the lock, which works because nothing else can reach it until it joins
// m_privateClips.
STDMETHODIMP CLoopDeck::AddPrivateClip(DWORD key) {
    CBeatcell* copy = nullptr;
    {
        CDXiLock lock(this);
        CBeatcell* clip = m_pool ? m_pool->Find(key) : nullptr;
        if (!clip) return E_FAIL;
        for (CBeatcell* p : m_privateClips)
            if (p->GetKey() == key) return S_FALSE;
        copy = new (std::nothrow) CBeatcell(*clip, true, false);
        if (!copy) return E_OUTOFMEMORY;
    }
    copy->SetHost(this);
    // Start and end are set in both units, so the copy runs from zero without an end whatever
    // range the source had.
    copy->SetStart(0, BTF_FINE_TICKS);
    copy->SetStart(0, BTF_SAMPLES);
    copy->SetEnd(kBeatTimeInfinite, BTF_FINE_TICKS);
    copy->SetEnd(kBeatTimeInfinite, BTF_SAMPLES);
    copy->SetKind(2);
    copy->SetLooping(true);
    if (!copy->GetMusicalTime()) {
        copy->SetMusicalTime(true);
        copy->SetNaturalLength(true);
    }
    CDXiLock lock(this);
    try {
        m_privateClips.push_back(copy);
    } catch (const std::bad_alloc&) {
        copy->Release();
        return E_OUTOFMEMORY;
    }
    // Scales all private clips by one over the root of their number, so the sum grows slowly as
    // clips are added: two clips get about 0.707 each, four get 0.5.
    const float gain = float(1.0 / std::sqrt(double(m_privateClips.size())));
    for (CBeatcell* p : m_privateClips) p->SetGain(gain);
    return S_OK;
}

STDMETHODIMP CLoopDeck::RemovePrivateClip(DWORD key) {
    CDXiLock lock(this);
    if (!m_pool) return E_FAIL;
    auto it = std::find_if(m_privateClips.begin(), m_privateClips.end(), [key](CBeatcell* c) { return c->GetKey() == key; });
    if (it == m_privateClips.end()) return S_FALSE;
    CBeatcell* clip = *it;
    m_privateClips.erase(it);
    clip->Release();
    return S_OK;
}

STDMETHODIMP CLoopDeck::ClearPrivateClips() {
    CDXiLock lock(this);
    for (CBeatcell* clip : m_privateClips) clip->Release();
    m_privateClips.clear();
    return S_OK;
}

// ---- ILoopDeck: the metronome ------------------------------------------------------------------

HRESULT CLoopDeck::LoadClick(bool accent, const char* name, const char* path, LONG* detail) {
    if (!path || !path[0]) return E_INVALIDARG;
    WAVEFORMATEX output;
    {
        CDXiLock lock(this);
        if (!(accent ? m_accentClip : m_beatClip)) return E_FAIL;
        WAVEFORMATEX& f = m_outputFormat;
        // The format is usable only if its fields agree: stereo float at 44100 Hz has 8 bytes per
        // frame and 352800 per second. Otherwise the default replaces m_outputFormat itself, since
        // f is a reference, as well as the local copy.
        if ((f.nChannels != 1 && f.nChannels != 2) || f.nBlockAlign == 0 || f.nSamplesPerSec == 0 ||
            f.nAvgBytesPerSec != f.nSamplesPerSec * f.nBlockAlign)
            f = BeatcellFloatFormat(2, 44100);
        output = f;
    }
    // The file is read off the lock: the streaming thread never waits for it.
    auto* loaded = new (std::nothrow) CBeatcell(this, nullptr);
    if (!loaded) return E_OUTOFMEMORY;
    LONG why = 0;
    HRESULT hr = loaded->LoadFile(name, path, output, &why, true, true, kClickPeakResolution);
    // The detail code is handed over before the result is checked, so the caller gets it on
    // failure too.
    if (detail) *detail = why;
    if (FAILED(hr)) {
        loaded->Release();
        return hr;
    }
    loaded->SetLoopLength(kClickLoopLength, BTF_FINE_TICKS);
    loaded->SetLooping(true);
    loaded->SetMusicalTime(true);
    // NextMeterSegment lays out a beat clip only if it has kBeatSlices slices, so the first slice
    // is cloned until there are enough. All start parked and stay so until a meter places them.
    if (!accent && loaded->SliceCount() > 0) {
        try {
            while (loaded->SliceCount() < kBeatSlices)
                loaded->AddSlice(std::make_unique<CBeatcellSlice>(*loaded->Slice(0)), 0);
        } catch (const std::bad_alloc&) {
            loaded->Release();
            return E_OUTOFMEMORY;
        }
        for (size_t k = 0; k < loaded->SliceCount(); ++k) loaded->Slice(k)->start = kParkedStart;
    }
    auto* copy = new (std::nothrow) CBeatcell(*loaded, true, false);
    loaded->Release();
    if (!copy) return E_OUTOFMEMORY;
    CDXiLock lock(this);
    CBeatcell*& slot = accent ? m_accentClip : m_beatClip;
    if (slot) slot->Release();
    // The gain is set while the lock is still held, so a change through put_MetronomeGain can't
    // slip between the swap and this step.
    slot = copy;
    slot->SetGain(m_metronomeGain * (accent ? m_accentGain : m_beatGain));
    // The new clip's slices are still parked; this flag gets them laid out even though the meter
    // hasn't changed.
    if (!accent) m_meterChanged = TRUE;
    return S_OK;
}

STDMETHODIMP CLoopDeck::LoadAccentSample(const char* name, const char* path, LONG* detail) {
    return LoadClick(true, name, path, detail);
}

STDMETHODIMP CLoopDeck::LoadBeatSample(const char* name, const char* path, LONG* detail) {
    return LoadClick(false, name, path, detail);
}

// Locked write shared by the on/off setters.
HRESULT CLoopDeck::Store(BOOL* field, BOOL value) {
    CDXiLock lock(this);
    *field = value;
    return S_OK;
}

// Concerns the sampled clicks only; RenderTone multiplies the same gains itself for each segment.
void CLoopDeck::UpdateClickGains() {
    if (m_accentClip) m_accentClip->SetGain(m_metronomeGain * m_accentGain);
    if (m_beatClip) m_beatClip->SetGain(m_beatGain * m_metronomeGain);
}

STDMETHODIMP CLoopDeck::get_ClickLength(LONG* ticks) { return Out(ticks, m_clickLength / kFinePerTick); }

STDMETHODIMP CLoopDeck::put_ClickLength(LONG ticks) {
    CDXiLock lock(this);
    // Negative lengths become zero, which silences the tones. 120 ticks are stored as 7,864,320
    // fine ticks, and the getter divides back to 120.
    m_clickLength = LONGLONG(std::max<LONG>(ticks, 0)) * kFinePerTick;
    return S_OK;
}

STDMETHODIMP CLoopDeck::get_AccentNote(LONG* note) { return Out(note, m_accentNote); }

STDMETHODIMP CLoopDeck::put_AccentNote(LONG note) {
    CDXiLock lock(this);
    m_accentNote = note;
    // The frequency is worked out here once, so RenderTone has no power to compute.
    m_accentFrequency = NoteFrequency(note);
    return S_OK;
}

STDMETHODIMP CLoopDeck::get_AccentVelocity(LONG* velocity) { return Out(velocity, m_accentVelocity); }

STDMETHODIMP CLoopDeck::put_AccentVelocity(LONG velocity) {
    CDXiLock lock(this);
    m_accentVelocity = velocity;
    // Velocity 100 is unity and 30 steps double or halve the gain: 130 gives 2 and 70 gives 0.5.
    // Zero needs its own case, as the power alone would still leave about 0.1.
    m_accentGain = velocity == 0 ? 0.0f : float(std::pow(2.0, (velocity - 100) / 30.0));
    return S_OK;
}

STDMETHODIMP CLoopDeck::get_BeatNote(LONG* note) { return Out(note, m_beatNote); }

STDMETHODIMP CLoopDeck::put_BeatNote(LONG note) {
    CDXiLock lock(this);
    m_beatNote = note;
    m_beatFrequency = NoteFrequency(note);
    return S_OK;
}

STDMETHODIMP CLoopDeck::get_BeatVelocity(LONG* velocity) { return Out(velocity, m_beatVelocity); }

STDMETHODIMP CLoopDeck::put_BeatVelocity(LONG velocity) {
    CDXiLock lock(this);
    m_beatVelocity = velocity;
    // A different curve from the accent's: unity at 110 and a factor of two per 20 steps. At
    // velocity 100 the beat gets about 0.707 where the accent gets 1.
    m_beatGain = velocity == 0 ? 0.0f : float(std::pow(2.0, (velocity - 110) / 20.0));
    return S_OK;
}

STDMETHODIMP CLoopDeck::get_MetronomeSounding(BOOL* sounding) {
    if (!sounding) return E_POINTER;
    *sounding = m_context && m_context->IsPlaying() && m_metronomeOn ? TRUE : FALSE;
    return S_OK;
}

STDMETHODIMP CLoopDeck::get_MetronomeGain(float* gain) { return Out(gain, m_metronomeGain); }

STDMETHODIMP CLoopDeck::put_MetronomeGain(float gain) {
    CDXiLock lock(this);
    // The negated comparison also catches NaN, which fails every comparison, and turns it into 0
    // like a negative gain. The upper limit is 2.
    m_metronomeGain = !(gain >= 0.0f) ? 0.0f : std::min(gain, 2.0f);
    UpdateClickGains();
    return S_OK;
}

STDMETHODIMP CLoopDeck::get_MetronomeEnabled(BOOL* enabled) { return Out(enabled, m_metronomeEnabled); }

// Besides allowing the click, this switch lets the input through in Process and decides whether
// SetInputFormat prepares the click clips.
STDMETHODIMP CLoopDeck::put_MetronomeEnabled(BOOL enabled) { return Store(&m_metronomeEnabled, enabled); }

STDMETHODIMP CLoopDeck::get_AccentUsesTone(BOOL* tone) { return Out(tone, m_accentUsesTone); }

// Only 0 and 1 are stored.
STDMETHODIMP CLoopDeck::put_AccentUsesTone(BOOL tone) { return tone == 0 || tone == 1 ? Store(&m_accentUsesTone, tone) : S_OK; }

STDMETHODIMP CLoopDeck::get_BeatUsesTone(BOOL* tone) { return Out(tone, m_beatUsesTone); }

// Only 0 and 1 are stored.
STDMETHODIMP CLoopDeck::put_BeatUsesTone(BOOL tone) { return tone == 0 || tone == 1 ? Store(&m_beatUsesTone, tone) : S_OK; }

STDMETHODIMP CLoopDeck::get_Kind1On(BOOL* on) { return Out(on, m_kind1On); }

STDMETHODIMP CLoopDeck::put_Kind1On(BOOL on) { return Store(&m_kind1On, on); }

STDMETHODIMP CLoopDeck::get_Kind2On(BOOL* on) { return Out(on, m_kind2On); }

// Governs the pool's kind 2 clips and all private clips, and also turns on the input pass-through.
STDMETHODIMP CLoopDeck::put_Kind2On(BOOL on) { return Store(&m_kind2On, on); }

STDMETHODIMP CLoopDeck::get_MetronomeOn(BOOL* on) { return Out(on, m_metronomeOn); }

// The click needs both this switch and m_metronomeEnabled; this one alone doesn't affect the input
// pass-through.
STDMETHODIMP CLoopDeck::put_MetronomeOn(BOOL on) { return Store(&m_metronomeOn, on); }

// ---- IBeatcellHost -------------------------------------------------------------------------------

LONGLONG CLoopDeck::SamplesToBeatTime(LONGLONG samples) { return m_context ? m_context->SamplesToBeatTime(samples) : 0; }

LONGLONG CLoopDeck::BeatTimeToSamples(LONGLONG fineTicks) { return m_context ? m_context->BeatTimeToSamples(fineTicks) : 0; }

// Without a context the rate falls back to 44100, while the two time conversions above answer 0.
LONG CLoopDeck::GetSampleRate() { return m_context ? LONG(m_context->GetSampleRate()) : 44100; }

}  // namespace loopdeck
