// The render engine's transport: start, pause, run, stop, seek, device restart, the audio
// thread's events, the state setter, the document switch, punch-in and -out and the preview.
// Every operation holds the engine lock for its whole run (it is re-entrant), and stores a failure
// in the engine's last error before returning it. Those that may stop the graph take the graph's
// lock before it.
#include <algorithm>

#include "audio/engine/AudDocument.h"
#include "audio/engine/AudConfig.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/RenderEngine.h"
#include "platform/win/Sync.h"

namespace {

class TransportLock {
public:
    explicit TransportLock(CCritSec& lock) : m_lock(lock) { m_lock.Lock(); }
    ~TransportLock() { m_lock.Unlock(); }
    TransportLock(const TransportLock&) = delete;
    TransportLock& operator=(const TransportLock&) = delete;

private:
    CCritSec& m_lock;
};

// For the operations that may stop the graph: the current graph's lock, then the transport's
// (the order the facade takes them in). Both held, the document cannot change.
class GraphTransportLock {
public:
    GraphTransportLock(CRenderEngine& engine, CCritSec& lock) : m_lock(lock) {
        for (;;) {
            m_graph = engine.LockCurrentGraph();
            m_lock.Lock();
            // A first document may have come in between (that switch has no old graph to lock).
            if (engine.GetGraph() == m_graph) return;
            m_lock.Unlock();
            if (m_graph) m_graph->Unlock();
        }
    }
    ~GraphTransportLock() {
        m_lock.Unlock();
        if (m_graph) m_graph->Unlock();
    }
    GraphTransportLock(const GraphTransportLock&) = delete;
    GraphTransportLock& operator=(const GraphTransportLock&) = delete;

private:
    CCritSec& m_lock;
    IRenderGraph* m_graph = nullptr;
};

// The engine's mix sample: one stereo pair of 64-bit values.
constexpr LONG kTransportMixSampleBytes = 16;

}  // namespace

HRESULT CRenderEngine::RecordSetup(LONG position, BOOL streamMode) {
    IRenderGraph* graph = GetGraph();
    IRenderOutputSource* source = graph->GetOutputSource();
    HRESULT hr = m_recorder->Discard();
    if (FAILED(hr)) return hr;
    const LONG inputs = m_services.devices->GetRecordInputCount();
    for (LONG i = 0; i < inputs; ++i) m_recorder->Arm(i, FALSE);
    hr = S_OK;
    m_document.load()->ForEachTrack([&](const CAudDocTrack& t) {
        if (SUCCEEDED(hr) && t.m_armed && t.m_recordInput >= 0 && t.m_recordInput < inputs)
            hr = m_recorder->Arm(t.m_recordInput, TRUE);
    });
    if (FAILED(hr)) return hr;
    if (!streamMode) return S_OK;
    // The devices report timeline positions (a count-in's lie before the position): the input
    // needs no record offset, or a take from a later position would lose its first frames.
    if (source && !source->IsScrubbing()) m_recorder->SetOffsets(source->GetStartPosition(), 0);
    if (FAILED(hr = m_recorder->CreateFiles())) return hr;
    if (FAILED(hr = m_recorder->SetNow(position))) return hr;
    if (m_pendingPunch) {
        if (FAILED(hr = m_recorder->PunchIn())) return hr;
        m_pendingPunch = FALSE;
    }
    return m_recorder->Prepare();
}

