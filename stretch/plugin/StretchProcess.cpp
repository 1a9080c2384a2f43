// The streaming side of the stretch object: buffers, blocks to the algorithms, pitch change
// around the splice algorithm, output cut into delivery buffers, and re-initialisation.
#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "stretch/engine/IirDesigner.h"
#include "stretch/engine/StretchEngine.h"
#include "stretch/plugin/StretchFilter.h"
#include "stretch/plugin/StretchFilterParts.h"

// Turns incoming media samples into stretched output. Start allocates the buffers and runs a full
// Reinit; Receive converts each input buffer to float and passes it in pieces to ProcessBlock,
// which picks the algorithm; WriteOutput packs the result into delivery buffers and sends each one
// once it is full. EndOfStream drains what the algorithm still holds, then delivers the partly
// filled buffer. Counts are interleaved samples over the channels, not frames, except in calls to
// SoundTouch. Start, Stop, Receive and EndOfStream share one recursive lock, and input is refused
// unless Start has succeeded.
int StretchResampleLinear(float* destination, const float* source, int count, double step, int channels) {
    // A step above 1 shortens and one below 1 lengthens: 1000 samples become 500 at step 2 and
    // 2000 at step 0.5.
    const int length = int(double(count) / step + 0.5);
    if (channels == 1) {
        for (int i = 0; i < length; ++i) {
            const double x = step * i;
            const int k = int(x);
            const double f = x - k;
            // The last input sample has no right-hand neighbour to blend with, so it is held
            // instead of reading past the end.
            destination[i] = k + 1 < count ? float((1 - f) * source[k] + f * source[k + 1]) : source[count - 1];
        }
        return length;
    }
    const int frames = count / 2;
    // Whole frames are counted so the output stays in pairs: 10 samples at step 1.5 give a length
    // of 7, hence 3 frames and 6 samples returned.
    const int outFrames = length / 2;
    for (int i = 0; i < outFrames; ++i) {
        const double x = step * i;
        const int k = int(x);
        const double f = x - k;
        for (int c = 0; c < 2; ++c) {
            destination[2 * i + c] = k + 1 < frames ? float((1 - f) * source[2 * k + c] + f * source[2 * (k + 1) + c])
                                                    : source[2 * (frames - 1) + c];
        }
    }
    return outFrames * 2;
}

// Runs the samples in place through a cascade of second-order sections, each feeding the next. The
// state carries over between calls, so consecutive blocks join without a click; a stereo block
// must start on the first channel, because the channel is taken from the index's parity.
void StretchApplyLowPass(const double* sections, int count, double* state, float* samples, int n, int channels) {
    for (int i = 0; i < n; ++i) {
        const int c = channels == 2 ? i % 2 : 0;
        double x = samples[i];
        for (int s = 0; s < count; ++s) {
            // Sections are seven values apart, of which the first five are read: two feedback
            // terms, two feedforward terms and the gain.
            const double* q = sections + 7 * s;
            // Each section keeps two past values per channel, so section 1 of the second channel
            // starts at 4 + 2 = 6.
            double* w = state + 4 * s + 2 * c;
            const double v = x + q[0] * w[0] + q[1] * w[1];
            x = q[4] * (v + q[2] * w[0] + q[3] * w[1]);
            // The older value must be moved before the newest overwrites it.
            w[1] = w[0];
            w[0] = v;
        }
        samples[i] = float(x);
    }
}

