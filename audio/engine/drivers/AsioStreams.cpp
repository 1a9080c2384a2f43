/*
 * Streams the opened channel pairs through one ASIO driver. Open attaches a handle to a pair and
 * configures the driver for the first of them, Pause lays out the buffer records and creates the
 * driver buffers, and Restart starts the driver. From then on the driver calls BufferSwitch, which
 * copies inputs, runs the engine's cycle and falls back to silence. The list of open pairs, their
 * record indexes and m_half tie these steps together. The open streams share the driver and its
 * buffers, so stopping it for one stops them all.
 */
#include "audio/engine/drivers/AsioStreams.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/SampleKernels.h"
#include "audio/engine/drivers/Core32.h"
#include "platform/mm/Wave.h"
#include "platform/win/Time.h"

namespace {

// The width of one channel's sample in a pair's driver buffers: packed 24-bit (6 bytes a stereo
// frame), 16-bit, or 32-bit words.
int PairSampleBits(const WAVEFORMATEX& f) { return f.nBlockAlign == 6 ? 24 : f.wBitsPerSample == 16 ? 16 : 32; }

}  // namespace

using namespace talvo::asio;

CAsioStreams::CAsioStreams(AsioHost& host, IAsioCycle& cycle) : CAsioProbe(host, cycle.BufferFrames()), m_cycle(cycle) {
    m_open.reserve(kMaxBufferInfos);
}

// The driver has one rate for its pairs, so the first open sets it; while a stream is open the
// call returns 0 at once.
DWORD CAsioStreams::Configure(DriverStreamHandle* h) {
    if (m_openOutputs + m_openInputs > 0) return 0;
    HandlePendingReset(true);
    const auto* e = static_cast<const AsioPairEntry*>(h->asioPair);
    if (CheckAsioChannelFormat(m_host, h->format.Format, e->firstChannel, e->input != 0) != 0) return 32;
    if (SetAsioDriverRate(m_host, h->format.Format.nSamplesPerSec) != ASE_OK) return 32;
    if (ResetRequested()) {
        // Setting the rate can itself make the driver ask for a reset; once that is handled the
        // rate is set again, as the reset may have dropped it.
        HandlePendingReset(true);
        if (SetAsioDriverRate(m_host, h->format.Format.nSamplesPerSec) != ASE_OK) return 32;
    }
    m_outputReady = m_host.OutputReady() == ASE_OK;
    m_configured = true;
    return 0;
}

DWORD CAsioStreams::Open(DriverStreamHandle* h, bool input, LONG index) {
    std::vector<AsioPairEntry>& entries = input ? m_inputs : m_outputs;
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) return 2;
    if (h == nullptr) return 1;
    AsioPairEntry* e = &entries[static_cast<size_t>(index)];
    if (h->asioPair != nullptr || std::find(m_open.begin(), m_open.end(), e) != m_open.end()) return 4;
    // Configure reads the pair through the handle, so it is attached first and detached again on
    // failure, which leaves the handle free for another try.
    h->asioPair = e;
    e->bufferInfoIndex = -1;  // no driver buffers until the next buffer creation
    if (const DWORD r = Configure(h)) {
        h->asioPair = nullptr;
        return r;
    }
    ++(input ? m_openInputs : m_openOutputs);
    // Inputs before outputs, each in entry order: the order the buffer records are made in.
    const auto before = [](const AsioPairEntry* a, const AsioPairEntry* b) {
        if (a->input != b->input) return a->input > b->input;
        // Reached for two pairs of the same direction, which lie in one vector, so comparing
        // addresses gives entry order.
        return a < b;
    };
    m_open.insert(std::upper_bound(m_open.begin(), m_open.end(), e, before), e);
    e->handle = h;
    h->deviceHandle = reinterpret_cast<void*>(1);
    return 0;
}

DWORD CAsioStreams::Close(DriverStreamHandle* h, bool input) {
    if (h == nullptr || h->asioPair == nullptr || h->deviceHandle == nullptr) return 0;
    auto* e = static_cast<AsioPairEntry*>(h->asioPair);
    LONG& count = input ? m_openInputs : m_openOutputs;
    if (--count == 0) {
        if (!input) m_preparations = 0;
        if (m_openInputs + m_openOutputs == 0) {
            DisposeBuffers();
            m_configured = false;
            HandlePendingReset();
        }
    }
    m_open.erase(std::remove(m_open.begin(), m_open.end(), e), m_open.end());
    e->handle = nullptr;
    h->deviceHandle = nullptr;
    h->asioPair = nullptr;
    return 0;
}

