/*
 * Mixes a metronome into a stereo float buffer, and holds the settings and samples it plays.
 * Setters turn notes and velocities into frequencies and gains at once and store them as atomics,
 * so RenderMetronome only loads finished values. For a buffer it asks the timeline for ticks and
 * meter, walks the beats once per kind of click, and has RenderVoice add the sounds. Nothing
 * sounds until a timeline is set, the transport has started and both the on and enabled flags are
 * true. LoadSound decodes a wave file completely before swapping it into a slot that a render may
 * be reading.
 */
#include "loopdeck/player/LoopDeck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "audio/files/WaveFormat.h"
#include "platform/com/ClassRegistry.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/mm/WaveFormat.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Twelve notes double the frequency: note 81 gives 440 Hz, 93 gives 880 and 69 gives 220.
double NoteHz(LONG note) { return 440.0 * std::pow(2.0, (note - 81) / 12.0); }

}  // namespace

HRESULT DecodeLoopDeckSound(const BYTE* bytes, DWORD length, LONG maxSeconds, LoopDeckSound* out) {
    if (!out) return E_POINTER;
    if (!bytes || !length) return E_FAIL;
    WaveFileInfo info;
    HRESULT hr = ParseWaveBytes(bytes, length, 0, &info);
    if (hr == E_OUTOFMEMORY) return hr;
    if (FAILED(hr)) return E_FAIL;
    const WAVEFORMATEX& f = info.format.Format;
    bool isFloat = f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (info.format.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) isFloat = true;
        else if (info.format.SubFormat != KSDATAFORMAT_SUBTYPE_PCM) return E_FAIL;
    } else if (f.wFormatTag != WAVE_FORMAT_PCM && !isFloat) {
        return E_FAIL;
    }
    // Keeps the divisions below from dividing by zero and makes the bytes per sample a whole
    // number: 6 bytes a frame over 2 channels gives 3.
    if (f.nChannels == 0 || f.nBlockAlign == 0 || f.nBlockAlign % f.nChannels || f.nSamplesPerSec == 0) return E_FAIL;
    const DWORD sampleBytes = f.nBlockAlign / f.nChannels;
    if (isFloat ? sampleBytes != 4 && sampleBytes != 8 : sampleBytes < 1 || sampleBytes > 4) return E_FAIL;
    const LONG channels = f.nChannels >= 2 ? 2 : 1;
    // A limit under one second counts as one. At 44100 Hz, 30 seconds allow 1323000 frames.
    const ULONGLONG most = ULONGLONG(std::max<LONG>(maxSeconds, 1)) * f.nSamplesPerSec;
    const LONG frames = LONG(std::min<ULONGLONG>(info.dataSize / f.nBlockAlign, most));
    if (frames <= 0) return E_FAIL;
    LoopDeckSound sound;
    try {
        sound.samples.resize(size_t(frames) * size_t(channels));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const BYTE* p = bytes + info.dataOffset;
    // The step is a whole source frame, so channels past the second are skipped while the kept
    // samples are packed together.
    for (LONG i = 0; i < frames; ++i, p += f.nBlockAlign)
        for (LONG c = 0; c < channels; ++c)
            sound.samples[size_t(i) * size_t(channels) + size_t(c)] = float(ReadWaveSample(p + c * sampleBytes, sampleBytes, isFloat));
    sound.channels = channels;
    sound.frames = frames;
    sound.rate = LONG(f.nSamplesPerSec);
    *out = std::move(sound);
    return S_OK;
}

CLoopDeck* CLoopDeck::Create() { return new (std::nothrow) CLoopDeck; }

CLoopDeck::CLoopDeck() = default;

CLoopDeck::~CLoopDeck() {
    if (m_context) m_context->Release();
    // A slot that was never loaded still points at m_noSound, a member, which must not be deleted.
    for (CSwapSlot<LoopDeckSound>* slot : {&m_accentSound, &m_beatSound})
        if (LoopDeckSound* s = slot->Get(); s != &m_noSound) delete s;
}

