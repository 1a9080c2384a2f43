/*
 * Supplies the two ends of an offline filter graph: a source that pushes a CAudDataSource as float
 * blocks, and a renderer that turns the processed blocks into files. Each DeliverNext call reads
 * one block at the stream's position, fits mono or stereo to the pin and delivers it, until
 * S_FALSE marks the end of the region. DoRenderSample splits what arrives into region and tail,
 * mixes dry audio under the tail and passes both to WriteFrames. Output needs a connected input,
 * SetRegion and PrepareOutput before the first block, and FinishOutput after the last.
 */
#include "audio/dxframework/offline/PlugInFilters.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/dxframework/offline/AudDataSource.h"
#include "audio/dxframework/offline/AudFx.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/SampleConverters.h"
#include "audio/clips/Interfaces.h"
#include "platform/dshow/MemAllocator.h"
#include "platform/dshow/MediaSample.h"
#include "platform/com/Malloc.h"

// The block size and byte rate follow from four bytes a sample: 2 channels at 44100 give 8 bytes a
// frame and 352800 bytes a second.
WAVEFORMATEX FloatWaveFormat(LONG channels, LONG rate) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    f.nChannels = WORD(channels);
    f.nSamplesPerSec = DWORD(rate);
    f.wBitsPerSample = 32;
    f.nBlockAlign = WORD(4 * channels);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
}

HRESULT CheckOfflineAudioType(const AM_MEDIA_TYPE* type) {
    if (!type || type->majortype != MEDIATYPE_Audio || !type->bFixedSizeSamples || type->bTemporalCompression ||
        type->formattype != FORMAT_WaveFormatEx || !type->pbFormat || type->cbFormat < sizeof(WAVEFORMATEX))
        return EngineFail(E_INVALIDARG);
    const auto* f = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    // An extensible block too short for its sub-format is none.
    const bool whole = f->wFormatTag != WAVE_FORMAT_EXTENSIBLE || type->cbFormat >= sizeof(WAVEFORMATEXTENSIBLE);
    // The size test comes first, so the sub-format of an extensible block is looked at only when
    // the block is long enough to hold one.
    if (whole && (IsFloatWaveFormat(f) == S_OK || (f->wFormatTag == WAVE_FORMAT_PCM && f->wBitsPerSample == 16)))
        return S_OK;
    return EngineFail(E_INVALIDARG);
}

// ---- source

CPlugInSrcStream::CPlugInSrcStream(CPlugInSrc* filter, CRITICAL_SECTION* filterLock, HRESULT* hr,
                                   const WAVEFORMATEX& format, LONG bufferBytes)
    : CBaseOutputPin("CPlugInSrcStream", filter, filterLock, hr, u"Plug-in src"),
      m_filterLock(filterLock),
      m_format(format),
      m_bufferBytes(bufferBytes) {
    InitializeCriticalSection(&m_pinLock);
    m_format.cbSize = 0;
    try {
        // Scratch space for stereo frames that are averaged to a mono pin. With 4096 buffer bytes
        // DeliverNext reads at most 512 such frames, or 1024 floats, and this holds 1032.
        m_wide.assign(size_t(std::max<LONG>(bufferBytes, 0) / 4 + 8), 0.0f);
    } catch (const std::bad_alloc&) {
        if (hr) *hr = E_OUTOFMEMORY;
    }
}

CPlugInSrcStream::~CPlugInSrcStream() { DeleteCriticalSection(&m_pinLock); }

// Rewinds to the start of the new region and flags the next block as a discontinuity. The source
// is only borrowed: the stream's destructor does not release it, so it must outlive the
// deliveries.
void CPlugInSrcStream::SetSource(CAudDataSource* source, LONG start, LONG end) {
    CDsAutoLock lock(&m_pinLock);
    m_source = source;
    m_start = m_position = start;
    m_end = end;
    m_discontinuity = TRUE;
}

void CPlugInSrcStream::SetOutputFormat(const WAVEFORMATEX& format) {
    CDsAutoLock lock(&m_pinLock);
    m_format = format;
    m_format.cbSize = 0;
}

HRESULT CPlugInSrcStream::CheckMediaType(const AM_MEDIA_TYPE* type) {
    if (CheckOfflineAudioType(type) != S_OK) return E_INVALIDARG;
    // Only the channel count is compared with the pin's own format, because DeliverNext lays out
    // its frames by that count.
    if (reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat)->nChannels != m_format.nChannels)
        return EngineFail(E_INVALIDARG);
    return S_OK;
}

