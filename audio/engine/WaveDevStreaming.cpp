// Buffer sizing, opening and priming the devices, starting and stopping them, and positions.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

#include "audio/engine/AudioThread.h"
#include "audio/engine/Config.h"
#include "audio/engine/CpuDiskMeters.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/CoreAsio.h"
#include "foundation/DebugLog.h"
#include "platform/win/Futex.h"
#include "platform/win/Memory.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

namespace {

// Both counts in sequential order: a reader either sees the set busy and reads nothing of its
// devices, or is seen by the busy side, which waits for it to leave before it changes them.
struct DevSetBusyScope {
    DevSetBusyScope(std::atomic<LONG>& n, const std::atomic<LONG>& readers) : count(n) {
        count.fetch_add(1);
        while (readers.load() != 0) SwitchToThread();
    }
    ~DevSetBusyScope() { count.fetch_sub(1); }
    std::atomic<LONG>& count;
};

struct DevSetReaderScope {
    explicit DevSetReaderScope(std::atomic<LONG>& n) : count(n) { count.fetch_add(1); }
    ~DevSetReaderScope() { count.fetch_sub(1); }
    std::atomic<LONG>& count;
};

struct DevSetLockScope {
    explicit DevSetLockScope(CCritSec& l) : lock(l) { lock.Lock(); }
    ~DevSetLockScope() { lock.Unlock(); }
    CCritSec& lock;
};

bool DevSetIsOpen(const CWaveDev& d) { return d.m_handle && d.m_handle->deviceHandle; }

void DevSetTouchPages(DriverStreamHandle* h) {
    for (LONG k = 0; k < h->bufferCount; ++k) {
        volatile BYTE* p = h->dataPointers[k];
        for (LONG i = 0; i < h->bytesPerBuffer; i += 4096) p[i] = p[i];
    }
}

}  // namespace

void CWaveDevSet::ComputeBufferFigures(LONG* bufferBytes, LONG* minFrameBytes) {
    CConfig* config = Config();
    LONG maxFrame = 2, minFrame = 8, maxChannels = 2, maxBlock = 1;
    if (config) {
        for (DriverEntry& e : config->Entries()) {
            LONG fb = e.FrameBytes(WAVE_FORMAT_PCM, m_bitsPerSample, 2);
            if (fb > maxFrame) maxFrame = fb;
            if (fb < minFrame) minFrame = fb;
            if (e.channels > maxChannels) maxChannels = e.channels;
            for (auto& kv : e.dma)
                if (kv.second.dmaFrames > maxBlock) maxBlock = kv.second.dmaFrames;
        }
        if (config->Entries().empty()) {
            LONG fb = config->DefaultEntry().FrameBytes(WAVE_FORMAT_PCM, m_bitsPerSample, 2);
            maxFrame = fb > 2 ? fb : 2;
            minFrame = fb < 8 ? fb : 8;
        }
    }
    if (minFrame > maxFrame) minFrame = maxFrame;
    LONG latency = config && config->m_latencyMsec > 0 ? config->m_latencyMsec : 1;
    LONGLONG bytes = LONGLONG(m_sampleRate) * latency / 1000 * maxFrame;
    LONGLONG step = LONGLONG(maxFrame) * maxBlock;
    bytes = (bytes / step + 1) * step;  // always up: an exact multiple still gains one step
    LONGLONG frames = bytes / maxFrame;
    frames += frames / 4;
    SizeBuffers();
    LONGLONG total = m_bitsPerSample == 16 ? frames * 2 * maxChannels : frames * m_mixSampleBytes * maxChannels;
    if (total > 0x7FFFFFFF) total = 0x7FFFFFFF;
    *bufferBytes = LONG(total);
    *minFrameBytes = minFrame;
}

