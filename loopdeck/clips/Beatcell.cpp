/*
 * Keeps loop clips, their slices and the float audio under them, and registers clips by key. Clips
 * and audio blocks are counted by hand: a block lives until the last clip or slice lets go of it,
 * and a clip until its last Release, which also drops its source and its pool entry. A registered
 * copy shares the block but has slices of its own, while a reference has neither and plays its
 * source's. Times are stored twice, in fine ticks and in samples, and setting one does not update
 * the other.
 */
#include "loopdeck/clips/Beatcell.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace {

// Addresses do not fit a 32-bit key here, so a new clip's key is the next of a process counter.
DWORD NextDefaultKey() {
    // The atomic step gives each caller its own number, even when clips are made on several
    // threads.
    static std::atomic<DWORD> next{1};
    return next.fetch_add(1);
}

// A signed sum overflows only when both operands have the same sign, so the sign of b tells which
// end to hold to.
LONGLONG SaturatingAdd(LONGLONG a, LONGLONG b) {
    LONGLONG r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kBeatTimeInfinite : -kBeatTimeInfinite - 1;
    return r;
}

}  // namespace

// ---- Wave ----------------------------------------------------------------------------------

WAVEFORMATEX BeatcellFloatFormat(WORD channels, DWORD rate) {
    // Stereo at 44100 gives 8 bytes per frame and 352800 bytes per second.
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nAvgBytesPerSec = 4u * channels * rate;
    f.nBlockAlign = WORD(4 * channels);
    f.wBitsPerSample = 32;
    return f;
}

// The new block carries one reference, which belongs to the caller. Its audio is silent, guard
// frame included, so WriteGuardFrame has to run once the frames are filled.
CBeatcellWave* CBeatcellWave::Create(WORD channels, DWORD rate, LONG frames) {
    if ((channels != 1 && channels != 2) || frames < 0) return nullptr;
    auto* w = new (std::nothrow) CBeatcellWave;
    if (!w) return nullptr;
    try {
        // One frame is added for the guard, then the float count is rounded up to a multiple of
        // four: 100 stereo frames need 202 floats and get 204.
        w->m_data.assign((size_t(frames + 1) * channels + 3) & ~size_t(3), 0.0f);
    } catch (const std::bad_alloc&) {
        delete w;
        return nullptr;
    }
    w->m_format = BeatcellFloatFormat(channels, rate);
    w->m_frames = frames;
    return w;
}

// Has to run again whenever the last frame changes. A block without frames gets a silent guard.
void CBeatcellWave::WriteGuardFrame() {
    const size_t ch = m_format.nChannels;
    for (size_t c = 0; c < ch; ++c)
        m_data[size_t(m_frames) * ch + c] = m_frames > 0 ? m_data[size_t(m_frames - 1) * ch + c] : 0.0f;
}

void CBeatcellWave::KeepPristine() {
    m_pristine = m_data;
    m_pristineFormat = m_format;
    m_pristineFrames = m_frames;
    m_hasPristine = true;
}

// Needs an earlier KeepPristine, because without one the copy is empty. The guard frame comes back
// with the data, as KeepPristine copied the whole buffer.
void CBeatcellWave::RestorePristine() {
    m_data = m_pristine;
    m_format = m_pristineFormat;
    m_frames = m_pristineFrames;
    m_ratio = 1.0;
}