HRESULT CPlugInSrcStream::GetMediaType(int position, AM_MEDIA_TYPE* type) {
    if (position < 0) return E_INVALIDARG;
    // One format is offered, at position 0; this success code ends the caller's enumeration.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return SetWaveMediaTypeFormat(type, m_format.wFormatTag, m_format.nChannels, m_format.nSamplesPerSec,
                                  m_format.wBitsPerSample, nullptr);
}

HRESULT CPlugInSrcStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request) return E_POINTER;
    CDsAutoLock lock(m_filterLock);
    request->cBuffers = 2;
    // DeliverNext fills no more than m_bufferBytes, so the 32 extra bytes stay unused by it. An
    // allocator that grants less than the request is refused below.
    request->cbBuffer = m_bufferBytes + 32;
    if (request->cbAlign < 1) request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CPlugInSrcStream::DeliverNext() {
    CDsAutoLock pin(&m_pinLock);
    CDsAutoLock filter(m_filterLock);
    // The end is tested before the source, so a stream with an empty region reports S_FALSE even
    // when no source was set.
    if (m_position >= m_end) return S_FALSE;
    if (!m_source) return EngineFail(E_UNEXPECTED);
    IMediaSample* sample = nullptr;
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr) || !sample) return EngineFail(FAILED(hr) ? hr : E_FAIL);
    sample->SetDiscontinuity(m_discontinuity);
    m_discontinuity = FALSE;
    const LONG pinChannels = m_format.nChannels;
    const LONG sourceChannels = m_source->GetChannels();
    const bool widen = pinChannels == 2 && sourceChannels == 1;
    const bool narrow = pinChannels == 1 && sourceChannels == 2;
    // Equal counts pass straight through and 1 to 2 or 2 to 1 is converted; any other pairing is
    // refused, and the buffer must go back to the allocator.
    if (!widen && !narrow && pinChannels != sourceChannels) {
        sample->Release();
        return EngineFail(E_FAIL);
    }
    const LONG frameSize = m_format.nBlockAlign * (narrow ? 2 : 1);
    // Counted in the larger of the source and pin frames. A mono pin on a stereo source uses 8
    // bytes a frame, so 4096 bytes allow 512 frames; with 100 left in the region, 100 are sent.
    const LONG frames = std::min(std::min<LONG>(m_bufferBytes, sample->GetSize()) / frameSize, m_end - m_position);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    auto* out = reinterpret_cast<float*>(data);
    BOOL read = FALSE;
    if (narrow) {
        read = m_source->Read(m_position, m_position + frames, m_wide.data());
        for (LONG f = 0; read && f < frames; ++f) out[f] = (m_wide[size_t(2 * f)] + m_wide[size_t(2 * f + 1)]) * 0.5f;
    } else {
        // A mono source fills only the first half of the space a stereo pin needs. For two frames,
        // a b becomes a a b b: b is copied to places 2 and 3 before a is copied to 0 and 1.
        read = m_source->Read(m_position, m_position + frames, out);
        // Each mono value to both channels, from the end so nothing is overwritten unread.
        for (LONG f = frames - 1; read && widen && f >= 0; --f) out[2 * f] = out[2 * f + 1] = out[f];
    }
    if (!read) {
        sample->Release();
        return EngineFail(E_FAIL);
    }
    sample->SetActualDataLength(LONG(m_format.nBlockAlign) * frames);
    // Position and advise move on before the delivery, so a block refused downstream is already
    // counted and is not sent again by the next call.
    m_position += frames;
    if (m_advise) m_advise->Advise(frames);
    hr = Deliver(sample);
    sample->Release();
    return hr;
}

HRESULT CPlugInSrcStream::DeliverEndOfStream() { return m_Connected ? m_Connected->EndOfStream() : VFW_E_NOT_CONNECTED; }

CPlugInSrc::CPlugInSrc(IUnknown* outer, HRESULT* hr, const WAVEFORMATEX& format, LONG bufferBytes)
    : CBaseFilter("CPlugInSrc", outer, &m_lock, CLSID_PlugInSrc) {
    InitializeCriticalSection(&m_lock);
    HRESULT made = S_OK;
    m_stream = new (std::nothrow) CPlugInSrcStream(this, &m_lock, &made, format, bufferBytes);
    if (!m_stream || FAILED(made)) {
        // After a failure the filter has no stream, so a caller must check the result before using
        // Stream().
        delete m_stream;
        m_stream = nullptr;
        if (hr) *hr = E_OUTOFMEMORY;
    }
}

CPlugInSrc::~CPlugInSrc() {
    // The pin was given the address of this filter's lock, so it is destroyed before the lock is.
    delete m_stream;
    DeleteCriticalSection(&m_lock);
}

