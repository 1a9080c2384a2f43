/*
 * Ends an audio graph in one or more files: float buffers arrive as chains of stereo pairs, are
 * resampled where the rates differ, converted to the file's sample format and handed to
 * WriteFrames. SetOutputFormat and the input stream fix the formats, Pause names and opens the
 * files, ProcessInput fills them, and Stop drains the resamplers and finishes. Files are written
 * under a partial name and take their final one only when all have closed without error. m_flags
 * carries state and errors between these calls until Reset clears it.
 */
#include "audio/files/export/BaseAudioFileRenderer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "audio/engine/EngineError.h"
#include "audio/engine/SampleConverters.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/files/Interfaces.h"
#include "audio/files/refs/MediaSampleOps.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "audio/streams/AudResampler.h"
#include "foundation/DebugLog.h"
#include "platform/win/File.h"

namespace {

// Shared by all renderers in the process, so each absence is logged once rather than once per
// export.
std::atomic<bool> g_noNamesLogged{false};
std::atomic<bool> g_noClipsLogged{false};

// The longest chain of further pairs an export takes (18 channels).
constexpr ULONG kMaxFurtherPairs = 8;

bool IsExtensible(const WAVEFORMATEX& f) { return f.wFormatTag == WAVE_FORMAT_EXTENSIBLE; }

bool IsFloatFormat(const WAVEFORMATEXTENSIBLE& f) {
    if (f.Format.wFormatTag == 3) return true;
    return IsExtensible(f.Format) && std::memcmp(&f.SubFormat, &KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, sizeof(GUID)) == 0;
}

void Recompute(WAVEFORMATEX* f) {
    // Bits round up to whole bytes: 20-bit stereo takes 2 * 3 = 6 bytes a frame, which at 48000 Hz
    // is 288000 bytes a second.
    f->nBlockAlign = WORD(f->nChannels * ((f->wBitsPerSample + 7) / 8));
    f->nAvgBytesPerSec = f->nBlockAlign * f->nSamplesPerSec;
}

// An extensible one- or two-channel format as the plain tag its subformat names: PCM gives 1,
// IEEE float stays extensible, anything else 1 for 16 bits and 3 otherwise.
void Reduce(WAVEFORMATEXTENSIBLE* f) {
    if (!IsExtensible(f->Format)) return;
    if (std::memcmp(&f->SubFormat, &KSDATAFORMAT_SUBTYPE_PCM, sizeof(GUID)) == 0) f->Format.wFormatTag = 1;
    else if (std::memcmp(&f->SubFormat, &KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, sizeof(GUID)) == 0) return;
    else f->Format.wFormatTag = f->Format.wBitsPerSample == 16 ? 1 : 3;
    f->Format.cbSize = 0;
}

// Rounded to nearest and clipped to a 32-bit integer.
void DoubleToInt32(int32_t* dst, const double* src, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // The limits are tested before the cast, since converting an out-of-range double to an
        // integer is undefined: 1.0 scales to 2147483648 and clips to INT32_MAX. NaN fails both
        // comparisons, so it is caught first and becomes 0.
        const double v = src[i] * 2147483648.0;
        if (std::isnan(v)) dst[i] = 0;
        else if (v >= 2147483647.0) dst[i] = INT32_MAX;
        else if (v <= -2147483648.0) dst[i] = INT32_MIN;
        else dst[i] = int32_t(std::nearbyint(v));
    }
}

}  // namespace

CBaseAudioFileRenderer::CBaseAudioFileRenderer(const ExportRendererServices& services)
    : m_services(services), m_dither(services.ditherAlgorithm) {}

CBaseAudioFileRenderer::~CBaseAudioFileRenderer() = default;

// Needed before a single file of more than two channels can be written: PlaceChannelPair asks it
// for each channel's speaker and fails with E_POINTER without it.
HRESULT CBaseAudioFileRenderer::SetSurroundConfig(CSurroundConfig* config) {
    m_surround = config;
    return S_OK;
}

// The format ConvertBuffer produces. Audio arrives in pairs, so a file of more than two channels
// is converted as stereo first and interleaved afterwards.
const WAVEFORMATEX& CBaseAudioFileRenderer::WorkingFormat() const {
    return m_fileFormat.Format.nChannels > 2 ? m_pairFormat : m_fileFormat.Format;
}

// ---- Format and names ----------------------------------------------------------------------------

