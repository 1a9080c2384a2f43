/*
 * Feeds a block-based stretch core from interleaved floats and hands its output back in the
 * amounts the caller has room for. After a successful Setup, input goes into the ring m_in,
 * RunCore copies out blocks at the position the core last reported, and Queue interleaves the
 * results into m_out, from which Run serves the caller. The core's position counts frames since
 * Setup and StartOffset turns it into a ring offset, so input already read stays until its room is
 * needed. Flush takes the same path with silence as input and stops at the length owed.
 */
#include "stretch/engine/StretchEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace stretch {

CStretchEngine::~CStretchEngine() { DestroyStretchCore(m_core); }

int CStretchEngine::SetQuality(int code) {
    m_quality = std::clamp(code, 201, 206);
    if (m_core) SetStretchCoreParam(kParamQuality, m_quality, m_corePosition, m_core);
    return kOk;
}

int CStretchEngine::SetFormantScale(double scale) {
    // NaN would pass through clamp unchanged, so it is turned away first.
    if (!std::isfinite(scale)) return kFail;
    m_formant = std::clamp(scale, kStretchRatioMin, kStretchRatioMax);
    if (m_core) SetStretchCoreParam(kParamFormant, m_formant, m_corePosition, m_core);
    return kOk;
}

int CStretchEngine::Setup(double timeRatio, double pitchFactor, int channels, int sampleRate) {
    // Checked before anything is touched, so a call refused here leaves the running stream as it
    // was.
    if (!(std::isfinite(timeRatio) && timeRatio > 0.0 && std::isfinite(pitchFactor) && pitchFactor > 0.0) ||
        channels < 1 || channels > 2 || sampleRate <= 0 || sampleRate > kStretchMaxRate)
        return kFail;
    // The owed length follows the ratio the core really uses.
    m_time = std::clamp(timeRatio, kStretchRatioMin, kStretchRatioMax);
    m_pitch = std::clamp(pitchFactor, kStretchRatioMin, kStretchRatioMax);
    const bool clamped = m_time != timeRatio || m_pitch != pitchFactor;
    m_inputSamples = m_outputSamples = 0;
    m_released = 0;
    m_corePosition = 0;
    m_flushedAll = false;
    DestroyStretchCore(m_core);
    // Cleared at once, because the ring allocation below can return early and the destructor would
    // then destroy the same core twice.
    m_core = nullptr;
    try {
        // The ring is kept for a stream with the same channel count; its old samples do not
        // matter, as m_inFill restarts at 0. Its length must stay a multiple of the channel count,
        // or RunCore's steps would change channel at the wrap.
        if (!m_in.empty() && channels != m_channels) m_in.Release();
        m_channels = channels;
        m_rate = sampleRate;
        if (m_in.empty()) m_in.Zero(static_cast<size_t>(sampleRate) * channels * 10);
    } catch (const std::bad_alloc&) {
        return kFail;
    }
    m_inRead = m_inFill = 0;
    m_core = CreateStretchCore(m_quality, channels, static_cast<float>(sampleRate));
    if (!m_core) return kOutOfMemory;
    SetStretchCoreParam(kParamTime, m_time, 0, m_core);
    SetStretchCoreParam(kParamPitch, m_pitch, 0, m_core);
    SetStretchCoreParam(kParamFormant, m_formant, 0, m_core);
    double v = 0;
    GetStretchCoreParam(kParamBlockCapacity, &v, 0, m_core);
    const int capacity = static_cast<int>(v);
    try {
        if (m_block[0].empty() || capacity != m_capacity) {
            for (auto& b : m_block) b.Zero(2 * static_cast<size_t>(capacity));
        }
        m_capacity = capacity;
        if (m_out.empty()) m_out.assign(4 * static_cast<size_t>(m_capacity), 0.0f);
    } catch (const std::bad_alloc&) {
        // Empty blocks make the next Setup allocate again, whatever capacity the core reports.
        for (auto& b : m_block) b.Release();
        DestroyStretchCore(m_core);
        m_core = nullptr;
        return kOutOfMemory;
    }
    m_outRead = m_outWrite = 0;
    GetStretchCoreParam(kParamNextRequest, &v, 0, m_core);
    m_request = v;
    m_latency = GetStretchCoreLatency(m_core);
    return clamped ? kClamped : kOk;
}

// Floats from the oldest sample held to the core's position: in stereo at frame 1000 with 1500
// floats released, 2000 - 1500 = 500. The result is 0 if releasing has overtaken the core.
long long CStretchEngine::StartOffset() const {
    return std::max(0LL, static_cast<long long>(m_channels) * m_corePosition - m_released);
}

bool CStretchEngine::PushInput(const float* input, int count) {
    const size_t cap = m_in.size();
    auto release = [&](size_t n) {
        n = std::min(n, m_inFill);
        m_inRead = (m_inRead + n) % cap;
        m_inFill -= n;
        m_released += static_cast<long long>(n);
    };
    auto append = [&](const float* src, size_t n) {
        for (size_t i = 0; i < n; ++i) m_in[(m_inRead + m_inFill + i) % cap] = src ? src[i] : 0.0f;
        m_inFill += n;
    };
    if (input) {
        size_t n = static_cast<size_t>(std::max(count, 0));
        // More than the ring holds: only the newest part can be kept.
        if (n > cap) {
            input += n - cap;
            n = cap;
        }
        // Room is made at the old end: with cap 10, 6 held and 4 arriving, 1 float goes and 9
        // remain. Half a frame may go without swapping channels, as StartOffset falls by the same
        // count while the core is ahead.
        if (m_inFill + n >= cap) release(m_inFill + n - cap + 1);
        append(input, n);
        m_inputSamples += count;
        return static_cast<long long>(m_inFill) < StartOffset() + BlockFloats();
    }
    // Flushing: silence, not counted as input, until a whole block is there.
    const long long want = StartOffset() + BlockFloats();
    if (static_cast<long long>(m_inFill) < want) {
        size_t n = static_cast<size_t>(want - static_cast<long long>(m_inFill));
        if (m_inFill + n >= cap) release(m_inFill + n - cap + 1);
        append(nullptr, std::min(n, cap - m_inFill - 1));
    }
    return false;
}