HRESULT CStretchFilter::Reinit(bool full) {
    try {
        return ReinitGuarded(full);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Algorithms 2 and 3 set up their own object and return early. Algorithms 0 and 1 go on to the
// pitch limits, the low-pass and its state.
HRESULT CStretchFilter::ReinitGuarded(bool full) {
    const int algorithm = m_s.algorithm;
    if (algorithm == 2) {
        if (!m_soundTouch) {
            m_soundTouch = new (std::nothrow) soundtouch::SoundTouch;
            if (!m_soundTouch) return E_OUTOFMEMORY;
        }
        m_soundTouch->setSampleRate(unsigned(m_rate));
        m_soundTouch->setChannels(unsigned(m_channels));
        m_soundTouch->setSetting(SETTING_USE_AA_FILTER, 1);
        m_soundTouch->setSetting(SETTING_AA_FILTER_LENGTH, 128);
        m_soundTouch->setSetting(SETTING_USE_QUICKSEEK, 0);
        m_soundTouch->clear();
        return S_OK;
    }
    if (algorithm == 3) {
        const bool existed = m_engine != nullptr;
        if (!m_engine) {
            m_engine = new (std::nothrow) stretch::CStretchEngine;
            if (!m_engine) return E_OUTOFMEMORY;
        }
        // A partial call leaves an engine that already exists with the setup it has; only a full
        // one applies quality, formant scale and ratio again.
        if (existed && !full) return S_OK;
        // Not streaming: Start sets the engine up in full before any block runs, so setting it up
        // now would build its tables (megabytes) for nothing; a filter made when the audio engine
        // opens may never stream at all.
        if (!full && !m_started) return S_OK;
        m_engine->SetQuality(m_s.engineQuality);
        m_engine->SetFormantScale(m_s.formantScale);
        const int r = m_engine->Setup(m_s.timeRatio, m_pitchFactor, m_channels, m_rate);
        if (r == stretch::CStretchEngine::kOutOfMemory) return E_OUTOFMEMORY;
        return r == stretch::CStretchEngine::kFail ? E_FAIL : S_OK;
    }
    // Periods are in frames, so the lowest pitch gives the longest one: 44100 Hz and a 50 Hz floor
    // make 882.
    m_longestPeriod = int(double(m_rate) / m_s.pitchLow);
    m_shortestPeriod = int(double(m_rate) / m_s.pitchHigh);
    if (algorithm == 0) {
        const HRESULT hr = PrepareSplice();
        if (FAILED(hr)) return hr;
    }
    m_lowPass.clear();
    m_lowPassCount = 0;
    // Zero stands for no filter. For algorithm 0 one is needed when the pitch goes up, since
    // resampling with a step above 1 would fold high frequencies back: at 44100 Hz and a factor of
    // 2 the edge is 22050 / 2 = 11025 Hz.
    double cutoff = 0;
    if (algorithm == 1)
        cutoff = m_s.pitchHigh;
    else if (m_pitchFactor > 1.0)
        cutoff = double(m_rate / 2) / m_pitchFactor;
    if (cutoff >= 1.0) {
        // The designer refuses an edge past half the rate; a ceiling far past it does not fit an int.
        if (cutoff >= double(m_rate / 2) + 1.0) return E_FAIL;
        stretch::CIirDesigner designer;
        stretch::IirRequest request;
        request.prototype = 2;
        request.response = 1;
        request.edge1 = int(cutoff);
        request.edge2 = 0;
        request.sections = 2;
        request.gainDb = 0;
        request.stopbandDb = -96;
        double* sections = nullptr;
        int count = 0;
        if (!designer.Design(unsigned(m_rate), request) || !designer.GetSections(&sections, &count)) return E_FAIL;
        try {
            m_lowPass.assign(sections, sections + 7 * count);
        } catch (const std::bad_alloc&) {
            // The section array belongs to this function once GetSections has succeeded, so it is
            // freed on this path as well as after the copy.
            delete[] sections;
            return E_OUTOFMEMORY;
        }
        delete[] sections;
        m_lowPassCount = count;
        for (int s = 0; s < count; ++s) m_lowPass[7 * s + 5] = m_lowPass[7 * s + 6] = 0;
    }
    // The filters' running values: two per section and channel, made before any block runs.
    try {
        // Also clears the filter's memory, so a new design does not start from values left by the
        // old one. The minimum of one section keeps the array from being empty when there is no
        // filter.
        if (m_splice) m_splice->lowPassState.assign(size_t(4 * std::max(m_lowPassCount, 1)), 0.0);
        if (m_periodic) m_periodic->lowPassState.assign(size_t(4 * std::max(m_lowPassCount, 1)), 0.0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

bool CStretchFilter::AllocateStreaming() {
    FreeStreaming();
    try {
        // Room for a block resampled by a factor down to a quarter, and for two segments.
        const int segment = m_channels * int(double(m_rate) / m_s.segmentRate);
        // For 44100 Hz stereo and a segment rate of 10, a segment is 8820 samples and the capacity
        // 131072 + 35280 = 166352. The buffers below are multiples of this.
        m_capacityC = 4 * m_channels * 16384 + 4 * segment;
        const size_t capacity = size_t(m_capacityC);
        if (!m_conversion.Reset(capacity) || !m_history.Reset(3 * capacity) || !m_work.Reset(5 * capacity) ||
            !m_out.Reset(5 * capacity))
            throw std::bad_alloc();
        m_splice = new SpliceState;
        m_periodic = new PeriodicState;
        m_periodic->crossings.assign(PeriodicState::kMaxEntries, 0);
        m_periodic->grains.assign(PeriodicState::kMaxEntries, PeriodicState::Grain{});
        m_periodic->reports.assign(2 * PeriodicState::kMaxEntries, PeriodicState::Report{});
        if (!m_periodic->tail.Reset(5 * capacity)) throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        // Also cleans up after a partial allocation, since the pointers not yet set are null.
        FreeStreaming();
        return false;
    }
    return true;
}

void CStretchFilter::FreeStreaming() {
    // A partly filled delivery buffer is given back unsent here; EndOfStream is what delivers it.
    if (m_held) {
        m_held->Release();
        m_held = nullptr;
    }
    m_heldFill = m_heldSize = 0;
    m_conversion.Reset(0);
    m_history.Reset(0);
    m_work.Reset(0);
    m_out.Reset(0);
    delete m_splice;
    m_splice = nullptr;
    delete m_periodic;
    m_periodic = nullptr;
    m_capacityC = 0;
}

BOOL CStretchFilter::Start() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Algorithm 1 does not run on stereo.
    if (m_s.algorithm == 1 && m_channels == 2) return FALSE;
    if (!AllocateStreaming()) return FALSE;
    m_endOfStream = false;
    m_currentRatio = m_targetRatio;
    ResetSplice();
    ResetPeriodic();
    // Has to follow AllocateStreaming: PrepareSplice and the low-pass state fill in the splice and
    // periodic objects, and skip them while they are null.
    if (FAILED(Reinit(true))) {
        FreeStreaming();
        return FALSE;
    }
    // Negative means not yet known; the first buffer received sets it.
    m_inputCapacity = -1;
    m_started = true;
    return TRUE;
}

BOOL CStretchFilter::Stop() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_started = false;
    FreeStreaming();
    m_lowPass.clear();
    m_lowPassCount = 0;
    delete m_soundTouch;
    m_soundTouch = nullptr;
    delete m_engine;
    m_engine = nullptr;
    return TRUE;
}

// Takes count samples and reports in produced how many it wrote. For algorithms 0 and 1 a count of
// zero means the end of the stream, so an ordinary block must never be empty.
bool CStretchFilter::ProcessBlock(const float* source, int count, float* destination, int capacity, int* produced) {
    *produced = 0;
    const int algorithm = m_s.algorithm;
    if (algorithm == 2) {
        if (!m_soundTouch) return false;
        // Tempo is the inverse of the time ratio: twice as long means a tempo of 0.5.
        m_soundTouch->setTempo(float(1.0 / m_s.timeRatio));
        m_soundTouch->setPitch(float(m_pitchFactor));
        if (count > 0) m_soundTouch->putSamples(source, unsigned(count / m_channels));
        const unsigned got = m_soundTouch->receiveSamples(destination, unsigned(capacity / m_channels));
        *produced = int(got) * m_channels;
        return true;
    }
    if (algorithm == 3 && m_engine) {
        int made = 0;
        const bool ok = m_engine->Process(source, count, destination, capacity, &made) != 0;
        *produced = made;
        return ok;
    }
    if (algorithm == 1) return SUCCEEDED(StretchPeriodic(source, count, destination, produced));
    // Algorithm 0 (and 3 without an engine, which only short clips pass).
    const bool ok = SpliceBlock(source, count, destination, produced);
    if (!ok || m_ratioSource || !m_splice) return ok;
    // Resampling rounds block by block: the stream's end makes the length exact.
    m_splice->inputTotal += count;
    m_splice->outputTotal += *produced;
    if (count == 0) {
        const long long frames = m_splice->inputTotal / m_channels;
        // With 1000 mono frames in and a ratio of 1.5, 1500 are due; if 1497 have gone out, fix is
        // 3 and the last frame is repeated three times.
        const long long want = std::llround(double(frames) * m_s.timeRatio) * m_channels;
        long long fix = want - m_splice->outputTotal;
        const long long room = (long long)(m_out.size()) - *produced;
        if (fix > room) fix = room;
        // Earlier blocks have already been sent, so a surplus can be cut from this block alone.
        if (fix < -*produced) fix = -*produced;
        for (long long i = 0; i < fix; ++i)
            destination[*produced + i] = *produced + i - m_channels >= 0 ? destination[*produced + i - m_channels] : 0.0f;
        *produced += int(fix);
        m_splice->outputTotal += fix;
    }
    return ok;
}

bool CStretchFilter::SpliceBlock(const float* source, int count, float* destination, int* produced) {
    if (m_pitchFactor == 1.0) {
        *produced = int(count * m_currentRatio);
        return SUCCEEDED(StretchSplice(source, count, destination, produced));
    }
    if (m_pitchFactor < 1.0) {
        // Lowering the pitch lengthens the input before it is spliced. A count of zero stays zero,
        // so the end-of-stream signal still reaches StretchSplice.
        const int n = StretchResampleLinear(m_work.data(), source, count, m_pitchFactor, m_channels);
        return SUCCEEDED(StretchSplice(m_work.data(), n, destination, produced));
    }
    int made = 0;
    if (FAILED(StretchSplice(source, count, m_work.data(), &made)) || made <= 0) return true;
    // The filter has to run before the resampling, as frequencies that have folded back can no
    // longer be removed.
    if (m_lowPassCount > 0)
        StretchApplyLowPass(m_lowPass.data(), m_lowPassCount, m_splice->lowPassState.data(), m_work.data(), made, m_channels);
    *produced = StretchResampleLinear(destination, m_work.data(), made, m_pitchFactor, m_channels);
    return true;
}

// Overwrites samples when the output is 16-bit, so the caller must not use them afterwards. A
// partly filled buffer stays in m_held for the next call.
HRESULT CStretchFilter::WriteOutput(float* samples, int count) {
    if (count <= 0) return S_OK;
    const int bytesPerSample = m_float ? 4 : 2;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(samples);
    if (!m_float) {
        // Converting in place works going forwards: each two-byte result lands at or before the
        // four-byte float just read.
        auto* out = reinterpret_cast<int16_t*>(samples);
        for (int i = 0; i < count; ++i) {
            // Full scale does not fit 16 bits: the top is held at 32767 rather than wrapping.
            const double v = double(samples[i]) * 32768.0;
            out[i] = int16_t(v >= 32767.0 ? 32767 : v <= -32768.0 ? -32768 : int(v));
        }
    }
    int left = count * bytesPerSample;
    if (!m_output) return E_UNEXPECTED;
    const int frameBytes = bytesPerSample * m_channels;
    while (left > 0) {
        if (!m_held) {
            IMediaSample* sample = nullptr;
            const HRESULT hr = m_output->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(hr)) return hr;
            if (!sample) return E_FAIL;
            int usable = std::min<int>(sample->GetSize(), std::max(m_inputCapacity, 1) * m_channels * bytesPerSample);
            // Keeps a frame from being split across two delivery buffers.
            usable -= usable % frameBytes;
            // A buffer without room for one frame would let the loop run on without copying
            // anything.
            if (usable <= 0) {
                sample->Release();
                return E_FAIL;
            }
            m_held = sample;
            m_heldSize = usable;
            m_heldFill = 0;
        }
        BYTE* to = nullptr;
        if (FAILED(m_held->GetPointer(&to)) || !to) return E_FAIL;
        // With 6000 of 8192 bytes filled and 4000 left, 2192 go in now and 1808 into the next
        // buffer.
        const int n = std::min(left, m_heldSize - m_heldFill);
        std::memcpy(to + m_heldFill, bytes, size_t(n));
        m_heldFill += n;
        bytes += n;
        left -= n;
        if (m_heldFill == m_heldSize) {
            IMediaSample* full = m_held;
            // Cleared before delivery, so that a failed Deliver leaves no pointer to a sample
            // already released.
            m_held = nullptr;
            full->SetActualDataLength(m_heldFill);
            m_heldFill = 0;
            const HRESULT hr = m_output->Deliver(full);
            full->Release();
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

bool CStretchFilter::ProcessChunk(const float* samples, int count) {
    int produced = 0;
    if (!ProcessBlock(samples, count, m_out.data(), int(m_out.size()), &produced)) return false;
    if (FAILED(WriteOutput(m_out.data(), produced))) return false;
    // SoundTouch may hold more than one output buffer's worth.
    while (m_s.algorithm == 2 && m_soundTouch && m_soundTouch->numSamples() > 0) {
        const unsigned got = m_soundTouch->receiveSamples(m_out.data(), unsigned(m_out.size() / size_t(m_channels)));
        // Samples may be counted as queued and still not be handed out; without this the loop
        // would not end.
        if (got == 0) break;
        if (FAILED(WriteOutput(m_out.data(), int(got) * m_channels))) return false;
    }
    return true;
}

BOOL CStretchFilter::Receive(IMediaSample* sample) {
    // SoundTouch grows its queues with throwing allocations: a shortage fails the buffer.
    try {
        return ReceiveGuarded(sample);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL CStretchFilter::ReceiveGuarded(IMediaSample* sample) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_started || !sample) return FALSE;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return FALSE;
    int samples = sample->GetActualDataLength() / (m_float ? 4 : 2);
    samples -= samples % m_channels;
    // An empty buffer is accepted but not passed on, because a count of zero would be taken as the
    // end of the stream.
    if (samples <= 0) return TRUE;
    // The limit keeps a piece within m_conversion. StretchSplice also uses this size to decide
    // when it has enough input.
    if (m_inputCapacity < 0) m_inputCapacity = std::min(samples, m_channels * 16384);
    // A buffer larger than the first goes through in pieces of the first one's size.
    for (int at = 0; at < samples;) {
        // If the first buffer held 4096 samples, one of 10000 goes through as 4096, 4096 and 1808.
        const int n = std::min(m_inputCapacity, samples - at);
        const float* block = nullptr;
        if (m_float) {
            block = reinterpret_cast<const float*>(data) + at;
        } else {
            const auto* in = reinterpret_cast<const int16_t*>(data) + at;
            for (int i = 0; i < n; ++i) m_conversion[size_t(i)] = float(in[i]) * (1.0f / 32768.0f);
            block = m_conversion.data();
        }
        if (!ProcessChunk(block, n)) return FALSE;
        at += n;
    }
    return TRUE;
}

BOOL CStretchFilter::EndOfStream() {
    try {
        return EndOfStreamGuarded();
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

// The algorithm is drained first and the held buffer sent last, since draining may still add to it
// or fill it.
BOOL CStretchFilter::EndOfStreamGuarded() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_started) return FALSE;
    m_endOfStream = true;
    const int algorithm = m_s.algorithm;
    if ((algorithm == 0 || algorithm == 1 || (algorithm == 3 && !m_engine)) && PendingInput()) {
        int produced = 0;
        // The zero count tells the algorithm to finish; the splice path takes its remaining input
        // from m_history itself.
        if (!ProcessBlock(m_history.data(), 0, m_out.data(), int(m_out.size()), &produced)) return FALSE;
        if (FAILED(WriteOutput(m_out.data(), produced))) return FALSE;
    }
    if (algorithm == 3 && m_engine) {
        for (;;) {
            int produced = 0;
            // A nonzero result ends the loop before anything is written; a zero result means the
            // samples produced go out and Flush is called again.
            if (m_engine->Flush(m_out.data(), int(m_out.size()), &produced) != 0) break;
            if (FAILED(WriteOutput(m_out.data(), produced))) return FALSE;
        }
    }
    if (algorithm == 2 && m_soundTouch) {
        // The library's tail: without it the end of every stretched clip would be lost.
        m_soundTouch->flush();
        for (;;) {
            const unsigned got = m_soundTouch->receiveSamples(m_out.data(), unsigned(m_out.size() / size_t(m_channels)));
            if (got == 0) break;
            if (FAILED(WriteOutput(m_out.data(), int(got) * m_channels))) return FALSE;
        }
    }
    BOOL ok = TRUE;
    if (m_held) {
        IMediaSample* last = m_held;
        m_held = nullptr;
        // An unfilled buffer is released without being delivered, and the release happens even
        // when delivery fails.
        if (m_heldFill > 0) {
            last->SetActualDataLength(m_heldFill);
            if (FAILED(m_output->Deliver(last))) ok = FALSE;
        }
        last->Release();
        m_heldFill = 0;
    }
    return ok;
}