HRESULT CBaseAudioFileRenderer::SetOutputFormat(const WAVEFORMATEX* format, BOOL split, BOOL keepExtensible) {
    if (m_flags & kExportFilesOpen) return EngineFail(E_FAIL);
    if (!format) return EngineFail(E_POINTER);
    if (format->nChannels == 0 || format->nChannels > kSurroundMaxChannels || format->nSamplesPerSec == 0 ||
        format->wBitsPerSample == 0)
        return EngineFail(E_INVALIDARG);
    WAVEFORMATEXTENSIBLE f{};
    // The larger structure is read only when the tag says the caller passed one; a plain
    // WAVEFORMATEX is shorter.
    std::memcpy(&f, format, IsExtensible(*format) ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX));
    if (!IsExtensible(*format)) f.Format.cbSize = 0;
    m_split = split;
    m_requestedChannels = f.Format.nChannels;
    m_fileCount = split ? m_requestedChannels : 1;
    if (!split || m_requestedChannels == 1) {
        if (f.Format.nChannels <= 2 && !keepExtensible) Reduce(&f);
        m_fileFormat = f;
        std::memcpy(&m_pairFormat, &m_fileFormat, sizeof(WAVEFORMATEX));
        if (f.Format.nChannels > 2) {
            // Same sample type as the file but two channels: a 6-channel 24-bit file has 18-byte
            // frames, its pair format 6-byte ones.
            WAVEFORMATEXTENSIBLE pair = f;
            Reduce(&pair);
            if (IsExtensible(pair.Format)) pair.Format.wFormatTag = 3;  // a float pair
            pair.Format.cbSize = 0;
            pair.Format.nChannels = 2;
            Recompute(&pair.Format);
            m_pairFormat = pair.Format;
        }
    } else {
        if (!keepExtensible) Reduce(&f);
        // Each split file is mono, so the block size is recomputed and the speaker mask of the
        // whole set no longer applies.
        f.Format.nChannels = 1;
        Recompute(&f.Format);
        if (IsExtensible(f.Format)) f.dwChannelMask = 0;
        m_fileFormat = f;
        std::memcpy(&m_pairFormat, &m_fileFormat, sizeof(WAVEFORMATEX));
    }
    // Setting a format discards names given earlier, so SetFileName has to come after it.
    m_names.assign(m_fileCount, CString());
    m_committed.assign(m_fileCount, false);
    // The resamplers depend on the file's rate, so a known input is applied again.
    if (m_hasInput) return ApplyInputFormat(m_inputFormat.nChannels);
    return S_OK;
}

HRESULT CBaseAudioFileRenderer::GetOutputFormat(WAVEFORMATEX* format, BOOL* split) {
    if (format) {
        std::memcpy(format, &m_fileFormat, sizeof(WAVEFORMATEX));
        // For a split export the file format says one channel; the caller gets the count of the
        // whole set.
        format->nChannels = WORD(m_requestedChannels);
    }
    if (split) *split = m_split;
    return S_OK;
}

HRESULT CBaseAudioFileRenderer::SetFileName(LONG index, LPCWSTR name) {
    if (!name || index < 0 || size_t(index) >= m_names.size()) return EngineFail(E_INVALIDARG);
    if (m_flags & kExportFilesOpen) return EngineFail(E_FAIL);
    m_names[size_t(index)] = name;
    return S_OK;
}

HRESULT CBaseAudioFileRenderer::GetFileName(LONG index, CString* name) {
    if (!name || index < 0 || size_t(index) >= m_names.size()) return EngineFail(E_INVALIDARG);
    // A name is given out only once FinishFiles has moved the file to it. Stop leaves
    // kExportFilesOpen set, so this works between Stop and Reset.
    if (!(m_flags & kExportFilesOpen) || InError() || IsFileClosed(index) == 0 || FAILED(IsFileClosed(index)) ||
        !m_committed[size_t(index)])
        return EngineFail(kExportWriteError);
    *name = m_names[size_t(index)];
    return S_OK;
}

HRESULT CBaseAudioFileRenderer::GetWritePath(LONG index, CString* path) const {
    // An empty name is an error here, and DeleteFiles relies on that to skip files that were never
    // named.
    if (!path || index < 0 || size_t(index) >= m_names.size() || m_names[size_t(index)].IsEmpty())
        return E_UNEXPECTED;
    *path = m_names[size_t(index)] + kPartialFileSuffix;
    return S_OK;
}