STDMETHODIMP CLoopDeck::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    // IUnknown always goes through ILoopDeck, since COM identity needs one pointer and the bases
    // have different ones.
    if (riid == IID_IUnknown || riid == IID_ILoopDeck) *object = static_cast<ILoopDeck*>(this);
    else if (riid == IID_IMfxSoftSynth) *object = static_cast<IMfxSoftSynth*>(this);
    else if (riid == IID_ILoopDeckRender) *object = static_cast<ILoopDeckRender*>(this);
    else return *object = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CLoopDeck::Release() {
    const ULONG left = m_refs.fetch_sub(1) - 1;
    if (!left) delete this;
    return left;
}

// ---- Settings ----------------------------------------------------------------------------------

HRESULT CLoopDeck::LoadSound(bool accent, const char* path, LONG* detail) {
    if (!path || !path[0]) return E_INVALIDARG;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        if (detail) *detail = 1;
        return E_FAIL;
    }
    std::vector<BYTE> bytes;
    // A wave of the longest kept length at the widest frames, with room for its header.
    constexpr size_t kMostBytes = size_t(kMaxSampleSeconds) * 192000 * 16 + (1 << 20);
    BYTE chunk[65536];
    bool tooLong = false;
    try {
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
            if (bytes.size() + got > kMostBytes) {
                // Only the part up to the limit is kept and decoding is tried on that, so a long
                // file is not refused here.
                got = kMostBytes - bytes.size();
                tooLong = true;
            }
            bytes.insert(bytes.end(), chunk, chunk + got);
            if (tooLong) break;
        }
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        return E_OUTOFMEMORY;
    }
    std::fclose(file);
    auto* sound = new (std::nothrow) LoopDeckSound;
    if (!sound) return E_OUTOFMEMORY;
    const HRESULT hr = DecodeLoopDeckSound(bytes.data(), DWORD(std::min<size_t>(bytes.size(), 0xFFFFFFFFu)),
                                           kMaxSampleSeconds, sound);
    if (FAILED(hr)) {
        delete sound;
        if (detail) *detail = 2;
        return hr;
    }
    // A sample's gain takes in the velocity only here and in put_MetronomeGain, so a velocity set
    // earlier starts to count for samples now. Both kinds are recomputed, not just the one loaded.
    UpdateSampleGains();
    // The slot hands back the sound it held, which this method must then delete unless it is
    // m_noSound.
    LoopDeckSound* old = (accent ? m_accentSound : m_beatSound).Exchange(sound);
    if (old != &m_noSound) delete old;
    return S_OK;
}

STDMETHODIMP CLoopDeck::LoadAccentSample(const char*, const char* path, LONG* detail) { return LoadSound(true, path, detail); }
STDMETHODIMP CLoopDeck::LoadBeatSample(const char*, const char* path, LONG* detail) { return LoadSound(false, path, detail); }

STDMETHODIMP CLoopDeck::put_ClickLength(LONG ticks) {
    m_clickTicks.store(std::max<LONG>(ticks, 0));
    return S_OK;
}

STDMETHODIMP CLoopDeck::put_AccentNote(LONG note) {
    m_accentNote.store(note);
    m_accentHz.store(NoteHz(note));
    return S_OK;
}

STDMETHODIMP CLoopDeck::put_BeatNote(LONG note) {
    m_beatNote.store(note);
    m_beatHz.store(NoteHz(note));
    return S_OK;
}

STDMETHODIMP CLoopDeck::put_AccentVelocity(LONG velocity) {
    m_accentVelocity.store(velocity);
    // Velocity 100 gives gain 1, 130 gives 2 and 70 gives 0.5; 0 is silence, where the formula
    // alone would give about 0.1. The tone follows at the next render, a sample only at the next
    // load or metronome gain.
    m_accentGain.store(velocity == 0 ? 0.0 : std::pow(2.0, (velocity - 100) / 30.0));
    return S_OK;
}