// ---- renderer

CPlugInDst::CPlugInDst(IUnknown* outer, HRESULT* hr, IAudFxFileNames* names, IFileSys* fileSys, LONG sampleRate)
    : CBaseRenderer(CLSID_PlugInDst, "CPlugInDst", outer, hr), m_names(names), m_fileSys(fileSys), m_sampleRate(sampleRate) {}

CPlugInDst::~CPlugInDst() = default;

HRESULT CPlugInDst::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
    if (!properties) return E_POINTER;
    properties->cBuffers = 2;
    // Twice what a source stream built with kPlugInSourceBufferBytes asks for in DecideBufferSize.
    properties->cbBuffer = 2 * (kPlugInSourceBufferBytes + 32);
    properties->cbAlign = 1;
    properties->cbPrefix = 0;
    return S_OK;
}

HRESULT CPlugInDst::CheckMediaType(const AM_MEDIA_TYPE* type) { return CheckOfflineAudioType(type); }

HRESULT CPlugInDst::SetMediaType(const AM_MEDIA_TYPE* type) {
    if (CheckOfflineAudioType(type) != S_OK) return E_INVALIDARG;
    // The check above guarantees at least this many bytes. Only the basic header is kept: an
    // extensible format keeps its tag but loses its extension.
    std::memcpy(&m_input, type->pbFormat, sizeof m_input);
    m_input.cbSize = 0;
    return S_OK;
}

void CPlugInDst::SetRegion(CAudDataSource* dry, LONG start, LONG end) {
    m_dry = dry;
    // The output position counts in the same frames as the region, so it starts at start rather
    // than 0.
    m_start = m_outputPosition = start;
    m_end = end;
}

LONG CPlugInDst::GetOutputChannels() const {
    const LONG in = m_input.nChannels;
    // Swaps mono and stereo: 3 - 1 is 2 and 3 - 2 is 1. Other input counts give results that
    // WriteFrames refuses.
    return m_convertChannels ? 3 - in : in;
}

HRESULT CPlugInDst::PrepareOutput() {
    if (!InputPin()->IsConnected()) return EngineFail(E_UNEXPECTED);
    if (m_targetBits != 16 && m_targetBits != 24 && m_targetBits != 32) return EngineFail(E_UNEXPECTED);
    // Depends on the connected format, hence the connection test above. Only a reduction to 16
    // bits is dithered; 24-bit and float output are not.
    m_useDither = m_input.wFormatTag != WAVE_FORMAT_PCM && m_targetBits == 16;
    if (m_useDither) InitDitherState(&m_dither, FALSE);
    m_prepared = TRUE;
    return S_OK;
}

HRESULT CPlugInDst::FinishOutput() {
    // Usually only one of the two was opened, since WriteFrames opens a file when the first frames
    // for its channel count arrive. A failure ends the loop at once.
    for (CAudFxOutputFile* f : {&m_mono, &m_stereo})
        if (f->IsOpen()) {
            const HRESULT hr = f->Finish();
            if (FAILED(hr)) return hr;
        }
    return S_OK;
}