HRESULT CBaseAudioFileRenderer::CreateAudEvent(LONG index, CAudEvent** clip) {
    if (!clip || InError() || index < 0 || DWORD(index) >= m_fileCount) return EngineFail(E_INVALIDARG);
    *clip = nullptr;
    if (!(m_flags & kExportFilesOpen)) return S_FALSE;
    CString name;
    HRESULT hr = GetFileName(index, &name);
    if (FAILED(hr)) return EngineFail(hr);
    if (!m_services.clips) {
        LogAbsentOnce(g_noClipsLogged, g_audioEngineLog, "clips from exported files absent");
        return EngineFail(E_NOTIMPL);
    }
    return EngineFail(m_services.clips->CreateClipFromFile(name, m_fileFormat.Format.wBitsPerSample, clip));
}

// ---- Node operations -----------------------------------------------------------------------------

HRESULT CBaseAudioFileRenderer::ApplyInputFormat(DWORD channels) {
    if (channels == 0) return EngineFail(E_INVALIDARG);
    m_inputFormat = WAVEFORMATEX{};
    m_inputFormat.wFormatTag = 3;
    m_inputFormat.nChannels = WORD(channels);
    m_inputFormat.nSamplesPerSec = SampleRate();
    m_inputFormat.wBitsPerSample = m_services.mix64 ? 64 : 32;
    Recompute(&m_inputFormat);
    m_hasInput = true;
    // An odd last channel still takes a pair: 5 channels make 3 pairs.
    m_pairCount = (channels + 1) / 2;
    // A count that no longer matches the files makes them again for the stream's channels.
    if (m_fileCount && channels != m_requestedChannels && !(m_flags & kExportFilesOpen)) {
        // Channel count aside, the file format is kept, and one already reduced to a plain tag
        // stays plain.
        WAVEFORMATEXTENSIBLE f = m_fileFormat;
        f.Format.nChannels = WORD(channels);
        Recompute(&f.Format);
        if (IsExtensible(f.Format)) f.dwChannelMask = 0;
        m_hasInput = false;  // no recursion
        HRESULT hr = SetOutputFormat(&f.Format, m_split, IsExtensible(f.Format));
        m_hasInput = true;
        if (FAILED(hr)) return hr;
    }
    m_resamplers.clear();
    // One resampler per pair, since each keeps its own filter history; with equal rates the list
    // stays empty and ConvertBuffer converts directly.
    if (m_fileCount && m_fileFormat.Format.nSamplesPerSec != m_inputFormat.nSamplesPerSec) {
        WAVEFORMATEX pair = m_inputFormat;
        pair.nChannels = WORD(std::min<DWORD>(channels, 2));
        Recompute(&pair);
        for (DWORD k = 0; k < m_pairCount; ++k) {
            auto r = std::make_unique<CAudResampler>();
            HRESULT hr = r->Init(&pair, m_fileFormat.Format.nSamplesPerSec);
            if (FAILED(hr)) {
                m_resamplers.clear();
                return EngineFail(hr);
            }
            m_resamplers.push_back(std::move(r));
        }
    }
    return S_OK;
}

HRESULT CBaseAudioFileRenderer::SetSampleRate(DWORD rate) {
    // The base class goes first: ApplyInputFormat reads the new rate back through SampleRate().
    HRESULT hr = CAudioProcessor::SetSampleRate(rate);
    if (FAILED(hr)) return hr;
    if (Inputs().empty()) return S_OK;
    return ApplyInputFormat(Inputs()[0].channels);
}

HRESULT CBaseAudioFileRenderer::AddInputStream(LONG* id) {
    // An export takes one input stream and no more; the calls that apply its format rely on
    // Inputs()[0].
    if (!Inputs().empty()) return EngineFail(E_INVALIDARG);
    HRESULT hr = CAudioProcessor::AddInputStream(id);
    if (FAILED(hr)) return hr;
    return ApplyInputFormat(Inputs()[0].channels);
}

HRESULT CBaseAudioFileRenderer::AddInputStreamWithId(LONG id) {
    if (!Inputs().empty()) return EngineFail(E_INVALIDARG);
    HRESULT hr = CAudioProcessor::AddInputStreamWithId(id);
    if (FAILED(hr)) return hr;
    return ApplyInputFormat(Inputs()[0].channels);
}