// Convolves the audio with a windowed sinc, tabulated at 1024 steps per input frame. The input may
// be m_data itself, so the result is built in a separate buffer and swapped in at the end; a
// failed call leaves the block as it was. Starting from the pristine copy keeps repeated rate
// changes from adding up their losses.
HRESULT CBeatcellWave::Resample(DWORD rate) {
    const std::vector<float>& in = m_hasPristine ? m_pristine : m_data;
    const WAVEFORMATEX& inFormat = m_hasPristine ? m_pristineFormat : m_format;
    const LONG inFrames = m_hasPristine ? m_pristineFrames : m_frames;
    const DWORD from = inFormat.nSamplesPerSec;
    if (!from || !rate) return E_FAIL;
    const double v = double(rate) / double(from);
    const size_t ch = inFormat.nChannels;
    // Downsampling widens the kernel to keep what the new rate cannot hold out.
    double width = 1.0;
    int taps = 6;
    if (rate < from) {
        // Going from 192000 to 44100, v is about 0.23 and width about 4.84, so 8 * width rounds to
        // 39 taps and the next line makes that an even 40. The count must be even for taps / 2 to
        // centre the kernel.
        width = double(std::max(1.0f, float(1.0 / (0.9 * v))));
        taps = std::max(20, int(std::lround(8.0 * width)));
        if (taps & 1) ++taps;
    }
    const int half = taps * 512;
    std::vector<float> table;
    std::vector<float> padded;
    std::vector<float> out;
    const double outFramesD = std::round(double(inFrames) * v);
    // The limit keeps outFrames + 1 within a LONG.
    if (outFramesD > double(0x7FFFFFF0)) return E_OUTOFMEMORY;
    const LONG outFrames = LONG(outFramesD);
    try {
        // The extra entry is needed because k can round up to 1024, which makes the last tap read
        // index taps * 1024.
        table.assign(size_t(taps) * 1024 + 1, 0.0f);
        padded.assign((size_t(inFrames) + size_t(taps)) * ch, 0.0f);
        out.assign((size_t(outFrames + 1) * ch + 3) & ~size_t(3), 0.0f);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    constexpr double kPi = 3.14159265358979323846;
    // The centre is set by hand, since sin(x) / x would divide by zero there.
    table[size_t(half)] = 1.0f;
    for (int j = 1; j <= half; ++j) {
        const double a = (1.0 + double(j) / half) * kPi;
        const double x = kPi * j / (1024.0 * width);
        // A Blackman window times a sinc. The window is 1 at the centre, where a is pi, and falls
        // to 0 at both ends, where a is 2 * pi.
        const float value = float((0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a)) * std::sin(x) / x);
        table[size_t(half - j)] = value;
        table[size_t(half + j)] = value;
    }
    double sum = 0;
    for (float f : table) sum += f;
    // Each output sample reads every 1024th entry, so a table sum of 1024 makes the taps add up to
    // about 1 and keeps the level, however wide the kernel is.
    const float scale = float(1024.0 / sum);
    for (float& f : table) f *= scale;
    std::copy(in.begin(), in.begin() + std::ptrdiff_t(size_t(inFrames) * ch), padded.begin() + std::ptrdiff_t(size_t(taps / 2) * ch));
    const LONGLONG paddedFrames = LONGLONG(inFrames) + taps;
    for (LONG i = 0; i < outFrames; ++i) {
        // Output frame i lies at input position p: c is the whole frame and k the fraction in
        // 1024ths. At twice the rate, frame 3 gives p = 1.5, so c = 1 and k = 512.
        const double p = i / v;
        const LONGLONG c = LONGLONG(p);
        const LONGLONG k = std::llround((p - double(c)) * 1024.0);
        for (size_t chan = 0; chan < ch; ++chan) {
            double acc = 0;
            for (int t = 0; t < taps; ++t) {
                // Frame c + taps/2 - t of the input, at index + taps/2 of the padded copy.
                const LONGLONG at = c + taps - t;
                if (at < 0 || at >= paddedFrames) continue;
                acc += double(padded[size_t(at) * ch + chan]) * table[size_t(k + 1024 * t)];
            }
            out[size_t(i) * ch + chan] = float(acc);
        }
    }
    m_data.swap(out);
    m_frames = outFrames;
    m_format = BeatcellFloatFormat(WORD(ch), rate);
    m_ratio = v;
    // The swapped-in buffer still has a silent guard frame, so it is written only now, when
    // m_frames and m_format describe the new data.
    WriteGuardFrame();
    return S_OK;
}

