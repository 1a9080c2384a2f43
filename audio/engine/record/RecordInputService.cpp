#include "audio/engine/record/RecordInputService.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "audio/engine/EngineError.h"
#include "audio/engine/record/Recorder.h"

void CRecordInputService::Reset(LONG devices) {
    m_devices = std::max<LONG>(devices, 0);
    m_positions = std::make_unique<LONGLONG[]>(size_t(m_devices) + 1);
    m_pending = std::make_unique<LONGLONG[]>(size_t(m_devices) + 1);
    for (LONG i = 0; i < m_devices; ++i) m_pending[size_t(i)] = -1;
    m_loopPasses = 0;
}

void CRecordInputService::SetPosition(LONG device, LONGLONG position) {
    if (device < 0 || device >= m_devices) return;
    m_positions[size_t(device)] = position;
    // Until the device hands on its first buffer the record position is where it starts, not
    // where the last pass ended.
    m_recorder.SetRecordPosition(LONG(std::max<LONGLONG>(position - m_offset, 0)));
}

void CRecordInputService::SetPendingPosition(LONG device, LONGLONG position) {
    if (device >= 0 && device < m_devices) m_pending[size_t(device)] = position;
}

LONGLONG CRecordInputService::GetPosition(LONG device) const {
    return device >= 0 && device < m_devices ? m_positions[size_t(device)] : 0;
}

void CRecordInputService::SetLoopRange(LONGLONG start, LONGLONG end) {
    if (start >= 0 && end > start) {
        m_loopStart = start;
        m_loopEnd = end;
    } else {
        m_loopStart = m_loopEnd = -1;
    }
}

HRESULT CRecordInputService::ReserveStretch(LONG bytes) {
    if (bytes <= m_stretchBytes) return S_OK;
    std::unique_ptr<BYTE[]> room(new (std::nothrow) BYTE[size_t(bytes)]);
    if (!room) return EngineFail(E_OUTOFMEMORY);
    m_stretch = std::move(room);
    m_stretchBytes = bytes;
    return S_OK;
}