STDMETHODIMP CLoopDeck::put_BeatVelocity(LONG velocity) {
    m_beatVelocity.store(velocity);
    // Steeper than the accent's curve: 110 gives 1, 130 gives 2 and 90 gives 0.5.
    m_beatGain.store(velocity == 0 ? 0.0 : std::pow(2.0, (velocity - 110) / 20.0));
    return S_OK;
}

void CLoopDeck::UpdateSampleGains() {
    const double gain = m_gain.load();
    m_accentSampleGain.store(gain * m_accentGain.load());
    m_beatSampleGain.store(gain * m_beatGain.load());
}

STDMETHODIMP CLoopDeck::put_MetronomeGain(float value) {
    const double gain = value;
    // The negated comparison turns NaN into 0 as well as negative values.
    m_gain.store(!(gain >= 0.0) ? 0.0 : std::min(gain, 2.0));
    UpdateSampleGains();
    return S_OK;
}

STDMETHODIMP CLoopDeck::put_MetronomeEnabled(BOOL enabled) {
    m_enabled.store(enabled ? TRUE : FALSE);
    return S_OK;
}

STDMETHODIMP CLoopDeck::put_AccentUsesTone(BOOL tone) {
    if (tone == 0 || tone == 1) m_accentTone.store(tone);
    return S_OK;
}

STDMETHODIMP CLoopDeck::put_BeatUsesTone(BOOL tone) {
    if (tone == 0 || tone == 1) m_beatTone.store(tone);
    return S_OK;
}

STDMETHODIMP CLoopDeck::put_MetronomeOn(BOOL on) {
    m_on.store(on ? TRUE : FALSE);
    return S_OK;
}

LONG CLoopDeck::GetAccentFrames() {
    return m_accentSound.Read([](const LoopDeckSound& s) { return s.frames; });
}

LONG CLoopDeck::GetBeatFrames() {
    return m_beatSound.Read([](const LoopDeckSound& s) { return s.frames; });
}

// ---- The soft-synth face -----------------------------------------------------------------------

STDMETHODIMP CLoopDeck::AttachContext(IUnknown* context) {
    if (!context) return E_POINTER;
    // Counted before the old one is let go, so attaching the same context again cannot free it.
    context->AddRef();
    if (m_context) m_context->Release();
    m_context = context;
    return S_OK;
}

STDMETHODIMP CLoopDeck::DetachContext() {
    if (!m_context) return S_FALSE;
    m_context->Release();
    m_context = nullptr;
    return S_OK;
}

STDMETHODIMP CLoopDeck::OnPlayStart(LONG) {
    m_running.store(TRUE);
    return S_OK;
}

STDMETHODIMP CLoopDeck::OnPlayStop(LONG) {
    m_running.store(FALSE);
    return S_OK;
}

STDMETHODIMP CLoopDeck::GetBankList(LONG** banks, DWORD* count) {
    if (banks) *banks = nullptr;
    if (count) *count = 0;
    return E_NOTIMPL;
}

// ---- Rendering ---------------------------------------------------------------------------------

STDMETHODIMP CLoopDeck::SetTimeline(IClickTimeline* timeline) {
    // The timeline is not counted, so its owner must keep it alive while it is set here; null
    // stops the rendering.
    m_timeline.store(timeline);
    return S_OK;
}

// What one kind of click sounds with in this buffer.
struct CLoopDeck::Voice {
    bool tone = true;
    double hz = 0.0;
    double toneGain = 0.0;
    double sampleGain = 0.0;
    const LoopDeckSound* sound = nullptr;
    LONG windowTicks = 0;  // how long a tone click is held, from its onset
    IClickTimeline* timeline = nullptr;
    LONG rate = 44100;
};