// Reduces the audio to a minimum and maximum per point and channel, interleaved as Peak reads
// them.
HRESULT CBeatcellWave::BuildPeaks(LONG resolution) {
    if (resolution < 1) return E_INVALIDARG;
    const size_t ch = m_format.nChannels;
    try {
        m_peaks.assign(size_t(resolution) * 2 * ch, 0.0f);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (LONG p = 0; p < resolution; ++p)
        for (size_t c = 0; c < ch; ++c) {
            // Starting with minimum 1 and maximum -1 lets the first sample within that range
            // replace both. A point that no frame falls on, as when resolution exceeds the frame
            // count, keeps this inverted pair.
            m_peaks[(size_t(p) * ch + c) * 2] = 1.0f;
            m_peaks[(size_t(p) * ch + c) * 2 + 1] = -1.0f;
        }
    for (LONG i = 0; i < m_frames; ++i) {
        // With 10 frames and 4 points, frame 3 goes to point 1 and frame 9 to point 3. The product
        // is taken in 64 bits, and the division is never reached without frames.
        const size_t p = size_t(LONGLONG(i) * resolution / m_frames);
        for (size_t c = 0; c < ch; ++c) {
            const float s = m_data[size_t(i) * ch + c];
            float* pair = &m_peaks[(p * ch + c) * 2];
            pair[0] = std::min(pair[0], s);
            pair[1] = std::max(pair[1], s);
        }
    }
    m_peakPoints = resolution;
    return S_OK;
}

// ---- Slice ---------------------------------------------------------------------------------

CBeatcellSlice::CBeatcellSlice(const CBeatcellSlice& o)
    : peakIndex(o.peakIndex), peakCount(o.peakCount), start(o.start), sampleStart(o.sampleStart), length(o.length),
      sampleLength(o.sampleLength), rateFactor(o.rateFactor), pitchOffset(o.pitchOffset), gain(o.gain), pan(o.pan),
      format(o.format), index(o.index), mode(o.mode), fileStart(o.fileStart), fileLength(o.fileLength),
      fileSlice(o.fileSlice), m_wave(o.m_wave), m_offset(o.m_offset) {
    // The destructor of each copy releases the block, so each copy has to count it.
    if (m_wave) m_wave->AddRef();
}

CBeatcellSlice::~CBeatcellSlice() {
    if (m_wave) m_wave->Release();
}

void CBeatcellSlice::Bind(CBeatcellWave* wave, LONG offset) {
    // Taking the new reference first keeps the block alive when a slice is bound again to a block
    // it alone holds.
    if (wave) wave->AddRef();
    if (m_wave) m_wave->Release();
    m_wave = wave;
    m_offset = wave ? std::clamp<LONG>(offset, 0, wave->Frames()) : 0;
    // This is a copy, so a later Resample of the block does not change the slice's format.
    format = wave ? wave->Format() : WAVEFORMATEX{};
}

// ---- Clip ----------------------------------------------------------------------------------

CBeatcell::CBeatcell(IBeatcellHost* host, CBeatcellPool* pool) : m_key(NextDefaultKey()), m_host(host), m_pool(pool) {
    // Room for 100 play and 10 fade records is set aside now, so filling them up to that many
    // allocates nothing.
    m_play.reserve(100);
    m_fades.reserve(10);
}

CBeatcell::CBeatcell(const CBeatcell& f, bool shareSlices, bool keepPool)
    : m_key(f.m_key), m_host(f.m_host), m_pool(keepPool ? f.m_pool : nullptr), m_loopLength(f.m_loopLength),
      m_audioLength(f.m_audioLength), m_start(f.m_start), m_origin(f.m_origin), m_length(f.m_length),
      m_source(f.m_source), m_tempo(f.m_tempo), m_looping(f.m_looping), m_musicalTime(f.m_musicalTime),
      m_naturalLength(f.m_naturalLength), m_mute(f.m_mute), m_sliceMode(f.m_sliceMode),
      m_pitchFollow(f.m_pitchFollow), m_rootPitch(f.m_rootPitch), m_transpose(f.m_transpose), m_name(f.m_name),
      m_path(f.m_path), m_gain(f.m_gain), m_pan(f.m_pan), m_maxBeats(f.m_maxBeats), m_maxSeconds(f.m_maxSeconds),
      m_kind(f.m_kind), m_peakResolution(f.m_peakResolution), m_spare1(f.m_spare1), m_spare2(f.m_spare2) {
    // A copy of a reference becomes a reference to the same source and gets no slices, whatever
    // shareSlices says. The key is copied as well, so a copy that goes into a pool needs a new one
    // first.
    if (m_source) m_source->AddRef();
    if (!m_source && shareSlices) {
        m_wave = f.m_wave;
        if (m_wave) m_wave->AddRef();
        m_slices.reserve(f.m_slices.size());
        for (const auto& s : f.m_slices) m_slices.push_back(std::make_unique<CBeatcellSlice>(*s));
    }
    m_play.reserve(100);
    m_fades.reserve(10);
}

CBeatcell::~CBeatcell() {
    ReleaseSlices();
    ReleaseAudio();
}

// Clips must end here and not through a plain delete, because the destructor neither releases the
// source nor leaves the pool.
ULONG CBeatcell::Release() {
    const ULONG left = --m_refs;
    if (left) return left;
    if (m_source) {
        CBeatcell* source = m_source;
        m_source = nullptr;
        source->Release();
    }
    // Remove looks only at the key, so a registered clip has to keep the key it was entered under.
    if (m_pool) m_pool->Remove(m_key);
    delete this;
    return 0;
}

void CBeatcell::ReleaseSlices() { m_slices.clear(); }

// Gives up only the clip's own reference; slices that still use the block keep it alive.
void CBeatcell::ReleaseAudio() {
    if (m_wave) m_wave->Release();
    m_wave = nullptr;
}

LONGLONG CBeatcell::Get(const Twin& t, LONG format) {
    switch (format) {
    // The infinite value is passed through unshifted, or callers could not recognise it. Other
    // values round down: 62914559 fine ticks read as 959 ticks.
    case BTF_TICKS: return t.fine == kBeatTimeInfinite ? t.fine : t.fine >> 16;
    case BTF_FINE_TICKS: return t.fine;
    case BTF_SAMPLES: return t.samples;
    default: return 0;
    }
}

void CBeatcell::Set(Twin* t, LONGLONG value, LONG format) {
    switch (format) {
    // The shift is done unsigned because left-shifting a negative signed value is not defined in
    // older C++ standards. 960 ticks become 62914560 fine ticks.
    case BTF_TICKS: t->fine = value == kBeatTimeInfinite ? value : LONGLONG(ULONGLONG(value) << 16); break;
    case BTF_FINE_TICKS: t->fine = value; break;
    case BTF_SAMPLES: t->samples = value; break;
    default: break;
    }
}

void CBeatcell::SetPositive(Twin* t, LONGLONG value, LONG format) {
    // A negative length is ignored without notice and the old one stays.
    if (value < 0) return;
    Set(t, value, format);
}

LONGLONG CBeatcell::GetEnd(LONG format) {
    if (format != BTF_TICKS && format != BTF_FINE_TICKS && format != BTF_SAMPLES) return 0;
    const LONGLONG start = format == BTF_SAMPLES ? m_start.samples : m_start.fine;
    const LONGLONG length = format == BTF_SAMPLES ? m_length.samples : m_length.fine;
    // With a start at or after 0, an infinite length saturates and the end stays infinite instead
    // of wrapping to a negative time.
    const LONGLONG end = SaturatingAdd(start, length);
    if (format == BTF_TICKS) return end == kBeatTimeInfinite ? end : end >> 16;
    return end;
}

// Keeps the start and changes the length: with the start at 960 ticks, an end of 3840 gives a
// length of 2880. A later SetStart therefore moves the end too.
void CBeatcell::SetEnd(LONGLONG value, LONG format) {
    switch (format) {
    case BTF_TICKS:
        if (value != kBeatTimeInfinite) value = LONGLONG(ULONGLONG(value) << 16);
        [[fallthrough]];
    case BTF_FINE_TICKS: m_length.fine = value - m_start.fine; break;
    case BTF_SAMPLES: m_length.samples = value - m_start.samples; break;
    default: break;
    }
}

// A reference answers with its source's format. The pointer leads into the block itself, so it
// lasts no longer than the block, and a Resample changes what it shows.
const WAVEFORMATEX* CBeatcell::GetWaveFormat(bool pristine) {
    CBeatcellWave* w = m_source ? m_source->m_wave : m_wave;
    if (!w) return nullptr;
    return pristine && w->HasPristine() ? &w->PristineFormat() : &w->Format();
}

void CBeatcell::SetGain(float gain) { m_gain = std::clamp(gain, 0.0f, 2.0f); }
void CBeatcell::SetPan(float pan) { m_pan = std::clamp(pan, 0.0f, 1.0f); }

// Slices added later get the mode from AddSlice. The result is the number of slices changed, which
// is 0 for a clip without its own.
LONG CBeatcell::SetSliceMode(LONG mode) {
    m_sliceMode = mode;
    for (auto& s : m_slices) s->mode = mode;
    return LONG(m_slices.size());
}

// Divides the loop's quarter notes by its seconds: 4 quarters over 88200 samples at 44100 are 2
// seconds, so 120. The sample length has to be counted at the block's current rate. With no length
// or no audio the tempo becomes 100.
void CBeatcell::ComputeTempo() {
    const DWORD rate = m_wave ? m_wave->Format().nSamplesPerSec : 0;
    if (m_loopLength.samples > 0 && rate > 0)
        m_tempo = (double(m_loopLength.fine) / kFineTicksPerQuarter) / (double(m_loopLength.samples) / rate) * 60.0;
    else
        m_tempo = 100.0;
}

double CBeatcell::GetTempoPerSample() {
    const LONG rate = m_host ? m_host->GetSampleRate() : 0;
    // Fine ticks per output sample, where 1048576 is kFineTicksPerQuarter / 60. A tempo of 120 at
    // 48000 gives 2621.44. The rate is the host's, not the block's.
    return rate > 0 ? m_tempo * 1048576.0 / rate : 0.0;
}

// Set the loop length in both fine ticks and samples beforehand, since the sample start is scaled
// from them: one quarter into a loop of 4 quarters and 88200 samples gives 22050. Slices are
// appended as they come, without sorting.
void CBeatcell::AddSlice(std::unique_ptr<CBeatcellSlice> slice, LONGLONG fineStart) {
    slice->start = fineStart;
    slice->mode = m_sliceMode;
    slice->sampleStart = m_loopLength.fine > 0
                             ? LONG(std::llround(double(fineStart) / double(m_loopLength.fine) * double(m_loopLength.samples)))
                             : 0;
    m_slices.push_back(std::move(slice));
}

// Takes the shorter way round the octave: project pitch 9 against root 0 is 9 up, which becomes 3
// down. Differences of up to 11 either way end between -6 and 5, and the transpose is added after
// that. A pitch of -1 on either side means no pitch to follow.
LONG CBeatcell::GetPitchShift(LONG projectPitch) {
    if (!m_pitchFollow || projectPitch == -1) return m_transpose;
    LONG d = m_rootPitch == -1 ? 0 : projectPitch - m_rootPitch;
    if (d > 5) d -= 12;
    else if (d < -6) d += 12;
    return d + m_transpose;
}

// ---- Pool ----------------------------------------------------------------------------------

CBeatcellPool::~CBeatcellPool() {
    // A watcher may release clips of the pool while it is told, so it is told first.
    const std::vector<IBeatcellPoolWatcher*> watchers = std::move(m_watchers);
    // The list was moved out beforehand, so a watcher that calls RemoveWatcher from its callback
    // does not disturb this loop.
    for (IBeatcellPoolWatcher* w : watchers) w->OnPoolClosing(this);
    // A clip that outlives the pool forgets it, so its last release does not reach back.
    m_closing = true;
    for (auto& [key, entry] : m_clips) {
        entry.clip->SetPool(nullptr);
        if (entry.held) entry.clip->Release();
    }
}

HRESULT CBeatcellPool::AddWatcher(IBeatcellPoolWatcher* watcher) {
    if (!watcher) return E_POINTER;
    // Additions are not counted, so a single RemoveWatcher undoes any number of them.
    if (std::find(m_watchers.begin(), m_watchers.end(), watcher) != m_watchers.end()) return S_FALSE;
    try {
        m_watchers.push_back(watcher);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CBeatcellPool::RemoveWatcher(IBeatcellPoolWatcher* watcher) {
    m_watchers.erase(std::remove(m_watchers.begin(), m_watchers.end(), watcher), m_watchers.end());
}

// The pointer is lent without a new reference; a caller that keeps it must call AddRef.
CBeatcell* CBeatcellPool::Find(DWORD key) {
    auto it = m_clips.find(key);
    return it == m_clips.end() ? nullptr : it->second.clip;
}

// The clip's first reference stays with the pool as the entry's held flag, and *out is only lent.
// A copy starts with zero start and length, while a reference keeps those of the clip it was made
// from.
HRESULT CBeatcellPool::Register(const char* name, CBeatcell* from, bool reference, const DWORD* key, CBeatcell** out) {
    if (out) *out = nullptr;
    if (!from) return E_INVALIDARG;
    if (key && m_clips.count(*key)) return E_INVALIDARG;
    auto* clip = new (std::nothrow) CBeatcell(*from, !reference, true);
    if (!clip) return E_FAIL;
    clip->SetPool(this);
    if (reference) {
        // A reference of a reference plays the first source, which the copy holds already.
        if (!clip->GetSource()) {
            // SetSource only stores the pointer, so the reference that CBeatcell::Release later
            // gives back is taken here.
            clip->SetSource(from);
            from->AddRef();
        }
    } else {
        clip->SetStart(0, BTF_FINE_TICKS);
        clip->SetLength(0, BTF_FINE_TICKS);
    }
    DWORD k = key ? *key : NextDefaultKey();
    while (!key && m_clips.count(k)) k = NextDefaultKey();
    clip->SetKey(k);
    // The name passes through a buffer of 256 bytes.
    clip->SetName(name ? std::string(name).substr(0, 255).c_str() : "");
    try {
        m_clips.emplace(k, Entry{clip, true});
    } catch (const std::bad_alloc&) {
        // The clip never got into the map, so it forgets the pool before its last release, which
        // also gives back the source.
        clip->SetPool(nullptr);
        clip->Release();
        return E_FAIL;
    }
    if (out) *out = clip;
    return S_OK;
}

HRESULT CBeatcellPool::RegisterCopy(const char* name, CBeatcell* from, const DWORD* key, CBeatcell** out) {
    return Register(name, from, false, key, out);
}

HRESULT CBeatcellPool::RegisterCopyOfRegistered(const char* name, DWORD sourceKey, const DWORD* key, CBeatcell** out) {
    // Cleared here as well, because the early return below never reaches Register.
    if (out) *out = nullptr;
    CBeatcell* from = Find(sourceKey);
    if (!from) return E_FAIL;
    return Register(name, from, false, key, out);
}

HRESULT CBeatcellPool::RegisterReference(const char* name, CBeatcell* source, const DWORD* key, CBeatcell** out) {
    return Register(name, source, true, key, out);
}

LONG CBeatcellPool::Release(DWORD key) {
    auto it = m_clips.find(key);
    if (it == m_clips.end() || !it->second.held) return 1;
    // The flag is cleared first because the release may be the clip's last, and that erases this
    // entry through Remove and leaves the iterator invalid.
    it->second.held = false;
    it->second.clip->Release();
    return 0;
}

// Erases the entry without releasing the clip, because CBeatcell::Release calls this once the
// count is already zero.
void CBeatcellPool::Remove(DWORD key) {
    if (m_closing) return;
    auto it = m_clips.find(key);
    if (it != m_clips.end() && it->second.clip) m_clips.erase(it);
}