HRESULT CRenderEngine::Start(LONG position, BOOL noRecord, BOOL streamMode) {
    GraphTransportLock lock(*this, m_lock);
    IRenderGraph* graph = GetGraph();
    if (!graph) return EngineFail(E_ACCESSDENIED);
    if (!m_allocator) return EngineFail(E_FAIL);
    const BOOL editing = !graph->IsNotEditing();
    m_started.store(FALSE);
    m_recorder->SetOffsets(0, 0);
    HRESULT hr;
    if (m_state.load() == kRunning && FAILED(hr = StopAll())) return hr;
    if (m_state.load() == kStopped) {
        if (FAILED(hr = Stop())) return hr;
        if (FAILED(hr = graph->PrepareGraph(streamMode, 1, 0, 0))) return EngineFail(hr);
    }
    // The devices run at the document's rate: one that took another since it became current
    // (its first audio file's) would else play and record at the settings' rate while its
    // timeline counts its own, and a long take fell behind the now time.
    if (const LONG rate = m_document.load()->GetSampleRate(); rate > 0 && FAILED(hr = m_services.devices->SetSampleRate(rate)))
        return EngineFail(hr);
    const LONG frame = std::max<LONG>(1, m_services.devices->GetMinFrameBytes());
    const LONG block = m_services.devices->GetBufferFrames();
    // A count-in armed for this recording: asked for, and as whole device buffers (the source
    // rounds it so too).
    LONG countIn = 0, countInAsked = 0;
    if (m_countInArmed.exchange(FALSE, std::memory_order_acq_rel) && !noRecord && streamMode && !editing &&
        position == m_countInPosition.load(std::memory_order_acquire)) {
        countInAsked = m_countInFrames.load(std::memory_order_acquire);
        const LONGLONG rounded = block > 0 ? (LONGLONG(countInAsked) + block - 1) / block * block : countInAsked;
        countIn = LONG(std::clamp<LONGLONG>(rounded, 0, LONGLONG(position) + 0x7FFFFFFF));
    }
    // The devices start where the graph does, or the count-in's length before it: their
    // timeline reaches the position as the count-in ends.
    m_services.devices->SetPosition(LONGLONG(position) - countIn);
    m_services.devices->DeferPositionReports(countIn > 0 ? TRUE : FALSE);
    IRenderOutputSource* source = graph->GetOutputSource();
    if (source) source->SetStreamsScrubMode(streamMode);
    if (!editing && !noRecord && FAILED(hr = RecordSetup(position, streamMode))) return EngineFail(hr);
    m_position = position;
    if (m_pendingPunch) {
        if (source) m_recorder->SetOffsets(source->GetStartPosition(), 0);
        m_recorder->SetNow(position);
        if (FAILED(hr = m_recorder->PunchIn())) return EngineFail(hr);
        m_pendingPunch = FALSE;
    }
    if (m_mix) m_mix->Reset();
    m_allocator->Decommit();
    const LONG bytes =
        8 * kTransportMixSampleBytes + 2 * kTransportMixSampleBytes * (m_services.devices->GetBufferBytes() / frame);
    LONG buffers = 0;
    if (FAILED(hr = graph->GetBuffersNeeded(&buffers))) return EngineFail(hr);
    LONG granted = 0;
    if (FAILED(hr = m_allocator->SetProperties(buffers, bytes, m_extraPluginBuffers, &granted))) return EngineFail(hr);
    if (granted < bytes) return EngineFail(E_FAIL);
    // The devices open as they are selected now: a restart marked before is spent.
    m_reopenRequest.store(FALSE, std::memory_order_release);
    if (FAILED(hr = Pause(editing ? 0 : 2))) return hr;
    if (FAILED(hr = m_allocator->Commit())) return EngineFail(hr);
    if (source && FAILED(hr = source->StartStreams())) return EngineFail(hr);
    m_countingIn.store(countIn > 0 && source ? TRUE : FALSE, std::memory_order_release);
    if (source && FAILED(hr = source->SetCountIn(countIn > 0, countInAsked, block, countIn > 0 ? &m_countInNotice : nullptr)))
        return EngineFail(hr);
    if (FAILED(hr = RunGraph())) return hr;
    m_started.store(TRUE);
    return S_OK;
}

HRESULT CRenderEngine::Pause(LONG recordMode) {
    TransportLock lock(m_lock);
    IRenderGraph* graph = GetGraph();
    if (!graph) return EngineFail(E_ACCESSDENIED);
    const BOOL input = recordMode == 1 || recordMode == 2;
    HRESULT hr;
    if (graph->IsNotEditing()) {
        IEngineDeviceSet* devices = m_services.devices;
        LONG state = devices->GetState();
        if (state == 2) {
            devices->Stop();
            if (FAILED(hr = devices->Prepare(input))) return EngineFail(hr);
        } else if (state == 0) {
            if (FAILED(hr = devices->Prepare(input))) return EngineFail(hr);
        }
    }
    m_state.store(kPaused);
    m_previewStarted = FALSE;
    if (FAILED(hr = PositionGraph(m_position, recordMode == 2))) return hr;
    if (FAILED(hr = graph->Pause())) return EngineFail(hr);
    return S_OK;
}

HRESULT CRenderEngine::PositionGraph(LONG position, BOOL recorder) {
    IRenderGraph* graph = GetGraph();
    if (!graph) return EngineFail(E_ACCESSDENIED);
    if (recorder) m_recorder->SetNow(position);
    return EngineFail(graph->SetPosition(position, m_state.load() != kRunning));
}

HRESULT CRenderEngine::RunGraph() {
    TransportLock lock(m_lock);
    if (m_state.load() == kRunning) return S_OK;
    IRenderGraph* graph = GetGraph();
    if (!graph) return EngineFail(E_ACCESSDENIED);
    m_state.store(kRunning);
    m_previewStarted = FALSE;
    SetBreak(FALSE);
    HRESULT hr = graph->Run();
    if (FAILED(hr)) return EngineFail(hr);
    if (m_services.devices->HasOpenOutputOrEnabledInput() && graph->IsNotEditing()) {
        if (IRenderOutputSource* source = graph->GetOutputSource()) source->WaitReady(2000);
        StartDiskThread();
    }
    return S_OK;
}

