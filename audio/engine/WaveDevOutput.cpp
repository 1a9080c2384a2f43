// The buffer services of the device set: mixed samples into the output devices' buffers, the
// completion scans of the audio thread, and the input ring's requeueing. They run on the audio
// thread: nothing here allocates, and the set's lock is only tried (a control operation that
// holds it makes the service skip this cycle).
#include <algorithm>
#include <cstring>

#include "audio/engine/Config.h"
#include "audio/engine/CpuDiskMeters.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/OfflineRender.h"
#include "audio/engine/SampleConverters.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/engine/SampleKernels.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/Core32.h"
#include "audio/engine/record/Scrub.h"

namespace {

struct OutputTryLock {
    explicit OutputTryLock(CCritSec& l) : lock(l), held(l.TryLock() != 0) {}
    ~OutputTryLock() {
        if (held) lock.Unlock();
    }
    CCritSec& lock;
    bool held;
};

bool OutputIsOpen(const CWaveDev& d) { return d.m_handle && d.m_handle->deviceHandle; }

BOOL OutputSampleIsDeferredSilence(IMediaSample* sample) {
    IDeferZeroFill* defer = nullptr;
    if (FAILED(sample->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer))) || !defer) return FALSE;
    BOOL deferred = defer->IsZeroFillPending();
    defer->Release();
    return deferred;
}

void OutputZeroFrames(BYTE* target, LONG frames, LONG blockAlign) {
    if (frames > 0) std::memset(target, 0, size_t(frames) * size_t(blockAlign));
}

}  // namespace

HRESULT CWaveDevSet::DeliverOutput(LONG index, IMediaSample* sample, LONG mixChannels) {
    CWaveCore* core = m_driver.Core();
    if (!m_outputs || index < 0 || index >= m_outputCount || !core) return S_OK;
    if (IOfflineCapture* capture = m_offlineCapture.load(std::memory_order_acquire)) {
        // An offline render takes the main mix; nothing reaches the devices.
        if (&m_outputs[index] != m_mainOutput || !sample) return S_OK;
        const LONG width = std::max<LONG>(mixChannels, 1);
        if (sample == kSilence) return capture->Capture(nullptr, m_bufferFrames, width, m_mixSampleBytes);
        BYTE* data = nullptr;
        const LONG frames = sample->GetActualDataLength() / (m_mixSampleBytes * width);
        if (FAILED(sample->GetPointer(&data)) || !data) return EngineFail(E_POINTER);
        return capture->Capture(OutputSampleIsDeferredSilence(sample) ? nullptr : data, frames, width, m_mixSampleBytes);
    }
    OutputTryLock lock(m_lock);
    if (!lock.held) {
        m_refusedDeliveries.fetch_add(1, std::memory_order_relaxed);
        // The timeline moved on without this output: it plays silence for the buffer instead of
        // falling a buffer behind the others.
        if (sample) {
            m_owedSilence[index].fetch_add(1, std::memory_order_relaxed);
            m_owedOutputs.fetch_add(1, std::memory_order_release);
        }
        return S_FALSE;
    }
    return DeliverHeld(index, sample, mixChannels);
}

LONG CWaveDevSet::DeliverOwedSilence() {
    if (m_owedOutputs.load(std::memory_order_acquire) == 0) return 0;
    OutputTryLock lock(m_lock);
    if (!lock.held) return -1;
    LONG main = 0;
    for (LONG i = 0; m_outputs && i < m_outputCount && m_owedOutputs.load(std::memory_order_acquire) > 0; ++i) {
        LONG owed = m_owedSilence[i].exchange(0, std::memory_order_acq_rel);
        if (owed == 0) continue;
        m_owedOutputs.fetch_sub(owed, std::memory_order_acq_rel);
        for (; owed > 0; --owed) {
            if (FAILED(DeliverHeld(i, kSilence, 2))) break;
            m_owedSilencePlayed.fetch_add(1, std::memory_order_relaxed);
            if (&m_outputs[i] == m_mainOutput) main = 1;
        }
    }
    return main;
}

void CWaveDevSet::ClearOwedSilence() {
    for (std::atomic<LONG>& owed : m_owedSilence) owed.store(0, std::memory_order_relaxed);
    m_owedOutputs.store(0, std::memory_order_release);
}

