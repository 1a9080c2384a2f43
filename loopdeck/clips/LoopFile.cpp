/*
 * Turns a RIFF wave, from disk or memory, into a clip's float audio and its list of slices. The
 * reader walks the chunks once, checks the format and sizes, and works out slice bounds in file
 * frames; only then can its audio be sought and read. Loading chooses between a sliced musical
 * loop and a single slice, converts the samples, binds the slices to the new wave and finally fits
 * both to the output rate. File positions are kept beside the current ones so that a later change
 * of rate starts again from them. A load that fails after the file was opened leaves the clip
 * empty, without its former sound.
 */
#include "loopdeck/clips/LoopFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "audio/files/WaveFormat.h"
#include "loopdeck/clips/Beatcell.h"
#include "platform/win/Text.h"

namespace {

WORD Get16(const BYTE* p) { return WORD(p[0] | p[1] << 8); }
// Bytes are joined one by one, so p needs no alignment. Each is widened first, as shifting a
// promoted byte by 24 could run into the sign bit.
DWORD Get32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

// A short read and the -1 of a failed one both count as failure.
bool ReadExactly(HMMIO h, void* buffer, LONG bytes) {
    return mmioRead(h, static_cast<char*>(buffer), bytes) == bytes;
}

// The acid record's bits.
constexpr DWORD kAcidOneShot = 1;
constexpr DWORD kAcidRootValid = 2;
// Beyond this many even slices a loop stays whole.
constexpr double kMostEvenSlices = 4096;

}  // namespace

// ---- Reader --------------------------------------------------------------------------------

void CLoopFileReader::Close() {
    if (m_h) mmioClose(m_h, 0);
    m_h = nullptr;
}

// Any file already open is closed first, so one reader can be used again. The path is taken as
// UTF-8.
HRESULT CLoopFileReader::Open(const char* path) {
    Close();
    if (!path || !path[0]) return E_FAIL;
    const std::u16string wide = Utf8ToUtf16(path);
    m_h = mmioOpenW(wide.c_str(), nullptr, MMIO_READ | MMIO_DENYNONE);
    if (!m_h) return E_FAIL;
    return Walk();
}

// The bytes are read in place, so they must outlive the reader or its next opening. A null pointer
// becomes an empty file, which Walk then refuses.
HRESULT CLoopFileReader::OpenMemory(const BYTE* bytes, DWORD length) {
    Close();
    static const BYTE kEmpty = 0;
    MMIOINFO mi{};
    mi.fccIOProc = FOURCC_MEM;
    mi.pchBuffer = reinterpret_cast<char*>(const_cast<BYTE*>(bytes ? bytes : &kEmpty));
    mi.cchBuffer = bytes ? LONG(std::min<DWORD>(length, 0x7FFFFFFF)) : 0;
    m_h = mmioOpenW(nullptr, &mi, MMIO_READ);
    if (!m_h) return E_FAIL;
    return Walk();
}