HRESULT CRenderEngine::Stop() {
    GraphTransportLock lock(*this, m_lock);
    if (m_state.load() == kStopped) return S_OK;
    IRenderGraph* graph = GetGraph();
    if (!graph) return EngineFail(E_ACCESSDENIED);
    graph->Lock();
    if (m_break.load()) m_services.devices->Stop();
    HRESULT hr = StopGraph();
    m_state.store(kStopped);
    StopDiskThread();
    HRESULT hr2 = graph->Stop();
    if (m_mix) m_mix->Reset();
    graph->Unlock();
    if (FAILED(hr)) return hr;
    return EngineFail(hr2);
}

HRESULT CRenderEngine::StopGraph() {
    TransportLock lock(m_lock);
    IRenderGraph* graph = GetGraph();
    if (!graph) return EngineFail(E_ACCESSDENIED);
    if (IRenderOutputSource* source = graph->GetOutputSource()) {
        source->SetStreamsScrubMode(0);
        // A count-in cut short: nothing hears of it, and the next run reports as usual.
        source->SetCountIn(FALSE, 0, 0, nullptr);
    }
    m_countingIn.store(FALSE, std::memory_order_release);
    m_services.devices->DeferPositionReports(FALSE);
    if (graph->QueryState() == 0) {
        graph->EditGuardEnter(3);
        graph->Reset(1);
        graph->EditGuardLeave();
    }
    m_services.devices->StopSync();
    m_started.store(FALSE);
    return S_OK;
}

HRESULT CRenderEngine::StopAll() {
    GraphTransportLock lock(*this, m_lock);
    m_services.devices->Stop();
    return Stop();
}

HRESULT CRenderEngine::SetPosition(LONG position) {
    TransportLock lock(m_lock);
    IRenderGraph* graph = GetGraph();
    if (!graph) return EngineFail(E_ACCESSDENIED);
    m_position = position;
    m_recorder->SetNow(position);
    // Until the devices run, their position is where the next start goes from.
    m_services.devices->SetPosition(position);
    HRESULT hr = graph->SetPosition(position, m_state.load() != kRunning);
    if (FAILED(hr)) return EngineFail(hr);
    switch (m_state.load()) {
        case kPaused:
            if (IRenderOutputSource* source = graph->GetOutputSource()) return EngineFail(source->Reprime());
            return S_OK;
        case kRunning:
            // Running already: RunGraph answers at once; the graph re-primes through its position.
            return RunGraph();
        default:
            return S_OK;
    }
}

HRESULT CRenderEngine::RestartDevices() {
    TransportLock lock(m_lock);
    if (!m_started.load()) return EngineFail(E_UNEXPECTED);
    IRenderGraph* graph = GetGraph();
    if (!graph) return EngineFail(E_ACCESSDENIED);
    if (!graph->IsNotEditing()) return S_OK;
    m_recorder->MarkRecording();
    return EngineFail(m_services.devices->Run(TRUE));
}