HRESULT CBaseAudioFileRenderer::SetInputStreamChannels(LONG position, DWORD channels) {
    if (channels == 0 || channels > kSurroundMaxChannels) return EngineFail(E_INVALIDARG);
    HRESULT hr = CAudioProcessor::SetInputStreamChannels(position, channels);
    if (FAILED(hr)) return hr;
    return ApplyInputFormat(channels);
}

// The export is the end of the graph: it has no outputs, so the output calls fail and
// ProcessOutput has nothing to give.
HRESULT CBaseAudioFileRenderer::AddOutputStream(LONG*) { return EngineFail(E_FAIL); }
HRESULT CBaseAudioFileRenderer::SetOutputStreamChannels(LONG, DWORD) { return EngineFail(E_FAIL); }
HRESULT CBaseAudioFileRenderer::IsOutputStreamEnabled(LONG) { return EngineFail(E_FAIL); }
HRESULT CBaseAudioFileRenderer::EnableOutputStream(LONG, BOOL) { return EngineFail(E_FAIL); }
HRESULT CBaseAudioFileRenderer::ProcessOutput(LONG, IMediaSample** sample) {
    if (sample) *sample = nullptr;
    return S_FALSE;
}

HRESULT CBaseAudioFileRenderer::Run() { return CAudioProcessor::Run(); }

HRESULT CBaseAudioFileRenderer::Pause() {
    HRESULT hr = CAudioProcessor::Pause();
    if (FAILED(hr)) return hr;
    // Files already open are kept, so a pause in mid-export does not start them again. The flag
    // also outlives Stop, so a new export needs Reset first.
    if (m_flags & kExportFilesOpen) return S_OK;
    if (m_fileCount == 0 || !m_hasInput) {
        m_flags |= kExportPauseFailed;
        return EngineFail(E_UNEXPECTED);
    }
    for (CString& name : m_names) {
        if (!name.IsEmpty()) continue;
        if (!m_services.names) {
            LogAbsentOnce(g_noNamesLogged, g_audioEngineLog, "export file naming absent");
            m_flags |= kExportPauseFailed;
            return EngineFail(E_NOTIMPL);
        }
        hr = m_services.names->MakeUniqueFileName(u"MX", DefaultExtension(), &name);
        if (FAILED(hr) || name.IsEmpty()) {
            m_flags |= kExportPauseFailed;
            return EngineFail(FAILED(hr) ? hr : E_FAIL);
        }
    }
    for (auto& r : m_resamplers) r->Reset();
    if (!m_resamplers.empty()) {
        // Reset forgets the format: make them again for this export.
        const DWORD channels = m_inputFormat.nChannels;
        hr = ApplyInputFormat(channels);
        if (FAILED(hr)) {
            m_flags |= kExportPauseFailed;
            return hr;
        }
    }
    m_committed.assign(m_fileCount, false);
    hr = OpenFiles();
    if (FAILED(hr)) {
        m_flags |= kExportPauseFailed | kExportWriteFailed;
        // Reset also drops the names and the file count, so SetOutputFormat has to run again
        // before another Pause can succeed.
        Reset(TRUE);
        return EngineFail(hr);
    }
    m_flags |= kExportFilesOpen;
    m_frames = 0;
    m_inputTaken = 0;
    return S_OK;
}

HRESULT CBaseAudioFileRenderer::Stop() {
    HRESULT hr = CAudioProcessor::Stop();
    if (FAILED(hr)) return hr;
    if (!(m_flags & kExportFilesOpen)) return S_OK;
    if (m_flags & kExportCancelled) return EngineFail(E_ABORT);
    if (!m_resamplers.empty() && !m_hasInput) return EngineFail(E_POINTER);
    HRESULT result = S_OK;
    if (!InError() && !m_committed.empty() && !m_committed[0]) {
        // What the resamplers still hold.
        const bool interleaved = m_fileFormat.Format.nChannels > 2 && m_fileCount == 1;
        // Each pair is flushed by a ConvertBuffer call without a sample. The pairs hold the same
        // frames of different channels, so m_frames grows once, with the last pair: 3 pairs of 40
        // frames add 40, not 120.
        for (DWORD k = 0; k < m_resamplers.size() && SUCCEEDED(result); ++k) {
            Converted c;
            result = ConvertBuffer(nullptr, m_resamplers[k].get(), &c);
            if (FAILED(result) || c.frames == 0) continue;
            if (interleaved) {
                if (k == 0) std::fill(m_interleave.begin(), m_interleave.end(), BYTE(0));
                result = PlaceChannelPair(c.data, 2 * k, c.frames);
            } else {
                result = WriteBuffer(c.data, 2 * k, c.frames);
                if (SUCCEEDED(result) && k + 1 == m_resamplers.size()) m_frames += c.frames;
            }
            if (interleaved && SUCCEEDED(result) && k + 1 == m_resamplers.size()) {
                result = WriteBuffer(m_interleave.data(), 0, c.frames);
                if (SUCCEEDED(result)) m_frames += c.frames;
            }
        }
    }
    hr = FinishFiles();
    if (FAILED(result)) return EngineFail(result);
    return hr;
}