DWORD CAsioStreams::Pause(DriverStreamHandle* h) {
    if (h == nullptr) return 11;
    if (h->asioPair == nullptr) return 3;
    if (m_open.empty()) return 0;
    if (++m_preparations != 1) return 0;
    m_bufferInfoCount = std::min<LONG>(2 * static_cast<LONG>(m_open.size()), kMaxBufferInfos);
    LONG next = 0;
    for (AsioPairEntry* e : m_open) {
        if (next + 2 > m_bufferInfoCount) break;
        // With an input pair at channel 0 and an output pair at channel 2 open, records 0 to 3 are
        // input 0, input 1, output 2 and output 3; the pairs' indexes are 0 and 2.
        e->bufferInfoIndex = next;
        m_bufferInfos[next++] = {e->input, e->firstChannel, {}};
        m_bufferInfos[next++] = {e->input, e->firstChannel + 1, {}};
    }
    if (!m_buffersCreated) {
        if (m_host.CreateBuffers(m_bufferInfos, m_bufferInfoCount, m_cycle.BufferFrames(), this) != ASE_OK) return 1;
        m_buffersCreated = true;
    }
    // Output written before the first switch goes into half 1; from then on BufferSwitch sets the
    // half.
    m_half = 1;
    return 0;
}

DWORD CAsioStreams::Restart(DriverStreamHandle* h) {
    if (h == nullptr) return 11;
    if (h->asioPair == nullptr) return 3;
    if (h->deviceHandle == nullptr) return 1;
    if (m_started) return 0;
    // Set before Start, because the driver may call BufferSwitch before Start returns, and a
    // switch skips its cycle while the flag is false.
    m_started = true;
    return m_host.Start() == ASE_OK ? 0 : 1;
}

void CAsioStreams::StopDriver() {
    m_host.Stop();
    m_started = false;
}

// Stops the driver for all open streams, yet zeroes the queue count of this handle alone; Restart
// is needed before switches run the cycle again.
DWORD CAsioStreams::Reset(DriverStreamHandle* h) {
    if (h == nullptr) return 11;
    if (m_started) StopDriver();
    HandlePendingReset(true);
    h->queuedCount = 0;
    return 0;
}

DWORD CAsioStreams::WriteOutputBuffer(DriverStreamHandle* h, LONG k) {
    if (h == nullptr || h->asioPair == nullptr || k < 0 || k >= h->bufferCount) return 11;
    WAVEHDR& hdr = h->headers[k];
    hdr.lpNext = nullptr;
    hdr.dwFlags &= ~DWORD(WHDR_DONE);
    const auto* e = static_cast<const AsioPairEntry*>(h->asioPair);
    const int frames = static_cast<int>(m_cycle.BufferFrames());
    const BYTE* src = h->dataPointers[k];
    void* left = e->bufferInfoIndex >= 0 ? m_bufferInfos[e->bufferInfoIndex].buffers[m_half] : nullptr;
    void* right = e->bufferInfoIndex >= 0 ? m_bufferInfos[e->bufferInfoIndex + 1].buffers[m_half] : nullptr;
    if (src != nullptr && left != nullptr && right != nullptr) {
        DeinterleaveStereo(PairSampleBits(h->format.Format), src, left, right, frames);
    }
    ++h->totalQueued;
    ++h->queuedCount;
    return 0;
}

DWORD CAsioStreams::AddInputBuffer(DriverStreamHandle* h, LONG k) {
    if (h == nullptr || h->asioPair == nullptr) return 3;
    if (k < 0 || k >= h->bufferCount) return 11;
    WAVEHDR& hdr = h->headers[k];
    hdr.dwFlags &= ~DWORD(WHDR_DONE);
    hdr.lpNext = nullptr;
    hdr.dwBytesRecorded = 0;
    ++h->queuedCount;
    ++h->totalQueued;
    return 0;
}

DWORD CAsioStreams::Position(DriverStreamHandle* h, LONGLONG* full) {
    if (h == nullptr) return 0;
    int64_t samples = 0, stamp = 0;
    m_host.GetSamplePosition(&samples, &stamp);
    if (full) *full = samples;
    // The low half wraps: sample 4294967301 returns 5, with the whole value in full.
    return static_cast<DWORD>(static_cast<uint64_t>(samples) & 0xFFFFFFFFu);
}