bool CStretchEngine::Queue(int produced) {
    const size_t ch = static_cast<size_t>(m_channels);
    // Frames the latency will drop are counted too, so this is an upper bound. Moving the queue to
    // the front is tried before growing it.
    size_t need = m_outWrite + ch * produced;
    if (need > m_out.size() && m_outRead > 0) {
        std::memmove(m_out.data(), m_out.data() + m_outRead, sizeof(float) * (m_outWrite - m_outRead));
        m_outWrite -= m_outRead;
        m_outRead = 0;
        need = m_outWrite + ch * produced;
    }
    if (need > m_out.size()) {
        try {
            m_out.resize(m_out.size() + ch * (produced + m_capacity));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    for (int f = 0; f < produced; ++f) {
        // The skip carries over between blocks: a latency of 300 and a block of 256 leave 44
        // frames to drop from the next.
        if (m_latency > 0) {
            --m_latency;
            continue;
        }
        for (size_t c = 0; c < ch; ++c) m_out[m_outWrite++] = m_block[c][f];
    }
    return true;
}

bool CStretchEngine::RunCore(size_t enough) {
    const size_t cap = m_in.size();
    // A request of 0 would need no input and could loop forever, hence the test for at least 1.
    while (m_request >= 1.0 && static_cast<long long>(m_inFill) >= StartOffset() + BlockFloats() &&
           m_outWrite - m_outRead < enough) {
        const int frames = std::min(static_cast<int>(m_request), 2 * m_capacity);
        const size_t at = static_cast<size_t>(StartOffset());
        const size_t ch = static_cast<size_t>(m_channels);
        for (int c = 0; c < m_channels; ++c) {
            float* b = m_block[c].data();
            // The ring position steps by the channel count and wraps at most once a step.
            size_t from = (m_inRead + at + static_cast<size_t>(c)) % cap;
            for (int f = 0; f < frames; ++f) {
                b[f] = m_in[from];
                from += ch;
                if (from >= cap) from -= cap;
            }
            // The core reads nothing beyond its block capacity.
            std::fill(b + frames, b + std::max<size_t>(frames, std::min<size_t>(m_capacity, m_block[c].size())), 0.0f);
        }
        float* chans[2] = {m_block[0].data(), m_block[1].data()};
        int produced = 0, next = 0;
        // The core sets where its next block starts and how long it is; nothing is released here,
        // so blocks may overlap.
        m_corePosition = ProcessStretchCore(chans, &produced, &next, m_core);
        m_request = next;
        if (!Queue(produced)) return false;
    }
    return true;
}

int CStretchEngine::Process(const float* input, int inputCount, float* output, int outputCapacity, int* outputCount) {
    return Run(input, inputCount, output, outputCapacity, outputCount, SIZE_MAX);
}

int CStretchEngine::Run(const float* input, int inputCount, float* output, int outputCapacity, int* outputCount,
                        size_t enough) {
    if (outputCount) *outputCount = 0;
    if (!m_core || !outputCount) return 0;
    SetStretchCoreParam(kParamTime, m_time, m_corePosition, m_core);
    SetStretchCoreParam(kParamPitch, m_pitch, m_corePosition, m_core);
    SetStretchCoreParam(kParamFormant, m_formant, m_corePosition, m_core);
    PushInput(input, inputCount);
    if (!RunCore(enough)) return 0;
    const size_t ch = static_cast<size_t>(m_channels);
    const size_t queued = (m_outWrite - m_outRead) / ch;
    // Only whole frames leave: room for 5 floats in stereo gives 2 frames. A null output takes
    // none and the queue waits.
    const size_t frames = output ? std::min(queued, static_cast<size_t>(std::max(outputCapacity, 0)) / ch) : 0;
    std::copy(m_out.begin() + m_outRead, m_out.begin() + m_outRead + frames * ch, output);
    m_outRead += frames * ch;
    if (m_outRead == m_outWrite) m_outRead = m_outWrite = 0;
    *outputCount = static_cast<int>(frames * ch);
    m_outputSamples += static_cast<long long>(frames * ch);
    return 1;
}

int CStretchEngine::Flush(float* output, int outputCapacity, int* outputCount) {
    if (!outputCount) return kFail;
    *outputCount = 0;
    if (!m_core || m_flushedAll) return 1;
    // The total is rounded in frames: ratio 1.5 and 2000 stereo floats make 1500 frames, 3000
    // floats, less those already delivered.
    const long long owed = std::llround(m_time * static_cast<double>(m_inputSamples / m_channels)) * m_channels -
                           m_outputSamples;
    if (owed < 0) return 1;
    int produced = 0;
    // The silence after the input runs through the core only as far as this call's output needs:
    // the next call goes on from there.
    const int wanted = static_cast<int>(std::min<long long>(std::max(outputCapacity, 0), owed));
    // The null input makes PushInput pad up to one block, so a call may yield less than wanted,
    // even nothing, and still return 0.
    if (!Run(nullptr, 0, output, wanted, &produced, static_cast<size_t>(wanted))) return 1;
    *outputCount = static_cast<int>(std::min<long long>(produced, owed));
    // From here on Flush returns 1 until Setup clears the flag.
    if (owed - *outputCount <= 0) m_flushedAll = true;
    return 0;
}

}  // namespace stretch