HRESULT CWaveDevSet::DeliverHeld(LONG index, IMediaSample* sample, LONG mixChannels) {
    CWaveCore* core = m_driver.Core();
    CWaveOutDev& dev = m_outputs[index];
    DriverStreamHandle* h = dev.m_handle;
    if (!h || !h->deviceHandle) return S_OK;
    if (!sample) return S_FALSE;
    if (!h->requeue) return S_OK;

    const WAVEFORMATEX& f = h->format.Format;
    LONG channels = f.nChannels > 0 ? f.nChannels : 1;
    LONG blockAlign = f.nBlockAlign;
    LONG bytesPerSample = blockAlign / channels;
    // Scrubbing or following the clock, the delivery's frames (more or fewer than the buffer's)
    // are stretched to fill it; backward scrubbing plays them in reverse. A part left pending
    // from before is written over: the buffer is filled whole.
    const bool stretch = StretchesDeliveries() != FALSE;
    const bool back = m_scrubActive.load(std::memory_order_acquire) && m_scrubRate.load(std::memory_order_acquire) < 0;
    LONG pending = stretch ? 0 : m_pendingOutputFrames[index];
    LONG k = h->queuedIndex;
    BYTE* target = h->dataPointers[k] + size_t(pending) * size_t(blockAlign);
    bool silence = sample == kSilence;
    if (mixChannels < 1) mixChannels = 1;
    LONG frames = m_bufferFrames;
    BYTE* data = nullptr;
    if (!silence) {
        LONG length = sample->GetActualDataLength();
        frames = length / (m_mixSampleBytes * mixChannels);
        if (FAILED(sample->GetPointer(&data)) || !data) frames = 0;
    }
    const LONG most = stretch ? m_bufferFrames + m_bufferFrames / 4 : m_bufferFrames - pending;
    if (frames > most) frames = most;
    if (frames < 0) frames = 0;
    if (!stretch && &dev == m_mainOutput) CountDrain();

    bool zero = silence || frames == 0 || OutputSampleIsDeferredSilence(sample);
    if (zero) {
        OutputZeroFrames(target, stretch ? m_bufferFrames : frames, blockAlign);
    } else {
        // Into the conversion buffer as floats or doubles with the handle's channels per frame.
        LONG mix = m_mixSampleBytes == 8 ? 8 : 4;
        const LONG widest = frames > m_bufferFrames ? frames : m_bufferFrames;
        size_t needed = size_t(widest) * size_t(channels > mixChannels ? channels : mixChannels) * size_t(mix);
        if (!m_conversionBuffer || needed > m_workSize || (stretch && !m_stretchBuffer)) return EngineFail(E_OUTOFMEMORY);
        DriverEntry* entry = OutputEntry(index);
        bool monoDevice = entry && entry->channels == 1 && channels == 2;
        LONG outBits = m_bitsPerSample < 24 ? m_bitsPerSample : 24;
        double scale = double(LONGLONG(1) << (outBits - 1));
        LONG count = (stretch ? m_bufferFrames : frames) * channels;
        auto convert = [&](auto* buf) {
            using T = std::remove_pointer_t<decltype(buf)>;
            const T* src = reinterpret_cast<const T*>(data);
            for (LONG i = 0; i < frames; ++i) {
                T l = src[size_t(i) * size_t(mixChannels)];
                T r = mixChannels > 1 ? src[size_t(i) * size_t(mixChannels) + 1] : l;
                if (channels == 1) {
                    buf[i] = mixChannels > 1 ? T((l + r) * T(0.5)) : l;
                } else {
                    if (monoDevice) l = r = T((l + r) * T(0.5));
                    buf[2 * i] = l;
                    buf[2 * i + 1] = r;
                }
            }
        };
        if (mix == 8) {
            double* buf = reinterpret_cast<double*>(m_conversionBuffer);
            convert(buf);
            int ch = channels == 1 ? 1 : 2;
            if (stretch) {
                double* out = reinterpret_cast<double*>(m_stretchBuffer);
                StretchFrames(buf, frames, ch, out, m_bufferFrames, back);
                buf = out;
            }
            if (bytesPerSample == 2)
                DoubleToI16Clip(target, buf, count, scale, ch, blockAlign);
            else if (bytesPerSample == 3)
                DoubleToI24Clip(target, buf, count, scale, ch, blockAlign);
            else
                DoubleToI32Clip24(target, buf, count, scale, ch, blockAlign);
        } else {
            float* buf = reinterpret_cast<float*>(m_conversionBuffer);
            convert(buf);
            int ch = channels == 1 ? 1 : 2;
            if (stretch) {
                float* out = reinterpret_cast<float*>(m_stretchBuffer);
                StretchFrames(buf, frames, ch, out, m_bufferFrames, back);
                buf = out;
            }
            if (bytesPerSample == 2)
                ConvertFloatToInt16(target, buf, count, scale, ch, blockAlign);
            else if (bytesPerSample == 3)
                ConvertFloatToInt24(target, buf, count, scale, ch, blockAlign);
            else
                ConvertFloatToInt32Clip24(target, buf, count, scale, ch, blockAlign);
        }
        if (bytesPerSample == 4 && entry && (entry->packingMode == 2 || entry->packingMode == 4)) {
            int shift = 32 - int(outBits);
            auto* w = reinterpret_cast<uint32_t*>(target);
            for (LONG i = 0; i < count; ++i) w[i] = w[i] << shift;
        }
    }

    LONG bufferFrames = frames;
    LONG timelineFrames = frames;
    if (stretch) {
        // The device buffer is full whatever the timeline gave.
        bufferFrames = m_bufferFrames;
        m_pendingOutputFrames[index] = 0;
    } else if (frames != m_bufferFrames) {
        if (pending == 0) {
            m_pendingOutputFrames[index] = frames;
            return S_FALSE;  // the next delivery fills the rest
        }
        // What no delivery filled is silence, not old data. An empty delivery ends the data:
        // the buffer then plays only what it holds, so the output ends where the source does.
        LONG filled = pending + frames;
        if (filled < m_bufferFrames)
            OutputZeroFrames(h->dataPointers[k] + size_t(filled) * size_t(blockAlign), m_bufferFrames - filled, blockAlign);
        bufferFrames = frames == 0 ? filled : m_bufferFrames;
        m_pendingOutputFrames[index] = 0;
        timelineFrames = bufferFrames;
    } else {
        if (pending) bufferFrames = pending + frames;
        m_pendingOutputFrames[index] = 0;
        timelineFrames = bufferFrames;
    }
    // The device position is the timeline's: it moves by the frames taken, back when scrubbing
    // backward.
    if (back)
        dev.m_position -= DWORD(timelineFrames);
    else
        dev.m_position += DWORD(timelineFrames);
    if (&dev == m_mainOutput) m_deliveredPosition.store(LONG(dev.m_position), std::memory_order_release);
    if (&dev == m_mainOutput && k < kMaxRingBuffers) m_mainAdjust[k] = FollowsClock() && !m_scrubActive.load() ? timelineFrames - bufferFrames : 0;
    h->bufferWords[k] = DWORD(bufferFrames);
    h->headers[k].dwBufferLength = DWORD(bufferFrames) * DWORD(blockAlign);
    if (&dev == m_mainOutput) m_outputPosition.fetch_add(bufferFrames, std::memory_order_acq_rel);
    if (!(h->headers[k].dwFlags & WHDR_INQUEUE)) {
        if (DWORD r = core->WriteOutputBuffer(h, k)) return EngineFail(EngineDriverError(r));
    }
    h->queuedIndex = (k + 1) % h->bufferCount;
    if (&dev == m_mainOutput) SignalDelivery();
    return S_OK;
}