// The work sits in a lambda so that each early return reaches the same cleanup. Chunks are
// expected in the order fmt, data, acid, strc, since each search goes on from where the last chunk
// ended.
HRESULT CLoopFileReader::Walk() {
    m_format = WAVEFORMATEX{};
    m_frames = 0;
    m_hasLoop = m_looping = m_rootValid = false;
    m_rootClass = 0;
    m_beats = 0;
    m_exponent = 4;
    m_slices.clear();
    HRESULT hr = E_FAIL;
    [&] {
        m_riff = MMCKINFO{};
        if (mmioDescend(m_h, &m_riff, nullptr, 0) != MMSYSERR_NOERROR) return;
        if (m_riff.ckid != FOURCC_RIFF || m_riff.fccType != kWaveChunkWave) return;

        MMCKINFO fmt{};
        fmt.ckid = kWaveChunkFmt;
        if (mmioDescend(m_h, &fmt, &m_riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR || fmt.cksize < 16) return;
        BYTE b[18] = {};
        if (!ReadExactly(m_h, b, 16)) return;
        m_format.wFormatTag = Get16(b);
        // Formats other than PCM must carry the extra size field. It is read to prove that it is
        // there, then dropped: cbSize is set to 0 below.
        if (m_format.wFormatTag != WAVE_FORMAT_PCM && (fmt.cksize < 18 || !ReadExactly(m_h, b + 16, 2))) return;
        m_format.nChannels = Get16(b + 2);
        m_format.nSamplesPerSec = Get32(b + 4);
        m_format.nAvgBytesPerSec = Get32(b + 8);
        m_format.nBlockAlign = Get16(b + 12);
        m_format.wBitsPerSample = Get16(b + 14);
        m_format.cbSize = 0;
        if (mmioAscend(m_h, &fmt, 0) != MMSYSERR_NOERROR) return;
        // The block must be the samples it holds: sizes every buffer and loop below.
        const WAVEFORMATEX& f = m_format;
        if (f.nChannels < 1 || f.nChannels > 2 || f.nSamplesPerSec == 0 || f.nSamplesPerSec > kWaveMaxSampleRate ||
            f.nBlockAlign == 0 ||
            f.nBlockAlign != f.nChannels * ((f.wBitsPerSample + 7) / 8))
            return;

        m_data = MMCKINFO{};
        m_data.ckid = kWaveChunkData;
        if (mmioDescend(m_h, &m_data, &m_riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR || m_data.cksize == 0) return;
        const DWORD length = TalvoMmioLength(m_h);
        // The offset is tested first so that the subtraction can't wrap; a chunk that claims more
        // bytes than the file holds is refused.
        if (m_data.dwDataOffset > length || m_data.cksize > length - m_data.dwDataOffset) return;
        // An incomplete block at the end of the data is not counted.
        const DWORD frames = m_data.cksize / f.nBlockAlign;
        if (frames == 0 || frames > 0x7FFFFFF0u) return;
        m_frames = LONG(frames);
        m_dataLeft = m_data.cksize;
        // From here on the file is usable as plain audio. Missing acid or strc chunks leave this
        // result standing, while a record that can't be read turns it back into a failure.
        hr = S_OK;
        if (mmioAscend(m_h, &m_data, 0) != MMSYSERR_NOERROR) return;

        MMCKINFO acid{};
        acid.ckid = kWaveChunkAcid;
        if (mmioDescend(m_h, &acid, &m_riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return;
        BYTE record[kAcidRecordSize] = {};
        // A shorter record is accepted, and the fields it lacks stay zero.
        const LONG want = LONG(std::min<DWORD>(acid.cksize, kAcidRecordSize));
        if (!ReadExactly(m_h, record, want)) {
            hr = E_FAIL;
            return;
        }
        const DWORD flags = Get32(record);
        m_hasLoop = true;
        m_looping = !(flags & kAcidOneShot);
        m_rootValid = (flags & kAcidRootValid) != 0;
        // Moves the note so that 69 becomes class 0 and 60 becomes class 3.
        m_rootClass = (LONG(Get16(record + 4)) + 3) % 12;
        m_beats = Get32(record + 12);
        // One slice over the whole file is the starting point, which ReadSliceList replaces and
        // SliceEvenly may divide.
        m_slices.push_back({0, m_frames});
        m_exponent = 4;
        if (mmioAscend(m_h, &acid, 0) != MMSYSERR_NOERROR) return;

        MMCKINFO strc{};
        strc.ckid = kWaveChunkStrc;
        if (mmioDescend(m_h, &strc, &m_riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR) {
            hr = ReadSliceList(strc);
            if (FAILED(hr)) return;
        }
        SliceEvenly();
    }();
    if (FAILED(hr)) {
        Close();
        m_slices.clear();
        m_hasLoop = false;
    }
    return hr;
}

// Must be called with the file just inside the strc chunk. It turns marked positions into slices
// that cover the audio from first to last frame without gaps: marks at 300 and 700 in 1000 frames
// give lengths of 300, 400 and 300.
HRESULT CLoopFileReader::ReadSliceList(const MMCKINFO& strc) {
    BYTE head[kStrcHeadSize];
    if (strc.cksize < kStrcHeadSize || !ReadExactly(m_h, head, kStrcHeadSize)) return E_FAIL;
    const DWORD count = Get32(head + 4);
    m_exponent = Get32(head + 24);
    // The product is taken in 64 bits so a huge count can't wrap past the test. It also bounds the
    // reservation below by the size of the chunk.
    if (ULONGLONG(count) * kStrcEntrySize > strc.cksize - kStrcHeadSize) return E_FAIL;
    std::vector<LONG> starts;
    try {
        starts.reserve(count);
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    for (DWORD i = 0; i < count; ++i) {
        BYTE r[kStrcEntrySize];
        if (!ReadExactly(m_h, r, kStrcEntrySize)) return E_FAIL;
        const DWORD type = Get32(r);
        const DWORD position = Get32(r + 8);
        // Position 0 is skipped because the first slice starts there anyway.
        if ((type != 0 && type != 2) || position == 0 || Get32(r + 16) == 0) continue;
        // A slice past the audio is a broken list, not a short slice.
        if (position > DWORD(m_frames)) return E_FAIL;
        starts.push_back(LONG(position));
    }
    // Unordered or repeated positions would make slices of no or negative length.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    // A mark at the very end would leave a last slice of no length.
    if (!starts.empty() && starts.back() == m_frames) starts.pop_back();
    m_slices.clear();
    LONG from = 0;
    for (LONG s : starts) {
        m_slices.push_back({from, s - from});
        from = s;
    }
    m_slices.push_back({from, m_frames - from});
    MMCKINFO ck = strc;
    return mmioAscend(m_h, &ck, 0) == MMSYSERR_NOERROR ? S_OK : E_FAIL;
}

// Cuts a loop that still has one slice into 2^(m_exponent - 2) slices per beat: with the default
// exponent 4, a loop of 8 beats gets 32.
void CLoopFileReader::SliceEvenly() {
    if (m_slices.size() != 1 || m_exponent < 2) return;
    // Shifting by 64 or more is undefined, so large exponents become a number that, with any beats
    // at all, exceeds the limit and leaves the loop whole.
    const double perBeat = m_exponent - 2 >= 62 ? 1e30 : double(1ULL << (m_exponent - 2));
    const double count = std::trunc(perBeat * m_beats + 0.5);
    if (count > kMostEvenSlices || count <= 1) return;
    const LONG n = LONG(count);
    m_slices.clear();
    LONG from = 0;
    for (LONG j = 1; j <= n; ++j) {
        // Each border is taken from the total, so rounding doesn't build up: 1000 frames in 3
        // parts are cut at 333, 666 and 1000. The product needs 64 bits.
        const LONG to = j == n ? m_frames : LONG(LONGLONG(m_frames) * j / n);
        m_slices.push_back({from, to - from});
        from = to;
    }
}

// The frame just past the last is allowed and leaves nothing to read. Resetting m_dataLeft is what
// makes Read stop at the end of the audio instead of running into the next chunk.
HRESULT CLoopFileReader::SeekFrame(LONG frame) {
    if (!m_h || frame < 0 || frame > m_frames) return E_FAIL;
    const ULONGLONG at = ULONGLONG(m_data.dwDataOffset) + ULONGLONG(frame) * m_format.nBlockAlign;
    if (at > 0x7FFFFFFF || mmioSeek(m_h, LONG(at), SEEK_SET) != LONG(at)) return E_FAIL;
    m_dataLeft = m_data.cksize - DWORD(ULONGLONG(frame) * m_format.nBlockAlign);
    return S_OK;
}

// May return fewer bytes than asked for; 0 stands for the end of the data as well as for an error.
LONG CLoopFileReader::Read(void* buffer, LONG bytes) {
    if (!m_h || bytes <= 0) return 0;
    const LONG want = LONG(std::min<ULONGLONG>(ULONGLONG(bytes), m_dataLeft));
    const LONG got = mmioRead(m_h, static_cast<char*>(buffer), want);
    if (got < 0) return 0;
    m_dataLeft -= DWORD(got);
    return got;
}

// ---- Loading -------------------------------------------------------------------------------

LONG CBeatcell::EstimateBeats(LONGLONG frames) const {
    const DWORD rate = m_wave ? m_wave->Format().nSamplesPerSec : 0;
    if (frames <= 0 || rate == 0) return 0;
    // Takes two beats per second and rounds to the nearest power of two on a logarithmic scale.
    // Three seconds are 6 beats, whose logarithm of 2.58 rounds to 3, giving 8. Very short sounds
    // count as one beat.
    const double n = std::trunc(std::log10(2.0 * double(frames) / rate) / std::log10(2.0) + 0.5);
    return std::max<LONG>(1, LONG(std::trunc(std::pow(2.0, n))));
}

// A limit of 0 or less means the whole file. The old audio is released only after the new bytes
// have been read, but slices bound to it must be gone before the call.
HRESULT CBeatcell::ReadAudio(CLoopFileReader& reader, LONG limit) {
    const WAVEFORMATEX f = reader.Format();
    LONG frames = reader.FrameCount();
    if (limit > 0 && limit < frames) frames = limit;
    if (f.wFormatTag != WAVE_FORMAT_PCM && f.wFormatTag != WAVE_FORMAT_IEEE_FLOAT) return E_FAIL;
    const int bits = f.wBitsPerSample;
    if (bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return E_FAIL;
    if (bits == 32 && f.wFormatTag != WAVE_FORMAT_IEEE_FLOAT) return E_FAIL;
    std::vector<BYTE> raw;
    try {
        raw.assign(size_t(frames) * f.nBlockAlign + 16, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(reader.SeekFrame(0))) return E_FAIL;
    const LONG want = LONG(size_t(frames) * f.nBlockAlign);
    if (reader.Read(raw.data(), want) != want) return E_FAIL;
    ReleaseAudio();
    CBeatcellWave* wave = CBeatcellWave::Create(f.nChannels, f.nSamplesPerSec, frames);
    if (!wave) return E_OUTOFMEMORY;
    float* out = wave->Data();
    const size_t samples = size_t(frames) * f.nChannels;
    const BYTE* p = raw.data();
    for (size_t i = 0; i < samples; ++i) {
        switch (bits) {
        // A 4-bit sample takes up a whole byte, as Walk demands a block of full bytes per channel.
        case 4: out[i] = (float(p[i]) - 8.0f) / 16.0f; break;
        case 8: out[i] = (float(p[i]) - 128.0f) / 128.0f; break;
        case 16: out[i] = float(int16_t(Get16(p + 2 * i))) / 32768.0f; break;
        case 24: {
            const BYTE* s = p + 3 * i;
            // The three bytes go to the top of the word so that the shift back down carries the
            // sign: FF FF FF becomes -1, not 16777215.
            const int32_t v = int32_t(DWORD(s[0]) << 8 | DWORD(s[1]) << 16 | DWORD(s[2]) << 24) >> 8;
            out[i] = float(v) / 8388608.0f;
            break;
        }
        default: std::memcpy(&out[i], p + 4 * i, 4); break;
        }
    }
    // Has to follow the last sample written, as interpolated reading near the end of the wave uses
    // this extra frame.
    wave->WriteGuardFrame();
    m_wave = wave;
    m_loopLength.samples = frames;
    ComputeTempo();
    if (m_peakResolution < 1) return E_INVALIDARG;
    return wave->BuildPeaks(m_peakResolution);
}

HRESULT CBeatcell::LoadFile(const char* name, const char* path, const WAVEFORMATEX& output, LONG* detail,
                            bool singleSlice, bool truncate, LONG peakResolution) {
    if (detail) *detail = 0;
    CLoopFileReader reader;
    const HRESULT hr = reader.Open(path);
    if (FAILED(hr)) return hr;
    return LoadOpened(reader, name, path, output, detail, singleSlice, truncate, peakResolution);
}

// The reader must have been opened successfully. A refusal for too many beats sets detail to 1 and
// one for too many seconds sets it to 2; other failures leave it at 0.
HRESULT CBeatcell::LoadOpened(CLoopFileReader& reader, const char* name, const char* path, const WAVEFORMATEX& output,
                              LONG* detail, bool singleSlice, bool truncate, LONG peakResolution) {
    if (detail) *detail = 0;
    ReleaseSlices();
    HRESULT hr = S_OK;
    const WAVEFORMATEX& f = reader.Format();
    const LONG frames = reader.FrameCount();
    const double seconds = double(frames) / f.nSamplesPerSec;
    try {
        if (reader.HasLoopInfo() && reader.Looping() && !reader.Slices().empty() && !singleSlice) {
            // A negative limit is raised to 0, since as a DWORD it would let nearly any count
            // through.
            if (reader.Beats() > DWORD(std::max<LONG>(m_maxBeats, 0))) {
                if (detail) *detail = 1;
                hr = E_UNEXPECTED;
            } else if (seconds > m_maxSeconds) {
                if (detail) *detail = 2;
                hr = E_UNEXPECTED;
            } else {
                m_peakResolution = peakResolution;
                hr = ReadAudio(reader, 0);
            }
            if (SUCCEEDED(hr)) {
                m_wave->KeepPristine();
                const LONG n = m_wave->Frames();
                const double beats = reader.Beats();
                const double points = m_wave->PeakPoints();
                LONG i = 0;
                for (const CLoopFileReader::SliceRecord& r : reader.Slices()) {
                    if (LONGLONG(r.start) + r.length > n) break;
                    auto s = std::make_unique<CBeatcellSlice>();
                    s->Bind(m_wave, r.start);
                    s->fileSlice = true;
                    // Positions in the file become musical ones by their share of the beats: a
                    // slice starting a quarter of the way into 8 beats starts at 2 quarters.
                    s->start = std::llround(beats * r.start / n * kFineTicksPerQuarter);
                    s->length = std::llround(beats * r.length / n * kFineTicksPerQuarter);
                    s->sampleStart = s->fileStart = r.start;
                    s->sampleLength = s->fileLength = r.length;
                    s->peakIndex = LONG(std::lround(points * r.start / n));
                    s->peakCount = LONG(std::lround(points * r.length / n));
                    s->index = i++;
                    s->mode = m_sliceMode;
                    m_slices.push_back(std::move(s));
                }
                m_looping = true;
                m_musicalTime = true;
                m_rootPitch = reader.RootPitchClass();
                m_pitchFollow = reader.RootValid();
            }
        } else {
            LONG keep = frames;
            if (seconds > m_maxSeconds) {
                if (truncate) {
                    keep = LONG(std::min(double(frames), std::round(f.nSamplesPerSec * std::max(m_maxSeconds, 0.0))));
                } else {
                    if (detail) *detail = 2;
                    hr = E_UNEXPECTED;
                }
            }
            // Zero must be stopped here, because ReadAudio would take it as no limit and load the
            // whole file.
            if (SUCCEEDED(hr) && keep <= 0) hr = E_UNEXPECTED;
            if (SUCCEEDED(hr)) {
                m_peakResolution = peakResolution;
                hr = ReadAudio(reader, keep);
            }
            if (SUCCEEDED(hr)) {
                m_wave->KeepPristine();
                auto s = std::make_unique<CBeatcellSlice>();
                s->Bind(m_wave, 0);
                s->sampleStart = s->fileStart = 0;
                s->sampleLength = s->fileLength = m_wave->Frames();
                s->start = 0;
                s->length = LONGLONG(EstimateBeats(m_wave->Frames())) * kFineTicksPerQuarter;
                s->peakIndex = 0;
                s->peakCount = m_peakResolution;
                s->index = 0;
                s->mode = m_sliceMode;
                m_slices.push_back(std::move(s));
                m_looping = false;
                m_musicalTime = false;
                m_pitchFollow = false;
            }
        }
        if (SUCCEEDED(hr) && m_slices.empty()) hr = E_UNEXPECTED;
        if (SUCCEEDED(hr)) {
            const CBeatcellSlice& last = *m_slices.back();
            // Measured at the file's rate, so it must be set before PrepareForFormat, which scales
            // it and moves the slices.
            m_audioLength = LONGLONG(last.sampleStart) + last.sampleLength;
            const HRESULT prepared = PrepareForFormat(output);
            if (FAILED(prepared)) hr = prepared;
        }
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) {
        SetSliceMode(0);
        SetName(name);
        SetPath(path);
        // The slices are looked at again because their sample positions may have changed with the
        // output rate.
        const CBeatcellSlice& last = *m_slices.back();
        m_loopLength.fine = last.start + last.length;
        m_loopLength.samples = LONGLONG(last.sampleStart) + last.sampleLength;
        ComputeTempo();
        return S_OK;
    }
    m_name.clear();
    m_path.clear();
    ReleaseSlices();
    ReleaseAudio();
    return hr;
}

// Works on the wave and slices of the source clip if there is one. Returns 1 when there is no
// audio or the rate already fits, and S_OK after a change.
HRESULT CBeatcell::PrepareForFormat(const WAVEFORMATEX& output) {
    CBeatcell* owner = m_source ? m_source : this;
    CBeatcellWave* wave = owner->m_wave ? owner->m_wave : m_wave;
    if (!wave) return 1;
    if (wave->Frames() <= 0 && !wave->HasPristine()) return E_FAIL;
    const DWORD rate = output.nSamplesPerSec;
    if (rate == 0) return E_FAIL;
    if (wave->Format().nSamplesPerSec == rate) return 1;
    // Going back to the file's own rate restores the kept samples instead of resampling once more.
    if (wave->HasPristine() && wave->PristineFormat().nSamplesPerSec == rate) {
        wave->RestorePristine();
    } else {
        const HRESULT hr = wave->Resample(rate);
        if (FAILED(hr)) return hr;
    }
    wave->WriteGuardFrame();
    const double ratio = wave->Ratio();
    m_loopLength.samples = std::llround(double(m_audioLength) * ratio);
    if (owner != this) owner->m_loopLength.samples = std::llround(double(owner->m_audioLength) * ratio);
    for (auto& s : owner->m_slices) {
        // With the file's audio kept, scaling starts from the file positions each time, so
        // repeated changes of rate don't add up rounding errors.
        const LONGLONG start = wave->HasPristine() ? s->fileStart : s->sampleStart;
        const LONGLONG length = wave->HasPristine() ? s->fileLength : s->sampleLength;
        const LONGLONG newStart = std::llround(double(start) * ratio);
        s->sampleStart = LONG(newStart);
        // The length is the rounded end less the rounded start, so neighbours still touch. At
        // ratio 0.5 a slice at 101 with 101 frames starts at 51 and ends at 101, giving 50;
        // rounding the length alone would give 51 and overlap the next slice.
        s->sampleLength = LONG(std::llround(ratio * double(start + length)) - newStart);
        s->Bind(wave, LONG(newStart));
    }
    return S_OK;
}