HRESULT CWaveDevSet::SizeBuffers() {
    CConfig* config = Config();
    if (!config || m_outputCount < 1 || m_sampleRate < 1) return S_OK;
    LONG latency = config->m_latencyMsec > 0 ? config->m_latencyMsec : 1;
    LONGLONG frames = LONGLONG(m_sampleRate) * latency / 1000;
    LONG diskBytes = m_host ? m_host->GetDiskBufferBytes() : 0;
    if (diskBytes > 0 && frames > diskBytes / 6) frames = diskBytes / 6;
    if (frames < 1) frames = 1;
    if (!(m_host && m_host->IsGraphUnderEdit())) {
        DriverEntry* e = OutputEntry(m_mainOutputIndex >= 0 && m_mainOutputIndex < m_outputCount ? m_mainOutputIndex : 0);
        if (e)
            if (DmaRecord* r = e->FindDmaRecord(m_sampleRate, 2, m_bitsPerSample)) frames = RoundBufferFrames(*r, LONG(frames));
    }
    m_maxAdjust = LONG(frames / 4);
    m_bufferFrames = LONG(frames);
    LONG window = (LONG(std::ceil(double(m_sampleRate) / double(frames))) + 3) / 4;
    m_driftWindow = window < 1 ? 1 : window > 8 ? 8 : window;
    return S_OK;
}

HRESULT CWaveDevSet::SetMixSampleBits(WORD bits) {
    if (m_state.load() != kStopped) return EngineFail(E_UNEXPECTED);
    m_mixWidth.Set(bits);
    return S_OK;
}