HRESULT CBaseAudioFileRenderer::FinishFiles() {
    // The first entry stands for all: when a later move fails, DeleteFiles clears every mark
    // again.
    if (!m_committed.empty() && m_committed[0]) return S_OK;
    HRESULT hr = CloseFiles();
    if (FAILED(hr)) m_flags |= kExportCloseFailed;
    if (InError()) {
        DeleteFiles();
        return EngineFail(kExportWriteError);
    }
    // Every file closed cleanly: now they take their names.
    for (DWORD i = 0; i < m_fileCount; ++i) {
        CString from;
        // The move replaces a file that already has the name. If the second of three moves fails,
        // the first file, already under its final name, is deleted too, to avoid leaving an
        // incomplete set.
        if (FAILED(GetWritePath(LONG(i), &from)) ||
            !MoveFileExW(from, m_names[i], MOVEFILE_REPLACE_EXISTING)) {
            m_flags |= kExportCloseFailed;
            DeleteFiles();
            return EngineFail(kExportWriteError);
        }
        m_committed[i] = true;
    }
    return S_OK;
}

void CBaseAudioFileRenderer::DeleteFiles() {
    for (size_t i = 0; i < m_names.size(); ++i) {
        CString temp;
        if (SUCCEEDED(GetWritePath(LONG(i), &temp))) (void)DeleteFileW(temp);
        // A final name is deleted only where this export has put its file there; before that it
        // may belong to an older file.
        if (i < m_committed.size() && m_committed[i]) {
            (void)DeleteFileW(m_names[i]);
            m_committed[i] = false;
        }
    }
}

void CBaseAudioFileRenderer::Reset(BOOL deleteFiles) {
    // The paths are built from m_names, so files are closed and deleted before the names go. A
    // finished export without errors passes both branches and keeps its files unless deletion was
    // asked for.
    if (deleteFiles || InError()) {
        (void)CloseFiles();
        DeleteFiles();
    } else if ((m_flags & kExportFilesOpen) && (m_committed.empty() || !m_committed[0])) {
        // Never stopped: what was written is not a finished file.
        (void)CloseFiles();
        DeleteFiles();
    }
    m_names.clear();
    m_committed.clear();
    m_flags = 0;
    m_frames = 0;
    m_fileCount = 0;
    m_split = FALSE;
    InitDitherState(&m_dither, FALSE);
}

HRESULT CBaseAudioFileRenderer::Cancel() {
    if (!(m_flags & kExportFilesOpen) || (!m_committed.empty() && m_committed[0])) return S_FALSE;
    // The flag stays until Reset, and Stop answers E_ABORT while it is set.
    m_flags |= kExportCancelled;
    (void)CloseFiles();
    DeleteFiles();
    return EngineFail(E_ABORT);
}

HRESULT CBaseAudioFileRenderer::GetPosition(LONGLONG* position) const {
    if (!position) return E_POINTER;
    if (InError()) return E_FAIL;
    // Frames written at the file's rate, in units of 100 ns: 72000 frames at 48000 Hz give
    // 15000000. The 128-bit product cannot overflow before the division.
    const DWORD rate = m_fileFormat.Format.nSamplesPerSec;
    *position = rate ? LONGLONG((__int128)m_frames * 10000000 / rate) : 0;
    return S_OK;
}

// ---- One buffer ----------------------------------------------------------------------------------