HRESULT CRenderEngine::OnEngineEvent(LONG code, HRESULT, LONG) {
    if (code != 3) return S_OK;
    GraphTransportLock lock(*this, m_lock);
    if (m_recorder->IsInsideTake()) m_recorder->EndTakeAtDevicePosition();
    if (m_asioDriver) {
        RaiseBreak();
        return S_OK;
    }
    HRESULT hr = StopAll();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CRenderEngine::SetState(LONG state) {
    GraphTransportLock lock(*this, m_lock);
    if (!m_allocator) return S_FALSE;
    if (state == m_state.load()) return S_OK;
    HRESULT hr;
    if (state == kRunning) {
        if (FAILED(hr = Start(0, FALSE, FALSE))) return hr;
        if (m_services.devices->GetState() != 2) return EngineFail(m_services.devices->Run(FALSE));
        return S_OK;
    }
    if (state == kStopped) return StopAll();
    m_state.store(state);
    return S_OK;
}

HRESULT CRenderEngine::SetDocument(CAudDocument* document) {
    GraphTransportLock lock(*this, m_lock);
    CAudDocument* old = m_document.load();
    if (document == old) return S_OK;
    HRESULT hr = old ? StopAll() : S_OK;
    if (old) old->SetCurrent(FALSE);
    m_document.store(document, std::memory_order_release);
    if (document) {
        document->SetCurrent(TRUE);
        IRenderGraph* graph = document->GetGraph();
        if (!graph) return EngineFail(E_ACCESSDENIED);
        if (IRenderOutputSource* source = graph->GetOutputSource()) source->AttachDocument(document);
        if (m_mix) m_mix->Reset();
    }
    return FAILED(hr) ? hr : S_OK;
}

void CRenderEngine::ArmCountIn(LONG position, LONG frames) {
    m_countInPosition.store(position, std::memory_order_release);
    m_countInFrames.store(std::max<LONG>(frames, 0), std::memory_order_release);
    m_countInArmed.store(frames > 0 ? TRUE : FALSE, std::memory_order_release);
}

void CRenderEngine::CountInNotice::CountInPassed(LONGLONG position) {
    m_engine.m_services.devices->BeginPositionReports(position);
}

void CRenderEngine::CountInNotice::CountInEnded() { m_engine.m_countingIn.store(FALSE, std::memory_order_release); }

HRESULT CRenderEngine::PunchIn() {
    TransportLock lock(m_lock);
    if (!m_started.load()) {
        m_pendingPunch = TRUE;
        return S_OK;
    }
    m_pendingPunch = FALSE;
    if (!m_recorder->HasRecordPass()) {
        const HRESULT hr = OpenStreamingRecordPass();
        if (FAILED(hr)) return EngineFail(hr);
    }
    return EngineFail(m_recorder->PunchIn());
}

// The audio thread leaves the recorder's inputs alone until it records, so they are armed and
// their files made here, and only then is it told to record. The take the punch adds next starts
// where the inputs have got to; until it is added nothing is written.
HRESULT CRenderEngine::OpenStreamingRecordPass() {
    IRenderGraph* graph = GetGraph();
    CAudDocument* document = m_document.load();
    if (!graph || !document || !graph->IsNotEditing() || m_state.load() != kRunning) return E_UNEXPECTED;
    if (m_services.devices->IsScrubbing()) return E_UNEXPECTED;
    const LONG inputs = m_services.devices->GetRecordInputCount();
    HRESULT hr = S_OK;
    for (LONG i = 0; i < inputs && SUCCEEDED(hr); ++i) hr = m_recorder->Arm(i, FALSE);
    document->ForEachTrack([&](const CAudDocTrack& t) {
        if (SUCCEEDED(hr) && t.m_armed && t.m_recordInput >= 0 && t.m_recordInput < inputs)
            hr = m_recorder->Arm(t.m_recordInput, TRUE);
    });
    if (FAILED(hr)) return hr;
    if (FAILED(hr = m_recorder->CreateFiles())) return hr;
    if (FAILED(hr = m_recorder->Prepare())) {
        m_recorder->Discard();
        return hr;
    }
    m_recorder->MarkRecording();
    return S_OK;
}

HRESULT CRenderEngine::PunchOut() {
    TransportLock lock(m_lock);
    m_pendingPunch = FALSE;
    return EngineFail(m_recorder->PunchOut());
}

HRESULT CRenderEngine::BeginPreview(LONG mode) {
    GraphTransportLock lock(*this, m_lock);
    IRenderGraph* graph = GetGraph();
    if (!graph) return EngineFail(E_ACCESSDENIED);
    if (m_recorder->IsInsideTake()) {
        ++m_previewNesting;  // the caller's EndPreview lowers it again
        return EngineFail(E_ACCESSDENIED);
    }
    const BOOL streaming = IsIdle() == S_OK;
    const BOOL wasActive = m_previewActive;
    m_previewActive = TRUE;
    HRESULT hr;
    IRenderOutputSource* source = graph->GetOutputSource();
    if (mode == 2) {
        if (!streaming && !wasActive) {
            if (HasActiveTrack() != 0) {
                if (source) source->SetResumePosition(source->GetCurrentPosition());
            } else {
                if (FAILED(hr = StopAll()) || FAILED(hr = SetPosition(0)) || FAILED(hr = Start(0, FALSE, FALSE)))
                    return hr;
            }
        }
    } else {
        if (FAILED(hr = SetPosition(0)) || FAILED(hr = Start(0, FALSE, FALSE))) return hr;
        m_previewStarted = TRUE;
    }
    ++m_previewNesting;
    return EngineFail(m_services.devices->Run(TRUE));
}

HRESULT CRenderEngine::EndPreview() {
    GraphTransportLock lock(*this, m_lock);
    IRenderGraph* graph = GetGraph();
    if (!graph) return EngineFail(E_ACCESSDENIED);
    HRESULT hr = S_OK;
    if (--m_previewNesting <= 0) {
        m_previewNesting = 0;
        if (m_previewStarted) {
            m_previewStarted = FALSE;
            hr = StopAll();
        }
        m_previewActive = FALSE;
    }
    if (IRenderOutputSource* source = graph->GetOutputSource()) source->SetResumePosition(0);
    return FAILED(hr) ? hr : S_OK;
}