// Converts channels, dithers, packs to the target width and appends to the file for the resulting
// channel count. Without a channel conversion the dither changes the caller's frames, so they must
// be writable and not needed afterwards.
HRESULT CPlugInDst::WriteFrames(float* frames, LONG count) {
    if (count <= 0) return S_OK;
    const LONG in = m_input.nChannels;
    const LONG out = GetOutputChannels();
    if (out < 1 || out > 2) return EngineFail(E_UNEXPECTED);
    float* src = frames;
    try {
        if (m_convertChannels) {
            m_convert.resize(size_t(count) * size_t(out));
            for (LONG f = 0; f < count; ++f) {
                if (out == 1) m_convert[size_t(f)] = (frames[2 * f] + frames[2 * f + 1]) * 0.5f;
                else m_convert[size_t(2 * f)] = m_convert[size_t(2 * f + 1)] = frames[f];
            }
            src = m_convert.data();
        }
        (void)in;
        const LONG samples = count * out;
        // The same dither state is passed for every block, so it carries on across block borders
        // and from region to tail.
        if (m_useDither) DitherFloatBuffer(&m_dither, src, samples, 8, out, DWORD(m_sampleRate));
        // Sized in whole bytes per sample: 1024 stereo frames are 2048 samples, which take 4096
        // bytes at 16 bits and 6144 at 24.
        m_bytes.resize(size_t(samples) * size_t(m_targetBits / 8));
        switch (m_targetBits) {
        case 16: ConvertFloatToInt16(m_bytes.data(), src, samples, 32768.0, out, 2 * out); break;
        case 24: ConvertFloatToInt24(m_bytes.data(), src, samples, 8388608.0, out, 3 * out); break;
        case 32: std::memcpy(m_bytes.data(), src, size_t(samples) * 4); break;
        default: return EngineFail(E_UNEXPECTED);
        }
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }
    CAudFxOutputFile& file = File(out);
    if (!file.IsOpen()) {
        // A finished file is not started again, so frames that come after FinishOutput are an
        // error instead of a second file.
        if (file.IsFinished()) return EngineFail(E_UNEXPECTED);
        std::u16string path;
        if (!m_names || !m_names->MakeFileName(5, nullptr, u"FX", &path)) return EngineFail(AUDERR_FILE_106);
        WAVEFORMATEX f{};
        // Of the accepted widths only 32 exceeds 24, so 32 is labelled float, matching the plain
        // copy above, and the others PCM.
        f.wFormatTag = WORD(m_targetBits > 24 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
        f.nChannels = WORD(out);
        f.nSamplesPerSec = DWORD(m_sampleRate);
        f.wBitsPerSample = WORD(m_targetBits);
        f.nBlockAlign = WORD(out * m_targetBits / 8);
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
        const HRESULT hr = file.Create(m_fileSys, path.c_str(), f, count);
        if (FAILED(hr)) return hr;
    }
    const HRESULT hr = file.Write(m_bytes.data(), count);
    if (FAILED(hr)) return hr;
    // Advanced only after a successful write; DoRenderSample relies on this to find where the
    // region ends and where the dry audio is read.
    m_outputPosition += count;
    return S_OK;
}

HRESULT CPlugInDst::DoRenderSample(IMediaSample* sample) {
    if (!m_prepared) return S_OK;
    if (!sample) return E_POINTER;
    // A prepared renderer takes 32-bit float blocks only. An extensible tag passes here because
    // the type check admitted it only as float.
    if (m_input.wFormatTag == WAVE_FORMAT_PCM || m_input.wBitsPerSample != 32 || m_input.nBlockAlign == 0)
        return EngineFail(E_UNEXPECTED);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG channels = m_input.nChannels;
    const LONG frames = sample->GetActualDataLength() / m_input.nBlockAlign;
    if (frames <= 0) return S_OK;
    if (!data) return EngineFail(E_POINTER);
    try {
        // A private copy: the conversions work in place.
        m_copy.assign(reinterpret_cast<const float*>(data), reinterpret_cast<const float*>(data) + size_t(frames) * size_t(channels));
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }
    // With the region's end at 1000, the position at 900 and 256 frames in the block, 100 belong
    // to the region and 156 to the tail. Once the region has passed, the clamp gives 0 and the
    // whole block is tail.
    const LONG region = std::clamp<LONG>(m_end - m_outputPosition, 0, frames);
    HRESULT hr = WriteFrames(m_copy.data(), region);
    if (FAILED(hr)) return hr;
    const LONG tail = frames - region;
    if (tail <= 0) return S_OK;
    float* wet = m_copy.data() + size_t(region) * size_t(channels);
    // The tail lies over the dry audio that follows the region, as far as there is any.
    const LONG mix = m_dry ? std::clamp<LONG>(m_dry->regionLength - m_outputPosition, 0, tail) : 0;
    if (mix > 0) {
        const LONG dryChannels = m_dry->GetChannels();
        if (dryChannels < 1 || dryChannels > 2) return EngineFail(E_FAIL);
        try {
            m_dryFrames.resize(size_t(mix) * size_t(dryChannels));
        } catch (const std::bad_alloc&) {
            return EngineFail(E_OUTOFMEMORY);
        }
        // Read before anything of the tail is written, so a failed read leaves the region's frames
        // in the file but none of this block's tail.
        if (!m_dry->Read(m_outputPosition, m_outputPosition + mix, m_dryFrames.data())) return EngineFail(E_FAIL);
        for (LONG f = 0; f < mix; ++f) {
            const float* d = m_dryFrames.data() + size_t(f) * size_t(dryChannels);
            float* w = wet + size_t(f) * size_t(channels);
            if (channels == dryChannels) {
                for (LONG c = 0; c < channels; ++c) w[c] += d[c];
            } else if (channels == 1) {
                // Stereo dry audio is averaged into a mono tail, while mono dry audio is added in
                // full to both sides of a stereo one, as the source stream does when it adapts
                // channels.
                w[0] += (d[0] + d[1]) * 0.5f;
            } else {
                w[0] += d[0];
                w[1] += d[0];
            }
        }
    }
    return WriteFrames(wet, tail);
}