// Adds one click to what the buffer already holds. The onset may lie before the buffer: sample
// place and envelope come from f - onset, so a click running over several buffers goes on without
// a break.
void CLoopDeck::RenderVoice(const Voice& v, LONGLONG onset, LONG onsetTicks, LONGLONG position, LONGLONG from,
                            LONGLONG to, float* stereo, bool* sounded) {
    if (from >= to) return;
    if (!v.tone) {
        const LoopDeckSound* s = v.sound;
        if (!s || s->frames <= 0 || v.sampleGain == 0.0) return;
        const float g = float(v.sampleGain);
        // Source frames per output frame: a 22050 Hz sample at 44100 Hz steps 0.5, so output frame
        // 3 reads halfway between frames 1 and 2.
        const double step = double(s->rate) / double(v.rate);
        for (LONGLONG f = from; f < to; ++f) {
            // The sample at its own rate, read between its frames where the rates differ.
            const double at = double(f - onset) * step;
            const LONGLONG i = LONGLONG(at);
            if (i >= s->frames) break;
            const double frac = at - double(i);
            float l, r;
            const float* a = &s->samples[size_t(i) * size_t(s->channels)];
            // The last frame has no neighbour, so it is blended toward zero and nothing past the
            // data is read.
            const float* b = i + 1 < s->frames ? a + s->channels : nullptr;
            l = float(a[0] + (b ? (b[0] - a[0]) * frac : -a[0] * frac));
            r = s->channels == 2 ? float(a[1] + (b ? (b[1] - a[1]) * frac : -a[1] * frac)) : l;
            float* out = stereo + 2 * (f - position);
            out[0] += l * g;
            out[1] += r * g;
            *sounded = true;
        }
        return;
    }
    if (v.toneGain == 0.0 || v.hz <= 0.0) return;
    // A 0.2 ms linear attack while the click is held, a 10 ms linear release after it.
    const LONGLONG held = v.timeline->TicksToFrame(onsetTicks + v.windowTicks) - onset;
    const double attack = 1.0 / (v.rate * 0.0002), release = 1.0 / (v.rate * 0.01);
    // The level reached when the hold ends, from which the release starts. At 44100 Hz the attack
    // takes 8.82 frames, so a click held for 4 peaks near 0.45 and falls from there without a
    // jump.
    const double top = std::min(1.0, double(std::max<LONGLONG>(held, 0)) * attack);
    for (LONGLONG f = from; f < to; ++f) {
        const LONGLONG k = f - onset;
        const double env = k < held ? std::min(1.0, double(k + 1) * attack) : top - double(k - held + 1) * release;
        if (env <= 0.0) {
            if (k >= held) break;
            continue;
        }
        // The phase counts from frame 0 of the timeline, not from the onset, so it carries on
        // across buffers.
        const float value = float(env * v.toneGain * std::sin(2.0 * kPi * v.hz * double(f) / v.rate));
        float* out = stereo + 2 * (f - position);
        out[0] += value;
        out[1] += value;
        *sounded = true;
    }
}