void CWaveDevSet::PollCompletedBuffers() {
    CConfig* config = Config();
    CWaveCore* core = m_driver.Core();
    if (!config || !core) return;
    OutputTryLock lock(m_lock);
    if (!lock.held) return;
    const bool burst =
        BookFinishedOutputs(core, config->GetOutputBufferCountForDriver() + config->m_waveOutExtraBuffers);
    LONG most = 1;
    for (LONG i = 0; m_inputs && i < m_inputCount; ++i) {
        CWaveInDev& d = m_inputs[i];
        if (!OutputIsOpen(d)) continue;
        DriverStreamHandle* h = d.m_handle;
        LONG handled = 0;
        for (LONG n = 0; n < config->m_waveInBuffers && h->queuedCount > 0 && d.IsBufferBusy(h->doneIndex) == 0; ++n) {
            core->OnInputDone(WIM_DATA, h, &h->headers[h->doneIndex]);
            ++handled;
        }
        if (handled > most) most = handled;
    }
    if (m_driver.Model() == kDriverModelKS && config->m_ksUseInputEvent) core->m_buffersToRender = most;
    // A burst of returns right after the start: the next adjustment repeats the last one.
    if (burst) m_drift.MarkBurst();
}

void CWaveDevSet::CollectOutputBuffers() {
    CConfig* config = Config();
    CWaveCore* core = m_driver.Core();
    if (!config || !core) return;
    OutputTryLock lock(m_lock);
    if (!lock.held) return;
    // Buffers that came back after the scan are booked as done too, so that the queued count
    // never disagrees with the done index.
    BookFinishedOutputs(core, config->GetOutputBufferCountForDriver());
}