HRESULT CWaveDevSet::AllocateBuffers() {
    CConfig* config = Config();
    if (!config) return EngineFail(E_FAIL);
    // The buffers follow the width the engine mixes at now; the set is stopped.
    m_mixSampleBytes = LONG(MixSampleBytes(&m_mixWidth));
    ComputeBufferFigures(&m_bufferBytes, &m_minFrameBytes);
    m_outputBufferCount = config->GetOutputBufferCountForDriver();
    for (LONG i = 0; m_outputs && i < m_outputCount; ++i) {
        HRESULT hr = m_outputs[i].CreateHandle(m_outputBufferCount, config->m_waveOutExtraBuffers, m_bufferBytes);
        if (FAILED(hr)) return hr;
    }
    for (LONG i = 0; m_inputs && i < m_inputCount; ++i) {
        HRESULT hr = m_inputs[i].CreateHandle(config->m_waveInBuffers, 0, m_bufferBytes);
        if (FAILED(hr)) return hr;
    }
    size_t work = size_t(m_bufferBytes / (m_minFrameBytes > 0 ? m_minFrameBytes : 1)) * 16;
    if (work != m_workSize) {
        FreeWorkBuffers();
        if (work) {
            for (BYTE** b : {&m_conversionBuffer, &m_recordBuffer, &m_channelBuffer, &m_stretchBuffer}) {
                *b = static_cast<BYTE*>(VirtualAlloc(nullptr, work, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
                if (!*b) {
                    FreeWorkBuffers();
                    return EngineFail(E_OUTOFMEMORY);
                }
                VirtualLock(*b, work);  // where the system permits
            }
            m_workSize = work;
        }
    }
    m_mainOutput = nullptr;
    m_mainInput = nullptr;
    return S_OK;
}

HRESULT CWaveDevSet::Prepare(BOOL prepareInputRing) {
    LONG state = m_state.load();
    if (state == kPrepared) return S_OK;
    if (state == kRunning) return EngineFail(E_UNEXPECTED);
    if (CConfig* config = Config()) {
        DriftSettings settings;
        settings.smpteMode = config->m_smpteMode;
        settings.syncDivisor = config->m_syncDivisor;
        settings.syncMaxDriftMsec = config->m_syncMaxDriftMsec;
        settings.timingOffsetBuffers = config->m_timingOffsetBuffers;
        settings.timingOffsetMsec = config->m_timingOffsetMsec;
        m_drift.SetSettings(settings);
    }
    m_syncRun.store(IsSyncActive());
    HRESULT hr = OpenDevices();
    if (FAILED(hr)) return EngineFail(hr);
    if (prepareInputRing) {
        hr = PrepareInputRing();
        if (FAILED(hr)) return EngineFail(hr);
    }
    hr = PrepareOutputRing();
    if (FAILED(hr)) return EngineFail(hr);
    m_drift.ResetDriftStats(m_sampleRate, m_bufferFrames);
    if ((m_openOutputCount > 0 || m_openInputCount > 0) && m_audioThread) {
        hr = m_audioThread->Start();
        if (FAILED(hr)) return EngineFail(hr);
    }
    m_state.store(kPrepared);
    return S_OK;
}

HRESULT CWaveDevSet::OpenDevices() {
    DevSetBusyScope busy(m_busyCount, m_positionReaders);
    CConfig* config = Config();
    if (!config) return EngineFail(E_FAIL);
    m_deviceClock = 0;
    LONG lastIn = -1, lastOut = -1;
    auto openInputs = [&]() -> HRESULT {
        HRESULT hr = OpenInputs(&lastIn);
        if (FAILED(hr) && m_host) m_host->SendDocumentNotice(0xC0000119);
        return hr;
    };
    auto openOutputs = [&]() -> HRESULT {
        HRESULT hr = OpenOutputs(&lastOut);
        if (FAILED(hr) && m_host) m_host->SendDocumentNotice(0xC0000118);
        return hr;
    };
    HRESULT hr;
    // An ASIO driver makes the buffers of every pair open at the outputs' first pause: the inputs
    // must be open by then.
    if (config->m_openInputFirst || m_driver.Model() == kDriverModelASIO) {
        if (FAILED(hr = openInputs())) return hr;
        if (FAILED(hr = openOutputs())) return hr;
    } else {
        if (FAILED(hr = openOutputs())) return hr;
        if (FAILED(hr = openInputs())) return hr;
    }
    if (m_openInputCount > 0 && m_openOutputCount == 0 && lastIn >= 0) {
        LONG entry = m_inputs[lastIn].m_driverEntryIndex;
        for (LONG i = 0; i < m_outputCount; ++i)
            if (m_outputs[i].m_driverEntryIndex == entry) {
                EnableOutput(i, TRUE);
                break;
            }
        if (FAILED(hr = openOutputs())) return hr;
    }
    auto outIndexOf = [&](LONG device) -> LONG {
        for (LONG i = 0; i < m_outputCount; ++i)
            if (config->GetActiveOutputDevice(i) == device) return i;
        return -1;
    };
    auto inIndexOf = [&](LONG device) -> LONG {
        for (LONG i = 0; i < m_inputCount; ++i)
            if (config->GetActiveInputDevice(i) == device) return i;
        return -1;
    };
    LONG mo = outIndexOf(config->m_mainOutput);
    if (!(mo >= 0 && DevSetIsOpen(m_outputs[mo]))) mo = lastOut >= 0 ? lastOut : mo;
    LONG mi = inIndexOf(config->m_mainInput);
    if (!(mi >= 0 && DevSetIsOpen(m_inputs[mi]))) mi = lastIn >= 0 ? lastIn : mi;
    m_mainOutput = mo >= 0 && mo < m_outputCount ? &m_outputs[mo] : nullptr;
    if (m_mainOutput) m_mainOutputIndex = mo;
    m_mainInput = mi >= 0 && mi < m_inputCount ? &m_inputs[mi] : nullptr;
    for (CWaveDev* d : {static_cast<CWaveDev*>(m_mainOutput), static_cast<CWaveDev*>(m_mainInput)})
        if (d && d->m_handle) {
            d->m_handle->positionSink = m_drift.GetSink();
            d->m_handle->referenceClock = m_drift.GetClock();
        }
    if (m_mainOutput && m_mainInput) {
        SizeBuffers();
        return S_OK;
    }
    return S_FALSE;
}

HRESULT CWaveDevSet::OpenOutputs(LONG* lastIndex) {
    DevSetLockScope lock(m_lock);
    CConfig* config = Config();
    CWaveCore* core = m_driver.Core();
    m_openOutputCount = 0;
    if (!config || !core || config->m_mainOutput == -1) return S_OK;
    bool any = false;
    for (LONG i = 0; i < m_outputCount; ++i) any |= m_outputs[i].m_enabled != 0;
    if (!any) return S_OK;
    LONG notify = -1;
    for (LONG i = 0; i < m_outputCount; ++i)
        if (m_outputs[i].IsEnabled()) {
            notify = i;
            if (config->GetActiveOutputDevice(i) == config->m_mainOutput) break;
        }
    bool mme = m_driver.Model() == kDriverModelMME;
    HRESULT result = S_OK;
    for (LONG i = 0; i < m_outputCount; ++i) {
        CWaveOutDev& d = m_outputs[i];
        if (!d.IsEnabled() || !d.m_handle) continue;
        if (DriverEntry* e = OutputEntry(i)) e->BuildWaveFormat(&d.m_handle->format, m_sampleRate, m_bitsPerSample);
        DWORD r = core->OpenOutput(d.m_handle, config->GetActiveOutputDevice(i), i == notify && mme ? CORE_OPEN_EVENT : 0);
        if (r) {
            result = EngineDriverError(r);
            continue;
        }
        ++m_openOutputCount;
        if (lastIndex) *lastIndex = i;
    }
    for (LONG i = 0; i < m_outputCount; ++i)
        if (DevSetIsOpen(m_outputs[i]))
            if (DWORD r = core->PauseOutput(m_outputs[i].m_handle)) result = EngineDriverError(r);
    return result == S_OK ? S_OK : EngineFail(result);
}

HRESULT CWaveDevSet::OpenInputs(LONG* lastIndex) {
    DevSetLockScope lock(m_lock);
    CConfig* config = Config();
    CWaveCore* core = m_driver.Core();
    m_inputServiceTimer.Reset();
    m_openInputCount = 0;
    if (!config || !core || config->m_mainOutput == -1) return S_OK;
    bool mme = m_driver.Model() == kDriverModelMME;
    HRESULT result = S_OK;
    for (LONG i = 0; i < m_inputCount; ++i) {
        CWaveInDev& d = m_inputs[i];
        if (!d.IsEnabled() || !d.m_handle) continue;
        if (DriverEntry* e = InputEntry(i)) e->BuildWaveFormat(&d.m_handle->format, m_sampleRate, m_bitsPerSample);
        DWORD r = core->OpenInput(d.m_handle, config->GetActiveInputDevice(i),
                                  m_driver.Model() == kDriverModelASIO ? 0 : CORE_OPEN_EVENT);
        if (r) {
            result = EngineDriverError(r);
            continue;
        }
        if (mme) {
            if ((r = core->ResetInput(d.m_handle))) result = EngineDriverError(r);
            if ((r = core->StopInput(d.m_handle))) result = EngineDriverError(r);
        }
        if ((r = core->PauseInput(d.m_handle))) result = EngineDriverError(r);
        ++m_openInputCount;
        if (lastIndex) *lastIndex = i;
    }
    return result == S_OK ? S_OK : EngineFail(result);
}

HRESULT CWaveDevSet::PrepareOutputRing() {
    CConfig* config = Config();
    CWaveCore* core = m_driver.Core();
    if (!config || !core) return EngineFail(E_FAIL);
    DWORD now = DWORD(GetPerfMilliseconds());
    LONGLONG pos = m_position.load();
    HRESULT result = S_OK;
    ClearOwedSilence();  // a new ring owes nothing to the last run's timeline
    for (LONG i = 0; i < m_outputCount; ++i) {
        CWaveOutDev& d = m_outputs[i];
        if (!DevSetIsOpen(d)) continue;
        DriverStreamHandle* h = d.m_handle;
        h->queuedCount = h->doneIndex = h->queuedIndex = 0;
        h->totalQueued = h->totalFinished = 0;
        h->positionReport = h->syncFlag = h->deviceSetWord = h->burst = 0;
        h->lastDoneTime = now;
        h->requeue = 1;
        h->firstAfterStart = 1;
        h->startPosition = LONG(pos);
        h->runningPosition = 0;
        h->trace = config->m_traceISR;
        d.m_position = DWORD(pos);
        m_pendingOutputFrames[i] = 0;
        if (&d == m_mainOutput) {
            m_deliveredPosition.store(pos, std::memory_order_release);
            h->positionReport = m_drift.GetSink() != nullptr;
            h->syncFlag = StretchesDeliveries();
            m_startPosition = pos;
            SignalDelivery();
        }
        for (LONG k = 0; k < h->bufferCount; ++k) {
            h->headers[k].dwBufferLength = DWORD(h->format.Format.nBlockAlign) * DWORD(m_bufferFrames);
            h->bufferWords[k] = DWORD(m_bufferFrames);
            if (DWORD r = core->PrepareOutputBuffer(h, k)) result = EngineDriverError(r);
        }
        DevSetTouchPages(h);
    }
    return result == S_OK ? S_OK : EngineFail(result);
}

HRESULT CWaveDevSet::PrepareInputRing() {
    CConfig* config = Config();
    CWaveCore* core = m_driver.Core();
    if (!config || !core) return EngineFail(E_FAIL);
    m_loopPassCount = 0;
    DWORD now = DWORD(GetPerfMilliseconds());
    LONGLONG pos = m_position.load();
    bool outOpen = m_mainOutput && DevSetIsOpen(*m_mainOutput);
    for (LONG i = 0; i < m_inputCount; ++i) {
        CWaveInDev& d = m_inputs[i];
        if (!DevSetIsOpen(d)) continue;
        DriverStreamHandle* h = d.m_handle;
        h->queuedCount = h->doneIndex = h->queuedIndex = 0;
        h->totalQueued = h->totalFinished = 0;
        h->positionReport = h->syncFlag = h->burst = 0;
        h->lastDoneTime = now;
        h->requeue = 1;
        h->firstAfterStart = 1;
        h->startPosition = LONG(pos);
        h->runningPosition = 0;
        h->trace = config->m_traceISR;
        d.m_position = DWORD(pos);
        if (&d == m_mainInput && !outOpen) {
            h->positionReport = m_drift.GetSink() != nullptr;
            h->syncFlag = IsSyncActive();
        }
    }
    HRESULT result = S_OK;
    if (m_inputSink) {
        // A buffer holds up to a quarter more frames while following a clock, and is stretched
        // by as many again.
        LONG widest = 0;
        for (LONG i = 0; i < m_inputCount; ++i)
            if (DevSetIsOpen(m_inputs[i])) widest = std::max<LONG>(widest, LONG(m_inputs[i].m_handle->format.Format.nBlockAlign));
        if (widest > 0) result = m_inputSink->PrepareInputs(widest * (m_bufferFrames + m_bufferFrames / 2 + 2));
        if (FAILED(result)) return EngineFail(result);
    }
    for (LONG k = 0; k < config->m_waveInBuffers; ++k)
        for (LONG i = 0; i < m_inputCount; ++i) {
            CWaveInDev& d = m_inputs[i];
            if (!DevSetIsOpen(d) || k >= d.m_handle->bufferCount) continue;
            DriverStreamHandle* h = d.m_handle;
            h->headers[k].dwBufferLength = DWORD(h->format.Format.nBlockAlign) * DWORD(m_bufferFrames);
            h->bufferWords[k] = DWORD(m_bufferFrames);  // the run has not measured any drift yet
            if (DWORD r = core->PrepareInputBuffer(h, k)) result = EngineDriverError(r);
            if (DWORD r = core->AddInputBuffer(h, k)) result = EngineDriverError(r);
        }
    for (LONG i = 0; i < m_inputCount; ++i)
        if (DevSetIsOpen(m_inputs[i])) DevSetTouchPages(m_inputs[i].m_handle);
    return result == S_OK ? S_OK : EngineFail(result);
}

HRESULT CWaveDevSet::Run(BOOL recordFlag) {
    LONG state = m_state.load();
    if (state == kRunning) return S_OK;
    if (state != kPrepared) return EngineFail(E_UNEXPECTED);
    CWaveCore* core = m_driver.Core();
    if (!core) return EngineFail(E_FAIL);
    bool mainOpen = m_mainOutput && DevSetIsOpen(*m_mainOutput);
    m_syncRun.store(IsSyncActive());
    if (mainOpen) {
        m_mainOutput->m_handle->syncFlag = StretchesDeliveries();
        m_mainOutput->m_handle->positionReport = m_drift.GetSink() != nullptr;
    }
    for (LONG i = 0; i < m_inputCount; ++i) {
        CWaveInDev& d = m_inputs[i];
        if (!DevSetIsOpen(d)) continue;
        d.m_handle->lastDoneTime = DWORD(GetPerfMilliseconds());
        d.m_handle->recordFlag = recordFlag;
        d.m_startDevicePosition = 0;
        if (DWORD r = core->StartInput(d.m_handle)) return EngineFail(EngineDriverError(r));
        d.m_startDevicePosition = d.GetDevicePosition();
    }
    if (mainOpen) {
        for (LONG i = 0; i < m_outputCount; ++i) {
            CWaveOutDev& d = m_outputs[i];
            if (!DevSetIsOpen(d)) continue;
            d.m_handle->lastDoneTime = DWORD(GetPerfMilliseconds());
            d.m_handle->recordFlag = recordFlag;
            if (DWORD r = core->RestartOutput(d.m_handle)) return EngineFail(EngineDriverError(r));
            d.m_startDevicePosition = d.GetDevicePosition();
            if (&d == m_mainOutput) {
                m_deviceClock = LONGLONG(d.m_startDevicePosition);
                m_startDeviceClock = LONGLONG(d.m_startDevicePosition);
            }
        }
    }
    // The sync record starts here, before the audio thread is woken for the first cycle.
    std::fill(std::begin(m_mainAdjust), std::end(m_mainAdjust), 0);
    m_playedAdjust.store(0);
    m_syncLastCounter = mainOpen ? m_mainOutput->m_startDevicePosition : 0;
    m_syncCounter = 0;
    m_syncStart = m_startPosition;
    m_syncAnchored = FALSE;
    m_lastSyncError.store(0);
    if (IsSyncActive()) m_drift.ResetDriftRecord(m_startPosition);
    const BOOL deferred = m_deferReports.exchange(FALSE, std::memory_order_acq_rel);
    const BOOL reports = recordFlag && mainOpen && m_mainOutput->m_handle->positionReport;
    m_reportsWait.store(reports && deferred, std::memory_order_release);
    if (reports && !deferred) m_drift.StartAt(m_startPosition);
    if (m_openOutputCount > 0 || m_openInputCount > 0) {
        // The first cycle fills the output ring; after that every finished buffer asks for one.
        // An ASIO driver takes one buffer a switch, into the half it plays next: a second one
        // in the first switch would overwrite the first.
        const LONG first = m_driver.Model() == kDriverModelASIO ? 1 : m_outputBufferCount;
        core->m_buffersToRender = mainOpen ? first : 0;
        if (HANDLE wake = m_driver.WakeEvent()) SetEvent(wake);
    }
    m_runRecordFlag = recordFlag;
    if (m_inputSink) {
        m_inputSink->SetLoopRange(m_loopStart, m_loopEnd);
        m_inputSink->StartInputs(m_position.load());
    }
    m_state.store(kRunning);
    return S_OK;
}

void CWaveDevSet::BeginPositionReports(LONGLONG position) {
    if (m_state.load(std::memory_order_acquire) != kRunning) return;
    if (m_reportsWait.exchange(FALSE, std::memory_order_acq_rel)) m_drift.StartAt(position);
}

HRESULT CWaveDevSet::Stop() {
    if (m_state.load() == kRunning) GetPosition();  // keep where the devices got to
    DevSetBusyScope busy(m_busyCount, m_positionReaders);
    const bool asio = m_driver.Model() == kDriverModelASIO;
    if (asio) m_asioStop.store(1, std::memory_order_release);
    // Returns once a cycle in progress has left: only then are the flags it reads cleared.
    if (m_audioThread) m_audioThread->Stop();
    for (LONG i = 0; m_outputs && i < m_outputCount; ++i)
        if (DriverStreamHandle* h = m_outputs[i].m_handle) h->positionReport = h->syncFlag = h->requeue = 0;
    for (LONG i = 0; m_inputs && i < m_inputCount; ++i)
        if (DriverStreamHandle* h = m_inputs[i].m_handle) h->positionReport = h->syncFlag = h->requeue = 0;
    HRESULT hr = CloseOutputs();
    if (FAILED(hr)) return EngineFail(hr);
    hr = CloseInputs();
    if (FAILED(hr)) return EngineFail(hr);
    if (asio) m_asioStop.store(0, std::memory_order_release);
    m_state.store(kStopped);
    return S_OK;
}

HRESULT CWaveDevSet::CloseOutputs() {
    DevSetLockScope lock(m_lock);
    CWaveCore* core = m_driver.Core();
    ClearOwedSilence();
    for (LONG i = 0; m_outputs && i < m_outputCount; ++i) {
        m_pendingOutputFrames[i] = 0;
        CWaveOutDev& d = m_outputs[i];
        if (!core || !DevSetIsOpen(d)) continue;
        if (DWORD r = core->ResetOutput(d.m_handle)) return EngineFail(EngineDriverError(r));
        for (LONG k = 0; k < d.m_handle->bufferCount; ++k) core->UnprepareOutputBuffer(d.m_handle, k);
        if (DWORD r = core->CloseOutput(d.m_handle)) return EngineFail(EngineDriverError(r));
        --m_openOutputCount;
    }
    return S_OK;
}

HRESULT CWaveDevSet::CloseInputs() {
    DevSetLockScope lock(m_lock);
    CWaveCore* core = m_driver.Core();
    if (!core || !m_inputs) return S_OK;
    HRESULT result = S_OK;
    for (LONG i = 0; i < m_inputCount; ++i) {
        CWaveInDev& d = m_inputs[i];
        if (!DevSetIsOpen(d)) continue;
        DriverStreamHandle* h = d.m_handle;
        LONG done = h->doneIndex, queued = h->queuedIndex;
        if (DWORD r = core->ResetInput(h)) result = EngineDriverError(r);
        if (DWORD r = core->StopInput(h)) result = EngineDriverError(r);
        h->doneIndex = h->bufferCount > 0 ? (done + 1) % h->bufferCount : 0;
        h->queuedIndex = queued;
    }
    ServiceInputs(FALSE);
    for (LONG i = 0; i < m_inputCount; ++i) {
        CWaveInDev& d = m_inputs[i];
        if (!DevSetIsOpen(d)) continue;
        for (LONG k = 0; k < d.m_handle->bufferCount; ++k) core->UnprepareInputBuffer(d.m_handle, k);
        if (DWORD r = core->CloseInput(d.m_handle)) result = EngineDriverError(r);
        --m_openInputCount;
    }
    return result == S_OK ? S_OK : EngineFail(result);
}

HRESULT CWaveDevSet::EnableInput(LONG i, BOOL flag) {
    if (!m_inputs || i < 0 || i >= m_inputCount) return EngineFail(E_INVALIDARG);
    flag = flag ? TRUE : FALSE;
    if (m_inputs[i].m_enabled == flag) return S_OK;
    m_inputs[i].SetEnabled(flag);
    m_inputs[i].m_enabledInSet = flag;
    m_enabledInputCount += flag ? 1 : -1;
    return S_OK;
}

HRESULT CWaveDevSet::EnableOutput(LONG i, BOOL flag) {
    if (!m_outputs || i < 0 || i >= m_outputCount) return EngineFail(E_INVALIDARG);
    flag = flag ? TRUE : FALSE;
    if (m_outputs[i].m_enabled == flag) return S_OK;
    // An ASIO driver keeps playing its buffers: a pair that stops being used is silenced.
    if (!flag && m_driver.Model() == kDriverModelASIO) {
        DriverStreamHandle* h = m_outputs[i].m_handle;
        if (!h) return EngineFail(E_OUTOFMEMORY);
        if (CCoreAsio* asio = m_driver.AsioCore())
            asio->ClearOutputHalves(h, size_t(m_bufferFrames) * size_t(h->format.Format.nBlockAlign / 2));
    }
    m_outputs[i].SetEnabled(flag);
    m_outputs[i].m_enabledInSet = flag;
    m_enabledOutputCount += flag ? 1 : -1;
    return S_OK;
}

// The count goes up before the waiters are looked at, and a waiter is counted before it reads
// the count it sleeps on (both in sequential order): either this sees the waiter and wakes it,
// or the waiter's read already sees the new count.
void CWaveDevSet::SignalDelivery() {
    m_deliveryCount.fetch_add(1);
    if (m_deliveryWaiters.load() != 0) talvo::win::FutexWakeAll(m_deliveryCount);
}

void CWaveDevSet::DeliveryWait::SleepWhile(uint32_t seen, DWORD ms) const {
    talvo::win::FutexWait(m_set.m_deliveryCount, seen, int64_t(ms) * 1000000);
}

void CWaveDevSet::SetPosition(LONGLONG p) {
    m_position.store(p);
    m_deliveredPosition.store(p, std::memory_order_release);
    m_outputPosition.store(p);
    m_startPosition = p;
    m_startDeviceClock = m_deviceClock.load();
    for (LONG i = 0; m_outputs && i < m_outputCount; ++i) {
        m_outputs[i].m_position = DWORD(p);
        if (DevSetIsOpen(m_outputs[i])) m_outputs[i].m_handle->runningPosition = LONG(p);
    }
    for (LONG i = 0; m_inputs && i < m_inputCount; ++i) {
        m_inputs[i].m_position = DWORD(p);
        if (DevSetIsOpen(m_inputs[i])) m_inputs[i].m_handle->runningPosition = LONG(p);
    }
    SignalDelivery();
}

LONGLONG CWaveDevSet::GetPosition() {
    // Read from the meters' and clocks' threads while the transport opens and closes the devices.
    DevSetReaderScope reading(m_positionReaders);
    if (m_busyCount.load() != 0 || m_state.load() != kRunning || !m_mainOutput || !DevSetIsOpen(*m_mainOutput))
        return m_position.load();
    // Scrubbing, the position is where the deliveries got to (it runs back with them).
    if (m_scrubActive.load()) return m_deliveredPosition.load(std::memory_order_acquire);
    // The driver's counter is 32 bits: its steps are added to a 64-bit count.
    const LONGLONG clock = AdvanceDeviceClock(m_mainOutput->GetDevicePosition());
    // Following a clock, the buffers played took more or fewer timeline frames than they held.
    LONGLONG p = m_startPosition.load() + clock - m_startDeviceClock.load() + m_playedAdjust.load();
    m_position.store(p);
    return p;
}

LONGLONG CWaveDevSet::AdvanceDeviceClock(DWORD raw) {
    LONGLONG now = m_deviceClock.load();
    for (;;) {
        const DWORD step = DWORD(raw - DWORD(now));
        if (step == 0 || step >= 0x80000000u) return now;  // nothing new, or read before the last
        if (m_deviceClock.compare_exchange_weak(now, now + LONGLONG(step))) return now + LONGLONG(step);
    }
}

HRESULT CWaveDevSet::SetLoopRange(LONGLONG start, LONGLONG end) {
    if (start != -1 && end != -1 && start >= end) return EngineFail(E_INVALIDARG);
    m_loopStart = start;
    m_loopEnd = end;
    if (m_inputSink) m_inputSink->SetLoopRange(start, end);
    return S_OK;
}

void CWaveDevSet::SetInputSink(IWaveInputSink* sink) {
    DevSetLockScope lock(m_lock);
    m_inputSink = sink;
}

HRESULT CWaveDevSet::GetLoopRange(LONGLONG* start, LONGLONG* end) const {
    if (!start || !end) return EngineFail(E_POINTER);
    *start = m_loopStart;
    *end = m_loopEnd;
    return S_OK;
}