namespace {

LONG ReadSample(const BYTE* p, LONG bytes) {
    switch (bytes) {
        case 2: return LONG(int16_t(uint16_t(p[0] | (p[1] << 8))));
        case 3: return LONG(int32_t(uint32_t(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8);
        default: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return LONG(v);
        }
    }
}

void WriteSample(BYTE* p, LONG bytes, LONG v) {
    switch (bytes) {
        case 2: p[0] = BYTE(v); p[1] = BYTE(v >> 8); break;
        case 3: p[0] = BYTE(v); p[1] = BYTE(v >> 8); p[2] = BYTE(v >> 16); break;
        default: {
            const int32_t w = int32_t(v);
            std::memcpy(p, &w, 4);
        }
    }
}

// Device frames stretched to outFrames by linear interpolation, the first and last frames kept
// where they are, rounded to the nearest step.
void StretchDeviceFrames(const BYTE* in, LONG frames, LONG blockAlign, LONG sampleBytes, BYTE* out, LONG outFrames) {
    const LONG channels = blockAlign / sampleBytes;
    for (LONG i = 0; i < outFrames; ++i) {
        const double x = outFrames > 1 ? double(i) * double(frames - 1) / double(outFrames - 1) : 0.0;
        const LONG j = std::min<LONG>(LONG(x), frames - 1);
        const double f = x - double(j);
        const BYTE* a = in + size_t(j) * size_t(blockAlign);
        const BYTE* b = j + 1 < frames ? a + blockAlign : a;
        BYTE* o = out + size_t(i) * size_t(blockAlign);
        for (LONG c = 0; c < channels; ++c) {
            const double va = double(ReadSample(a + c * sampleBytes, sampleBytes));
            const double vb = double(ReadSample(b + c * sampleBytes, sampleBytes));
            WriteSample(o + c * sampleBytes, sampleBytes, LONG(std::lround(va + (vb - va) * f)));
        }
    }
}

}  // namespace

HRESULT CRecordInputService::WritePart(LONG device, const BYTE* data, LONG from, LONG to, LONG blockAlign, LONG bits) {
    // A take that ends inside the part hands the rest to the next take; a part meets at most a
    // few take boundaries, the bound only guards against a take list that does not advance.
    LONG at = from;
    for (int step = 0; step < 8 && at < to; ++step) {
        if (m_recorder.StopRequested()) return AUDERR_FILE_106;
        LONG a = 0, b = 0;
        BOOL more = FALSE;
        HRESULT hr = m_recorder.PunchWindow(device, at, to, &a, &b, &more);
        if (FAILED(hr)) return hr;
        if (b > a) {
            hr = m_recorder.WriteBuffer(device, data + size_t(a - from) * size_t(blockAlign), b - a, bits);
            if (FAILED(hr)) return hr;
        }
        if (!more) break;
        at = std::max(at, b);
    }
    return S_OK;
}

HRESULT CRecordInputService::ProcessBuffer(LONG device, BYTE* data, LONG filledBytes, LONG blockAlign,
                                           LONG bufferFrames, LONG bits, LONG extraFrames) {
    if (device < 0 || device >= m_devices || !data || blockAlign <= 0 || bufferFrames < 0) return EngineFail(E_INVALIDARG);
    const LONG capacity = blockAlign * bufferFrames;
    filledBytes = std::clamp<LONG>(filledBytes, 0, capacity);
    if (m_recorder.GetState() != CRecorder::kRecording) {
        // A take may open while the stream plays: its start is where the input has reached.
        const LONG frames = filledBytes / blockAlign;
        AdvancePosition(device, frames > 0 ? std::max<LONG>(frames + extraFrames, 0) : 0);
        return S_OK;
    }
    if (filledBytes < capacity) std::memset(data + filledBytes, 0, size_t(capacity - filledBytes));
    LONG frames = filledBytes / blockAlign;
    if (extraFrames != 0 && frames > 0) {
        // Following a clock: the buffer stands for more or fewer frames of the timeline than
        // the device captured, and is written at the timeline's length.
        const LONG sampleBytes = bits == 16 ? 2 : bits == 24 ? 3 : 4;
        const LONG stretched = std::max<LONG>(frames + extraFrames, 0);
        if (blockAlign % sampleBytes || LONGLONG(stretched) * blockAlign > m_stretchBytes) return EngineFail(E_OUTOFMEMORY);
        StretchDeviceFrames(data, frames, blockAlign, sampleBytes, m_stretch.get(), stretched);
        data = m_stretch.get();
        frames = stretched;
    }

    LONGLONG& position = m_positions[size_t(device)];
    // Frames before the timeline's start (a count-in before it) belong to no take: they are not
    // moved up to it.
    const LONGLONG p = position - m_offset;
    const bool looping = !m_scrubbing && m_loopStart >= 0;
    // The part past the loop end belongs to the loop's start: the device wrapped there.
    LONGLONG firstEnd = p + frames;
    if (looping && p < m_loopEnd && firstEnd > m_loopEnd) firstEnd = m_loopEnd;
    HRESULT hr = WritePart(device, data, LONG(p), LONG(firstEnd), blockAlign, bits);
    if (SUCCEEDED(hr) && firstEnd < p + frames) {
        const LONGLONG rest = p + frames - firstEnd;
        hr = WritePart(device, data + size_t(firstEnd - p) * size_t(blockAlign), LONG(m_loopStart),
                       LONG(m_loopStart + rest), blockAlign, bits);
    }
    if (FAILED(hr)) return EngineFail(hr);
    AdvancePosition(device, frames);
    return S_OK;
}

void CRecordInputService::AdvancePosition(LONG device, LONG frames) {
    LONGLONG& position = m_positions[size_t(device)];
    const bool looping = !m_scrubbing && m_loopStart >= 0;
    position += frames;
    while (looping && position - m_offset >= m_loopEnd) {
        position -= m_loopEnd - m_loopStart;
        ++m_loopPasses;
    }
    if (m_pending[size_t(device)] >= 0) {
        position = m_pending[size_t(device)];
        m_pending[size_t(device)] = -1;
        if (m_loopStart > position) m_loopPasses = 0;
    }
    m_recorder.SetRecordPosition(LONG(std::max<LONGLONG>(position - m_offset, 0)));
}