bool CWaveDevSet::BookFinishedOutputs(CWaveCore* core, LONG limit) {
    bool burst = false;
    for (LONG i = 0; m_outputs && i < m_outputCount; ++i) {
        CWaveOutDev& d = m_outputs[i];
        if (!OutputIsOpen(d)) continue;
        DriverStreamHandle* h = d.m_handle;
        for (LONG n = 0; n < limit && h->queuedCount > 0 && d.IsBufferBusy(h->doneIndex) == 0; ++n) {
            core->OnOutputDone(WOM_DONE, h, &h->headers[h->doneIndex]);
            if (&d == m_mainOutput) MainBufferFinished(h);
            // The core counts only buffers of a reporting or synchronised handle; the main
            // output's finished buffers are always to be rendered again.
            if (&d == m_mainOutput && !(h->positionReport || h->syncFlag)) ++core->m_buffersToRender;
            AdvanceDoneIndex(h);
            burst |= h->burst != 0;
        }
    }
    return burst;
}

LONG CWaveDevSet::InputBufferFrames() const {
    const LONG n = m_bufferFrames;
    if (!FollowsClock() || m_scrubActive.load(std::memory_order_acquire) || !m_mainOutput ||
        !m_mainOutput->m_handle || !m_mainOutput->m_handle->deviceHandle)
        return n;
    // The output's buffers take the correction the drift record asks; the inputs take the same,
    // so what they capture lands on the timeline the outputs play (learning it a second time
    // here would double the correction).
    const LONG cycle = m_cycleFrames.load(std::memory_order_acquire);
    if (cycle <= 0) return n;
    return n + m_drift.ClampAdjust(cycle - n);
}

HRESULT CWaveDevSet::ServiceInputs(BOOL check) {
    CConfig* config = Config();
    CWaveCore* core = m_driver.Core();
    if (!config || !core || !m_inputs) return S_OK;
    OutputTryLock lock(m_lock);
    if (!lock.held) return S_OK;
    m_inputServiceTimer.Start();
    LONG passes = config->m_waveInBuffers / 2;
    if (passes < 2) passes = 2;
    HRESULT result = S_OK;
    for (LONG pass = 0; pass < passes && result == S_OK; ++pass) {
        bool serviced = false;
        for (LONG i = 0; i < m_inputCount && result == S_OK; ++i) {
            CWaveInDev& d = m_inputs[i];
            if (!OutputIsOpen(d)) continue;
            DriverStreamHandle* h = d.m_handle;
            if (check && h->queuedCount == 0 && h->requeue) {
                result = E_FAIL;  // the input ran dry
                break;
            }
            if (h->queuedIndex == h->doneIndex) continue;
            LONG requeue = h->requeue;
            LONG k = h->queuedIndex;
            // The frames the buffer was queued for; following a clock it stands for as many
            // more (or fewer) timeline frames as it differs from a whole buffer by.
            const LONG held = LONG(h->bufferWords[k]);
            const LONG extra = FollowsClock() ? held - m_bufferFrames : 0;
            // Nothing is recorded while scrubbing.
            if (d.m_enabledInSet && m_inputSink && m_state.load() == kRunning && !m_scrubActive.load()) {
                HRESULT hr = m_inputSink->ProcessInputBuffer(i, h->dataPointers[k], d.GetBufferBytes(k),
                                                             LONG(h->format.Format.nBlockAlign), held,
                                                             LONG(h->format.Format.wBitsPerSample), extra);
                if (FAILED(hr)) {
                    result = hr;
                    break;
                }
            }
            d.m_position += DWORD(held + extra);
            if (d.IsBufferBusy(k) != 0) {
                result = E_FAIL;
                break;
            }
            if (requeue) {
                const LONG block = std::max<LONG>(1, LONG(h->format.Format.nBlockAlign));
                const LONG frames = std::min<LONG>(InputBufferFrames(), LONG(h->dataStride) / block);
                h->bufferWords[k] = DWORD(frames);
                h->headers[k].dwBufferLength = DWORD(h->format.Format.nBlockAlign) * DWORD(frames);
                if (DWORD r = core->AddInputBuffer(h, k)) {
                    result = EngineDriverError(r);
                    break;
                }
            }
            h->queuedIndex = (k + 1) % h->bufferCount;
            serviced = true;
        }
        if (!serviced) break;
    }
    m_inputServiceTimer.Stop();
    return result == S_OK ? S_OK : EngineFail(result);
}

void CWaveDevSet::StartDrainNotice(BOOL flag, LONGLONG samples) {
    m_drainActive = flag ? 1 : 0;
    if (flag && m_mainOutput && OutputIsOpen(*m_mainOutput) && m_bufferFrames > 0)
        m_drainBuffersLeft = LONG(samples / m_bufferFrames) + m_mainOutput->m_handle->queuedCount;
    else
        m_drainBuffersLeft = 0;
}

void CWaveDevSet::CountDrain() {
    if (!m_drainActive) return;
    if (--m_drainBuffersLeft < 1) {
        m_drainActive = 0;
        if (ISyncPositionSink* sink = m_drift.GetSink()) sink->Drained();
    }
}