HRESULT CBaseAudioFileRenderer::Grow(std::vector<BYTE>* buffer, size_t bytes) {
    // Buffers only grow, so one size serves the following calls without allocation; growing may
    // move the data, so pointers are taken after it.
    if (buffer->size() >= bytes) return S_OK;
    try {
        buffer->resize(bytes);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Turns one pair into the working format. The result lies in m_scratch or m_splitBuffer and is
// overwritten by the next call, so the caller has to place or write it first. A result without
// frames is still a success.
HRESULT CBaseAudioFileRenderer::ConvertBuffer(IMediaSample* sample, CAudResampler* resampler, Converted* out,
                                              DWORD maxFrames) {
    if (!m_hasInput || !out) return E_POINTER;
    *out = Converted{};
    const WAVEFORMATEX& wf = WorkingFormat();
    const DWORD outBytes = wf.nBlockAlign / std::max<WORD>(wf.nChannels, 1);
    const DWORD channels = std::min<DWORD>(m_inputFormat.nChannels, 2);
    DWORD inBytes = m_inputFormat.wBitsPerSample / 8;
    const DWORD frameSize = channels * inBytes;
    DWORD frames = 0;
    BYTE* data = nullptr;
    if (sample) {
        // Whole frames only: 4800 bytes of stereo 32-bit float are 4800 / 8 = 600 frames, fewer if
        // maxFrames is lower.
        frames = std::min(DWORD(sample->GetActualDataLength()) / frameSize, maxFrames);
    }
    // With a resampler a call without frames goes on, because it means Flush below.
    if (frames == 0 && !resampler) return S_OK;
    const BOOL silent = sample && IsMediaSampleSilent(sample, FALSE);
    if (sample && frames && !silent) {
        HRESULT hr = sample->GetPointer(&data);
        if (FAILED(hr)) return hr;
    }
    bool isDouble = inBytes == 8;
    if (resampler) {
        double* resampled = nullptr;
        DWORD got = 0;
        HRESULT hr;
        if (frames && silent) {
            // Silence still runs through the filter, so the tail that follows is right.
            HRESULT g = Grow(&m_scratch, size_t(frames) * frameSize);
            if (FAILED(g)) return g;
            std::memset(m_scratch.data(), 0, size_t(frames) * frameSize);
            hr = resampler->Process(frames, m_scratch.data(), &got, &resampled);
        } else {
            hr = frames ? resampler->Process(frames, data, &got, &resampled) : resampler->Flush(&got, &resampled);
        }
        if (FAILED(hr)) return hr;
        if (got == 0) return S_OK;
        frames = got;
        data = reinterpret_cast<BYTE*>(resampled);
        // The resampler returns doubles whatever the input width, so the conversions below must
        // not go by the input format any more.
        isDouble = true;
        inBytes = 8;
    } else if (silent) {
        HRESULT g = Grow(&m_scratch, size_t(frames) * channels * outBytes);
        if (FAILED(g)) return g;
        std::memset(m_scratch.data(), 0, size_t(frames) * channels * outBytes);
        out->data = m_scratch.data();
        out->frames = frames;
        return SplitIfNeeded(out, outBytes);
    }
    const size_t values = size_t(frames) * channels;
    const bool floatFile = IsFloatFormat(m_fileFormat) || wf.wFormatTag == 3;
    const DWORD fileBits = wf.wBitsPerSample;
    // The work copy: dither must not change the graph's own buffer.
    HRESULT g = Grow(&m_work, values * 8);
    if (FAILED(g)) return g;
    g = Grow(&m_scratch, values * std::max<DWORD>(outBytes, 4));
    if (FAILED(g)) return g;
    BYTE* dst = m_scratch.data();
    if (floatFile && outBytes == 4) {
        float* f = reinterpret_cast<float*>(dst);
        if (isDouble) {
            const double* s = reinterpret_cast<const double*>(data);
            for (size_t i = 0; i < values; ++i) f[i] = float(s[i]);
        } else {
            std::memcpy(f, data, values * 4);
        }
    } else if (floatFile && outBytes == 8) {
        double* d = reinterpret_cast<double*>(dst);
        if (isDouble) {
            std::memcpy(d, data, values * 8);
        } else {
            const float* s = reinterpret_cast<const float*>(data);
            for (size_t i = 0; i < values; ++i) d[i] = s[i];
        }
    } else if (!floatFile && (outBytes == 2 || outBytes == 3)) {
        float* work = reinterpret_cast<float*>(m_work.data());
        if (isDouble) {
            const double* s = reinterpret_cast<const double*>(data);
            for (size_t i = 0; i < values; ++i) work[i] = float(s[i]);
        } else {
            std::memcpy(work, data, values * 4);
        }
        // A float holds 24 significant bits, so dither is applied only for shorter samples; 16-bit
        // files pass 24 - 16 = 8.
        if (fileBits < 24)
            DitherFloatBuffer(&m_dither, work, int(values), int(24 - fileBits), int(channels), wf.nSamplesPerSec);
        const double gain = std::ldexp(1.0, int(fileBits) - 1);
        if (outBytes == 2) ConvertFloatToInt16(dst, work, int(values), gain, int(channels), int(channels * 2));
        else ConvertFloatToInt24(dst, work, int(values), gain, int(channels), int(channels * 3));
    } else if (!floatFile && outBytes == 4) {
        // 32-bit integers from floats: never the float bytes themselves.
        double* work = reinterpret_cast<double*>(m_work.data());
        // The work copy holds doubles here, because a float's 24 significant bits are too few for
        // a 32-bit sample.
        if (isDouble) {
            std::memcpy(work, data, values * 8);
        } else {
            const float* s = reinterpret_cast<const float*>(data);
            for (size_t i = 0; i < values; ++i) work[i] = s[i];
        }
        DoubleToInt32(reinterpret_cast<int32_t*>(dst), work, values);
    } else {
        return E_NOTIMPL;
    }
    out->data = dst;
    out->frames = frames;
    return SplitIfNeeded(out, outBytes);
}

HRESULT CBaseAudioFileRenderer::SplitIfNeeded(Converted* c, DWORD bytes) {
    if (m_fileCount <= 1 || std::min<DWORD>(m_inputFormat.nChannels, 2) < 2) return S_OK;
    // The left block comes first, then the right: 3 frames of 2 bytes put the left samples at
    // bytes 0 to 5 and the right ones at 6 to 11. WriteBuffer steps over exactly one block per
    // file.
    const size_t block = size_t(c->frames) * bytes;
    HRESULT hr = Grow(&m_splitBuffer, block * 2);
    if (FAILED(hr)) return hr;
    BYTE* left = m_splitBuffer.data();
    BYTE* right = left + block;
    for (DWORD f = 0; f < c->frames; ++f) {
        std::memcpy(left + size_t(f) * bytes, c->data + size_t(f) * 2 * bytes, bytes);
        std::memcpy(right + size_t(f) * bytes, c->data + (size_t(f) * 2 + 1) * bytes, bytes);
    }
    c->data = m_splitBuffer.data();
    return S_OK;
}

// Copies one pair into its places in m_interleave, which the caller clears before the first pair
// and writes out after the last. Places no channel claims stay silent.
HRESULT CBaseAudioFileRenderer::PlaceChannelPair(const BYTE* data, DWORD firstChannel, DWORD frames) {
    if (!m_surround) return E_POINTER;
    const WAVEFORMATEX& file = m_fileFormat.Format;
    const DWORD fileChannels = file.nChannels;
    const DWORD bytes = file.nBlockAlign / fileChannels;
    const size_t need = size_t(frames) * file.nBlockAlign;
    HRESULT hr = Grow(&m_interleave, need);
    if (FAILED(hr)) return hr;
    const DWORD mask = IsExtensible(file) ? m_fileFormat.dwChannelMask : 0;
    for (DWORD j = 0; j < 2; ++j) {
        const DWORD channel = firstChannel + j;
        // The last pair of an odd count has only one real channel.
        if (channel >= m_inputFormat.nChannels) continue;
        // A channel beyond the configuration has no speaker and is dropped.
        DWORD code = 0;
        if (FAILED(m_surround->GetChannelSpeaker(channel, &code))) continue;
        DWORD slot = channel;
        if (mask) {
            const DWORD bit = SpeakerIndexToChannelMask(code);
            if (!(bit & mask)) continue;
            // Interleaved channels follow the order of the mask's bits, so the place is the number
            // of lower bits set: with mask 0x3F the speaker bit 0x8 has 0x7 below it and goes to
            // place 3.
            slot = DWORD(std::popcount(mask & (bit - 1)));
        }
        // A mask may name more speakers than the file has channels; the clamp keeps the copy
        // inside the frame.
        slot = std::min(slot, fileChannels - 1);
        for (DWORD f = 0; f < frames; ++f)
            std::memcpy(m_interleave.data() + size_t(f) * file.nBlockAlign + slot * bytes,
                        data + (size_t(f) * 2 + j) * bytes, bytes);
    }
    return S_OK;
}

HRESULT CBaseAudioFileRenderer::WriteBuffer(const BYTE* data, DWORD firstFile, DWORD frames) {
    if (frames < 1) return S_FALSE;
    const DWORD bytes = WorkingFormat().nBlockAlign / std::max<WORD>(WorkingFormat().nChannels, 1);
    // A pair feeds two files of a split export, one block each. With 5 files the third pair starts
    // at file 4 and its second block is left out. A single file takes one pass with the whole
    // buffer.
    for (DWORD file = firstFile; file <= firstFile + 1 && file < m_fileCount; ++file) {
        LONG done = LONG(frames);
        HRESULT hr = WriteFrames(LONG(file), data, &done);
        // A short write counts as a failure, even if the call reported success.
        if (FAILED(hr) || done != LONG(frames)) {
            m_flags |= kExportWriteFailed;
            return EngineFail(kExportWriteError);
        }
        data += size_t(frames) * bytes;
    }
    return S_OK;
}

HRESULT CBaseAudioFileRenderer::ProcessInput(LONG position, IMediaSample* sample) {
    if (!ValidInput(position)) return EngineFail(E_INVALIDARG);
    if (!sample) return EngineFail(E_POINTER);
    if (!(m_flags & kExportFilesOpen)) return EngineFail(E_ACCESSDENIED);
    if (InError()) return EngineFail((m_flags & kExportCancelled) ? E_ABORT : kExportWriteError);
    // The first entry belongs to the caller; the ones GetChain adds are released here on each way
    // out.
    IMediaSample* pairs[kMaxFurtherPairs + 1] = {sample};
    ULONG further = 0;
    if (m_pairCount > 1) {
        IPolyMediaSample* poly = nullptr;
        if (FAILED(sample->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly))) || !poly)
            return EngineFail(E_INVALIDARG);
        further = std::min<ULONG>(m_pairCount - 1, kMaxFurtherPairs);
        if (FAILED(poly->GetChain(pairs + 1, &further))) further = 0;
        poly->Release();
    }
    const bool interleaved = m_fileFormat.Format.nChannels > 2 && m_fileCount == 1;
    HRESULT hr = S_OK;
    DWORD frames = 0;
    DWORD allowed = ~DWORD(0);
    // A negative limit means none. With a limit of 1000 and 900 frames taken, a sample of 256 is
    // cut to 100; later ones are accepted and dropped. The count is in input frames, before
    // resampling, unlike m_frames.
    if (m_inputLimit >= 0) {
        const DWORD frameSize = std::max<DWORD>(std::min<DWORD>(m_inputFormat.nChannels, 2) * (m_inputFormat.wBitsPerSample / 8), 1);
        const LONGLONG given = LONGLONG(sample->GetActualDataLength() / frameSize);
        const LONGLONG left = std::max<LONGLONG>(m_inputLimit - m_inputTaken, 0);
        allowed = DWORD(std::min(given, left));
        m_inputTaken += allowed;
        if (allowed == 0) {
            for (ULONG k = 1; k <= further; ++k) pairs[k]->Release();
            return S_OK;
        }
    }
    // Cleared for each buffer, since PlaceChannelPair leaves a dropped channel's place untouched
    // and old samples would sound there.
    if (interleaved) std::fill(m_interleave.begin(), m_interleave.end(), BYTE(0));
    for (ULONG k = 0; k <= further && SUCCEEDED(hr); ++k) {
        Converted c;
        hr = ConvertBuffer(pairs[k], k < m_resamplers.size() ? m_resamplers[k].get() : nullptr, &c, allowed);
        if (FAILED(hr)) break;
        // The pairs cover the same stretch of time, so one count stands for the whole buffer.
        frames = c.frames;
        if (c.frames == 0) continue;
        hr = interleaved ? PlaceChannelPair(c.data, 2 * k, c.frames) : WriteBuffer(c.data, 2 * k, c.frames);
    }
    // Every fetched pair goes back, whatever happened.
    for (ULONG k = 1; k <= further; ++k) pairs[k]->Release();
    if (SUCCEEDED(hr) && interleaved && frames) hr = WriteBuffer(m_interleave.data(), 0, frames);
    if (FAILED(hr)) {
        // WriteBuffer has already set the flag for its own error; this marks the failures that
        // come from the other steps.
        if (hr != kExportWriteError) m_flags |= kExportWriteFailed;
        return EngineFail(hr);
    }
    m_frames += frames;
    return S_OK;
}