STDMETHODIMP CLoopDeck::RenderMetronome(LONGLONG position, LONG frames, float* stereo) {
    IClickTimeline* timeline = m_timeline.load();
    if (!stereo || frames <= 0 || !timeline) return S_FALSE;
    if (!m_running.load() || !m_on.load() || !m_enabled.load()) return S_FALSE;
    const LONG rate = timeline->GetSampleRate();
    if (rate <= 0) return S_FALSE;
    const LONGLONG end = position + frames;
    const LONG fromTicks = timeline->FrameToTicks(std::max<LONGLONG>(position, 0));
    const LONG toTicks = timeline->FrameToTicks(end);
    LONG start = 0, beats = 4, perBeat = 960, next = 0x7FFFFFFF;
    if (!timeline->GetMeterAt(fromTicks, &start, &beats, &perBeat, &next) || beats <= 0 || perBeat <= 0) return S_FALSE;

    bool sounded = false;
    const double gain = m_gain.load();
    const LONG clickTicks = m_clickTicks.load();
    auto render = [&](bool accent, const LoopDeckSound* sound) {
        Voice v;
        v.tone = (accent ? m_accentTone : m_beatTone).load() != FALSE;
        v.hz = (accent ? m_accentHz : m_beatHz).load();
        // The metronome gain is multiplied in here for tones; the stored sample gain already
        // contains it.
        v.toneGain = gain * (accent ? m_accentGain : m_beatGain).load();
        v.sampleGain = (accent ? m_accentSampleGain : m_beatSampleGain).load();
        v.sound = sound;
        v.timeline = timeline;
        v.rate = rate;
        // The beats from one measure before the buffer (a sound may still ring from there), each
        // kind's sound cut where its next onset begins.
        LONG s = start, n = beats, b = perBeat, nx = next;
        const LONG measure = n * b;
        // Backs up one measure, but not past the start of this meter, then rounds down to a beat.
        // With s = 0, four beats of 960 and fromTicks = 5000, 1160 becomes 960, so the accent at
        // 3840 is met.
        LONG tick = std::max(s, fromTicks - measure);
        tick = s + (tick - s) / b * b;
        LONGLONG lastOnset = -1;
        LONG lastTicks = 0;
        for (int guard = 0; tick <= toTicks && guard < 1 << 20; ++guard) {
            // A meter change restarts the beat count at nx, even inside an unfinished measure. The
            // walk ends if the timeline reports no valid meter starting exactly there.
            if (tick >= nx) {
                LONG ns = 0, nn = 0, nb = 0, nnx = 0;
                if (!timeline->GetMeterAt(nx, &ns, &nn, &nb, &nnx) || nn <= 0 || nb <= 0 || ns != nx) break;
                s = ns, n = nn, b = nb, nx = nnx;
                tick = s;
                continue;
            }
            // With s = 0, b = 960 and n = 4, tick 3840 is beat 4 and 4 % 4 = 0, an accent; tick
            // 4800 gives 1, a beat.
            const bool first = ((tick - s) / b) % n == 0;
            if (first == accent) {
                // The hold ends at least one tick before the next beat: the default 57600 with 960
                // ticks a beat becomes 959.
                v.windowTicks = std::min(clickTicks, b - 1);
                const LONGLONG onset = timeline->TicksToFrame(tick);
                // A sound is drawn once the next onset of its kind is known, as that is where it
                // is cut. One that ends before the buffer has an empty range, and RenderVoice
                // returns at once.
                if (lastOnset >= 0)
                    RenderVoice(v, lastOnset, lastTicks, position, std::max(lastOnset, position), std::min(onset, end),
                                stereo, &sounded);
                lastOnset = onset;
                lastTicks = tick;
            }
            tick += b;
        }
        // The last onset found has no successor in the walk, so it may run to the end of the
        // buffer.
        if (lastOnset >= 0)
            RenderVoice(v, lastOnset, lastTicks, position, std::max(lastOnset, position), end, stereo, &sounded);
    };
    // The rendering runs inside Read, because the sound may be replaced and deleted once the read
    // is over.
    m_accentSound.Read([&](const LoopDeckSound& sound) {
        render(true, &sound);
        return 0;
    });
    m_beatSound.Read([&](const LoopDeckSound& sound) {
        render(false, &sound);
        return 0;
    });
    return sounded ? S_OK : S_FALSE;
}

// ---- Creation by class id ------------------------------------------------------------------------

STDMETHODIMP CLoopDeckFactory::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return *object = nullptr, E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CLoopDeckFactory::Release() {
    const ULONG left = --m_refs;
    if (!left) delete this;
    return left;
}

STDMETHODIMP CLoopDeckFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    CLoopDeck* player = CLoopDeck::Create();
    if (!player) return E_OUTOFMEMORY;
    const HRESULT hr = player->QueryInterface(riid, object);
    // Drops the creating reference and leaves the caller's from QueryInterface; if that failed,
    // this deletes the player.
    player->Release();
    return hr;
}

HRESULT RegisterLoopDeckClass(DWORD* cookie) {
    auto* factory = new (std::nothrow) CLoopDeckFactory;
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT hr = CoRegisterClassObject(CLSID_LoopDeck, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, cookie);
    // COM holds its own reference while the class is registered; if registering failed, this frees
    // the factory.
    factory->Release();
    return hr;
}