void CAsioStreams::InputStep(DriverStreamHandle* h) {
    --h->queuedCount;
    ++h->totalFinished;
    h->lastDoneTime = timeGetTime();
    // The index is saved before AdvanceDoneIndex moves it, as the copy below fills the buffer that
    // has just finished.
    const LONG done = h->doneIndex;
    h->startPosition += LONG(h->bufferWords[done]);
    AdvanceDoneIndex(h);
    const auto* e = static_cast<const AsioPairEntry*>(h->asioPair);
    BYTE* dst = h->dataPointers[done];
    if (e->bufferInfoIndex < 0) return;  // opened after the driver buffers were made
    const void* left = m_bufferInfos[e->bufferInfoIndex].buffers[m_half];
    const void* right = m_bufferInfos[e->bufferInfoIndex + 1].buffers[m_half];
    const int frames = static_cast<int>(m_cycle.BufferFrames());
    if (dst == nullptr || left == nullptr || right == nullptr) return;
    if (h->format.Format.nBlockAlign == 6) {
        for (int f = 0; f < frames; ++f) {
            // Packed samples are 3 bytes, so frame 2 puts its left sample in bytes 12 to 14 and
            // its right in 15 to 17.
            std::memcpy(dst + 6 * f, static_cast<const BYTE*>(left) + 3 * f, 3);
            std::memcpy(dst + 6 * f + 3, static_cast<const BYTE*>(right) + 3 * f, 3);
        }
    } else {
        InterleaveStereo(h->format.Format.wBitsPerSample == 16 ? 16 : 32, dst, left, right, frames);
    }
}

void CAsioStreams::BufferSwitch(int32_t index, bool) {
    bool abort = !m_cycle.CanRender();
    if (!ResetRequested() && m_started) {
        LARGE_INTEGER t0{}, t1{}, frequency{};
        QueryPerformanceCounter(&t0);
        // Set ahead of the copies: InputStep and WriteOutputBuffer pick the driver half from it.
        m_half = index;
        const LONG frames = m_cycle.BufferFrames();
        for (AsioPairEntry* e : m_open) {
            DriverStreamHandle* h = e->handle;
            if (h == nullptr || h->bufferCount <= 0) continue;
            WAVEHDR& hdr = h->headers[h->doneIndex];
            hdr.dwFlags = (hdr.dwFlags | WHDR_DONE) & ~DWORD(WHDR_INQUEUE);
            if (e->input && h->queuedCount > 0) {
                hdr.dwBytesRecorded = DWORD(h->format.Format.nBlockAlign) * DWORD(frames);
                InputStep(h);
            }
        }
        // The tests short-circuit, so RunCycle is not called after a break or while cycles are not
        // allowed; recorded input is already in place when it runs.
        if (abort || !m_cycle.CycleAllowed() || !m_cycle.RunCycle()) {
            for (AsioPairEntry* e : m_open) {
                if (e->input || e->handle == nullptr || e->bufferInfoIndex < 0) continue;
                // Bytes of one channel: a block align of 8 and 256 frames give 4 * 256 = 1024.
                const size_t bytes = size_t(e->handle->format.Format.nBlockAlign / 2) * size_t(frames);
                for (LONG c = 0; c < 2; ++c)
                    if (void* half = m_bufferInfos[e->bufferInfoIndex + c].buffers[index]) std::memset(half, 0, bytes);
            }
        }
        QueryPerformanceCounter(&t1);
        QueryPerformanceFrequency(&frequency);
        // Elapsed time in samples: 5 ms at 48000 Hz is 240, or 0.9375 of a 256-frame buffer, below
        // the 243.2 that counts as an overload.
        const double elapsed = frequency.QuadPart > 0 ? double(t1.QuadPart - t0.QuadPart) / double(frequency.QuadPart) *
                                                            double(m_cycle.SampleRate())
                                                      : 0.0;
        if (frames > 0) m_times.Note(elapsed / double(frames));
        if (m_overload.Note(elapsed, frames)) abort = true;
    }
    if (m_outputReady) m_host.OutputReady();
    if (abort) NotifyDeviceFailure();
}

int32_t CAsioStreams::Message(int32_t selector, int32_t value, void* message, double* opt) {
    // The base class raises the reset flag first, so by the time the failure is reported the next
    // switch already skips its cycle.
    const int32_t answer = CAsioProbe::Message(selector, value, message, opt);
    if (selector == kAsioResetRequest && m_started) NotifyDeviceFailure();
    if (selector == kAsioResyncRequest) NotifyDeviceFailure();
    return answer;
}

void CAsioStreams::NotifyDeviceFailure() {
    // DeviceFailed breaks the render engine, after which CanRender is false, so further calls
    // during the same break report nothing.
    if (!m_releasePending && m_cycle.CanRender()) m_cycle.DeviceFailed();
}
